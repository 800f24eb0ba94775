// A leveled, structured logger: each entry is one text line with its level,
// message and key=value fields. Safe to use from several threads: a line is
// written whole under a lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vurn::logging {

enum class Level { kPanic, kFatal, kError, kWarn, kInfo, kDebug, kTrace };

struct Field {
  Field(std::string k, std::string v) : key(std::move(k)), value(std::move(v)) {}
  Field(std::string k, std::string_view v) : key(std::move(k)), value(v) {}
  Field(std::string k, const char* v) : key(std::move(k)), value(v) {}
  Field(std::string k, bool v) : key(std::move(k)), value(v ? "true" : "false") {}
  Field(std::string k, int v) : key(std::move(k)), value(std::to_string(v)) {}
  Field(std::string k, long v) : key(std::move(k)), value(std::to_string(v)) {}
  Field(std::string k, long long v) : key(std::move(k)), value(std::to_string(v)) {}
  Field(std::string k, unsigned long v) : key(std::move(k)), value(std::to_string(v)) {}
  std::string key;
  std::string value;
};

class Logger {
 public:
  // Writes to `out`, which must outlive the logger.
  explicit Logger(std::ostream* out, Level level = Level::kInfo) : out_(out), level_(level) {}
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void SetLevel(Level level);
  Level level() const;
  bool Enabled(Level level) const { return level <= this->level(); }
  void SetOutput(std::ostream* out);

  // Writes `time="..." level=... msg="..." k=v ...` when `level` is enabled,
  // the message and each value scrubbed (secrets::Scrub) before quoting.
  void Log(Level level, std::string_view msg, const std::vector<Field>& fields = {});
  void Error(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kError, msg, fields);
  }
  void Warn(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kWarn, msg, fields);
  }
  void Info(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kInfo, msg, fields);
  }
  void Debug(std::string_view msg, const std::vector<Field>& fields = {}) {
    Log(Level::kDebug, msg, fields);
  }
  // As Log, with one field more at the end, `key`, whose value may be long
  // (a dumped body): it is quoted and written in pieces, never copied whole
  // into the line, so the line costs its pieces and not a copy of the value.
  void LogLong(Level level, std::string_view msg, const std::vector<Field>& fields,
               std::string_view key, std::string_view value);

 private:
  mutable std::mutex mu_;
  std::ostream* out_;
  Level level_;
};

// The process-wide default logger (standard error through the scrubbing
// stream, level info), which the argument decoder and the table renderer
// write to.
Logger& Default();

// The value as the line shows it: bare when it holds only plain characters,
// else quoted with \" and \\ escaped. Exposed for tests.
std::string QuoteValue(std::string_view v);

}  // namespace vurn::logging
