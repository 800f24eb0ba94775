#include "logging/logger.h"

#include <chrono>
#include <cctype>
#include <ctime>
#include <iostream>

namespace vurn::logging {
namespace {

const char* LevelName(Level level) {
  switch (level) {
    case Level::kPanic: return "panic";
    case Level::kFatal: return "fatal";
    case Level::kError: return "error";
    case Level::kWarn: return "warning";
    case Level::kInfo: return "info";
    case Level::kDebug: return "debug";
    case Level::kTrace: return "trace";
  }
  return "unknown";
}

std::string Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[40];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s(buf, n);
  if (s.size() >= 5) s.insert(s.size() - 2, ":");  // RFC 3339 offset
  return s;
}

}  // namespace

std::string QuoteValue(std::string_view v) {
  bool plain = !v.empty();
  for (unsigned char c : v) {
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/' || c == '@' ||
          c == '^' || c == '+' || c == ':')) {
      plain = false;
      break;
    }
  }
  if (plain) return std::string(v);
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

void Logger::SetLevel(Level level) {
  std::lock_guard<std::mutex> lock(mu_);
  level_ = level;
}

Level Logger::level() const {
  std::lock_guard<std::mutex> lock(mu_);
  return level_;
}

void Logger::SetOutput(std::ostream* out) {
  std::lock_guard<std::mutex> lock(mu_);
  out_ = out;
}

void Logger::Log(Level level, std::string_view msg, const std::vector<Field>& fields) {
  if (!Enabled(level)) return;
  std::string line = "time=\"" + Now() + "\" level=" + LevelName(level) +
                     " msg=" + QuoteValue(msg);
  for (const Field& f : fields) line += " " + f.key + "=" + QuoteValue(f.value);
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
}

Logger& Default() {
  static Logger* logger = new Logger(&std::cerr);  // never destroyed: abandoned tasks may log
  return *logger;
}

}  // namespace vurn::logging
