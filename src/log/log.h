// The leveled logger with its fixed line header, and its one instance Std on
// standard error. Only the late-start line of the second-generation RPC
// client goes this way; all other logging is the structured logger's.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::log {

enum : int { Ldebug = 0, Linfo = 1, Lwarn = 2, Lerror = 3, Lpanic = 4, Lfatal = 5 };

// Header bits.
enum : int {
  Ldate = 1,          // 2009/01/23 and a blank
  Ltime = 2,          // 01:23:23 and a blank
  Lmicroseconds = 4,  // 01:23:23.123123 and a blank
  Llongfile = 8,      // full file path and line
  Lshortfile = 16,    // the part after the last "/" (wins over Llongfile)
  Lmodule = 32,       // with Lshortfile: the part after the last "/src/"
  Llevel = 64,        // the level's tag
  LstdFlags = Ldate | Ltime | Lmicroseconds | Lshortfile | Lmodule | Llevel,  // 119
};

// Where lines go: one call per line; returns the write's error.
using Writer = std::function<Err(std::string_view)>;

// Writes standard error through the scrubbing stream (secrets::StandardError),
// a line at a time.
Err StderrWriter(std::string_view line);

// Safe from any thread: each line is counted, formatted and written whole
// under one lock. Not copyable.
class Logger {
 public:
  Logger(Writer out, std::string prefix, int flag);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Writes one line of level `lvl` (0 to 5) when it is not below Level:
  // the header, then `s`, then a line feed unless `s` is empty or ends with
  // one. `at` is the position the header shows. Returns the write's error
  // (none when the line was dropped).
  Err Output(std::string_view reqId, int lvl, std::string_view s,
             std::source_location at = std::source_location::current());

  // Lines written so far at `lvl`.
  int64_t LevelStat(int lvl) const;

  std::atomic<int> Level{Linfo};

 private:
  mutable std::mutex mu_;
  std::string prefix_;
  int flag_;
  Writer out_;
  std::string buf_;
  std::array<int64_t, 6> levelStats_{};
};

// The header of a line (exposed for tests): prefix, date, time, "[id]",
// level tag, " file:line: " as `flag` says, for local time `t`.
void FormatHeader(std::string* buf, std::string_view prefix, int flag,
                  std::chrono::system_clock::time_point t, std::string_view reqId, int lvl,
                  std::string_view file, int line);

// What follows the last "/src/" (with Lmodule) or the last "/" of `file`;
// the whole path when it holds none.
std::string_view ShortFile(std::string_view file, int flag);

// A local time as the late-start line shows it:
// "2017-03-01 09:05:07.000123 +0100 CET" (fraction without trailing zeros,
// left out when zero; the offset again for a zone without abbreviation).
std::string FormatTime(std::chrono::system_clock::time_point t);

// The standard logger: standard error, no prefix, LstdFlags, level Info.
Logger& Std();

}  // namespace vurn::log
