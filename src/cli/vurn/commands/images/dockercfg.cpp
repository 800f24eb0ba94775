/*
 * Finds out where a registry login belongs and puts it there. Loading turns config.json, or the
 * older file, into one JSON document and settles on a helper name, which may stay empty. Storing
 * branches on that name alone: a set name sends the login to the helper process, an empty one
 * writes it into the document's `auths`. Path, document and helper name all come from the load, so
 * that has to run first. Both stores register what they send or write as secrets before anything
 * can fail with it in a message.
 */
#include "cli/vurn/commands/images/dockercfg.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "errors/errors.h"
#include "file/file.h"
#include "proc/run.h"
#include "secrets/secrets.h"

namespace vurn::images {

namespace {

// Unset and empty come out alike, so an empty DOCKER_CONFIG falls back to the home directory too.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

// Far beyond any real config.json, and a bound on what a hostile one costs.
constexpr size_t kMaxConfigBytes = size_t{4} << 20;

// The file's bytes; nullopt when it does not exist.
Result<std::optional<std::string>> ReadIfPresent(const std::string& path) {
  auto text = file::ReadWhole(path, {.max_bytes = kMaxConfigBytes});
  // Only a missing file counts as absent. Another read failure has to stay an error, or the caller
  // would take an unreadable config.json for none and go on with an empty document.
  if (!text && text.error().missing()) return std::optional<std::string>();
  if (!text) return Fail(errors::New(text.error().Text(path)));
  return std::optional<std::string>(std::move(*text));
}

// Walks PATH piece by piece; an empty piece means the current directory. The `<=` in the loop lets
// a trailing colon count: for "/bin:" (5 bytes) the first piece ends at 4, start becomes 5, and
// the last, empty piece is still tried as ".".
bool OnPath(const std::string& program) {
  std::string path = Env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string file = dir + "/" + program;
    struct stat st {};
    // Directories usually pass X_OK as well, hence the test for a regular file.
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// A new file beside the target, renamed over it; a symbolic link is written
// through to what it names, and anything else that is no regular file is
// refused.
Err WriteAtomically(const std::string& path, const std::string& bytes) {
  auto target = file::LinkTarget(path);
  if (!target) return errors::New(target.error().Text(target.error().path));
  size_t slash = target->rfind('/');
  std::string dir = slash == std::string::npos ? "." : target->substr(0, slash);
  // On a first login the directory may not exist yet, and the new file is made inside it, so this
  // comes before the save.
  if (auto made = file::MakeDirs(dir); !made)
    return errors::New(made.error().Text(made.error().path));
  auto saved = file::SaveWhole(*target, bytes, {.owner = file::Owner::kPrivate});
  if (!saved) return errors::New(saved.error().Text(saved.error().path));
  return nullptr;
}

// The helper's output as an error's text. A helper may echo its input: what
// was sent goes first, as written and JSON-escaped; then one line of it
// (its lines joined by "; ") of at most kShownBytes, cut as every outside
// text shown (secrets::Cut).
constexpr size_t kShownBytes = 300;
// The blanking works on the whole output before lines are joined and cut; a secret broken by a
// join or a cut would no longer match and part of it would show.
std::string HelperText(std::string output, const std::vector<std::string>& sent) {
  auto blank = [&](const std::string& form) {
    // An empty form would match at every position.
    if (form.empty()) return;
    // The search goes on 5 bytes further, past the "xxxxx" just put in. Without that a secret such
    // as "x" would be found in its own replacement forever.
    for (size_t at = output.find(form); at != std::string::npos; at = output.find(form, at + 5)) {
      output.replace(at, form.size(), "xxxxx");
    }
  };
  for (const std::string& s : sent) {
    blank(s);
    auto quoted = json::Dump(json::Value(s));
    // Dump puts quotes around the string, which are taken off again: a"b is dumped as "a\"b", and
    // a\"b is what gets searched for.
    if (quoted && quoted->size() >= 2) blank(quoted->substr(1, quoted->size() - 2));
  }
  std::string line;
  size_t i = 0;
  // Stops soon after the line is long enough, yet lets it pass kShownBytes, so that Cut can tell
  // that there was more.
  while (i < output.size() && line.size() <= kShownBytes) {
    size_t nl = output.find('\n', i);
    if (nl == std::string::npos) nl = output.size();
    std::string_view part = std::string_view(output).substr(i, nl - i);
    while (!part.empty() && (part.back() == '\r' || part.back() == ' ')) part.remove_suffix(1);
    // Blank lines vanish: "a\r\n\r\nb\n" becomes "a; b".
    if (!part.empty()) line += (line.empty() ? "" : "; ") + std::string(part);
    i = nl + 1;
  }
  return secrets::Cut(line, kShownBytes).text;
}

// Runs "docker-credential-<name> store" with `input` on its standard input;
// its output only ever becomes the error's text, with `sent` blanked in it.
Err RunHelper(const std::string& name, const std::string& input,
              const std::vector<std::string>& sent) {
  std::string program = "docker-credential-" + name;
  auto ran = proc::Run({.path = program, .args = {"store"}, .input = input, .keep_stderr = true});
  if (!ran) return errors::New("exec: \"" + program + "\": " + ran.error()->Text());
  const int status = ran->status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return nullptr;
  const std::string output = HelperText(std::move(ran->output), sent);
  // The status is in wait form, not the exit code itself, so the macros must unpack it. A helper
  // that prints "denied" and exits with 1 gives "exit status 1: denied".
  std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "ended by a signal";
  return errors::New(output.empty() ? why : why + ": " + output);
}

}  // namespace

Result<DockerConfig> LoadDefaultConfigFile() {
  DockerConfig config;
  std::string dir = Env("DOCKER_CONFIG");
  if (dir.empty()) dir = Env("HOME") + "/.docker";
  config.path = dir + "/config.json";
  config.doc = json::Value::object();

  auto fail = [](Err e) { return Fail(errors::Wrap(std::move(e), "fail to load config file")); };
  auto text = ReadIfPresent(config.path);
  if (!text) return fail(text.error());
  if (*text) {
    // A blank config.json counts as an empty object, not as a parse error. It is still present, so
    // the older file is not consulted.
    if ((*text)->find_first_not_of(" \t\r\n") != std::string::npos) {
      auto doc = json::Parse(**text);
      if (!doc) return fail(doc.error());
      if (!doc->is_object()) return fail(errors::New(config.path + " is not a JSON object"));
      config.doc = std::move(*doc);
    }
  } else {
    // The older file holds the auths object itself.
    std::string legacy = Env("HOME") + "/.dockercfg";
    auto old = ReadIfPresent(legacy);
    if (!old) return fail(old.error());
    if (*old && (*old)->find_first_not_of(" \t\r\n") != std::string::npos) {
      auto doc = json::Parse(**old);
      if (!doc) return fail(doc.error());
      if (!doc->is_object()) return fail(errors::New(legacy + " is not a JSON object"));
      // Placed under `auths`, the old logins look like those of config.json from here on, and the
      // next login stored in the file carries them over to config.path.
      config.doc["auths"] = std::move(*doc);
    }
  }
  auto store = config.doc.find("credsStore");
  if (store != config.doc.end() && store->is_string())
    config.credsStore = store->get<std::string>();
  auto auths = config.doc.find("auths");
  bool has_logins = auths != config.doc.end() && auths->is_object() && !auths->empty();
  // Logins already in the file keep the file in use. The detected name goes into credsStore only,
  // not into doc, so the detection is made anew at each load.
  if (config.credsStore.empty() && !has_logins && OnPath("docker-credential-secretservice")) {
    config.credsStore = "secretservice";
  }
  return config;
}

Err StoreCredentials(DockerConfig& config, const AuthConfig& auth) {
  if (!config.credsStore.empty()) {
    json::Value msg = json::Value::object();
    msg["ServerURL"] = auth.serveraddress;
    msg["Username"] = auth.identitytoken.empty() ? auth.username : "<token>";
    msg["Secret"] = auth.identitytoken.empty() ? auth.password : auth.identitytoken;
    auto text = json::Dump(msg);
    if (!text) return text.error();
    // The user name and the secret are blanked in the helper's output; the server address is not
    // among them and may show in an error.
    const std::vector<std::string> sent = {msg["Username"].get<std::string>(),
                                           msg["Secret"].get<std::string>()};
    for (const std::string& s : sent) secrets::Register(s);
    return RunHelper(config.credsStore, *text, sent);
  }
  // Works on a copy, so that a failed dump or write leaves config.doc as it was, in step with the
  // file.
  json::Value doc = config.doc;
  // Anything but an object under `auths` is replaced, since the entry below is set by key.
  if (!doc.contains("auths") || !doc["auths"].is_object()) doc["auths"] = json::Value::object();
  json::Value entry = json::Value::object();
  entry["auth"] = Base64(auth.username + ":" + auth.password);
  // Base64 is as good as the plain text ("a:b" is just "YTpi"), so the encoded form is registered
  // as a secret too.
  secrets::Register(entry["auth"].get<std::string>());
  if (!auth.identitytoken.empty()) entry["identitytoken"] = auth.identitytoken;
  // Replaces the server's whole entry, so an identity token from an earlier login does not outlive
  // a new login without one.
  doc["auths"][auth.serveraddress] = std::move(entry);
  auto text = json::Dump(doc, json::DumpOptions{.indent = 2});
  if (!text) return text.error();
  *text = (*text) + "\n";
  if (Err e = WriteAtomically(config.path, *text)) return e;
  config.doc = std::move(doc);
  return nullptr;
}

}  // namespace vurn::images
