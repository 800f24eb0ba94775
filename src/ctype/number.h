// The one reader of integers: the whole text, digits after an optional sign,
// in base ten (or sixteen, when the form says so). Callers turn its two outcomes into their own
// texts; NumberErrorText gives the usual one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace vurn::ctype {

enum class NumberError {
  kSyntax,  // not an integer of the accepted form
  kRange,   // an integer that does not fit the type
};

// The forms a caller takes beyond the plain one ("-" for signed types only;
// never blanks, a base prefix or two signs).
struct NumberForm {
  bool plus = false;  // one leading "+" is taken
  // Digits that overflow before a later bad byte are out of range, as when
  // the text is read left to right; otherwise the bad byte wins (syntax).
  bool range_first = false;
  // Hexadecimal digits (0-9, a-f, A-F) in place of decimal ones; still no
  // "0x" prefix, which is a syntax error.
  bool hex = false;
};

// The value of `text`, or why it is none. Thread-safe.
tl::expected<int64_t, NumberError> ParseInt64(std::string_view text, NumberForm form = {});
tl::expected<uint64_t, NumberError> ParseUint64(std::string_view text, NumberForm form = {});

// `parsing "<text>": invalid syntax` or `parsing "<text>": value out of range`.
std::string NumberErrorText(std::string_view text, NumberError why);

}  // namespace vurn::ctype
