// An app's key pair as two distinct types, so that a swapped access key and
// secret key do not compile: each is made from its text only by name
// (AccessKey(text)), never implicitly nor from a bare brace list. Plain values.
//
// Neither has a stream or format output: the secret key is never printed, and
// whoever needs the text asks for it with str().
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vurn::mac {

template <class Tag>
class KeyText {
 public:
  KeyText() = default;
  explicit KeyText(std::string text) : text_(std::move(text)) {}

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const KeyText&, const KeyText&) = default;
  friend bool operator==(const KeyText& key, std::string_view text) { return key.text_ == text; }

 private:
  std::string text_;
};

using AccessKey = KeyText<struct AccessKeyTag>;
using SecretKey = KeyText<struct SecretKeyTag>;

}  // namespace vurn::mac
