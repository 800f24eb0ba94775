// Program versions: three signed numbers compared in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn {

struct CliVersion {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Revision = 0;

  // "%d.%d.%d".
  std::string String() const;
  // Whether this version is older than `o` (Major, then Minor, then Revision).
  bool LessThan(const CliVersion& o) const;
  bool operator==(const CliVersion&) const = default;
};

// Trims white space, splits at every "." and reads each piece as a signed
// decimal integer ("+" or "-" allowed). Missing pieces are 0; pieces after the
// third must be numbers and are ignored. The first piece that is not a number
// fails with the conversion's error, e.g. for "1.2.x":
//   invalid number "x"
Result<CliVersion> ParseCliVersion(std::string_view text);

}  // namespace vurn
