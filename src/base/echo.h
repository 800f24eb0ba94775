// How an error shows text the user gave it.
#pragma once

#include <string>
#include <string_view>

namespace vurn {

// The user's own text as an error echoes it: up to 200 characters as they
// are; a longer one cut after its 200th character (a UTF-8 sequence kept
// whole) and ended with "…", so a pasted file cannot flood the error line.
inline std::string Echo(std::string_view text) {
  constexpr size_t kMaxEchoChars = 200;
  size_t chars = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xc0) == 0x80) continue;
    if (chars++ == kMaxEchoChars) return std::string(text.substr(0, k)) + "\u2026";
  }
  return std::string(text);
}

}  // namespace vurn
