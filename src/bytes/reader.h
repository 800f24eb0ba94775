// An in-memory body that can be read again from its start and hands out its
// bytes without copying them. Used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "http/body.h"

namespace vurn::bytes {

// The reads of a re-readable body.
class Seekabler {
 public:
  virtual ~Seekabler() = default;
  // The unread bytes, shared with the body; the position does not move.
  virtual std::string_view Bytes() const = 0;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Back to the first byte; never fails.
  virtual void SeekToBegin() = 0;
};

// A Seekabler that is also a body (Read and Close).
class SeekableCloser : public http::Body, public Seekabler {
 public:
  Result<size_t> Read(char* buf, size_t n) override = 0;
};

// Bytes read from the position on. Read of a non-empty buffer at the end
// gives 0 (the end of the body); an empty buffer gives 0 at any position.
// Close does nothing.
class Reader : public SeekableCloser {
 public:
  explicit Reader(std::shared_ptr<const std::string> b) : b_(std::move(b)) {}
  explicit Reader(std::string b) : b_(std::make_shared<const std::string>(std::move(b))) {}

  std::string_view Bytes() const override { return std::string_view(*b_).substr(off_); }
  Result<size_t> Read(char* buf, size_t n) override;
  void SeekToBegin() override { off_ = 0; }
  void Close() override {}

 private:
  std::shared_ptr<const std::string> b_;
  size_t off_ = 0;
};

}  // namespace vurn::bytes
