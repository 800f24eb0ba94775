// Fixes the process's time zone for a test and puts the old one back.
//
//   class QueryTest : public ::testing::Test {
//     zone::ScopedZone zone_{"CST-8"};
//   };
//
// TZ is process-wide: use it only where no other thread reads local time.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace vurn::zone {

class ScopedZone {
 public:
  // Keeps the zone as it is, to be put back at the end.
  ScopedZone() {
    if (const char* old = getenv("TZ")) old_ = old;
  }
  explicit ScopedZone(const char* tz) : ScopedZone() { Set(tz); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;
  // The old TZ again, or none when it was unset.
  ~ScopedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static void Set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace vurn::zone
