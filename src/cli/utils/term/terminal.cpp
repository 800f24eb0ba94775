// The reading rules, shared by every terminal: an implementation only
// supplies bytes.
#include "cli/utils/term/terminal.h"

#include <system_error>

#include "ctype/number.h"

namespace vurn::term {

constinit const NamedErr ErrEndOfInput("end of input");
constinit const NamedErr ErrNotTerminal("not a terminal");

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<int> Terminal::InputWidth() const {
  Result<WindowSize> ws = Size(Stream::kInput);
  if (!ws || ws->cols <= 0) return std::nullopt;
  return ws->cols;
}

Result<std::optional<char>> Terminal::NextByte() {
  if (pending_) {
    char c = *pending_;
    pending_.reset();
    return c;
  }
  return ReadByte();
}

Result<std::string> Terminal::ReadWord(Echo echo) { return Read(echo, nullptr, &Terminal::Word); }

Result<std::string> Terminal::ReadLine(Echo echo) { return Read(echo, nullptr, &Terminal::Line); }

Result<std::string> Terminal::ReadWord(Echo echo, const Prompt& prompt) {
  return Read(echo, prompt, &Terminal::Word);
}

Result<std::string> Terminal::ReadLine(Echo echo, const Prompt& prompt) {
  return Read(echo, prompt, &Terminal::Line);
}

Result<std::string> Terminal::Read(Echo echo, const Prompt& prompt,
                                   Result<std::string> (Terminal::*read)()) {
  std::lock_guard<std::mutex> lock(read_mu_);
  Err mode = echo == Echo::kOff ? EchoOff() : nullptr;
  // The prompt goes out only once echo is off: someone who types as soon as
  // it shows must not see the secret.
  Err prompted = prompt ? prompt() : nullptr;
  Result<std::string> answer = prompted ? Fail(prompted) : mode ? Fail(mode) : (this->*read)();
  if (echo == Echo::kOn || mode) return answer;
  Err restored = Restore();
  if (answer && restored) return Fail(restored);
  return answer;
}

Result<int64_t> Terminal::ReadInt() {
  Result<std::string> word = ReadWord();
  if (!word) return Fail(word.error());
  auto v = ctype::ParseInt64(*word, {.plus = true});
  if (!v) return Fail(MakeError(ctype::NumberErrorText(*word, v.error())));
  return *v;
}

// A carriage return is a blank on its own and half of a line end before a
// line feed; telling the two apart takes the byte after it. The end of input
// is never read twice: on a terminal the second read would wait for more.
Result<std::string> Terminal::Word() {
  std::string word;
  for (;;) {
    Result<std::optional<char>> b = NextByte();
    if (!b) return Fail(b.error());
    if (!*b) break;
    char c = **b;
    if (c == '\r') {
      Result<std::optional<char>> next = NextByte();
      if (!next) return Fail(next.error());
      if (!*next) break;
      if (**next == '\n') return word;
      pending_ = **next;
      c = ' ';
    }
    if (c == '\n') return word;
    if (!IsBlank(c)) {
      word += c;
    } else if (!word.empty()) {
      return word;
    }
  }
  if (word.empty()) return Fail(ErrEndOfInput);
  return word;
}

Result<std::string> Terminal::Line() {
  std::string line;
  bool any = false;
  for (;;) {
    Result<std::optional<char>> b = NextByte();
    if (!b) return Fail(b.error());
    if (!*b) {
      if (!any) return Fail(ErrEndOfInput);
      return line;
    }
    any = true;
    if (**b == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    line += **b;
  }
}

}  // namespace vurn::term
