/*
 * Logs the local Engine in with the current key pair and keeps the accepted credentials in the
 * Docker configuration. The order of steps matters: the Engine must accept the login before
 * anything is stored, so a refusal leaves the stored configuration as it was, and the status line
 * comes last, so a failed write there still leaves the login stored.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/dockercfg.h"
#include "cli/vurn/commands/images/engine.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"
#include "secrets/secrets.h"

namespace vurn {

cli::CommandPtr CmdImagesLoginDockerRegistry(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "login-docker-registry",
      .usage = "login local docker with Zarvo Hub credentials",
      .action = WrapAction(v, ImagesSetupDocker),
  });
}

Err ImagesSetupDocker(Vurn& v, std::shared_ptr<ConfigAPI> config, ImagesSetupDockerArgs) {
  auto engine = images::getDockerClient();
  if (!engine) return errors::Wrap(engine.error(), "fail to setup docker");
  // Without a login the keys stay empty and the registry has its say.
  RootAccessInfo info = config->GetCurrentRootAppInfo().value_or(RootAccessInfo{});
  images::AuthConfig auth{.username = info.Ak, .password = info.Sk, .serveraddress = IndexHost};
  auto answer = (*engine)->RegistryLogin(auth);
  if (!answer) return errors::Wrap(answer.error(), "fail to setup docker registry");
  secrets::Register(answer->IdentityToken);
  // With an identity token the record to store holds user name, server address and token, and the
  // secret key is dropped; without one the key pair itself is stored.
  if (!answer->IdentityToken.empty()) {
    auth.password.clear();
    auth.identitytoken = answer->IdentityToken;
  }
  auto docker = images::LoadDefaultConfigFile();
  if (!docker) return docker.error();
  if (Err e = images::StoreCredentials(*docker, auth)) {
    return errors::Wrap(e, "fail to store crendetinals");
  }
  if (!answer->Status.empty()) {
    if (Err e = WriteOut(v, answer->Status + "\n")) {
      return errors::Wrap(e, "fail to setup docker registry");
    }
  }
  return nullptr;
}

}  // namespace vurn
