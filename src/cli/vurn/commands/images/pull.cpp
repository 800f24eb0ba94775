/*
 * Resolves an image name against the platform's registry and has the local Engine pull it.
 * ImagesPull gets the Engine, then the login record, derives the registry prefix from that record,
 * completes the name and leaves the rest to images::Transfer, choosing the direction by the member
 * pointer it passes.
 */
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/commands/images/transfer.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/images/registry.h"
#include "errors/errors.h"
#include "http/redact.h"

namespace vurn {

cli::CommandPtr CmdImagesPull(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "pull",
      .usage = "pull remote image to local",
      .args_usage = "IMAGE",
      .action = WrapAction(v, ImagesPull,
                           [&v](cli::Context& ctx) {
                             SuggestionsMap m;
                             AddSuggestions(m, images::ImageSuggestions(v, ctx), {"pull"});
                             return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
                           }),
  });
}

Err ImagesPull(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<vurnsdk::VelkClient>,
               ImagesPullArgs args) {
  auto engine = images::getDockerClient();
  if (!engine) return errors::Wrap(engine.error(), "fail to pull image");
  auto info = config->GetCurrentRootAppInfo();
  if (!info) return errors::New("root app auth not found");
  const std::string host = images::RegistryHost(*info);
  // Image references carry no URL scheme, so names are built from the host without it.
  const std::string prefix = images::extractRegistryPrefix(host);
  v.Logger->Debug("registry", {{"prefix", http::RedactedAddress(prefix)},
                               {"input image", args.Image},
                               {"host", http::RedactedAddress(host)}});
  std::string name = args.Image;
  // With prefix "reg", "acme/web:1" becomes "reg/acme/web:1", and a name already under "reg/" is
  // not prefixed twice. An empty prefix leaves the name alone, which avoids a leading "/".
  if (!prefix.empty() && !images::NamesRegistry(name, prefix)) name = prefix + "/" + name;
  if (Err e = images::Transfer(v, **engine, &images::Engine::ImagePull, *info, prefix, name)) {
    return errors::Wrap(e, "fail to pull image");
  }
  return nullptr;
}

}  // namespace vurn
