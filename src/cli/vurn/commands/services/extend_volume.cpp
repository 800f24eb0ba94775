/*
 * Asks the platform to extend one volume of a service. parseExtendArgs splits the NAME=TARGET_SIZE
 * argument, and its size part travels as UnitType in the ExtendServiceVolume request. Both
 * arguments are parsed before the request is made, and success prints nothing.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesExtendVolume(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "extend-volume",
      .usage = "extend volume of service",
      .args_usage = "SERVICE NAME=TARGET_SIZE",
      .action = WrapAction(v, ServicesExtendVolume,
                           PlatformCompleter<ServiceSuggestions>(v, {"extend-volume"})),
  });
}

// Needs exactly one '=': data=SSD1_20G gives volume data and size SSD1_20G, while data alone and
// a=b=c are refused. The second find starts just after the first '=', so it looks for a further
// one.
Result<ExtendTarget> parseExtendArgs(std::string_view target) {
  size_t eq = target.find('=');
  if (eq == std::string_view::npos || target.find('=', eq + 1) != std::string_view::npos) {
    return Fail(errors::Wrap(errors::ErrBadArgs, std::string(target) + " cannot be recognized"));
  }
  return ExtendTarget{std::string(target.substr(0, eq)), std::string(target.substr(eq + 1))};
}

Err ServicesExtendVolume(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client,
                         ServicesExtendVolumeArgs args) {
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to extend volume");
  auto target = parseExtendArgs(args.Target);
  if (!target) return errors::Wrap(target.error(), "fail to extend volume");
  if (Err e = client->ExtendServiceVolume(context::Background(), ref->stack, ref->service,
                                          target->volume, {.UnitType = target->size})) {
    return errors::Wrap(e, "fail to extend volume");
  }
  return nullptr;
}

}  // namespace vurn
