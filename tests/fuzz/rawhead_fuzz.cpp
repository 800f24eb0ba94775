// The answer head the raw connection reads itself, under a fuzzer. Beyond
// "no crash": a head that reads is written back and reads again to the same
// status and fields, and a declared length is the field's decimal value.
#include <stdint.h>

#include <string>
#include <string_view>

#include "fuzz/fuzz_kit.h"
#include "http/rawconn.h"

namespace {

using namespace vurn;

std::string Written(const http::Response& r) {
  std::string text = "HTTP/1.1 " + r.status;
  for (const auto& [name, values] : r.header.fields()) {
    for (const std::string& v : values) text += "\r\n" + name + ": " + v;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The connection hands over what comes before the first blank line.
  input = input.substr(0, input.find("\r\n\r\n"));
  http::Response resp;
  if (Err e = http::ParseRawHead(input, &resp)) {
    if (ErrText(e).rfind("malformed HTTP response \"", 0) != 0) {
      fuzz::Finding("rawhead", "another error: " + ErrText(e), input);
    }
    return 0;
  }
  const std::string length = resp.header.Get("Content-Length");
  if (resp.content_length >= 0 &&
      std::to_string(resp.content_length) !=
          length.substr(std::min(length.find_first_not_of('0'), length.size() - 1))) {
    fuzz::Finding("rawhead", "a length other than the field's", input);
  }
  const std::string again = Written(resp);
  http::Response back;
  if (Err e = http::ParseRawHead(again, &back)) {
    fuzz::Finding("rawhead", "its own form refused: " + ErrText(e), again);
  }
  if (back.status != resp.status || back.status_code != resp.status_code ||
      back.header.fields() != resp.header.fields() || back.content_length != resp.content_length) {
    fuzz::Finding("rawhead", "read back otherwise", input);
  }
  return 0;
}
