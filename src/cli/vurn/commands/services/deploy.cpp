/*
 * Advances, completes or rolls back the deployment of a service, depending on which one of three
 * flags is set. The handler turns the flag into an operation string for DeployService and prepares
 * the matching success line, which is written only once the call has succeeded. The reference and
 * the flags are checked before the request, so bad input changes nothing on the platform.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesDeploy(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "deploy",
      .usage = "deploy service",
      .args_usage = "SERVICE",
      .flags = {cli::StringFlag("partial", "update instances of service partially"),
                cli::BoolFlag("complete",
                              "complete deployment, update all instances to latest version, quit "
                              "manual deploy state."),
                cli::BoolFlag("rollback",
                              "rollack deployment, rollback all instances to previous version, "
                              "quit manual deploy state.")},
      .action = WrapAction(v, ServicesDeploy, PlatformCompleter<ServiceSuggestions>(v, {"deploy"})),
  });
}

Err ServicesDeploy(Vurn& v, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient> client,
                   ServicesDeployArgs args) {
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to deploy service");
  // The mode depends on whether a flag is set, not on the value it holds.
  const bool partial = ctx.IsSet("partial"), complete = ctx.IsSet("complete"),
             rollback = ctx.IsSet("rollback");
  // Each bool counts as 0 or 1, so --partial with --rollback adds up to 2 and is refused. A sum of
  // 0 passes here and ends in ErrTooFewArguments below.
  if (int(partial) + int(complete) + int(rollback) > 1) {
    cli::ShowHelp(ctx);
    return errors::New(
        "Only one of `--partial`, `--complete`, `--rollback` can be provided at once.");
  }
  // A value that is no integer counts as 0, as the option parser reads it.
  const int64_t count = cli::IntOr(args.Partial);
  std::string operation, done;
  if (partial) {
    // With --partial 3 the operation is "PARTIAL 3" and the line starts with "3 instances
    // updated".
    operation = "PARTIAL " + std::to_string(count);
    done = std::to_string(count) + " instances updated to target version\n";
  } else if (complete) {
    operation = "COMPLETE";
    done = "update completed\n";
  } else if (rollback) {
    operation = "ROLLBACK";
    done = "update rollbacked\n";
  } else {
    return errors::ErrTooFewArguments;
  }
  if (Err e = client->DeployService(context::Background(), ref->stack, ref->service,
                                    {.Operation = operation})) {
    return errors::Wrap(e, "fail to deploy service");
  }
  if (Err e = WriteOut(v, done)) return errors::Wrap(e, "fail to deploy service");
  return nullptr;
}

}  // namespace vurn
