// An in-memory pipe without a buffer: each write waits until readers have
// taken all of its bytes, so the writer goes at the reader's pace. Either
// end may be closed from any thread; one reader and one writer at a time.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "http/body.h"

namespace vurn::bytes {

// Reads and writes on an end that is closed, and writes after the read end
// was closed. Compared by identity.
extern const NamedErr ErrClosedPipe;  // "read/write on closed pipe"

struct PipeState;

// The read end. Read waits for a write and takes what fits of it; 0 once
// the write end is closed and nothing is pending; ErrClosedPipe once this
// end is closed.
class PipeReader : public http::Body {
 public:
  explicit PipeReader(std::shared_ptr<PipeState> p) : p_(std::move(p)) {}
  Result<size_t> Read(char* buf, size_t n) override;
  // Makes waiting and later writes fail with ErrClosedPipe. Again: nothing.
  void Close() override;

 private:
  std::shared_ptr<PipeState> p_;
};

// The write end.
class PipeWriter {
 public:
  explicit PipeWriter(std::shared_ptr<PipeState> p) : p_(std::move(p)) {}
  // Waits until every byte is read. ErrClosedPipe when either end is closed
  // before that (some bytes may have been read).
  Err Write(std::string_view data);
  // Readers see the end of the stream after what is pending. Again: nothing.
  void Close();

 private:
  std::shared_ptr<PipeState> p_;
};

struct Pipe {
  std::shared_ptr<PipeReader> reader;
  std::shared_ptr<PipeWriter> writer;
};
Pipe NewPipe();

}  // namespace vurn::bytes
