/*
 * Reads durations and points in time from text and writes durations back as text. A duration is
 * added up as an unsigned count of nanoseconds, checked against a limit on the way, and gets its
 * sign last. A time is tried against a table of layouts in order; the first that uses up the whole
 * text fills a Parsed, and mktime turns that, completed from the current local date, into a point
 * in time. No state of its own is kept between calls.
 */
#include "cli/utils/decode/times.h"

#include <fmt/core.h>

#include <cerrno>
#include <ctime>
#include <limits>

#include "errors/errors.h"

namespace vurn::decode {
namespace {

// One more than the largest int64, so that the most negative duration can be added up as a
// magnitude. A positive total of exactly this much is turned down at the end of ParseDuration.
constexpr uint64_t kMaxNanos = uint64_t{1} << 63;  // |min| of int64

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Unit {
  std::string_view name;
  uint64_t nanos;
};
constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"\xC2\xB5s", 1000},  // micro sign
    {"\xCE\xBCs", 1000},  // Greek mu
    {"ms", 1000 * 1000},
    {"s", 1000 * 1000 * 1000},
    {"m", uint64_t{60} * 1000 * 1000 * 1000},
    {"h", uint64_t{3600} * 1000 * 1000 * 1000},
};

Err BadDuration(std::string_view text) { return MakeError(fmt::format("bad duration '{}'", text)); }

// Appends `v / unit` with the remainder as a fraction, trailing zeros cut.
void AppendFraction(std::string& out, uint64_t v, uint64_t unit, int digits) {
  out += std::to_string(v / unit);
  uint64_t rem = v % unit;
  if (rem == 0) return;
  // Padding to the full width keeps the digits in place: 1050 by a unit of 1000 leaves 50, written
  // "050" and cut to "05", which gives "1.05".
  std::string frac = fmt::format("{:0{}}", rem, digits);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  out += '.';
  out += frac;
}

