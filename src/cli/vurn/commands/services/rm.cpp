/*
 * Deletes services one at a time, in argument order. For each one the reference is parsed, the
 * service is looked up, the user retypes its name unless --force is given, and only then is
 * DeleteService called. The first failure or mismatch ends the command, so earlier services are
 * already gone and later ones are untouched.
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

cli::CommandPtr CmdServicesRm(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "rm",
      .usage = "remove services",
      .args_usage = "SERVICE [SERVICE...]",
      .flags = {cli::BoolFlag("f, force", "delete without confirmation")},
      .action = WrapAction(v, ServicesRm, PlatformCompleter<ServiceSuggestions>(v, {"rm"})),
  });
}

Err ServicesRm(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesRmArgs args) {
  for (const std::string& arg : args.Services.value_or(std::vector<std::string>{})) {
    auto ref = parseService(arg);
    if (!ref) return errors::Wrap(ref.error(), "fail to delete service");
    // The exported data is not used: the call serves as a lookup, so that the user is not asked to
    // confirm a service that cannot be fetched.
    auto exported = client->GetServiceExport(context::Background(), ref->stack, ref->service);
    if (!exported) {
      v.Logger->Debug("get service", {{"service", arg}, {"error", ErrText(exported.error())}});
      return errors::Wrap(errors::ErrServiceNotFound, "fail to delete service");
    }
    if (!args.Force) {
      auto typed =
          ConfirmByRetyping(v, "type your service name '" + arg + "' for confirmation: ", arg);
      // No value means that the confirmation itself failed; a value of false means that the name
      // did not match.
      if (!typed) return errors::Wrap(typed.error(), "fail to delete service");
      if (!*typed) {
        return errors::Wrap(errors::ErrConfirmationNotMatch, "fail to delete service");
      }
    }
    if (Err e = client->DeleteService(context::Background(), ref->stack, ref->service)) {
      return errors::Wrap(e, "fail to delete service");
    }
  }
  return nullptr;
}

}  // namespace vurn
