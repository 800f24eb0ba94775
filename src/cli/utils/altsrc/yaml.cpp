/*
 * Turns YAML text into a tree of Value objects. LoadYaml supplies a node tree, Convert walks it
 * recursively, and each plain scalar goes through ResolvePlain, which tries null, boolean, integer
 * and float in turn and falls back to text. The two patterns act as gates: Integer and Float rely
 * on them having accepted the text and do no syntax checks of their own. Errors from LoadYaml are
 * passed on as they are.
 */
#include "cli/utils/altsrc/yaml.h"

#include <fmt/core.h>
#include <re2/re2.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cli/utils/altsrc/yaml_load.h"
#include "ctype/ctype.h"

namespace vurn::altsrc {
namespace {

using Kind = Value::Kind;

// Used with FullMatch, so the whole scalar must fit one alternative. "08" fits none, since 8 is no
// octal digit, and stays text. The static is built once, on first use.
const RE2& IntPattern() {
  static const RE2 re("[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+");
  return re;
}

// The "." is required and an exponent must carry its sign: "1.5e+3" is a float, while "1e+3" and
// "1.5e3" stay text.
const RE2& FloatPattern() {
  static const RE2 re(
      "[-+]?[0-9][0-9_]*\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9][0-9_]*(?:[eE][-+][0-9]+)?|"
      "[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)");
  return re;
}

bool OneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (s == w) return true;
  }
  return false;
}

Value Text(std::string s) {
  Value v;
  v.kind = Kind::kString;
  v.s = std::move(s);
  return v;
}

// An integer text that matched IntPattern.
Value Integer(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c != '_') digits += c;
  }
  bool negative = false;
  size_t at = 0;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    at = 1;
  }
  int base = 10;
  if (digits.compare(at, 2, "0b") == 0) {
    base = 2;
    at += 2;
  } else if (digits.compare(at, 2, "0x") == 0) {
    base = 16;
    // A lone "0" has to stay decimal; skipping its zero would leave no digits and turn it into
    // text.
    at += 2;
  } else if (digits.size() - at > 1 && digits[at] == '0') {
    base = 8;
    at += 1;
  }
  if (at == digits.size()) return Text(text);  // separators only: "0x_"
  // Accumulate in a wide float too, for magnitudes beyond 64 bits.
  unsigned __int128 mag = 0;
  long double approx = 0;
  bool fits = true;
  for (size_t k = at; k < digits.size(); ++k) {
    char c = digits[k];
    int d = ctype::HexDigit(c);
    approx = approx * base + d;
    // The bound is tested after each digit, so mag stops growing just past 2^63 and cannot
    // overflow 128 bits.
    if (fits) {
      mag = mag * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      if (mag > (static_cast<unsigned __int128>(1) << 63)) fits = false;
    }
  }
  Value v;
  // The negative range reaches one further: -9223372036854775808 is an integer,
  // 9223372036854775808 becomes a float.
  if (fits && (negative || mag < (static_cast<unsigned __int128>(1) << 63))) {
    v.kind = Kind::kInt;
    // Negated in 128 bits because 2^63 itself does not fit int64_t.
    v.i = negative ? static_cast<int64_t>(-static_cast<__int128>(mag)) : static_cast<int64_t>(mag);
    return v;
  }
  v.kind = Kind::kFloat;
  v.f = static_cast<double>(negative ? -approx : approx);
  return v;
}

// Takes a text that matched FloatPattern. Underscores go first because strtod would stop at one:
// "1_000.5" gives 1000.5.
Value Float(const std::string& text) {
  Value v;
  v.kind = Kind::kFloat;
  std::string t;
  for (char c : text) {
    if (c != '_') t += c;
  }
  std::string_view body = t;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Or-ing 0x20 lower-cases the letter, so one test covers ".inf", ".Inf" and ".INF".
  if (body.size() == 4 && body[0] == '.' && (body[1] | 0x20) == 'i') {
    v.f = negative ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
  } else if (body.size() == 4 && body[0] == '.' && (body[1] | 0x20) == 'n') {
    v.f = std::numeric_limits<double>::quiet_NaN();
  } else {
    v.f = std::strtod(t.c_str(), nullptr);  // out of range gives the infinity
  }
  return v;
}

Value ResolvePlain(const std::string& s) {
  Value v;
  if (s.empty() || OneOf(s, {"~", "null", "Null", "NULL"})) return v;
  if (OneOf(s, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) {
    v.kind = Kind::kBool;
    v.b = true;
    return v;
  }
  if (OneOf(s, {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
    v.kind = Kind::kBool;
    return v;
  }
  if (RE2::FullMatch(s, IntPattern())) return Integer(s);
  if (RE2::FullMatch(s, FloatPattern())) return Float(s);
  return Text(s);
}

// The recursion ends because LoadYaml has already refused over-deep nesting and a collection that
// contains itself. An aliased node is converted again at each place it appears.
Value Convert(const YAML::Node& n) {
  Value v;
  switch (n.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return v;
    case YAML::NodeType::Scalar:
      // "?" marks a plain scalar; quoted and tagged ones stay text.
      return n.Tag() == "?" ? ResolvePlain(n.Scalar()) : Text(n.Scalar());
    case YAML::NodeType::Sequence:
      v.kind = Kind::kSequence;
      for (const auto& e : n) v.seq.push_back(Convert(e));
      return v;
    case YAML::NodeType::Map:
      v.kind = Kind::kMapping;
      for (const auto& kv : n) {
        Value key = Convert(kv.first);
        // Keys are resolved like values, so an unquoted yes or 8080 is dropped along with its
        // value, while a quoted "yes" is kept.
        if (key.kind != Kind::kString) continue;  // no flag can be named by it
        v.map.insert_or_assign(key.s, Convert(kv.second));
      }
      return v;
  }
  return v;
}

}  // namespace

Value ResolvePlainScalar(const std::string& text) { return ResolvePlain(text); }

std::string KindName(const Value& v) {
  switch (v.kind) {
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kFloat:
      return "float64";
    case Kind::kString:
      return "string";
    default:
      return "";
  }
}

Result<Value> ReadYamlDocument(std::string_view text) {
  auto n = LoadYaml(text);
  if (!n) return Fail(n.error());
  return Convert(*n);
}

Result<std::map<std::string, Value>> ReadYamlMapping(std::string_view text) {
  // Loads the node itself rather than calling ReadYamlDocument, because the error below needs its
  // position.
  auto n = LoadYaml(text);
  if (!n) return Fail(n.error());
  Value v = Convert(*n);
  if (v.kind == Kind::kNull) return std::map<std::string, Value>{};
  if (v.kind != Kind::kMapping) {
    return Fail(MakeError(fmt::format("yaml: line {}: the top level is a {}, not a mapping",
                                      n->Mark().line + 1,
                                      v.kind == Kind::kSequence ? "sequence" : "scalar")));
  }
  // A member is not moved implicitly on return; without the move the whole map would be copied.
  return std::move(v.map);
}

}  // namespace vurn::altsrc
