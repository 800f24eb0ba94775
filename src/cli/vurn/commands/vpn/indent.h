// The JSON text of an answer re-indented for people, the text itself kept:
// numbers and string escapes stay byte for byte as received, members in
// their order.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::vpn {

extern const NamedErr ErrInvalidJson;  // "invalid json"

// One JSON value, each level indented by two blanks with no prefix; an empty
// object or array stays "{}" or "[]", ":" is followed by one blank. White
// space before the value is dropped, white space after it kept as it is.
// Anything else (no value, a second value, a malformed token, nesting
// deeper than 10000) fails with ErrInvalidJson.
Result<std::string> Indent(std::string_view text);

}  // namespace vurn::vpn
