// The reading of an answer's head under a fuzzer: the input, cut into lines
// after each "\n" as curl hands them over, goes line by line into the head,
// and a finished head is parsed. A finding is a crash, a leak, undefined
// behaviour, a head whose line count and line ends disagree, a line taken
// after the head ended, or a parsed field or status not trimmed.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "http/transfer.h"

namespace {

[[noreturn]] void Finding(const char* what, std::string_view input) {
  fprintf(stderr, "head fuzz: %s for input of %zu bytes: %.*s\n", what, input.size(),
          static_cast<int>(std::min<size_t>(input.size(), 400)), input.data());
  abort();
}

bool Trimmed(std::string_view s) {
  return s.empty() || (s.front() != ' ' && s.front() != '\t' && s.back() != ' ' &&
                       s.back() != '\t' && s.back() != '\r' && s.back() != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vurn::http::AnswerHead head;
  for (std::string_view rest = input; !rest.empty();) {
    size_t end = std::min(rest.find('\n'), rest.size() - 1) + 1;
    std::string before = head.text;
    bool was_done = head.done;
    bool ended = vurn::http::AddHeadLine(head, rest.substr(0, end));
    rest.remove_prefix(end);
    if (was_done && (ended || head.text != before)) Finding("a line taken after the end", input);
    if (ended != (!was_done && head.done)) Finding("the end misreported", input);
    if (static_cast<size_t>(std::count(head.text.begin(), head.text.end(), '\n')) != head.lines) {
      Finding("line count and line ends differ", input);
    }
  }
  if (!head.done) return 0;
  vurn::http::Response resp;
  if (vurn::http::ParseHead(head.text, resp)) return 0;
  if (!Trimmed(resp.status) || resp.status_code < 0) Finding("a bad status", input);
  if (resp.content_length < -1) Finding("a negative length", input);
  for (const auto& [name, values] : resp.header.fields()) {
    for (const auto& v : values) {
      if (!Trimmed(v)) Finding("a field value not trimmed", input);
    }
  }
  return 0;
}
