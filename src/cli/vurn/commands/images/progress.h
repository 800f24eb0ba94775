// The display of an Engine's transfer stream: JSON messages written back to
// back, one line per layer redrawn in place (cursor up to it, erase, write,
// cursor down), other messages as plain lines. It always draws in terminal
// mode, whatever the output is.
//
// Width and clock are seams so that the rows can be checked byte for byte;
// the width is asked anew for every progress line, 200 when unknown.
// Counters that are negative or beyond the total are clamped, so the bar
// stays within 0 and 50 cells.
//
// Plain functions; one display per stream, on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "base/error.h"
#include "http/body.h"
#include "json/record.h"
#include "json/value.h"

namespace vurn::images {

struct ProgressEnv {
  // Columns of the terminal of the descriptor; nullopt: unknown (200).
  std::function<std::optional<int>(int fd)> Width;
  // Nanoseconds since 1970; null: the system clock.
  std::function<int64_t()> NowNanos;
};

struct JSONProgress {
  int terminalFd = 0;  // set by the display, not part of the JSON
  int64_t Current = 0;
  int64_t Total = 0;
  int64_t Start = 0;  // Unix seconds
};
constexpr auto JsonFields(json::Of<JSONProgress>) {
  return json::Fields(json::F("current", &JSONProgress::Current),
                      json::F("total", &JSONProgress::Total),
                      json::F("start", &JSONProgress::Start));
}

struct JSONError {
  int Code = 0;
  std::string Message;
};
constexpr auto JsonFields(json::Of<JSONError>) {
  return json::Fields(json::F("code", &JSONError::Code), json::F("message", &JSONError::Message));
}

struct JSONMessage {
  std::string Stream;
  std::string Status;
  std::optional<JSONProgress> Progress;  // present whenever the key holds an object
  std::string ProgressMessage;
  std::string ID;
  std::string From;
  int64_t Time = 0;      // Unix seconds
  int64_t TimeNano = 0;  // Unix nanoseconds
  std::optional<JSONError> Error;
  std::string ErrorMessage;
  json::Value Aux;
};
constexpr auto JsonFields(json::Of<JSONMessage>) {
  return json::Fields(
      json::F("stream", &JSONMessage::Stream), json::F("status", &JSONMessage::Status),
      json::F("progressDetail", &JSONMessage::Progress),
      json::F("progress", &JSONMessage::ProgressMessage), json::F("id", &JSONMessage::ID),
      json::F("from", &JSONMessage::From), json::F("time", &JSONMessage::Time),
      json::F("timeNano", &JSONMessage::TimeNano), json::F("errorDetail", &JSONMessage::Error),
      json::F("error", &JSONMessage::ErrorMessage), json::F("aux", &JSONMessage::Aux));
}

// The progress text of one message: bar (width above 110), sizes, and the
// remaining time (width above 50, a start and a current, below 100 %).
std::string ProgressString(const JSONProgress& p, const ProgressEnv& env = {});

// Prints one message. A message with errorDetail prints nothing and fails:
// "Authentication is required." for the code 401, else its message. Writes
// go through output::Write: a closed pipe ends the process quietly with
// status 0, any other failed write is its error.
Err Display(const JSONMessage& m, std::ostream& out, const ProgressEnv& env = {});

// Reads messages from `in` as they arrive (with or without white space
// between them) and displays each, until the end of input (no error), the
// stream's error, a failed write, or a value that is not a message (a kind
// mismatch reads "unexpected response from server"). What was written stays.
Err DisplayJSONMessagesStream(http::Body& in, std::ostream& out, int terminalFd,
                              const ProgressEnv& env = {});

// "%.4g %s" of bytes in units of 1000 (B, kB, MB, ...).
std::string HumanSizeDecimal(double bytes);
// 59s, 1m1s, 1h0m5s, 0s; "-" in front when negative.
std::string DurationText(int64_t seconds);

}  // namespace vurn::images
