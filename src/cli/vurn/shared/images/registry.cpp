/*
 * Reads a namespace's tags from the registry and offers image names for completion. listImages
 * fetches the repositories in one call, then hands them to a fan-out that lists each one's tags
 * and gathers the entries in a shared vector. The completion source runs listImages twice, for
 * "library" and for the account's own namespace, and turns the entries into "name:tag" words.
 */
#include "cli/vurn/shared/images/registry.h"

#include "base/thread.h"
#include "cli/utils/fanout/fanout.h"
#include "cli/vurn/frame/completion/getters.h"
#include "errors/errors.h"
#include "rpc/answer.h"
#include "vurnsdk/index_api.h"

namespace vurn::images {

namespace {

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
      // No logger is passed, so skipped repositories and failed tag listings stay silent during
      // completion. If the second namespace fails, the names already gathered from the first are
      // dropped as well.
      auto images = listImages(*index, ns);
      if (!images) return {};
      for (const ImageInfo& image : *images) {
        std::string_view repo = image.Repo;
        // The 8 is the length of "library/": "library/ubuntu" with tag "22.04" is offered as
        // "ubuntu:22.04", while names from the account's namespace keep their prefix.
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
  const std::string prefix = username + "/";
  std::vector<vurnsdk::Repo> listed;
  for (vurnsdk::Repo& repo : *repos) {
    if (repo.Name.size() < prefix.size()) {
      if (log) log->Debug("skip repository", {{"repo", repo.Name}, {"namespace", username}});
      continue;
    }
    listed.push_back(std::move(repo));
  }
  // Shared with the collector, which fills it before List returns.
  auto out = std::make_shared<std::vector<ImageInfo>>();
  fanout::Listing<vurnsdk::Repo, std::vector<ImageInfo>> listing{
      // A repository whose tags cannot be listed has no entries, unless
      // the program could not start a thread for it or the listing's
      // answers met their shared bound.
      .lookup = [index, log, username, skip = prefix.size()](
                    const vurnsdk::Repo& repo) -> Result<std::vector<ImageInfo>> {
        std::vector<ImageInfo> entries;
        // The tag call takes the name without its namespace: for "team/" `skip` is 5, so
        // "team/web" is asked for as "web". The entries below still carry the full name.
        auto tags = index->ListRepoTags(nullptr, username, repo.Name.substr(skip));
        if (!tags) {
          if (errors::Is(tags.error(), ErrNoThread()) ||
              errors::Is(tags.error(), rpc::ErrAnswerTooBig)) {
            return Fail(tags.error());
          }
          // Returning the empty list counts as a success for the fan-out, so one unreadable
          // repository does not end the listing of the others.
          if (log) log->Debug("list tags", {{"repo", repo.Name}, {"error", ErrText(tags.error())}});
          return entries;
        }
        for (const vurnsdk::Tag& tag : *tags) {
          entries.push_back({.Repo = repo.Name,
                             .Tag = tag.Name,
                             .Digest = tag.Detail.Digest,
                             .Created = tag.Created,
                             .Size = tag.Detail.Size});
        }
        return entries;
      },
      .collect =
          [out](std::vector<std::vector<ImageInfo>>& records) {
            // Each record holds the tags of one repository, so appending it whole keeps them
            // together. The strings are moved, not copied.
            for (auto& entries : records) {
              out->insert(out->end(), std::make_move_iterator(entries.begin()),
                          std::make_move_iterator(entries.end()));
            }
            return Err();
          },
  };
  if (Err e = fanout::List(std::move(listed), std::move(listing), kListSlots)) return Fail(e);
  // The collector holds a share of the vector too, so its contents are moved out; returning `*out`
  // plainly would copy every entry.
  return std::move(*out);
}

SuggestionsPtr ImageSuggestions(Vurn& v, cli::Context& ctx) {
  return std::make_shared<registrySuggestions>(v, ctx);
}

}  // namespace vurn::images
