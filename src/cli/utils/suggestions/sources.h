// The suggestion sources that need nothing but the local machine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/utils/suggestions/suggestions.h"

namespace vurn {

// A fixed word list, returned unchanged.
class SimpleSuggestions : public Suggestions {
 public:
  explicit SimpleSuggestions(std::vector<std::string> words) : words_(std::move(words)) {}
  std::vector<std::string> Suggest() override { return words_; }

 private:
  std::vector<std::string> words_;
};

// The files matching file-name patterns (see Glob): every match of each
// pattern, pattern after pattern. A malformed pattern anywhere gives nothing
// at all, even when others had matches.
class LocalFileSuggestions : public Suggestions {
 public:
  explicit LocalFileSuggestions(std::vector<std::string> patterns)
      : patterns_(std::move(patterns)) {}
  std::vector<std::string> Suggest() override;

 private:
  std::vector<std::string> patterns_;
};

}  // namespace vurn
