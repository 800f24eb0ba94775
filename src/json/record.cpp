/*
 * Turns a failed tree read into an error: a codec records what it found and wanted, enclosing
 * readers add keys and indexes while returning, and ToError joins them into one message.
 */
#include "json/record.h"

#include "secrets/secrets.h"

namespace vurn::json::detail {
namespace {

std::string KindOf(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      // The value itself shows why a number was refused: 300 into uint8 gives "number 300".
      return "number " + v.dump();
    default:
      return "value";
  }
}

}  // namespace

// Always false, so a codec can return this call as its own result.
bool Failure::Mismatch(const Value& v, std::string wanted) {
  got = KindOf(v);
  want = std::move(wanted);
  return false;
}

bool Failure::BadTime(const std::string& text) {
  // Quote a little of the text, cut as every outside text shown.
  constexpr size_t kQuote = 40;
  const secrets::Shown shown = secrets::Cut(text, kQuote);
  got = "string \"" + shown.text + (shown.cut ? "...\"" : "\"");
  want = "time (RFC 3339)";
  return false;
}

Err Failure::ToError() const {
  // A refused Charge sets this flag without filling got or want, so it is tested first.
  if (too_large) return TooLargeError();
  std::string where;
  // Stored innermost first, hence walked backwards: instanceNum, 2, services becomes
  // services[2].instanceNum.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (it->first) {
      where += "[" + it->second + "]";
    } else {
      if (!where.empty()) where += '.';
      where += it->second;
    }
  }
  std::string text = "json: cannot unmarshal " + got + " into ";
  text += where.empty() ? "value" : "field \"" + where + "\"";
  text += " of type " + want;
  return std::make_shared<JsonTypeError>(std::move(text));
}

}  // namespace vurn::json::detail
