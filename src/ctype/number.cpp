/*
 * Reads integers through one template over std::from_chars and sorts each failure into bad syntax
 * or out of range. The public readers differ only in the type, which decides whether from_chars
 * takes a "-".
 */
#include "ctype/number.h"

#include <charconv>

namespace vurn::ctype {

namespace {

template <typename T>
tl::expected<T, NumberError> Parse(std::string_view text, NumberForm form) {
  std::string_view digits = text;
  if (form.plus && digits.starts_with('+')) {
    digits.remove_prefix(1);
    // from_chars takes a "-" of its own, which must not follow the "+".
    if (digits.starts_with('-')) return tl::unexpected(NumberError::kSyntax);
  }
  T value = 0;
  const char* end = digits.data() + digits.size();
  auto [stop, ec] = std::from_chars(digits.data(), end, value, form.hex ? 16 : 10);
  // On overflow from_chars still moves stop past all the digits, so stop == end means no bad byte
  // follows them. "99999999999999999999x" is kSyntax by default and kRange with range_first.
  if (ec == std::errc::result_out_of_range && (form.range_first || stop == end)) {
    return tl::unexpected(NumberError::kRange);
  }
  if (ec != std::errc() || stop != end) return tl::unexpected(NumberError::kSyntax);
  return value;
}

}  // namespace

tl::expected<int64_t, NumberError> ParseInt64(std::string_view text, NumberForm form) {
  return Parse<int64_t>(text, form);
}

tl::expected<uint64_t, NumberError> ParseUint64(std::string_view text, NumberForm form) {
  return Parse<uint64_t>(text, form);
}

std::string NumberErrorText(std::string_view text, NumberError why) {
  return "parsing \"" + std::string(text) +
         "\": " + (why == NumberError::kRange ? "value out of range" : "invalid syntax");
}

}  // namespace vurn::ctype
