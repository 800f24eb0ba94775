// Internal to the transport: the answer's content codings, undone as the
// body is read. libcurl hands over the wire bytes (its own decoding would
// put the whole output of a wire read in its pause buffer: some 16 MiB for
// 16 KiB of deflate's maximal ratio), and the reader inflates only as much
// as its caller asks.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "http/body.h"

namespace vurn::http {

// The codings of the fields, as libcurl names and orders them: gzip (x-gzip),
// deflate, identity (none), any other name unknown; a stack undone from the
// last one applied. `transfer` holds the Transfer-Encoding values, undone
// first; "chunked" is the transport's own. Empty when nothing is to undo.
struct Codings {
  enum Kind { kGzip, kDeflate, kUnknown };
  std::vector<Kind> undo;  // in the order they are undone
};
Codings ReadCodings(const std::vector<std::string>* content,
                    const std::vector<std::string>* transfer);

// `raw`, read through the codings. An error (libcurl's texts: "Error while
// processing content unencoding: <zlib's text>", a byte after a stream's end
// "Failed writing received data to disk/application", an unknown coding's
// "Unrecognized content encoding type. ...", and a stream without its end
// mark "... the compressed stream ended early") closes `raw`; every later
// read fails with it. An empty body is empty. What it holds besides `raw`:
// zlib's state and a block of 16 KiB a coding. One thread at a time; Close
// from any thread, as `raw`'s.
std::shared_ptr<Body> NewDecodedBody(std::shared_ptr<Body> raw, Codings codings);

}  // namespace vurn::http
