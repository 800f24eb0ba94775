// The exec stream's demultiplexer under a fuzzer, read in pieces, against a
// plain decoder of the same frames: the same writes to the same streams, the
// same count, and a failure exactly where the decoder meets a bad header.
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_kit.h"
#include "vurnsdk/errors.h"
#include "vurnsdk/stdcopy.h"

namespace {

using namespace vurn;
using vurnsdk::StdCopy;

struct Recorder : vurnsdk::StreamWriter {
  Result<size_t> Write(std::string_view data) override {
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> writes;
};

struct Expected {
  std::vector<std::string> out, err;
  int64_t total = 0;
  Err error;
  bool waits_for_megabytes = false;
};

Expected Decode(std::string_view s) {
  Expected want;
  while (s.size() >= 8) {
    const unsigned char stream = static_cast<unsigned char>(s[0]);
    uint64_t size = 0;
    for (int i = 4; i < 8; ++i) size = size << 8 | static_cast<unsigned char>(s[i]);
    if (stream > 2) {
      want.error = vurnsdk::ErrInvalidStdHeader;
      return want;
    }
    if (size > vurnsdk::kMaxStdFrame) {
      want.error = vurnsdk::ErrStdFrameTooLarge;
      return want;
    }
    if (s.size() - 8 < size) {
      want.waits_for_megabytes = size > (1 << 20);
      break;
    }
    (stream == 2 ? want.err : want.out).emplace_back(s.substr(8, size));
    want.total += static_cast<int64_t>(size);
    s.remove_prefix(8 + size);
  }
  return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Expected want = Decode(input);
  // Its buffer grows to the frame before the frame's bytes come: megabytes
  // per input would be most of the budget, for a path the unit tests cover.
  if (want.waits_for_megabytes) return 0;
  fuzz::PiecesBody body(input);
  Recorder out, err;
  Result<int64_t> n = StdCopy(out, err, [&](char* buf, size_t k) { return body.Read(buf, k); });
  if (want.error) {
    if (n) fuzz::Finding("stdcopy", "a bad header accepted", input);
    if (n.error() != want.error)
      fuzz::Finding("stdcopy", "another error: " + ErrText(n.error()), input);
  } else {
    if (!n) fuzz::Finding("stdcopy", "failed: " + ErrText(n.error()), input);
    if (*n != want.total) fuzz::Finding("stdcopy", "another count", input);
  }
  if (out.writes != want.out || err.writes != want.err) {
    fuzz::Finding("stdcopy", "other writes", input);
  }
  return 0;
}
