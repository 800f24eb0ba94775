/*
 * Commits a running container as an image in the platform's registry. The container reference is
 * resolved to an IP first, then the image name is completed, and only then is the commit
 * requested.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/container_ips.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "vurnsdk/account_records.h"

namespace vurn {

cli::CommandPtr CmdContainersCommit(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "commit",
      .usage = "commit container to docker image on platform",
      .args_usage = "CONTAINER IMAGE",
      .action = WrapAction(v, ContainersCommit),
  });
}

Err ContainersCommit(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client,
                     std::shared_ptr<AppAPI> app, ContainersCommitArgs args) {
  auto ip = parseContainer(ContainerIpsOf(client), args.Container);
  if (!ip) return errors::Wrap(ip.error(), "fail to inspect container");
  std::string image = args.Image;
  // The app is looked up only for a name without a namespace: in app "acme.shop", "web" becomes
  // "acme.shop/web" and then "acme.shop/web:latest", while "acme/web:1.2" is sent unchanged
  // without the lookup.
  if (image.find('/') == std::string::npos) {
    auto info = app->GetAppInfo(context::Background());
    if (!info) return errors::Wrap(info.error(), "fail to get app namespace for image");
    image = info->URI + "/" + image;
  }
  if (image.find(':') == std::string::npos) image += ":latest";
  if (Err e = client->CommitContainerImage(context::Background(), *ip, {.Image = image})) {
    return errors::Wrap(e, "fail to commit image");
  }
  return nullptr;
}

}  // namespace vurn
