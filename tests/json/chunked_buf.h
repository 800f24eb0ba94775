// A stream buffer for the JSON tests.
#pragma once

#include <algorithm>
#include <streambuf>
#include <string>

namespace vurn::json {

// A stream that hands out its text `chunk` bytes at a time, as a body that
// arrives in pieces does.
class ChunkedBuf : public std::streambuf {
 public:
  ChunkedBuf(std::string text, size_t chunk) : text_(std::move(text)), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (at_ >= text_.size()) return traits_type::eof();
    size_t n = std::min(chunk_, text_.size() - at_);
    setg(text_.data() + at_, text_.data() + at_, text_.data() + at_ + n);
    at_ += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  size_t chunk_;
  size_t at_ = 0;
};

}  // namespace vurn::json
