/*
 * Writes structured log entries, each as one line of key=value text. Log and LogLong first ask
 * Enabled, put the line together with QuoteValue, then take the lock and write to the current
 * stream; LogLong sends its last value in pieces. The mutex guards the level and the stream
 * pointer as well as the writing, and Default gives the process one shared logger.
 */
#include "logging/logger.h"

#include <cctype>
#include <chrono>
#include <ctime>

#include "secrets/secrets.h"

namespace vurn::logging {
namespace {

const char* LevelName(Level level) {
  switch (level) {
    case Level::kPanic:
      return "panic";
    case Level::kFatal:
      return "fatal";
    case Level::kError:
      return "error";
    case Level::kWarn:
      return "warning";
    case Level::kInfo:
      return "info";
    case Level::kDebug:
      return "debug";
    case Level::kTrace:
      return "trace";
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
  // strftime's %z gives "+0100"; the colon goes before the last two digits, making "+01:00".
  if (s.size() >= 5) s.insert(s.size() - 2, ":");  // RFC 3339 offset
  return s;
}

}  // namespace

namespace {

bool Plain(std::string_view v) {
  // Unsigned, because std::isalnum is undefined for negative values other than EOF, and a plain
  // char above 0x7F may be negative.
  for (unsigned char c : v) {
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '/' || c == '@' || c == '^' ||
          c == '+' || c == ':')) {
      return false;
    }
  }
  // An empty value is not plain, so it shows as "" and not as nothing after the equals sign.
  return !v.empty();
}

// A piece of a quoted value, without its quotes.
void AppendQuoted(std::string* out, std::string_view v) {
  // Each character is treated by itself, so LogLong may cut a value anywhere. A line feed becomes
  // a backslash and an n, which keeps the entry on one line.
  for (char c : v) {
    if (c == '"' || c == '\\') *out += '\\';
    if (c == '\n') {
      *out += "\\n";
      continue;
    }
    *out += c;
  }
}

}  // namespace

std::string QuoteValue(std::string_view v) {
  if (Plain(v)) return std::string(v);
  std::string out = "\"";
  AppendQuoted(&out, v);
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
  // Enabled takes and releases mu_, which is not recursive, so this check has to come before the
  // lock below.
  if (!Enabled(level)) return;
  // Scrubbed before they are quoted, so that the quoting adds no form of a
  // secret that the stream would not know.
  std::string line = "time=\"" + Now() + "\" level=" + LevelName(level) +
                     " msg=" + QuoteValue(secrets::Scrub(msg));
  for (const Field& f : fields) line += " " + f.key + "=" + QuoteValue(secrets::Scrub(f.value));
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
}

void Logger::LogLong(Level level, std::string_view msg, const std::vector<Field>& fields,
                     std::string_view key, std::string_view value) {
  if (!Enabled(level)) return;
  std::string line = "time=\"" + Now() + "\" level=" + LevelName(level) + " msg=" + QuoteValue(msg);
  for (const Field& f : fields) line += " " + f.key + "=" + QuoteValue(f.value);
  line += " ";
  line += key;
  line += "=";
  // Judged over the whole value, since the opening quote goes out before the later pieces are
  // reached.
  const bool plain = Plain(value);
  if (!plain) line += '"';
  // Pieces within the scrubbing stream's hold, so that it passes each on
  // as it comes.
  constexpr size_t kPiece = 16 << 10;
  // Held over all the pieces, so that no other entry lands between them.
  std::lock_guard<std::mutex> lock(mu_);
  // The first write also carries the start of the line: 40000 bytes go out as pieces of 16384,
  // 16384 and 7232. An empty value skips the loop, and the write after it sends everything.
  for (size_t at = 0; at < value.size(); at += kPiece) {
    AppendQuoted(&line, value.substr(at, kPiece));
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    line.clear();
  }
  if (!plain) line += '"';
  line += '\n';
  out_->write(line.data(), static_cast<std::streamsize>(line.size()));
  out_->flush();
}

Logger& Default() {
  // Never destroyed: abandoned tasks may log.
  static Logger* logger = new Logger(&secrets::StandardError());
  return *logger;
}

}  // namespace vurn::logging
