// Records of the exec stream, the file transfer and the pod upgrade.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/error.h"
#include "http/body.h"
#include "json/record.h"
#include "vurnsdk/container_records.h"

namespace vurn::api {

// The body of ResizeExec: the terminal's size in character cells.
struct ResizeExec {
  int64_t Width = 0;
  int64_t Height = 0;
};
constexpr auto JsonFields(json::Of<ResizeExec>) {
  return json::Fields(json::F("width", &ResizeExec::Width), json::F("height", &ResizeExec::Height));
}

// How long an exec stream may go without a read of its connection
// completing and without a new wait for the caller's input.
inline constexpr std::chrono::milliseconds kExecIdleLimit = std::chrono::minutes(12);

// The caller's side of an exec stream (the first generation's, with the
// idle limit):
//  - InStream: read on the stream's input task until its end (0), which ends
//    the whole exchange with success. Must not be null.
//  - OutStream, ErrStream: the exec's output (stream bytes 0 and 1) and its
//    error stream (2). Must not be null.
//  - Ready: called once the upgrade is accepted, before any byte moves; the
//    copying starts when it returns true, and the stream is closed with
//    success when it returns false. Absent: the copying starts at once.
//  - Done: receives the final result exactly once, on every path, after the
//    connection is closed and before StartExec returns it.
//  - IdleLimit: a seam for tests; the platform's is kExecIdleLimit.
struct StartExecOption {
  std::shared_ptr<http::Body> InStream;
  std::shared_ptr<vurnsdk::StreamWriter> OutStream;
  std::shared_ptr<vurnsdk::StreamWriter> ErrStream;
  std::function<bool()> Ready;
  std::function<void(Err)> Done;
  std::chrono::milliseconds IdleLimit = kExecIdleLimit;
};

}  // namespace vurn::api
