// The fake registry index: namespaces of repositories with their tags, the
// tokens the fake's token service has issued, and scripted failures of a
// repository's tag listing.
//
// IndexModel is not copyable; every method may be called from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

struct FakeTag {
  std::string name;
  std::string created;  // RFC 3339
  std::string digest;
  int64_t size = 0;
};

struct FakeRepo {
  std::string name;  // full: namespace "/" name; the name may hold "/"
  std::vector<FakeTag> tags;
};

struct ScriptedFailure {
  int status = 500;
  std::string message;
};

class IndexModel {
 public:
  IndexModel() = default;
  IndexModel(const IndexModel&) = delete;
  IndexModel& operator=(const IndexModel&) = delete;

  // Adds the state file's "registry" list (nothing when it is missing):
  // {"name": "ns/repo", "tags": [{"name", "created", "digest", "size"}]}
  // objects, each put as PutRepo does. On an error nothing changes.
  Err LoadJson(std::string_view text);
  // Adds the repository under the namespace before its first "/", or
  // replaces the one of the same name where it stands.
  void PutRepo(FakeRepo repo);
  // The namespace's repositories in the order first put.
  std::vector<FakeRepo> Repos(std::string_view ns) const;
  std::optional<FakeTag> FindTag(std::string_view ns, std::string_view repo,
                                 std::string_view ref) const;
  // False when there was no such tag.
  bool DeleteTag(std::string_view ns, std::string_view repo, std::string_view ref);
  // Adds or replaces a tag of ns/repo, making the repository if needed.
  void PutTag(std::string_view ns, std::string_view repo, FakeTag tag);

  // The tag listing of "ns/repo" answers this failure until cleared.
  void FailTags(const std::string& full_repo, ScriptedFailure failure);
  std::optional<ScriptedFailure> TagFailure(std::string_view full_repo) const;

  // A new token, valid until Revoke; its lifetime in seconds is expires_in.
  std::string IssueToken();
  bool ValidToken(std::string_view token) const;
  void RevokeTokens();
  int64_t expires_in = 3600;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::vector<FakeRepo>, std::less<>> namespaces_;
  std::map<std::string, ScriptedFailure, std::less<>> failures_;
  std::set<std::string, std::less<>> tokens_;
  int64_t issued_ = 0;
};

}  // namespace vurn::fake
