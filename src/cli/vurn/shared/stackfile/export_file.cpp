#include "cli/vurn/shared/stackfile/export_file.h"

#include "cli/vurn/shared/output/output.h"
#include "file/file.h"

namespace vurn::stackfile {

Err WriteExportFile(const std::string& path, std::string_view text, const FileOps& ops) {
  auto saved = file::SaveWhole(
      path, text,
      {.links = file::Links::kFollow, .in_place = file::InPlace::kForNonRegular, .ops = &ops});
  return saved ? nullptr : saved.error().AsError();
}

Err DeliverExport(Vurn& v, const std::string& output, std::string_view text) {
  if (output.empty()) return WriteOut(v, text);
  return WriteExportFile(output, text);
}

}  // namespace vurn::stackfile
