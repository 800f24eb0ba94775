/*
 * Builds the `update` subcommand for services and turns its flags into one update request. The
 * service reference is parsed first, then the log collectors and the command line are converted,
 * so input that does not parse ends the command before the platform is called. A hint about the
 * next step is printed only for a manual update, and only once the platform has accepted the
 * request.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "cli/vurn/shared/workload/workload.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesUpdate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "update",
      .usage = "update service",
      .args_usage = "SERVICE",
      .flags = {cli::StringFlag("i, image", "image of container"),
                cli::StringFlag(
                    "c, cmd",
                    "overwrite the default CMD of the image, e.g. './program args1 arg2'"),
                cli::StringFlag("entrypoint", "overwrite the default ENTRYPOINT of the image"),
                cli::StringFlag("w, workdir", "working directory inside the container"),
                cli::StringFlag("e, envs", "environment for the process (e1=v1;e2=v2;...)"),
                cli::StringFlag("hosts", "set a custom host-to-IP mapping (host:ip;host2:ip2;...)"),
                cli::IntFlag("stop-grace-sec", "seconds to wait before force killing a container"),
                cli::IntFlag("update-parallelism",
                             "maximum number of containers updated simultaneously"),
                cli::StringFlag("unit-type", "container unit type"),
                cli::StringFlag("metadata", "set a custom metadata mapping (k1=v1;k2=v2;...)"),
                cli::StringFlag("log-collectors",
                                "set a logFilePath config in container "
                                "(directory=/var/log/,patterns=*.log|*.bak;...)"),
                cli::StringFlag("gpus", "set a gpu use by service (<uuid1>;<uuid2>;...)", "", true),
                cli::BoolFlag("m, manual", "update manually later")},
      .action = WrapAction(v, ServicesUpdate, PlatformCompleter<ServiceSuggestions>(v, {"update"})),
  });
}

Err ServicesUpdate(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesUpdateArgs args) {
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to update service");
  // These values go in as decoded. The log collectors and the command are left out here because
  // their conversion can fail; they are added below.
  vurnsdk::UpdateServiceArgs update{
      .ManualUpdate = args.Manual,
      .Metadata = args.Metadata,
      .Spec = {.EntryPoint = args.Entrypoint,
               .Envs = args.Envs,
               .Hosts = args.Hosts,
               .Image = args.Image,
               .StopGraceSec = args.StopGraceSec,
               .WorkDir = args.Workdir,
               .UnitType = args.UnitType,
               .GpuUUIDs = args.Gpus},
      .UpdateParallelism = args.UpdateParallelism,
  };
  // This error goes back as it is, without the "fail to update service" prefix the other steps
  // use.
  auto collectors = logCollectorStringsToSpecs(args.LogCollectors);
  if (!collectors) return collectors.error();
  update.Spec.LogCollectors = std::move(*collectors);
  // An empty command leaves Spec.Command at its default. Otherwise the one string becomes a word
  // list: './program args1 arg2' gives ./program, args1 and arg2.
  if (!args.Cmd.empty()) {
    auto words = ShellSplit(args.Cmd);
    if (!words) return errors::Wrap(words.error(), "invalid command syntax");
    update.Spec.Command = std::move(*words);
  }
  if (Err e = client->UpdateService(context::Background(), ref->stack, ref->service, update)) {
    return errors::Wrap(e, "fail to update service");
  }
  if (!args.Manual) return nullptr;
  // The service is repeated as the user typed it, not rebuilt from the parsed reference: with
  // AppName `vurn` and SERVICE `x` the hint reads `vurn services deploy [OPTIONS] x`.
  std::string hint = "Attention: this is manual update, you need to run `" + v.AppName +
                     " services deploy [OPTIONS] " + args.Service +
                     "` to update, complete or rollback containers.\n";
  // The update has already been accepted here, so an error from this write does not mean that the
  // request failed.
  if (Err e = WriteOut(v, hint)) return errors::Wrap(e, "fail to update service");
  return nullptr;
}

}  // namespace vurn
