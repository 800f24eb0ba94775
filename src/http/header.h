// Header fields of a request or an answer, stored under canonical names
// ("content-type" is kept as "Content-Type"). A field that is present with an
// empty value is kept apart from one that is absent. Names iterate in
// bytewise ascending order. A value type: copy it to keep a snapshot; not
// for concurrent writers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vurn::http {

// The canonical form: the first letter and every letter after a "-" upper
// case, the other letters lower case. A name that is not a token (see
// IsToken) is returned unchanged.
std::string CanonicalKey(std::string_view name);

// True for a non-empty run of the token characters of HTTP/1.1.
bool IsToken(std::string_view s);

// True when the value holds no CR, LF or NUL.
bool IsValidFieldValue(std::string_view v);

class Header {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;

  // The first value, or "" when the field is absent.
  std::string Get(std::string_view name) const;
  // All values in order; null when the field is absent.
  const std::vector<std::string>* Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Values(name) != nullptr; }

  // Replaces every value of the field with `value`.
  void Set(std::string_view name, std::string value);
  // Appends one more value.
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  const Map& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }

 private:
  std::vector<std::string>& Slot(std::string_view name);

  Map fields_;
};

}  // namespace vurn::http
