// Where an export goes: standard output, or the file named by `--output`.
// Call from the command's thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/vurn/frame/vurn.h"
#include "file/file.h"

namespace vurn::stackfile {

// The system calls that can fail halfway through a save; tests replace them
// to inject a failure.
using FileOps = file::Ops;

// Makes `text` the whole content of `path` by file::SaveWhole. A symbolic
// link is followed to the file it ends at, and the link stays. That file is
// replaced by a new one beside it (mode 0600 when there was none, else the
// old file's mode), written, synced and renamed over it: on any failure the
// new file is removed and the old one is left byte for byte. A path that
// exists but is no regular file and no folder (/dev/stdout, a FIFO, a
// device) is written in place: opened, truncated and written. A folder is
// refused. Errors: "<step> <path>: <system text>".
Err WriteExportFile(const std::string& path, std::string_view text, const FileOps& ops = {});

// `text` on standard output in one write when `output` is empty, else into
// that file by WriteExportFile. Errors come unwrapped.
Err DeliverExport(Vurn& v, const std::string& output, std::string_view text);

}  // namespace vurn::stackfile
