/*
 * Turns arguments such as "web/api=3" into instance counts and sends them to the server one at a
 * time. The handler parses a target just before its call, so with "a=2 b=x" service a is scaled
 * before b is rejected.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "ctype/number.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesScale(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "scale",
      .usage = "scale instance number of services",
      .args_usage = "SERVICE=TARGET_NUMBER [SERVICE=TARGET_NUMBER...]",
      .action = WrapAction(v, ServicesScale),
  });
}

Result<ScaleTarget> parseScaleArgs(std::string_view target) {
  size_t eq = target.find('=');
  // The second search starts after the first "=", so "a=b=3" is refused rather than split at
  // either sign.
  if (eq == std::string_view::npos || target.find('=', eq + 1) != std::string_view::npos) {
    return Fail(errors::Wrap(errors::ErrBadArgs, std::string(target) + " cannot be recognized"));
  }
  // For "web/api=3", eq is 7 and the count is "3"; for "api=" this is an empty view, still within
  // bounds.
  std::string_view count = target.substr(eq + 1);
  auto n = ctype::ParseInt64(count, {.plus = true, .range_first = true});
  if (!n) return Fail(errors::New(ctype::NumberErrorText(count, n.error())));
  ScaleTarget out{.count = *n};
  auto ref = parseService(target.substr(0, eq));
  if (!ref) return Fail(ref.error());
  out.stack = std::move(ref->stack);
  out.service = std::move(ref->service);
  return out;
}

Err ServicesScale(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, ServicesScaleArgs args) {
  // An absent list counts as empty: no call is made and the command succeeds.
  for (const std::string& arg : args.Targets.value_or(std::vector<std::string>{})) {
    auto target = parseScaleArgs(arg);
    if (!target) return errors::Wrap(target.error(), "fail to scale service");
    if (Err e = client->ScaleService(context::Background(), target->stack, target->service,
                                     {.InstanceNum = target->count})) {
      return errors::Wrap(e, "fail to scale service");
    }
  }
  return nullptr;
}

}  // namespace vurn
