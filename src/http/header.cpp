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
    upper = c == '-';
  }
  return key;
}

std::string Header::Get(std::string_view name) const {
  const auto* values = Values(name);
  if (values == nullptr || values->empty()) return "";
  return values->front();
}

const std::vector<std::string>* Header::Values(std::string_view name) const {
  auto it = fields_.find(CanonicalKey(name));
  return it == fields_.end() ? nullptr : &it->second;
}

void Header::Set(std::string_view name, std::string value) {
  auto& values = fields_[CanonicalKey(name)];
  values.clear();
  values.push_back(std::move(value));
}

void Header::Add(std::string_view name, std::string value) {
  fields_[CanonicalKey(name)].push_back(std::move(value));
}

void Header::Del(std::string_view name) { fields_.erase(CanonicalKey(name)); }

}  // namespace vurn::http
