// What the fuzz targets share: the way to report a finding, and reads that
// hand an input out in pieces, so that a parser's state at every boundary is
// tried, not only the whole text at once.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/body.h"

namespace vurn::fuzz {

// Prints what went wrong and the input, escaped, then aborts: a finding.
[[noreturn]] inline void Finding(const char* target, std::string_view what,
                                 std::string_view input) {
  std::string shown;
  for (unsigned char c : input.substr(0, 4096)) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\x%02x", c);
      shown += esc;
    }
  }
  fprintf(stderr, "%s fuzz: %.*s for input \"%s\"\n", target, static_cast<int>(what.size()),
          what.data(), shown.c_str());
  abort();
}

// A fixed zone for the targets that show local times.
inline int UseFixedZone() {
  setenv("TZ", "CST-8", 1);
  tzset();
  return 0;
}

// The sizes of the pieces: 1 to 64 bytes, a sequence fixed by the input
// itself, so that a finding is replayed by its input alone.
class Pieces {
 public:
  explicit Pieces(std::string_view input) : state_(0x9e3779b97f4a7c15u) {
    for (unsigned char c : input) state_ = (state_ ^ c) * 0x100000001b3u;
  }
  size_t Next(size_t n) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return std::min<size_t>(n, 1 + (state_ >> 58));
  }

 private:
  uint64_t state_;
};

// A body that yields `bytes` in pieces.
class PiecesBody : public http::Body {
 public:
  explicit PiecesBody(std::string_view bytes) : bytes_(bytes), pieces_(bytes) {}
  Result<size_t> Read(char* buf, size_t n) override {
    const size_t k = std::min(pieces_.Next(n), bytes_.size() - off_);
    if (k > 0) std::memcpy(buf, bytes_.data() + off_, k);
    off_ += k;
    return k;
  }

 private:
  std::string_view bytes_;
  size_t off_ = 0;
  Pieces pieces_;
};

}  // namespace vurn::fuzz
