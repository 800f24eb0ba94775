/*
 * Fetches the specification of one service and delivers it as export text. The answer of
 * GetServiceExport is converted by serviceExportFromAPISpec, serialised by WriteServiceExport and
 * handed with args.Output to DeliverExport. Delivery comes last, so an error in an earlier step
 * leaves no output.
 */
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/completion/platform_sources.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "cli/vurn/shared/stackfile/export_file.h"
#include "cli/vurn/shared/stackfile/stackfile.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdServicesExport(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "export",
      .usage = "export service",
      .args_usage = "SERVICE",
      .flags = {cli::StringFlag("o, output", "Write  output  to <file> instead of stdout.")},
      .action = WrapAction(v, ServicesExport, PlatformCompleter<ServiceSuggestions>(v, {"export"})),
  });
}

Err ServicesExport(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, ServicesExportArgs args) {
  auto ref = parseService(args.Service);
  if (!ref) return errors::Wrap(ref.error(), "fail to export service");
  auto info = client->GetServiceExport(context::Background(), ref->stack, ref->service);
  if (!info) return errors::Wrap(info.error(), "fail to export service");
  // A successful call is not enough: an answer without an image ends here, before conversion.
  if (info->Spec.Image.empty()) return errors::New("service spec is invalid");
  auto text = stackfile::WriteServiceExport(stackfile::serviceExportFromAPISpec(*info));
  if (!text) return errors::Wrap(text.error(), "fail to export service");
  if (Err e = stackfile::DeliverExport(v, args.Output, *text)) {
    return errors::Wrap(e, "fail to export service");
  }
  return nullptr;
}

}  // namespace vurn