// One field of a date or time form, read at `text[*i]`.
bool Digits(std::string_view text, size_t* i, size_t n, int* value) {
  // On failure neither *i nor *value changes.
  if (*i + n > text.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = text[*i + k];
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *i += n;
  *value = v;
  return true;
}

// -1 marks a date field the form does not have. Hour and minute start at 0, so a date alone means
// midnight.
struct Parsed {
  int year = -1;
  int month = -1;
  int day = -1;
  int hour = 0;
  int minute = 0;
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  // The month must be 1 to 12, which Match has checked by then.
  return kDays[month - 1];
}

// Y year, M month, D day, h hour (one or two digits), m minute, s second
// with an optional fraction, Z zone; anything else stands for itself.
constexpr std::string_view kForms[] = {
    "Y-M-DTh:m:sZ", "Y-M-DTh:m", "Y-M-DTh", "Y-M-D", "M-DTh:m", "M-DTh", "M-D", "DTh", "h:m", "h",
};

// Fields are stored as they are read, so a failed match can leave some of them set.
bool Match(std::string_view layout, std::string_view text, Parsed* p) {
  size_t i = 0;
  int v = 0;
  for (char token : layout) {
    switch (token) {
      case 'Y':
        if (!Digits(text, &i, 4, &p->year)) return false;
        break;
      case 'M':
        if (!Digits(text, &i, 2, &p->month) || p->month < 1 || p->month > 12) return false;
        break;
      case 'D':
        if (!Digits(text, &i, 2, &p->day) || p->day > 31) return false;
        break;
      case 'h': {
        // Takes two digits whenever two are there, so "7:30" and "07:30" both read.
        size_t n = (i + 1 < text.size() && IsDigit(text[i + 1])) ? 2 : 1;
        if (!Digits(text, &i, n, &p->hour) || p->hour > 23) return false;
        break;
      }
      case 'm':
        if (!Digits(text, &i, 2, &p->minute) || p->minute > 59) return false;
        break;
      case 's':
        if (!Digits(text, &i, 2, &v) || v > 59) return false;
        // A dot counts only with a digit after it; in "05.Z" it is left over and the zone step
        // rejects it.
        if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
          ++i;
          while (i < text.size() && IsDigit(text[i])) ++i;
        }
        break;
      case 'Z':
        if (i < text.size() && text[i] == 'Z') {
          ++i;
          break;
        }
        if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return false;
        ++i;
        if (!Digits(text, &i, 2, &v) || v > 23) return false;
        if (i >= text.size() || text[i] != ':') return false;
        ++i;
        if (!Digits(text, &i, 2, &v) || v > 59) return false;
        break;
      default:
        if (i >= text.size() || text[i] != token) return false;
        ++i;
    }
  }
  // Without this, "12:30:15" would pass as h:m with ":15" ignored.
  if (i != text.size()) return false;
  if (p->day >= 0) {
    // Without a year the check allows February 29; without a month, January.
    int year = p->year >= 0 ? p->year : 0;
    int month = p->month >= 0 ? p->month : 1;
    if (p->day > DaysIn(month, year)) return false;
  }
  return true;
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Tested after the sign is gone, so "-0" passes too. "00" goes on into the loop and fails for
  // want of a unit.
  if (s == "0") return Duration{0};
  if (s.empty()) return Fail(BadDuration(text));
  uint64_t total = 0;
  // Each round takes one number and its unit off the front: "1h30m" adds 3600 and then 1800
  // seconds' worth of nanoseconds.
  while (!s.empty()) {
    if (s[0] != '.' && !IsDigit(s[0])) return Fail(BadDuration(text));
    uint64_t whole = 0;
    size_t n = 0;
    for (; n < s.size() && IsDigit(s[n]); ++n) {
      uint64_t digit = static_cast<uint64_t>(s[n] - '0');
      // Tested before multiplying, so whole never passes kMaxNanos and cannot wrap.
      if (whole > (kMaxNanos - digit) / 10) return Fail(BadDuration(text));
      whole = whole * 10 + digit;
    }
    bool has_whole = n > 0;
    s.remove_prefix(n);
    uint64_t frac = 0;
    double scale = 1;
    bool has_frac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t k = 0;
      for (; k < s.size() && IsDigit(s[k]); ++k) {
        has_frac = true;
        // Keeping 18 digits at most also holds frac below 10^18, within 64 bits. Further digits
        // are still consumed.
        if (scale < 1e18) {  // later digits are below a nanosecond of any unit
          frac = frac * 10 + static_cast<uint64_t>(s[k] - '0');
          scale *= 10;
        }
      }
      s.remove_prefix(k);
    }
    // "1.s" and ".5s" are both accepted; a dot with no digit on either side is not.
    if (!has_whole && !has_frac) return Fail(BadDuration(text));
    // The unit runs to the next digit or dot, so a sign or space inside becomes part of it:
    // "1h-30m" fails on the unknown unit "h-".
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) ++u;
    std::string_view unit_name = s.substr(0, u);
    if (unit_name.empty()) {
      return Fail(MakeError(fmt::format("duration '{}' lacks a unit", text)));
    }
    const Unit* unit = nullptr;
    for (const Unit& candidate : kUnits) {
      if (candidate.name == unit_name) unit = &candidate;
    }
    if (!unit) {
      return Fail(MakeError(fmt::format("unknown unit '{}' in duration '{}'", unit_name, text)));
    }
    s.remove_prefix(u);
    if (whole > kMaxNanos / unit->nanos) return Fail(BadDuration(text));
    uint64_t v = whole * unit->nanos;
    if (frac > 0) {
      // Only the fraction goes through floating point, and it is cut to whole nanoseconds: for
      // "1.5us", 5 * (1000 / 10) adds 500 to 1000. It adds at most about an hour to a value within
      // kMaxNanos, so the sum cannot wrap before the test below.
      v += static_cast<uint64_t>(static_cast<double>(frac) *
                                 (static_cast<double>(unit->nanos) / scale));
      if (v > kMaxNanos) return Fail(BadDuration(text));
    }
    if (v > kMaxNanos - total) return Fail(BadDuration(text));
    total += v;
  }
  // The unsigned subtraction wraps, so a total of 2^63 becomes the smallest int64 without signed
  // overflow.
  if (neg) return Duration{static_cast<int64_t>(0 - total)};
  if (total > kMaxNanos - 1) return Fail(BadDuration(text));
  return Duration{static_cast<int64_t>(total)};
}

