/*
 * Converts between RFC 3339 text and an instant held as Unix seconds, nanoseconds and a UTC
 * offset. Parse checks the fields, turns the date into a day count, subtracts the offset and hands
 * the result to FromUnix, which brings the nanoseconds into range. Format goes the other way: it
 * adds the offset, splits the sum into days and seconds of the day, and turns the days back into a
 * date. Divisions that may meet negative values use floor, so dates before 1970 work like later
 * ones.
 */
#include "json/time.h"

#include <array>

namespace vurn::json {
namespace {

constexpr int64_t kDay = 86400;

// Rounds toward negative infinity where C++ division rounds toward zero: FloorDiv(-1, 86400) is
// -1, which leaves a remainder of 86399 and not -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, so a leap day comes last and
  // shifts no month start. 1970-01-01 becomes year 1969 with era 4, yoe 369 and doy 306, giving 4
  // * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365: for day 0, doe is 135080 and (135080 - 92 + 3
  // - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads `n` decimal digits at `pos`; false when any is not a digit.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// `v` must be 0 to 99; a larger one would yield a character that is no digit.
void Put2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

Time Time::FromUnix(int64_t unix_seconds, int64_t nanos, int32_t offset_seconds) {
  Time t;
  t.unix_ = unix_seconds + FloorDiv(nanos, 1000000000);
  t.nanos_ = static_cast<int32_t>(nanos - FloorDiv(nanos, 1000000000) * 1000000000);
  t.offset_ = offset_seconds;
  return t;
}

Result<Time> Time::Parse(std::string_view text) {
  auto bad = [&] {
    return Fail(MakeError("parsing time \"" + std::string(text) + "\": not RFC 3339"));
  };
  int year, month, day, hour, minute, second;
  // Fixed layout up to the seconds: YYYY-MM-DDTHH:MM:SS
  if (text.size() < 20 || !Digits(text, 0, 4, year) || text[4] != '-' ||
      !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != 't') || !Digits(text, 11, 2, hour) || text[13] != ':' ||
      !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
    return bad();
  }
  // The month is checked first because DaysInMonth indexes its table with month - 1.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return bad();
  }
  // The minimum length of 20 checked above makes this index valid.
  size_t pos = 19;
  int64_t nanos = 0;
  if (text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return bad();
    // Scales a short fraction to nanoseconds: ".5" gives 5, then eight zeros, 500000000.
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  int32_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int oh, om;
    if (!Digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !Digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (text[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != text.size()) return bad();
  // The fields are local time, so the offset is subtracted: 12:00:00+01:00 is the instant
  // 11:00:00Z.
  const int64_t local = DaysFromCivil(year, month, day) * kDay + hour * 3600 + minute * 60 + second;
  return FromUnix(local - offset, nanos, offset);
}

std::string Time::Format() const {
  const int64_t local = unix_ + offset_;
  const int64_t days = FloorDiv(local, kDay);
  const int64_t secs = local - days * kDay;
  int64_t year;
  int month, day;
  CivilFromDays(days, year, month, day);

  std::string out;
  out.reserve(36);
  if (year >= 0 && year <= 9999) {
    const int y = static_cast<int>(year);
    Put2(out, y / 100);
    Put2(out, y % 100);
  } else {
    out += std::to_string(year);
  }
  out += '-';
  Put2(out, month);
  out += '-';
  Put2(out, day);
  out += 'T';
  Put2(out, static_cast<int>(secs / 3600));
  out += ':';
  Put2(out, static_cast<int>(secs / 60 % 60));
  out += ':';
  Put2(out, static_cast<int>(secs % 60));
  if (nanos_ != 0) {
    char frac[10];
    int32_t n = nanos_;
    for (int i = 8; i >= 0; --i) {
      frac[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    // The trimming stops because nanos_ is not zero here: 5000000 fills "005000000" and is cut to
    // "005".
    int len = 9;
    while (frac[len - 1] == '0') --len;
    out += '.';
    out.append(frac, len);
  }
  if (offset_ == 0) {
    out += 'Z';
  } else {
    const int32_t abs = offset_ < 0 ? -offset_ : offset_;
    out += offset_ < 0 ? '-' : '+';
    Put2(out, abs / 3600 % 100);
    out += ':';
    Put2(out, abs / 60 % 60);
  }
  return out;
}

}  // namespace vurn::json
