// The query parser under a fuzzer. Each input goes, as it is and enclosed in
// "(" and ")", to both modes with a fixed clock and zone. A finding is a
// crash, a leak, undefined behaviour, an input over the time limit, the two
// modes disagreeing (text values never fail, so both succeed or both fail
// with the same text) or an empty success.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <string>
#include <string_view>

#include "cli/utils/logservice/logservice.h"
#include "fuzz/fuzz_kit.h"

namespace {

using vurn::logservice::queryParser;

vurn::decode::Time FixedNow() {
  return vurn::decode::Time(std::chrono::seconds(1488335445));  // 2017-03-01T10:30:45+08:00
}

[[noreturn]] void Finding(const char* what, std::string_view input) {
  fprintf(stderr, "query fuzz: %s for input %s\n", what, vurn::logservice::Quote(input).c_str());
  abort();
}

void Check(std::string_view input) {
  static const queryParser plain{false, FixedNow};
  static const queryParser log{true, FixedNow};
  auto a = plain.parseQuery(input);
  auto b = log.parseQuery(input);
  if (a.has_value() != b.has_value()) Finding("one mode failed alone", input);
  if (!a) {
    if (vurn::ErrText(a.error()) != vurn::ErrText(b.error())) Finding("error texts differ", input);
    return;
  }
  if (a->empty() || b->empty()) Finding("empty success", input);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return vurn::fuzz::UseFixedZone(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(input);
  Check("(" + std::string(input) + ")");
  return 0;
}
