/*
 * Prints the inspected details of one or more services as JSON. The records are gathered first and
 * encoded together, so a failure on one argument means no output, even for services already
 * fetched.
 */
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "json/record.h"

namespace vurn {

cli::CommandPtr CmdServicesInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect services",
      .args_usage = "SERVICE [SERVICE...]",
      .action =
          WrapAction(v, ServicesInspect, PlatformCompleter<ServiceSuggestions>(v, {"inspect"})),
  });
}

Err ServicesInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                    ServicesInspectArgs args) {
  std::vector<vurnsdk::ServiceInfo> records;
  for (const std::string& arg : args.Services.value_or(std::vector<std::string>{})) {
    auto ref = parseService(arg);
    if (!ref) return errors::Wrap(ref.error(), "fail to inspect service");
    auto info = client->GetServiceInspect(context::Background(), ref->stack, ref->service);
    if (!info) return errors::Wrap(info.error(), "fail to inspect service");
    // The record is moved out of info, which must not be read after this.
    records.push_back(std::move(*info));
  }
  // A single record is encoded on its own, while several, or none, are encoded as a list. Whatever
  // reads the output has to cope with both shapes.
  auto text = records.size() == 1 ? json::Encode(records[0], 4) : json::Encode(records, 4);
  if (!text) return errors::Wrap(text.error(), "fail to inspect service");
  if (Err e = WriteOut(v, *text + "\n")) return errors::Wrap(e, "fail to inspect service");
  return nullptr;
}

}  // namespace vurn
