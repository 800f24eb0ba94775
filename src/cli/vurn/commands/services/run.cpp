/*
 * Creates a service from command-line options, an option file or both, and creates its stack first
 * if needed. One table, kRunFlags, feeds both the command's flags and the before hook that takes
 * its source from --from-file, so the two agree on names and defaults. ServicesRun then settles
 * the stack and service names, checks the image and unit type, looks up the stack, builds the
 * request and sends it. Success prints nothing.
 */
#include <memory>
#include <string>
#include <vector>

#include "cli/utils/altsrc/altsrc.h"
#include "cli/utils/suggestions/sources.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/images/registry.h"
#include "cli/vurn/shared/workload/workload.h"
#include "errors/errors.h"

namespace vurn {

namespace {

// One row of the flag table. The name holds the short and long forms in one string, as in "i,
// image", and value is the default written as text even for a kInt flag, as in "1". The row's
// source_aware is true where an option file may supply the value.
struct RunFlag {
  cli::FlagKind kind;
  const char* name;
  const char* usage;
  const char* value;
  bool hidden;
  bool source_aware;
};

using K = cli::FlagKind;

// The first 15 are the long names an option file (or a service export) may
// hold; `from-file` and `gpus` only ever come from the command line.
const RunFlag kRunFlags[] = {
    {K::kString, "i, image", "image of container, required if -f is not specified", "", false,
     true},
    {K::kString, "c, cmd", "overwrite the default CMD of the image, e.g. './program args1 arg2'",
     "", false, true},
    {K::kString, "entrypoint", "overwrite the default ENTRYPOINT of the image", "", false, true},
    {K::kString, "w, workdir", "working directory inside the container", "", false, true},
    {K::kString, "e, envs", "environment for the process (e1=v1;e2=v2;...)", "", false, true},
    {K::kString, "hosts", "set a custom host-to-IP mapping (host:ip;host2:ip2;...)", "", false,
     true},
    {K::kInt, "n, instance-num", "num of containers", "1", false, true},
    {K::kBool, "stateful", "stateful service will not be scheduled if present", "", false, true},
    {K::kString, "volumes",
     "set a volume and mount in container "
     "(name=data,unitType=SSD1_10G,fsType=ext4,mountPath=/your/path;...)",
     "", false, true},
    {K::kString, "auto-restart",
     "restart when condition is met (always, on_failure, no, default on_failure)", "on_failure",
     false, true},
    {K::kInt, "stop-grace-sec", "seconds to wait before force killing a container", "0", false,
     true},
    {K::kString, "unit-type", "container unit type", "1U1G", false, true},
    {K::kInt, "update-parallelism", "maximum number of containers updated simultaneously", "1",
     false, true},
    {K::kString, "metadata", "set a custom metadata mapping (k1=v1;k2=v2;...)", "", false, true},
    {K::kString, "log-collectors",
     "set a logFilePath config in container (directory=/var/log/,patterns=*.log|*.bak;...)", "",
     false, true},
    {K::kString, "f, from-file",
     "read all OPTIONS from .yaml/.yml file (only support long option names, e.g. image, workdir)",
     "", false, false},
    {K::kString, "gpus", "set a gpu use by service (<uuid1>;<uuid2>;...)", "", true, false},
};

// Builds new Flag objects on each call, copying the rows field by field, so a column added to
// RunFlag has no effect until it is copied here too. Flags keep the order of the table.
std::vector<cli::FlagPtr> RunFlags() {
  std::vector<cli::FlagPtr> flags;
  for (const RunFlag& r : kRunFlags) {
    cli::Flag f;
    f.kind = r.kind;
    f.name = r.name;
    f.usage = r.usage;
    f.value = r.value;
    f.hidden = r.hidden;
    f.source_aware = r.source_aware;
    flags.push_back(std::make_shared<const cli::Flag>(std::move(f)));
  }
  return flags;
}

// Images from the registry index; option files from the working directory.
bool CompleteRun(Vurn& v, cli::Context& ctx) {
  SuggestionsMap m;
  AddSuggestions(m, images::ImageSuggestions(v, ctx), {"-i", "--image"});
  AddSuggestions(
      m, std::make_shared<LocalFileSuggestions>(std::vector<std::string>{"./*.yml", "./*.yaml"}),
      {"-f", "--from-file"});
  return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
}

}  // namespace

// RunFlags is called twice, once for the command and once for the before hook, so the two lists
// hold separate but equal flags. The completion lambda keeps a reference to v, which must outlive
// the command.
cli::CommandPtr CmdServicesRun(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "run",
      .usage = "create and run a service",
      .args_usage = "SERVICE",
      .flags = RunFlags(),
      .before = altsrc::InitInputSourceWithContext(
          RunFlags(), altsrc::NewAutoDetectSourceFromFlagFunc("from-file")),
      .action = WrapAction(v, ServicesRun, [&v](cli::Context& ctx) { return CompleteRun(v, ctx); }),
  });
}

