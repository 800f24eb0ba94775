#include "cli/vurn/shared/stackfile/export_file.h"

#include <cerrno>

#include "cli/utils/output/output.h"
#include "cli/vurn/shared/output/output.h"
#include "file/file.h"

namespace vurn::stackfile {

Err WriteExportFile(const std::string& path, std::string_view text, const FileOps& ops) {
  // A name of one of our descriptors (/dev/stdout into a redirected file) is
  // written where it stands: a new file renamed over it would lose the
  // shell's own text before and after.
  auto own = file::OwnDescriptor(path);
  if (!own) return own.error().AsError();
  if (*own >= 0) {
    auto put = file::WriteAll(*own, text, &ops);
    if (!put && put.error().code == EPIPE) output::EndForGoneReader();
    if (!put) put.error().path = path;
    return put ? nullptr : put.error().AsError();
  }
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
