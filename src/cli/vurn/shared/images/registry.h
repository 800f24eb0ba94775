// The registry side of the image commands: every tag of a namespace, read
// with one tag listing per repository in parallel, and the completion
// candidates of the registry's image names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "json/time.h"
#include "logging/logger.h"

namespace vurn::images {

// One tag found in the registry.
struct ImageInfo {
  std::string Repo;  // full name: namespace "/" repository
  std::string Tag;
  std::string Digest;
  json::Time Created;  // the tag's own time
  int64_t Size = 0;    // bytes
};

// How many tag listings run at once.
inline constexpr int kListSlots = 32;

// Every tag of the namespace `username`: ListRepo, then ListRepoTags of each
// repository, at most kListSlots at once. A failed ListRepo gives its error
// (and nothing else). A repository whose tag listing fails has no entries
// and a debug line naming it, but for a thread that could not start
// (ErrNoThread) and an answer past the bound the listing's answers share
// (rpc::ErrAnswerTooBig), whose error ends the listing: a list made short by
// the memory left must not pass for the whole list. A repository name that does not begin with
// the namespace and "/" is skipped with a debug line. Each repository's tags
// stay together in the index's order; repositories follow in the order
// their listings finished. The calls run on the fan-out's workers, which
// share `index` (it must allow calls from several threads) and `log`.
Result<std::vector<ImageInfo>> listImages(std::shared_ptr<IndexdAPI> index,
                                          const std::string& username,
                                          std::shared_ptr<logging::Logger> log = nullptr);

// Candidates "name:tag" of the shared "library" (without "library/") and
// then "account/name:tag" of the account's own namespace; nothing when the
// configuration or the registry client cannot be made, or a listing fails.
// The clients are made when Suggest is called, on the caller's task; `v`
// and `ctx` must outlive the source.
SuggestionsPtr ImageSuggestions(Vurn& v, cli::Context& ctx);

}  // namespace vurn::images
