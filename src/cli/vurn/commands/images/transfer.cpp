/*
 * Carries an image pull or push from credentials to drawn progress, and lists local tags for
 * completion. Transfer encodes the login's keys, calls the given Engine method and hands the
 * answer's body to ShowProgress, which draws it and closes it.
 */
#include "cli/vurn/commands/images/transfer.h"

#include <unistd.h>

#include <cstdlib>

#include "cli/vurn/commands/images/progress.h"
#include "http/redact.h"

namespace vurn::images {

namespace {

// Completion is best effort: an Engine that cannot be reached or listed gives no candidates
// instead of an error. The client is opened in Suggest, so constructing the object contacts
// nothing.
class localSuggestions : public Suggestions {
 public:
  explicit localSuggestions(std::string default_host) : default_host_(std::move(default_host)) {}
  std::vector<std::string> Suggest() override {
    std::vector<std::string> out;
    auto engine = getDockerClient(default_host_);
    if (!engine) return out;
    auto images = (*engine)->ImageList();
    if (!images) return out;
    for (const EngineImage& image : *images) {
      for (const std::string& tag : image.RepoTags.value_or(std::vector<std::string>{})) {
        out.push_back(tag);
      }
    }
    return out;
  }

 private:
  std::string default_host_;
};

}  // namespace

std::string RegistryHost(const RootAccessInfo& info) {
  const char* env = std::getenv("VELKINDEXHOST");
  if (env != nullptr && *env != '\0') return env;
  return MapValue(info.Hosts, "hub");
}

// The length test comes before the index, so name[prefix.size()] is a real character. With prefix
// "hub/acct", "hub/acct/app" matches but "hub/acct2/app" does not, as the next character must be
// "/".
bool NamesRegistry(const std::string& name, const std::string& prefix) {
  return !prefix.empty() && name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
         name[prefix.size()] == '/';
}

Result<std::string> RegistryAuth(const RootAccessInfo& info, const std::string& prefix) {
  if (prefix.empty()) return std::string();
  return EncodeAuthToBase64({.username = info.Ak, .password = info.Sk});
}

Err ShowProgress(Vurn& v, http::Body& body) {
  ProgressEnv env;
  if (v.Term) {
    auto term = v.Term;
    // The callback holds its own copy of the terminal handle and ignores the descriptor it is
    // passed.
    env.Width = [term](int) { return term->InputWidth(); };
  }
  Err e = DisplayJSONMessagesStream(body, *v.Out, STDIN_FILENO, env);
  // Closed before the display's error is returned, so a broken stream releases the body too.
  body.Close();
  return e;
}

Err Transfer(Vurn& v, Engine& engine, StartTransfer start, const RootAccessInfo& info,
             const std::string& prefix, const std::string& name) {
  auto auth = RegistryAuth(info, prefix);
  v.Logger->Debug("auth", {{"image", http::RedactedAddress(name)}});
  if (!auth) return auth.error();
  // Asked again after a 401, the same credentials go once more.
  auto body =
      (engine.*start)(name, *auth, [auth = *auth]() -> Result<std::string> { return auth; });
  if (!body) return body.error();
  return ShowProgress(v, **body);
}

SuggestionsPtr LocalImageSuggestions(std::string default_host) {
  return std::make_shared<localSuggestions>(std::move(default_host));
}

}  // namespace vurn::images
