/*
 * Turns the Engine's stream of JSON messages into terminal rows. DisplayJSONMessagesStream pulls
 * bytes through BodyBuf, parses one value at a time, moves the cursor to the row of that message's
 * ID and lets Display write the text, with ProgressString making the bar, sizes and time left.
 * Rows are counted from a cursor resting just below the last one, so the moves up and down around
 * Display belong together.
 */
#include "cli/vurn/commands/images/progress.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <istream>
#include <limits>
#include <map>
#include <streambuf>

#include "cli/utils/output/output.h"
#include "errors/errors.h"

namespace vurn::images {

namespace {

constexpr char kEsc = 27;

int64_t SystemNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// 2016-08-01T12:00:00.000000000+08:00 in the local zone.
std::string LocalTime(int64_t seconds, int64_t nanos) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char head[32];
  std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[64];
  long off = tm.tm_gmtoff;
  if (off == 0) {
    std::snprintf(out, sizeof out, "%s.%09lldZ", head, static_cast<long long>(nanos));
  } else {
    // The sign comes off before the divisions so that no part prints negative: -12600 seconds
    // gives '-', 12600 / 3600 = 3 and 210 % 60 = 30, hence -03:30.
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    std::snprintf(out, sizeof out, "%s.%09lld%c%02ld:%02ld", head, static_cast<long long>(nanos),
                  sign, off / 3600, off / 60 % 60);
  }
  return out;
}

std::string PadLeft(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Clamps to the int64 limit on the side of the true product; a wrapped result could flip the sign
// of the remaining time.
int64_t SaturatingMul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) {
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min()
                              : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// Hands an Engine body to the JSON reader as it arrives; keeps a read error.
class BodyBuf : public std::streambuf {
 public:
  explicit BodyBuf(http::Body& body) : body_(body) {}
  Err error;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // A read error looks like the end of input to the istream, so it is kept in error, which the
    // display loop checks when input ends or a value fails to parse.
    auto n = body_.Read(buf_, sizeof buf_);
    if (!n) {
      error = n.error();
      return traits_type::eof();
    }
    if (*n == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + *n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  http::Body& body_;
  char buf_[4096];
};

}  // namespace

std::string HumanSizeDecimal(double bytes) {
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  size_t i = 0;
  while (bytes >= 1000 && i + 1 < std::size(kUnits)) {
    bytes /= 1000;
    ++i;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%.4g %s", bytes, kUnits[i]);
  return out;
}

std::string DurationText(int64_t seconds) {
  if (seconds == 0) return "0s";
  std::string sign = seconds < 0 ? "-" : "";
  // Negating in unsigned arithmetic stays defined for the smallest int64 value, which has no
  // positive int64 counterpart.
  uint64_t s = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  uint64_t h = s / 3600, m = s / 60 % 60;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  return out + std::to_string(s % 60) + "s";
}

std::string ProgressString(const JSONProgress& p, const ProgressEnv& env) {
  std::optional<int> cols = env.Width ? env.Width(p.terminalFd) : std::nullopt;
  int width = cols.value_or(200);
  if (p.Current <= 0 && p.Total <= 0) return "";
  std::string current = HumanSizeDecimal(static_cast<double>(p.Current));
  if (p.Total <= 0) return PadLeft(current, 8);

  double ratio = static_cast<double>(p.Current) / static_cast<double>(p.Total) * 100;
  // One cell stands for two percent: 500000 of 2000000 bytes is 25, halved to 12 cells and 38
  // spaces. The clamp keeps both string lengths from going negative.
  int64_t percent = ratio <= 0 ? 0 : ratio >= 100 ? 50 : static_cast<int64_t>(ratio) / 2;
  std::string bar;
  if (width > 110) {
    bar = "[" + std::string(percent, '=') + ">" + std::string(50 - percent, ' ') + "] ";
  }
  std::string numbers = PadLeft(current, 8);
  if (p.Current <= p.Total) numbers += "/" + HumanSizeDecimal(static_cast<double>(p.Total));

  std::string left;
  if (p.Current > 0 && p.Start > 0 && percent < 50) {
    int64_t now = env.NowNanos ? env.NowNanos() : SystemNanos();
    int64_t elapsed = now - SaturatingMul(p.Start, 1000000000);
    // Ten seconds for 500000 of 2000000 bytes makes 20000 ns per byte, which times the 1500000
    // left is 30 s. Current is above zero here, so the division is defined.
    int64_t per_byte = elapsed / p.Current;
    int64_t remaining = SaturatingMul(per_byte, p.Total - p.Current) / 1000000000;
    if (width > 50) left = " " + DurationText(remaining);
  }
  return bar + numbers + left;
}

Err Display(const JSONMessage& m, std::ostream& out, const ProgressEnv& env) {
  if (m.Error) {
    if (m.Error->Code == 401) return errors::New("Authentication is required.");
    return errors::New(m.Error->Message);
  }
  std::string text;
  std::string endl;
  if (m.Stream.empty() && m.Progress) {
    // Erases the row and returns to its first column; ending with another "\r" and no newline
    // keeps the cursor on that row for the move down.
    text += kEsc;
    text += "[2K\r";
    endl = "\r";
  } else if (m.Progress && !ProgressString(*m.Progress, env).empty()) {
    return nullptr;
  }
  if (m.TimeNano != 0) {
    int64_t s = m.TimeNano / 1000000000, ns = m.TimeNano % 1000000000;
    // Division truncates toward zero, so times before 1970 borrow a second: -1 ns becomes second
    // -1 with 999999999 ns.
    if (ns < 0) ns += 1000000000, --s;
    text += LocalTime(s, ns) + " ";
  } else if (m.Time != 0) {
    text += LocalTime(m.Time, 0) + " ";
  }
  if (!m.ID.empty()) text += m.ID + ": ";
  if (!m.From.empty()) text += "(from " + m.From + ") ";
  if (m.Progress) {
    text += m.Status + " " + ProgressString(*m.Progress, env) + endl;
  } else if (!m.ProgressMessage.empty()) {
    text += m.Status + " " + m.ProgressMessage + endl;
  } else if (!m.Stream.empty()) {
    text += m.Stream + endl;
  } else {
    text += m.Status + endl + "\n";
  }
  return output::Write(out, text);
}

Err DisplayJSONMessagesStream(http::Body& in, std::ostream& out, int terminalFd,
                              const ProgressEnv& env) {
  BodyBuf buf(in);
  std::istream stream(&buf);
  // Maps an ID to its row, counted from 0 in order of arrival. With three rows the second has
  // index 1 and lies 3 - 1 = 2 lines above the resting cursor.
  std::map<std::string, int64_t> ids;
  int64_t diff = 0;
  while (true) {
    while (stream.peek() != std::istream::traits_type::eof() && std::isspace(stream.peek())) {
      stream.get();
    }
    if (stream.peek() == std::istream::traits_type::eof()) {
      if (buf.error) return buf.error;
      return nullptr;
    }
    auto value = json::ParseFirst(stream);
    if (!value) return buf.error ? buf.error : errors::Wrap(value.error(), "");
    JSONMessage m;
    if (Err e = json::FromValue(std::move(*value), m)) return errors::Wrap(e, "");
    if (m.Progress) m.Progress->terminalFd = terminalFd;

    std::string moves;
    if (!m.ID.empty() && (m.Progress || !m.ProgressMessage.empty())) {
      auto it = ids.find(m.ID);
      if (it == ids.end()) {
        int64_t line = static_cast<int64_t>(ids.size());
        ids.emplace(m.ID, line);
        // The newline makes room below; terminals take a count of 0 as 1, so the move up returns
        // to the line just left and the move down ends beneath it.
        moves = "\n";
        diff = 0;
      } else {
        diff = static_cast<int64_t>(ids.size()) - it->second;
      }
      moves += kEsc + std::string("[") + std::to_string(diff) + "A";
    } else {
      // Text outside the rows shifts them, so the counts no longer hold and later IDs start new
      // rows.
      ids.clear();
      diff = 0;
    }
    if (!moves.empty()) {
      if (Err e = output::Write(out, moves)) return e;
    }
    Err shown = Display(m, out, env);
    if (shown && m.Error == std::nullopt) return shown;  // a failed write
    if (!m.ID.empty()) {
      if (Err e = output::Write(out, kEsc + std::string("[") + std::to_string(diff) + "B"))
        return e;
    }
    if (shown) return shown;
  }
}

}  // namespace vurn::images
