#include <charconv>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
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
  if (eq == std::string_view::npos || target.find('=', eq + 1) != std::string_view::npos) {
    return Fail(errors::Wrap(errors::ErrBadArgs, std::string(target) + " cannot be recognized"));
  }
  std::string_view count = target.substr(eq + 1);
  std::string_view digits = count.starts_with('+') ? count.substr(1) : count;
  ScaleTarget out;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out.count);
  if (digits.empty() || digits.starts_with("+") || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    const char* why =
        ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax";
    return Fail(errors::New("parsing \"" + std::string(count) + "\": " + why));
  }
  auto ref = parseService(target.substr(0, eq));
  if (!ref) return Fail(ref.error());
  out.stack = std::move(ref->stack);
  out.service = std::move(ref->service);
  return out;
}

Err ServicesScale(Vurn&, std::shared_ptr<vurnsdk::VelkClient> client, ServicesScaleArgs args) {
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
