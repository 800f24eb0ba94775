/*
 * Checks a JSON text and re-indents it in a single pass, without building a tree. Indent is a
 * state machine over a stack of open containers; it writes the white space between tokens itself
 * and copies keys and scalars unchanged. The helpers find where a token ends and return the index
 * just past it, or npos, which Indent turns into ErrInvalidJson.
 */
#include "cli/vurn/commands/vpn/indent.h"

#include <vector>

namespace vurn::vpn {

constinit const NamedErr ErrInvalidJson("invalid json");

namespace {

// Bounds the stack of open containers: the 10000th level is accepted and the next one fails.
constexpr size_t kMaxDepth = 10000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The end of the string token starting at s[i] == '"', or npos.
size_t StringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') return i + 1;
    // A raw control byte must be escaped inside a string. Bytes from 0x80 up pass without a check
    // of their encoding.
    if (c < 0x20) return std::string_view::npos;
    if (c != '\\') continue;
    if (++i == s.size()) return std::string_view::npos;
    char e = s[i];
    if (e == 'u') {
      for (int k = 0; k < 4; ++k) {
        if (++i == s.size() || !IsHex(s[i])) return std::string_view::npos;
      }
    } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The end of the number token starting at s[i], or npos.
size_t NumberEnd(std::string_view s, size_t i) {
  // Wants at least one digit, which is why "1." and "1e" fail.
  auto digits = [&](size_t j) {
    size_t start = j;
    while (j < s.size() && IsDigit(s[j])) ++j;
    return j == start ? std::string_view::npos : j;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero ends the integer part. For "01" the token is "0", and Indent then fails on the
  // "1" that follows a finished value.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (i = digits(i); i == std::string_view::npos) {
    return i;
  }
  if (i < s.size() && s[i] == '.' && (i = digits(i + 1)) == std::string_view::npos) return i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    i = digits(i);
  }
  return i;
}

// The end of the scalar (string, number or literal) at s[i], or npos.
size_t ScalarEnd(std::string_view s, size_t i) {
  char c = s[i];
  if (c == '"') return StringEnd(s, i);
  if (c == '-' || IsDigit(c)) return NumberEnd(s, i);
  // Matches a prefix only: "trueish" yields "true", and the rest fails in state kAfter.
  for (std::string_view word : {"true", "false", "null"}) {
    if (s.substr(i, word.size()) == word) return i + word.size();
  }
  return std::string_view::npos;
}

Err Invalid(size_t) { return ErrInvalidJson; }

}  // namespace

Result<std::string> Indent(std::string_view s) {
  // The two kFirst states follow an opening bracket and accept its closing one; kKey and kValue
  // follow a comma and do not, so "[1,]" fails.
  enum State { kValue, kFirstValue, kFirstKey, kKey, kColon, kAfter };
  std::vector<char> open;  // the containers around the position: '{' or '['
  std::string out;
  // Indents by the current depth, so `open` has to be pushed or popped before the call.
  auto line = [&] {
    out += '\n';
    out.append(2 * open.size(), ' ');
  };
  State state = kValue;
  size_t i = 0;
  while (true) {
    // The outermost value is complete, so nothing but white space may follow.
    if (state == kAfter && open.empty()) {
      for (size_t j = i; j < s.size(); ++j) {
        if (!IsSpace(s[j])) return Fail(Invalid(j));
      }
      out.append(s.substr(i));
      return out;
    }
    while (i < s.size() && IsSpace(s[i])) ++i;
    if (i == s.size()) return Fail(Invalid(i));
    char c = s[i];
    switch (state) {
      case kColon:
        if (c != ':') return Fail(Invalid(i));
        out += ": ";
        ++i;
        state = kValue;
        continue;
      case kAfter:
        if (c == ',') {
          out += ',';
          line();
          ++i;
          state = open.back() == '{' ? kKey : kValue;
        } else if (c == (open.back() == '{' ? '}' : ']')) {
          // Popped first, so the bracket lines up with the line that opened its container. The
          // state stays kAfter, as the closed container is itself a finished value.
          open.pop_back();
          line();
          out += c;
          ++i;
        } else {
          return Fail(Invalid(i));
        }
        continue;
      case kFirstKey:
      case kFirstValue:
        if (c == (state == kFirstKey ? '}' : ']')) {  // an empty container stays whole
          open.pop_back();
          out += c;
          ++i;
          state = kAfter;
          continue;
        }
        // The break waits until a first element is seen: "[1]" becomes "[", "  1" and "]" on three
        // lines.
        line();
        break;
      default:
        break;
    }
    if (state == kKey || state == kFirstKey) {
      size_t end = c == '"' ? StringEnd(s, i) : std::string_view::npos;
      if (end == std::string_view::npos) return Fail(Invalid(i));
      out.append(s.substr(i, end - i));
      i = end;
      state = kColon;
      continue;
    }
    if (c == '{' || c == '[') {
      if (open.size() == kMaxDepth) return Fail(Invalid(i));
      open.push_back(c);
      out += c;
      ++i;
      state = c == '{' ? kFirstKey : kFirstValue;
      continue;
    }
    size_t end = ScalarEnd(s, i);
    if (end == std::string_view::npos) return Fail(Invalid(i));
    out.append(s.substr(i, end - i));
    i = end;
    state = kAfter;
  }
}

}  // namespace vurn::vpn
