/*
 * Stores the fake registry's repositories by namespace, together with issued tokens and scripted
 * tag failures, all under one mutex. Repositories are held under their full name, so the tag
 * methods join namespace and name before searching. Lookups return copies, and the internal
 * pointers from FindRepo are used only while the lock is held. Failures are only stored and
 * reported here; the tag methods do not consult them.
 */
#include "fake/index_model.h"

#include <nlohmann/json.hpp>

namespace vurn::fake {

namespace {

// "team/a/b" gives "team". Without a slash, find returns npos and the whole name is the namespace.
std::string NamespaceOf(std::string_view full) {
  return std::string(full.substr(0, full.find('/')));
}

// A template so that const and mutable lists share one search; the return type follows the list's
// constness. The pointer is valid only until the list changes, so callers must hold mu_.
template <class Repos>
auto FindRepo(Repos& repos, std::string_view full) -> decltype(&repos[0]) {
  for (auto& r : repos) {
    if (r.name == full) return &r;
  }
  return nullptr;
}

}  // namespace

Err IndexModel::LoadJson(std::string_view text) {
  auto root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object())
    return MakeError("registry state: not a JSON object");
  // Everything is parsed into this local list first, so a bad entry throws before the model is
  // touched.
  std::vector<FakeRepo> repos;
  try {
    for (const auto& r : root.value("registry", nlohmann::json::array())) {
      FakeRepo repo{r.at("name").get<std::string>(), {}};
      for (const auto& t : r.value("tags", nlohmann::json::array())) {
        repo.tags.push_back({t.at("name").get<std::string>(), t.value("created", ""),
                             t.value("digest", ""), t.value("size", int64_t{0})});
      }
      repos.push_back(std::move(repo));
    }
  } catch (const std::exception& e) {
    return MakeError(std::string("registry state: ") + e.what());
  }
  // PutRepo locks for each repository, so a concurrent reader may see only some of them.
  for (FakeRepo& repo : repos) PutRepo(std::move(repo));
  return nullptr;
}

void IndexModel::PutRepo(FakeRepo repo) {
  std::lock_guard lock(mu_);
  auto& repos = namespaces_[NamespaceOf(repo.name)];
  // Overwriting in place keeps the repository's position in the listing.
  if (FakeRepo* old = FindRepo(repos, repo.name)) {
    *old = std::move(repo);
    return;
  }
  repos.push_back(std::move(repo));
}

std::vector<FakeRepo> IndexModel::Repos(std::string_view ns) const {
  std::lock_guard lock(mu_);
  auto it = namespaces_.find(ns);
  return it == namespaces_.end() ? std::vector<FakeRepo>{} : it->second;
}

std::optional<FakeTag> IndexModel::FindTag(std::string_view ns, std::string_view repo,
                                           std::string_view ref) const {
  std::lock_guard lock(mu_);
  auto it = namespaces_.find(ns);
  if (it == namespaces_.end()) return std::nullopt;
  // Stored names include the namespace: "team" and "a/b" are looked up as "team/a/b".
  const FakeRepo* r = FindRepo(it->second, std::string(ns) + "/" + std::string(repo));
  if (!r) return std::nullopt;
  for (const FakeTag& t : r->tags) {
    // The reference may be a tag name or a digest; the first tag in list order that matches either
    // one wins.
    if (t.name == ref || t.digest == ref) return t;
  }
  return std::nullopt;
}

bool IndexModel::DeleteTag(std::string_view ns, std::string_view repo, std::string_view ref) {
  std::lock_guard lock(mu_);
  auto it = namespaces_.find(ns);
  if (it == namespaces_.end()) return false;
  FakeRepo* r = FindRepo(it->second, std::string(ns) + "/" + std::string(repo));
  if (!r) return false;
  for (auto t = r->tags.begin(); t != r->tags.end(); ++t) {
    // Unlike FindTag, this matches names only, so a digest deletes nothing and returns false.
    if (t->name == ref) {
      // Erasing invalidates the iterator, so the loop must end here.
      r->tags.erase(t);
      return true;
    }
  }
  return false;
}

void IndexModel::PutTag(std::string_view ns, std::string_view repo, FakeTag tag) {
  std::lock_guard lock(mu_);
  std::string full = std::string(ns) + "/" + std::string(repo);
  auto& repos = namespaces_[std::string(ns)];
  FakeRepo* r = FindRepo(repos, full);
  if (!r) {
    repos.push_back({full, {}});
    // Taken after the push, which may move the list's elements to new storage.
    r = &repos.back();
  }
  for (FakeTag& t : r->tags) {
    if (t.name == tag.name) {
      t = std::move(tag);
      return;
    }
  }
  r->tags.push_back(std::move(tag));
}

void IndexModel::FailTags(const std::string& full_repo, ScriptedFailure failure) {
  std::lock_guard lock(mu_);
  // Keyed by full name apart from the repositories, so a failure can be set for one that does not
  // exist.
  failures_[full_repo] = std::move(failure);
}

std::optional<ScriptedFailure> IndexModel::TagFailure(std::string_view full_repo) const {
  std::lock_guard lock(mu_);
  auto it = failures_.find(full_repo);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

std::string IndexModel::IssueToken() {
  std::lock_guard lock(mu_);
  // The counter is not reset by RevokeTokens, so a revoked token never becomes valid again: after
  // tokens 1 and 2 are revoked, the next is "fake-token-3".
  std::string token = "fake-token-" + std::to_string(++issued_);
  tokens_.insert(token);
  return token;
}

bool IndexModel::ValidToken(std::string_view token) const {
  std::lock_guard lock(mu_);
  // The set's std::less<> comparator allows this lookup by string_view without building a string.
  return tokens_.count(token) > 0;
}

void IndexModel::RevokeTokens() {
  std::lock_guard lock(mu_);
  tokens_.clear();
}

}  // namespace vurn::fake
