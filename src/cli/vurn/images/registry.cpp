#include "cli/vurn/images/registry.h"

#include <thread>

#include "chan/chan.h"
#include "cli/utils/fanout/fanout.h"
#include "cli/vurn/completion/getters.h"
#include "vurnsdk/index_api.h"

namespace vurn::images {

namespace {

// What the listing's tasks share with their caller; owned by all of them, so
// that no task outlives what it touches. Only the collector writes `out`
// until it offers `collected`.
struct Listing {
  fanout::Slots slots{kListSlots};
  chan::Chan<std::vector<ImageInfo>> results{0};
  fanout::FirstValue<bool> collected;
  std::vector<ImageInfo> out;
};

class registrySuggestions : public Suggestions {
 public:
  registrySuggestions(Vurn& v, cli::Context& ctx) : v_(v), ctx_(ctx) {}

  // The clients are made only when asked: completing any other word must not
  // bring the configuration into being.
  std::vector<std::string> Suggest() override {
    std::vector<std::string> out;
    auto config = GetConfigClient(v_, ctx_);
    if (!config) return out;
    auto index = GetIndexdClient(v_, ctx_);
    if (!index) return out;
    for (const std::string& ns : {std::string("library"), (*config)->GetCurrentRootApp()}) {
      auto images = listImages(*index, ns);
      if (!images) return {};
      for (const ImageInfo& image : *images) {
        std::string_view repo = image.Repo;
        if (ns == "library" && repo.substr(0, 8) == "library/") repo.remove_prefix(8);
        out.push_back(std::string(repo) + ":" + image.Tag);
      }
    }
    return out;
  }

 private:
  Vurn& v_;
  cli::Context& ctx_;
};

}  // namespace

Result<std::vector<ImageInfo>> listImages(std::shared_ptr<IndexdAPI> index,
                                          const std::string& username,
                                          std::shared_ptr<logging::Logger> log) {
  auto repos = index->ListRepo(nullptr, username);
  if (!repos) return Fail(repos.error());
  auto state = std::make_shared<Listing>();
  // The slots and the channel live inside the state and share its life.
  std::shared_ptr<fanout::Slots> slots(state, &state->slots);
  std::shared_ptr<chan::Chan<std::vector<ImageInfo>>> results(state, &state->results);

  std::thread([state] {
    while (auto entries = state->results.Recv()) {
      state->out.insert(state->out.end(), std::make_move_iterator(entries->begin()),
                        std::make_move_iterator(entries->end()));
    }
    state->collected.Offer(true);
  }).detach();

  const std::string prefix = username + "/";
  for (const vurnsdk::Repo& repo : *repos) {
    if (repo.Name.size() < prefix.size()) {
      if (log) log->Debug("skip repository", {{"repo", repo.Name}, {"namespace", username}});
      continue;
    }
    state->slots.Take();
    std::thread([state, index, log, username, full = repo.Name,
                 short_name = repo.Name.substr(prefix.size())] {
      std::vector<ImageInfo> entries;
      auto tags = index->ListRepoTags(nullptr, username, short_name);
      if (tags) {
        for (const vurnsdk::Tag& tag : *tags) {
          entries.push_back({.Repo = full,
                             .Tag = tag.Name,
                             .Digest = tag.Detail.Digest,
                             .Created = tag.Created,
                             .Size = tag.Detail.Size});
        }
      } else if (log) {
        log->Debug("list tags", {{"repo", full}, {"error", ErrText(tags.error())}});
      }
      // Handed in even when empty, and before the slot goes back, so the
      // closer never closes the channel under a task that still sends.
      state->results.Send(std::move(entries));
      state->slots.Release();
    }).detach();
  }
  fanout::StartWaiter(slots, results);
  state->collected.Wait();
  return std::move(state->out);
}

SuggestionsPtr ImageSuggestions(Vurn& v, cli::Context& ctx) {
  return std::make_shared<registrySuggestions>(v, ctx);
}

}  // namespace vurn::images
