// Time: an instant with the UTC offset it was written in, as the platform's
// records carry it (RFC 3339 texts).
//
// The zero value (the default) is 0001-01-01T00:00:00Z; a record's time that
// is missing or null stays zero. Values are plain data: copy freely, share
// between threads for reading.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::json {

class Time {
 public:
  // The zero time.
  Time() = default;

  // The instant `unix_seconds` + `nanos` after 1970-01-01T00:00:00Z, shown at
  // `offset_seconds` east of UTC. `nanos` outside [0, 1e9) carries into the
  // seconds.
  static Time FromUnix(int64_t unix_seconds, int64_t nanos = 0, int32_t offset_seconds = 0);

  // Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t" and "z" in
  // lower case too). The fraction has 1 to 9 digits; further digits are
  // read and dropped (the value keeps nanoseconds). The offset is kept as
  // written. A text of another form, or a field out of its range (month 13,
  // February 30, hour 24, second 60, offset hour 24), fails with a TextError
  // naming the text; nothing else is returned.
  static Result<Time> Parse(std::string_view text);

  // RFC 3339 with as many fraction digits as the value needs (none for whole
  // seconds, never a trailing zero) and "Z" for a zero offset. A year
  // outside 0..9999 is written with the digits it needs, which no strict
  // reader takes back.
  std::string Format() const;

  bool IsZero() const { return unix_ == kZeroUnix && nanos_ == 0; }
  int64_t Unix() const { return unix_; }
  int32_t Nanosecond() const { return nanos_; }
  int32_t Offset() const { return offset_; }

  // Ordered by instant, then by offset; equal only when both match (the same
  // instant written at two offsets is two values, as it round-trips so).
  auto operator<=>(const Time&) const = default;

 private:
  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t unix_ = kZeroUnix;
  int32_t nanos_ = 0;
  int32_t offset_ = 0;
};

}  // namespace vurn::json
