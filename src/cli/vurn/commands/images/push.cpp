/*
 * Pushes a local image, first giving it a name inside the registry when it has none. ImagesPush
 * lists the Engine's images, reads the login record for the registry prefix, finds the image by
 * exact tag, adds the registry tag and then passes the new name to images::Transfer. Tagging has
 * to come before the transfer, since the Engine pushes by reference and must already know that
 * name.
 */
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/commands/images/transfer.h"
#include "cli/vurn/frame/invoker.h"
#include "errors/errors.h"
#include "http/redact.h"

namespace vurn {

namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string out = "[";
  // A length above 1 means a word already follows the bracket, so {"a", "b"} gives "[a b]" and no
  // words give "[]".
  for (const std::string& w : words) out += (out.size() > 1 ? " " : "") + w;
  return out + "]";
}

}  // namespace

cli::CommandPtr CmdImagesPush(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "push",
      .usage = "push local docker image to remote",
      .args_usage = "IMAGE",
      .action = WrapAction(v, ImagesPush,
                           [&v](cli::Context& ctx) {
                             SuggestionsMap m;
                             AddSuggestions(m, images::LocalImageSuggestions(), {"push"});
                             return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
                           }),
  });
}

Err ImagesPush(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<vurnsdk::VelkClient>,
               ImagesPushArgs args) {
  std::string name = args.Image;
  // The lookup below compares whole tags, so "web" can match the Engine's "web:latest" only in
  // this full form.
  if (name.find(':') == std::string::npos) name += ":latest";
  auto engine = images::getDockerClient();
  if (!engine) return errors::Wrap(engine.error(), "fail to push image");
  auto local = (*engine)->ImageList();
  if (!local) return errors::Wrap(local.error(), "fail to push image");
  auto info = config->GetCurrentRootAppInfo();
  if (!info) return errors::New("root app auth not found");
  const std::string host = images::RegistryHost(*info);
  const std::string prefix = images::extractRegistryPrefix(host);
  v.Logger->Debug("registry", {{"prefix", http::RedactedAddress(prefix)},
                               {"input image", args.Image},
                               {"host", http::RedactedAddress(host)}});

  if (!prefix.empty() && !images::NamesRegistry(name, prefix)) {
    bool found = false;
    for (const images::EngineImage& image : *local) {
      // An untagged image has a null list; the empty one in its place lets the loops pass over it.
      const auto tags = image.RepoTags.value_or(std::vector<std::string>{});
      // A tag named after the registry carries its address, password and all.
      std::vector<std::string> shown;
      for (const std::string& tag : tags) shown.push_back(http::RedactedAddress(tag));
      v.Logger->Debug("iterate images", {{"tags", Joined(shown)}, {"id", image.Id}});
      for (const std::string& tag : tags) {
        v.Logger->Debug("try matching tag", {{"tag", http::RedactedAddress(tag)},
                                             {"image", http::RedactedAddress(name)}});
        if (tag != name) continue;
        // For account "acme" and prefix "reg", "web:1" becomes "reg/acme/web:1", while
        // "acme/web:1" already has its namespace and becomes the same.
        std::string named = tag.find('/') != std::string::npos
                                ? prefix + "/" + tag
                                : prefix + "/" + config->GetCurrentRootApp() + "/" + tag;
        if (Err e = (*engine)->ImageTag(image.Id, named)) {
          return errors::Wrap(e, "fail to tag image");
        }
        name = named;
        v.Logger->Debug("tagged image", {{"image", http::RedactedAddress(name)}});
        found = true;
        break;
      }
      // The inner break leaves only this image's tags; without this one, later images would be
      // compared against the changed name.
      if (found) break;
    }
    if (!found) return errors::Wrap(errors::ErrNotFound, "fail to push image");
  }

  if (Err e = images::Transfer(v, **engine, &images::Engine::ImagePush, *info, prefix, name)) {
    return errors::Wrap(e, "fail to push image");
  }
  return nullptr;
}

}  // namespace vurn
