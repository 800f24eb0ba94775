/*
 * Deletes the named volumes of one service, in argument order. The service reference is parsed
 * once; each volume is then confirmed by retyping its name unless --force is given, deleted and
 * reported. A failure or mismatch stops the loop, so volumes handled earlier stay deleted and
 * later ones are not touched.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/confirm.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesRmVolume(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm-volume",
      .usage = "rm volume of service",
      .args_usage = "SERVICE VOLUME [VOLUME...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action =
          WrapAction(v, ServicesRmVolume, PlatformCompleter<ServiceSuggestions>(v, {"rm-volume"})),
  });
}

Err ServicesRmVolume(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                     ServicesRmVolumeArgs args) {
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to rm volume");
  for (const std::string& volume : args.VolumeNames.value_or(std::vector<std::string>{})) {
    // The prompt sits inside the loop, so the first volume is already deleted when the second one
    // is asked about.
    if (!args.Force) {
      auto typed =
          ConfirmByRetyping(v, "type your volume name '" + volume + "' for confirmation: ", volume);
      if (!typed) return errors::Wrap(typed.error(), "fail to rm volume");
      if (!*typed) {
        return errors::Wrap(errors::ErrConfirmationNotMatch, "fail to remove volume: " + volume);
      }
    }
    if (Err e =
            client->DeleteServiceVolume(context::Background(), ref->stack, ref->service, volume)) {
      return errors::Wrap(e, "fail to rm volume");
    }
    // Reported volume by volume, so the output shows how far the command got if a later one fails.
    if (Err e = WriteOut(v, args.Service + " volume " + volume + " removed\n")) {
      return errors::Wrap(e, "fail to rm volume");
    }
  }
  return nullptr;
}

}  // namespace vurn
