// Request ids and the request logger of one RPC call: its id, the X-Log
// values the server returned, and its tracing recorder.
#pragma once

#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.h"
#include "http/header.h"
#include "trace/trace.h"

namespace vurn::xlog {

// The id of 12 bytes, base64 URL-safe (16 characters, never "="): `pid`
// little-endian, then `nanos` (since 1970 UTC) little-endian.
std::string FormReqId(uint32_t pid, uint64_t nanos);

// A new request id from this process's id and the clock. The clock value is
// the greater of now and the last one taken plus one, so no two ids of one
// process are alike. Thread-safe.
std::string defaultGenReqId();

// Used by the one call that made it.
class Logger {
 public:
  // A logger for `reqId` holding the recorder `rec`.
  Logger(std::string reqId, trace::Recorder* rec);

  const std::string& ReqId() const { return reqId_; }
  trace::Recorder* T() const { return rec_; }
  // Appends the values under "X-Log" and notes each on the recorder.
  void Xput(const std::vector<std::string>& logs);
  // "X-Reqid" with the id, and "X-Log" with what Xput added.
  const http::Header& Header() const { return h_; }

  // A format text and the position of the statement that passed it.
  struct Format {
    template <class S>
    Format(const S& text, std::source_location at = std::source_location::current())
        : text(text), at(at) {}
    fmt::string_view text;
    std::source_location at;
  };

  // Formats (fmt syntax) and writes the message through log::Std at level
  // Error with this logger's id and the caller's position; a write failure
  // is ignored, as is a format text the arguments do not fit.
  template <class... Args>
  void Errorf(Format f, const Args&... args) const {
    std::string msg;
    try {
      msg = fmt::vformat(f.text, fmt::make_format_args(args...));
    } catch (...) {
      msg = std::string(f.text.data(), f.text.size());
    }
    Error(msg, f.at);
  }

  void Error(std::string_view msg, std::source_location at) const;

 private:
  http::Header h_;
  std::string reqId_;
  trace::Recorder* rec_;
};

// A new logger with a new id and DummyRecorder.
std::shared_ptr<Logger> NewDummy();

// The logger that `ctx` carries, else NewDummy(). A null context is the
// background.
std::shared_ptr<Logger> FromContextSafe(const context::Ctx& ctx);

// A child of `ctx` carrying `logger` (the program never makes one; tests do,
// to watch a call's logger).
context::Ctx NewContext(context::Ctx ctx, std::shared_ptr<Logger> logger);

}  // namespace vurn::xlog