Err ServicesRun(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesRunArgs args) {
  // A lone name that arrives as StackName is really the service: StackName web with an empty
  // ServiceName becomes service web with no stack. When both are given, nothing moves.
  if (args.ServiceName.empty()) std::swap(args.ServiceName, args.StackName);
  // Image has an empty default in kRunFlags, so leaving it out ends here. The unit type defaults
  // to 1U1G there, so the next check is for a value that was set to empty.
  if (args.Image.empty()) return errors::Wrap(errors::ErrImageNotSpecified, "fail to run service");
  if (args.UnitType.empty()) {
    return errors::Wrap(errors::ErrUnitTypeNotSpecified, "fail to run service");
  }
  v.Logger->Debug("services run", {{"stack", args.StackName}, {"service", args.ServiceName}});

  // With no stack named, the lookup is skipped and CreateService gets an empty stack name.
  if (!args.StackName.empty()) {
    auto stack = client->GetStack(context::Background(), args.StackName);
    if (!stack) {
      // Only an error whose text holds E20001 leads on to CreateStack; any other failure ends the
      // command instead of being taken for a missing stack.
      if (ErrText(stack.error()).find("E20001") == std::string::npos) {
        return errors::Wrap(stack.error(), "fail to run service");
      }
      if (Err e = client->CreateStack(context::Background(), {.Name = args.StackName})) {
        return errors::Wrap(e, "fail to run service");
      }
    }
  }

  // Holds the values that can be copied straight from args. Volumes, log collectors and the
  // command need parsing that can fail, so they are filled in below, before the request is sent.
  vurnsdk::CreateServiceArgs create{
      .InstanceNum = args.InstanceNum,
      .UpdateParallelism = args.UpdateParallelism,
      .Metadata = args.Metadata,
      .Name = args.ServiceName,
      .Spec = {.AutoRestart = args.AutoRestart,
               .EntryPoint = args.Entrypoint,
               .Envs = args.Envs,
               .Hosts = args.Hosts,
               .Image = args.Image,
               .StopGraceSec = args.StopGraceSec,
               .WorkDir = args.Workdir,
               .UnitType = args.UnitType,
               .GpuUUIDs = args.Gpus},
      .Stateful = args.Stateful,
  };
  auto volumes = volumeStringsToSpecs(args.Volumes);
  if (!volumes) return volumes.error();
  create.Volumes = std::move(*volumes);
  auto collectors = logCollectorStringsToSpecs(args.LogCollectors);
  if (!collectors) return collectors.error();
  create.Spec.LogCollectors = std::move(*collectors);
  // The option is one string but Command holds separate words, hence the split. An empty Cmd
  // leaves Command untouched, so the image's own CMD is not overwritten.
  if (!args.Cmd.empty()) {
    auto words = ShellSplit(args.Cmd);
    if (!words) return errors::Wrap(words.error(), "invalid command syntax");
    create.Spec.Command = std::move(*words);
  }
  if (Err e = client->CreateService(context::Background(), args.StackName, create)) {
    return errors::Wrap(e, "fail to run service");
  }
  return nullptr;
}

}  // namespace vurn
