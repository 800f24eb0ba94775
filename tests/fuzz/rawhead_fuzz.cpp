// The answer head the raw connection reads itself, and the body after it,
// under a fuzzer. Beyond "no crash": a head that reads is written back and
// reads again to the same status and fields, and a declared length is the
// field's decimal value; a body read whole is as long as declared, or, in
// chunks, reads again to itself as one chunk, and the bytes read past it are
// the last ones read; a body read under a limit is its start, past the limit.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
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

// Reads `stream` in pieces as the body of `head`; `*taken` is how much of
// it was read.
Err ReadBody(const http::Response& head, std::string_view stream, size_t limit, std::string* out,
             std::string* rest, size_t* taken) {
  fuzz::Pieces pieces(stream);
  size_t off = 0;
  auto read = [&](char* buf, size_t n) -> Result<size_t> {
    const size_t k = std::min(pieces.Next(n), stream.size() - off);
    std::copy_n(stream.data() + off, k, buf);
    off += k;
    return k;
  };
  Err e = http::ReadRawBody(head, read, out, limit, rest);
  *taken = off;
  return e;
}

void CheckBody(const http::Response& head, std::string_view stream, std::string_view input) {
  std::string out, rest;
  size_t taken = 0;
  Err e = ReadBody(head, stream, SIZE_MAX, &out, &rest, &taken);
  const std::string te = head.header.Get("Transfer-Encoding");
  if (e) {
    const std::string text = ErrText(e);
    if (text != "unexpected EOF" && text != "malformed chunk size") {
      fuzz::Finding("rawhead", "another body error: " + text, input);
    }
    return;
  }
  if (!stream.substr(0, taken).ends_with(rest)) {
    fuzz::Finding("rawhead", "a rest that is not the last bytes read", input);
  }
  if (head.content_length >= 0 && out.size() != static_cast<size_t>(head.content_length)) {
    fuzz::Finding("rawhead", "a body of another length than declared", input);
  }
  if (head.content_length < 0 && te.find("chunked") != std::string::npos) {
    char size[32];
    snprintf(size, sizeof size, "%zx", out.size());
    const std::string again = std::string(size) + ";x\r\n" + out + "\r\n0\r\n\r\n";
    std::string back, back_rest;
    if (Err e = ReadBody(head, again, SIZE_MAX, &back, &back_rest, &taken); e || back != out) {
      fuzz::Finding("rawhead", "a body that reads otherwise as one chunk", input);
    }
  }
  for (size_t limit : {size_t{0}, size_t{7}}) {
    std::string cut, cut_rest;
    if (ReadBody(head, stream, limit, &cut, &cut_rest, &taken) != nullptr) continue;
    // Past the limit by what one read brought, and never short of it.
    const bool stopped = out.size() > limit ? cut.size() > limit : cut == out;
    if (!out.starts_with(cut) || !stopped) {
      fuzz::Finding("rawhead", "a body read otherwise under a limit", input);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The connection hands over what comes before the first blank line.
  const size_t blank = input.find("\r\n\r\n");
  const std::string_view stream =
      blank == std::string_view::npos ? std::string_view() : input.substr(blank + 4);
  input = input.substr(0, blank);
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
  CheckBody(resp, stream, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
