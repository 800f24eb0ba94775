#include "cli/vurn/images/registry.h"

#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

#include "cli/vurn/completion/getters.h"
#include "vurnsdk/index_api.h"

namespace vurn::images {

namespace {

// What the listing tasks share with their caller; owned by all of them, so
// that no task outlives what it writes to.
struct Fanout {
  std::counting_semaphore<kListSlots> slots{kListSlots};
  std::mutex mu;
  std::condition_variable done;
  size_t pending = 0;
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
  auto shared = std::make_shared<Fanout>();
  const std::string prefix = username + "/";
  for (const vurnsdk::Repo& repo : *repos) {
    if (repo.Name.size() < prefix.size()) {
      if (log) log->Debug("skip repository", {{"repo", repo.Name}, {"namespace", username}});
      continue;
    }
    shared->slots.acquire();
    {
      std::lock_guard lock(shared->mu);
      ++shared->pending;
    }
    std::thread([shared, index, log, username, full = repo.Name,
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
      {
        std::lock_guard lock(shared->mu);
        shared->out.insert(shared->out.end(), std::make_move_iterator(entries.begin()),
                           std::make_move_iterator(entries.end()));
        --shared->pending;
      }
      shared->done.notify_all();
      shared->slots.release();
    }).detach();
  }
  std::unique_lock lock(shared->mu);
  shared->done.wait(lock, [&] { return shared->pending == 0; });
  return std::move(shared->out);
}

SuggestionsPtr ImageSuggestions(Vurn& v, cli::Context& ctx) {
  return std::make_shared<registrySuggestions>(v, ctx);
}

}  // namespace vurn::images
