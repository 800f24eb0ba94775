// What the RPC clients decode answers into and encode bodies from.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <utility>

#include "base/error.h"
#include "json/record.h"

namespace vurn::rpc {

// Where a call's JSON result goes: a record (any type with a JSON form) or
// nothing. Passing `&record` converts; nullptr means no result is wanted.
class Ret {
 public:
  Ret() = default;
  Ret(std::nullptr_t) {}
  template <json::Codable T>
  Ret(T* out) {
    if (out != nullptr) decode_ = [out](std::istream& in) { return json::DecodeInto(in, *out); };
  }
  explicit operator bool() const { return static_cast<bool>(decode_); }
  // Reads one JSON value from `in` into the record.
  Err Decode(std::istream& in) const { return decode_(in); }

 private:
  std::function<Err(std::istream&)> decode_;
};

// A request's JSON body: the encoding of a value, or "null" for nullptr.
class JsonBody {
 public:
  JsonBody(std::nullptr_t) : text_(std::string("null")) {}
  template <json::Codable T>
  JsonBody(const T& value) : text_(json::Encode(value)) {}
  // The JSON text, or the encoder's error.
  const Result<std::string>& Text() const { return text_; }

 private:
  Result<std::string> text_;
};

}  // namespace vurn::rpc
