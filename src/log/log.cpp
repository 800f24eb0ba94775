/*
 * Builds log lines with a fixed header and passes them to a writer function. Output drops lines
 * below Level, takes the time and source position, then under the lock counts the line, has
 * FormatHeader fill the shared buffer, appends the message and calls the writer. Itoa and Local
 * serve both FormatHeader and FormatTime, which renders a local time on its own. Std is the
 * instance bound to StderrWriter.
 */
#include "log/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <ostream>

#include "secrets/secrets.h"

namespace vurn::log {

namespace {

// Indexed by level number, so the order must match Ldebug to Lfatal.
constexpr std::array<std::string_view, 6> kLevels = {"[DEBUG]", "[INFO]",  "[WARN]",
                                                     "[ERROR]", "[PANIC]", "[FATAL]"};

// Decimal digits of `i`, zero-padded on the left to `wid`.
void Itoa(std::string* buf, int64_t i, int wid) {
  char b[24];
  int bp = sizeof b - 1;
  bool neg = i < 0;
  // Negating in unsigned arithmetic keeps the smallest int64_t from overflowing.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
  // Digits are stored from the buffer's end backwards, the leading one after the loop. With i = 7
  // and wid = 2 the loop stores '7' and leaves u = 0, which gives "07"; a wid of -1 means no
  // padding.
  while (u >= 10 || wid > 1) {
    wid--;
    b[bp--] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  b[bp] = static_cast<char>('0' + u);
  if (neg) b[--bp] = '-';
  buf->append(b + bp, sizeof b - bp);
}

struct LocalTime {
  std::tm tm{};
  long nanos = 0;
};

LocalTime Local(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ns / 1000000000);
  long frac = static_cast<long>(ns % 1000000000);
  // Division rounds toward zero, so a time before 1970 can leave a negative fraction: -1 ns
  // becomes second -1 and 999999999 ns.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  LocalTime lt;
  localtime_r(&secs, &lt.tm);
  lt.nanos = frac;
  return lt;
}

}  // namespace

Err StderrWriter(std::string_view line) {
  std::ostream& err = secrets::StandardError();
  err.write(line.data(), static_cast<std::streamsize>(line.size()));
  err.flush();
  if (!err) {
    // A stream keeps its failed state and would refuse later lines if it were not cleared.
    err.clear();
    return MakeError("write /dev/stderr: failed");
  }
  return nullptr;
}

std::string_view ShortFile(std::string_view file, int flag) {
  std::string_view sep = (flag & Lmodule) ? "/src/" : "/";
  size_t at = file.rfind(sep);
  if (at == std::string_view::npos) return file;
  return file.substr(at + sep.size());
}

void FormatHeader(std::string* buf, std::string_view prefix, int flag,
                  std::chrono::system_clock::time_point t, std::string_view reqId, int lvl,
                  std::string_view file, int line) {
  buf->append(prefix);
  if (flag & (Ldate | Ltime | Lmicroseconds)) {
    LocalTime lt = Local(t);
    if (flag & Ldate) {
      Itoa(buf, lt.tm.tm_year + 1900, 4);
      *buf += '/';
      Itoa(buf, lt.tm.tm_mon + 1, 2);
      *buf += '/';
      Itoa(buf, lt.tm.tm_mday, 2);
      *buf += ' ';
    }
    if (flag & (Ltime | Lmicroseconds)) {
      Itoa(buf, lt.tm.tm_hour, 2);
      *buf += ':';
      Itoa(buf, lt.tm.tm_min, 2);
      *buf += ':';
      Itoa(buf, lt.tm.tm_sec, 2);
      if (flag & Lmicroseconds) {
        *buf += '.';
        // Cut, not rounded: 123999 ns shows as "000123".
        Itoa(buf, lt.nanos / 1000, 6);
      }
      *buf += ' ';
    }
  }
  if (!reqId.empty()) {
    *buf += '[';
    buf->append(reqId);
    *buf += ']';
  }
  if ((flag & Llevel) && lvl >= 0 && lvl < static_cast<int>(kLevels.size())) {
    buf->append(kLevels[static_cast<size_t>(lvl)]);
  }
  if (flag & (Lshortfile | Llongfile)) {
    *buf += ' ';
    buf->append((flag & Lshortfile) ? ShortFile(file, flag) : file);
    *buf += ':';
    Itoa(buf, line, -1);
    buf->append(": ");
  }
}

std::string FormatTime(std::chrono::system_clock::time_point t) {
  LocalTime lt = Local(t);
  std::string out;
  Itoa(&out, lt.tm.tm_year + 1900, 4);
  out += '-';
  Itoa(&out, lt.tm.tm_mon + 1, 2);
  out += '-';
  Itoa(&out, lt.tm.tm_mday, 2);
  out += ' ';
  Itoa(&out, lt.tm.tm_hour, 2);
  out += ':';
  Itoa(&out, lt.tm.tm_min, 2);
  out += ':';
  Itoa(&out, lt.tm.tm_sec, 2);
  if (lt.nanos != 0) {
    std::string frac;
    Itoa(&frac, lt.nanos, 9);
    // A non-zero digit is sure to be found, as nanos is not zero: "000123000" becomes "000123".
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  long off = lt.tm.tm_gmtoff;
  std::string zone;
  zone += off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  Itoa(&zone, off / 3600, 2);
  Itoa(&zone, off / 60 % 60, 2);
  out += ' ';
  out += zone;
  out += ' ';
  const char* abbr = lt.tm.tm_zone;
  out += (abbr != nullptr && *abbr != '\0') ? std::string(abbr) : zone;
  return out;
}

Logger::Logger(Writer out, std::string prefix, int flag)
    : prefix_(std::move(prefix)), flag_(flag), out_(std::move(out)) {}

Err Logger::Output(std::string_view reqId, int lvl, std::string_view s, std::source_location at) {
  // Dropped before the clock and the lock are touched, and left out of the counts.
  if (lvl < Level.load(std::memory_order_relaxed)) return nullptr;
  auto now = std::chrono::system_clock::now();
  std::string_view file;
  int line = 0;
  if (flag_ & (Llongfile | Lshortfile | Lmodule)) {
    file = at.file_name();
    line = static_cast<int>(at.line());
    if (file.empty()) {
      file = "???";
      line = 0;
    }
    // The build names files from the checkout's root ("src/rpc/..."), so the
    // module path, what follows "/src/", is what follows that first "src/".
    if ((flag_ & Lshortfile) && (flag_ & Lmodule) && file.starts_with("src/")) {
      file.remove_prefix(4);
    }
  }
  std::lock_guard<std::mutex> l(mu_);
  // A level outside 0 to 5 has no counter and no tag, but its line is still written.
  if (lvl >= 0 && lvl < static_cast<int>(levelStats_.size()))
    levelStats_[static_cast<size_t>(lvl)]++;
  buf_.clear();
  FormatHeader(&buf_, prefix_, flag_, now, reqId, lvl, file, line);
  buf_.append(s);
  if (!s.empty() && s.back() != '\n') buf_ += '\n';
  // The writer gets a view of buf_, which the next line overwrites, and runs with mu_ held: it
  // must not keep the view or log through this logger.
  return out_(buf_);
}

int64_t Logger::LevelStat(int lvl) const {
  std::lock_guard<std::mutex> l(mu_);
  // at() throws std::out_of_range for a level outside 0 to 5; a negative one turns into a huge
  // index.
  return levelStats_.at(static_cast<size_t>(lvl));
}

Logger& Std() {
  // Never destroyed, so code running during program exit can still log.
  static Logger* const std_logger = new Logger(StderrWriter, "", LstdFlags);
  return *std_logger;
}

}  // namespace vurn::log