std::string FormatDuration(Duration d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  std::string out = n < 0 ? "-" : "";
  // Negated as unsigned, since the smallest int64 has no positive counterpart.
  uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (u < 1000) return out + std::to_string(u) + "ns";
  if (u < 1000 * 1000) {
    AppendFraction(out, u, 1000, 3);
    return out + "us";
  }
  if (u < 1000 * 1000 * 1000) {
    AppendFraction(out, u, 1000 * 1000, 6);
    return out + "ms";
  }
  // For 3661500000000 ns, secs is 3661, hours 1 and minutes 61 % 60 = 1; the 1500000000 ns left
  // over make "1h1m1.5s".
  uint64_t secs = u / 1000000000;
  uint64_t hours = secs / 3600;
  uint64_t minutes = secs / 60 % 60;
  if (hours > 0) out += std::to_string(hours) + "h";
  // Zero minutes are written once there are hours, as in "1h0m5s".
  if (hours > 0 || minutes > 0) out += std::to_string(minutes) + "m";
  AppendFraction(out, u % (uint64_t{60} * 1000000000), 1000000000, 9);
  return out + "s";
}

Result<Time> ParseTime(std::string_view text) {
  return ParseTimeAt(text,
                     std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now()));
}

Result<Time> ParseTimeAt(std::string_view text, Time now) {
  Parsed p;
  bool matched = false;
  for (std::string_view form : kForms) {
    // Clears what a failed form left behind: "12:30" tried as DTh stores day 12 before failing at
    // the T.
    p = Parsed{};
    if (Match(form, text, &p)) {
      matched = true;
      break;
    }
  }
  if (!matched) return Fail(errors::Wrap(errors::ErrBadTimeFormat, "fail to parse time"));

  // localtime_r, unlike localtime, need not do this itself.
  tzset();  // TZ may have changed since the last call
  // Rounds down, so that a moment before 1970 does not move to the following second.
  time_t now_s =
      static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());
  struct tm cur {};
  localtime_r(&now_s, &cur);
  struct tm t {};
  t.tm_year = (p.year > 0 ? p.year : cur.tm_year + 1900) - 1900;
  t.tm_mon = (p.month >= 0 ? p.month : cur.tm_mon + 1) - 1;
  // "31T10" read in April becomes May 1, because Match checked the day against January.
  t.tm_mday = p.day >= 0 ? p.day : cur.tm_mday;  // 0 and overflow normalise
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  // Lets mktime work out whether daylight saving applies on the target date, which can differ from
  // today.
  t.tm_isdst = -1;
  // mktime returns -1 for failure and also for the second before 1970, so errno has to be clear
  // beforehand to tell them apart.
  errno = 0;
  time_t at = mktime(&t);
  // A nanosecond Time holds the years 1678 to 2261 only; outside them (or
  // where mktime gives up) the text names no time we can hold.
  constexpr time_t kLimit = std::numeric_limits<Duration::rep>::max() / 1000000000 - 1;
  if ((at == static_cast<time_t>(-1) && errno != 0) || at < -kLimit || at > kLimit) {
    return Fail(errors::Wrap(errors::ErrBadTimeFormat, "fail to parse time"));
  }
  // The conversion multiplies by 10^9; kLimit, 9223372035, keeps the product within int64.
  return Time(std::chrono::seconds(at));
}

}  // namespace vurn::decode
