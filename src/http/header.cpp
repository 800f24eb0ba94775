/*
 * Keeps header fields in a sorted map under one spelling of each name, so that a lookup matches
 * whatever letter case the caller used. Reads go through Values and additions through Slot, which
 * creates a missing field. Both search with the caller's own text when it is already canonical and
 * build a new key only otherwise.
 */
#include "http/header.h"

namespace vurn::http {

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// True when CanonicalKey(name) == name, so that a lookup needs no copy.
bool IsCanonical(std::string_view name) {
  bool upper = true;
  for (char c : name) {
    // A false answer only costs a copy: "a b" is not a token, so CanonicalKey returns it unchanged
    // and the same key is searched.
    if (upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) return false;
    upper = c == '-';
  }
  return true;
}

}  // namespace

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

bool IsValidFieldValue(std::string_view v) {
  for (char c : v) {
    // A line break inside a value would end the field's line early, and the rest would be read as
    // another field.
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string CanonicalKey(std::string_view name) {
  std::string key(name);
  if (!IsToken(name)) return key;
  bool upper = true;
  for (char& c : key) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // For "x-API", x is raised, the dash sets `upper` again, A stays and PI is lowered, giving
    // "X-Api".
    upper = c == '-';
  }
  return key;
}

std::string Header::Get(std::string_view name) const {
  const auto* values = Values(name);
  if (values == nullptr || values->empty()) return "";
  return values->front();
}

// A name that is not a token is its own canonical form, so a name already
// in canonical form is looked up as it is.
const std::vector<std::string>* Header::Values(std::string_view name) const {
  auto it = IsCanonical(name) ? fields_.find(name) : fields_.find(CanonicalKey(name));
  return it == fields_.end() ? nullptr : &it->second;
}

std::vector<std::string>& Header::Slot(std::string_view name) {
  if (IsCanonical(name)) {
    // The position found is also where a missing name belongs, so the insertion needs no second
    // search.
    auto it = fields_.lower_bound(name);
    if (it != fields_.end() && it->first == name) return it->second;
    return fields_.emplace_hint(it, std::string(name), std::vector<std::string>())->second;
  }
  return fields_[CanonicalKey(name)];
}

void Header::Set(std::string_view name, std::string value) {
  auto& values = Slot(name);
  values.clear();
  values.push_back(std::move(value));
}

void Header::Add(std::string_view name, std::string value) {
  Slot(name).push_back(std::move(value));
}

void Header::Del(std::string_view name) {
  if (IsCanonical(name)) {
    // Found first and erased by iterator, which spares building a std::string key.
    if (auto it = fields_.find(name); it != fields_.end()) fields_.erase(it);
    return;
  }
  fields_.erase(CanonicalKey(name));
}

}  // namespace vurn::http
