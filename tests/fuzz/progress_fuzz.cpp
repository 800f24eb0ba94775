// The Engine's transfer stream display under a fuzzer, at a fixed width,
// clock and zone. Beyond "no crash": the stream read whole and in pieces
// shows the same bytes and ends with the same error, and what is shown is
// bounded by the messages read (no counter widens a line).
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <sstream>
#include <string>
#include <string_view>

#include "cli/vurn/commands/images/progress.h"
#include "fuzz/fuzz_kit.h"

namespace {

using namespace vurn;

struct Shown {
  std::string out;
  std::string error;
};

Shown Show(http::Body& body) {
  static const images::ProgressEnv env{
      .Width = [](int) { return std::optional<int>(120); },
      .NowNanos = [] { return int64_t{1488335445} * 1000000000; },
  };
  std::ostringstream out;
  Err e = images::DisplayJSONMessagesStream(body, out, 1, env);
  return {out.str(), e ? ErrText(e) : ""};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vurn::fuzz::UseFixedZone(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  http::BytesBody whole{std::string(input)};
  fuzz::PiecesBody pieces(input);
  const Shown a = Show(whole);
  const Shown b = Show(pieces);
  if (a.out != b.out) fuzz::Finding("progress", "pieces shown otherwise", input);
  if (a.error != b.error) fuzz::Finding("progress", "pieces fail otherwise: " + b.error, input);
  // A message takes at least "{}"; a line of one is at most the width's bar
  // and its counters, the cursor moves and a time stamp, beside its texts.
  if (a.out.size() > 2 * size + (size / 2 + 1) * 256) {
    fuzz::Finding("progress", "more shown than the messages hold", input);
  }
  return 0;
}
