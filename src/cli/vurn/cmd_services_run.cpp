/*
 * Builds the `run` command from a constant table of flag descriptions. RunFlags turns the table
 * into flag objects, once for the command line and once for the hook that reads an option file.
 * That hook is set as `before`, so file values are in place ahead of the action, which wraps
 * kNeedsPlatform.
 */
#include <memory>
#include <string>
#include <vector>

#include "cli/utils/altsrc/altsrc.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

namespace {

// One row of the flag table. The text members point at string literals, which live as long as the
// program, so rows own nothing.
struct RunFlag {
  cli::FlagKind kind;
  const char* name;
  const char* usage;
  // The default is kept as text for all kinds: `instance-num` is a kInt flag whose default is
  // written "1".
  const char* value;
  // Set for `gpus` alone among the rows.
  bool hidden;
  // True for flags that an option file may fill. `from-file` has false because it names that file
  // and so must come from the command line.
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

// Makes one flag per table row, in table order. Each call returns new objects, so two calls give
// equal lists that share no flags.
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
    // The flag is moved into a shared const object, so it can't be changed through the list
    // afterwards; set its members before this point.
    flags.push_back(std::make_shared<const cli::Flag>(std::move(f)));
  }
  return flags;
}

}  // namespace

// The flag list and the `before` hook both come from RunFlags, which keeps the names known to the
// command line and to the file reader in step; adding a row to the table serves both. The
// "from-file" text given to the hook must match the long name in the table.
cli::CommandPtr CmdServicesRun(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "run",
      .usage = "create and run a service",
      .args_usage = "SERVICE",
      .flags = RunFlags(),
      .before = altsrc::InitInputSourceWithContext(
          RunFlags(), altsrc::NewAutoDetectSourceFromFlagFunc("from-file")),
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
