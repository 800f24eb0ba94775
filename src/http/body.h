// Bodies of requests and answers: byte streams read in pieces. A body is
// used by one thread at a time, except that Close of an answer's body may
// come from another thread than its reads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::http {

class Body {
 public:
  virtual ~Body() = default;
  // Reads up to `n` bytes into `buf`; 0 means the end of the body (for n>0).
  // After an error every later read fails with the same error.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  // Releases the body early; an answer's body that is not read to its end
  // closes its connection. Calling it again does nothing.
  virtual void Close() {}
};

// Bytes in memory, which can be read again from the start. The bytes are
// shared, never copied, between the body and the copies made of it.
class BytesBody : public Body {
 public:
  explicit BytesBody(std::string bytes)
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  explicit BytesBody(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}

  Result<size_t> Read(char* buf, size_t n) override;
  // The unread bytes; the position does not move.
  std::string_view Bytes() const { return std::string_view(*bytes_).substr(off_); }
  void SeekToBegin() { off_ = 0; }
  const std::shared_ptr<const std::string>& shared_bytes() const { return bytes_; }

 private:
  std::shared_ptr<const std::string> bytes_;
  size_t off_ = 0;
};

// Yields `prefix`, then the bytes of `rest` (none when null), then fails with
// `error` when it is set. Close closes `rest`.
class PrefixBody : public Body {
 public:
  PrefixBody(std::string prefix, std::shared_ptr<Body> rest, Err error = nullptr)
      : prefix_(std::move(prefix)), rest_(std::move(rest)), error_(std::move(error)) {}
  Result<size_t> Read(char* buf, size_t n) override;
  void Close() override;

 private:
  std::string prefix_;
  size_t off_ = 0;
  std::shared_ptr<Body> rest_;
  Err error_;
};

// Appends the body's bytes to `out` until its end, an error or `limit`
// bytes; returns the error (null at the end or at the limit).
Err ReadAll(Body& body, std::string* out, size_t limit = static_cast<size_t>(-1));

}  // namespace vurn::http
