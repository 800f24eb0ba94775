// The registry index service's interface, which the index client implements
// directly, and the client of its token service.
//
// Index requests carry only "Authorization: Bearer <token>"; the token comes
// from the token service (a request signed with the key pair) for the
// account's own repositories (pull, push, delete) and the shared "library"
// (pull), and is renewed 60 seconds before it expires. At most one request
// renews at a time; the others wait for it at most four tries of
// TokenTiming::TryLength and then fail with "Auth.Token, tried to refresh,
// but failed: times reached" without sending. A failed renewal fails the
// request with the token service's error after TokenTiming::Pause; the next
// request tries again.
//
// Names in paths: the namespace and the tag or reference are one escaped
// segment each; a repository keeps "/" between its pieces, each piece
// escaped. A result is valid only on 200, except where an operation says
// any 2xx. Clients never change after construction: every operation may be
// called from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "vurnsdk/index_records.h"

namespace vurn::vurnsdk {

// Registry index calls of the current login.
class IndexdAPI {
 public:
  virtual ~IndexdAPI() = default;
  // POST /api/<username>/<repo>/repo/<tag>?from=<user>%2F<repo>&reference=<ref>,
  // body null. Any 2xx answer succeeds, with the record decoded from it.
  virtual Result<ImageSpec> CreateTagFromRepo(const context::Ctx& ctx, const std::string& username,
                                              const std::string& repo, const std::string& tag,
                                              const ImageSpec& from) = 0;
  // DELETE /api/<username>/<repo>/repo/<reference>. Any 2xx answer succeeds;
  // an error without an HTTP status (a transport failure) is returned.
  virtual Err DeleteRepoTag(const context::Ctx& ctx, const std::string& username,
                            const std::string& repo, const std::string& reference) = 0;
  // The settings exactly as passed to NewIndexClient.
  virtual const IndexConfig& GetConfig() const = 0;
  // GET /api/<username>/<repo>/repo/<reference>.
  virtual Result<ImageConfig> GetImageConfig(const context::Ctx& ctx, const std::string& username,
                                             const std::string& repo,
                                             const std::string& reference) = 0;
  // GET /api/<username>/repos.
  virtual Result<std::vector<Repo>> ListRepo(const context::Ctx& ctx,
                                             const std::string& username) = 0;
  // GET /api/<username>/<repo>/tags.
  virtual Result<std::vector<Tag>> ListRepoTags(const context::Ctx& ctx,
                                                const std::string& username,
                                                const std::string& repo) = 0;
  // GET /api/<username>/<repo>/tags?start=<start>&size=<size>.
  virtual Result<std::vector<Tag>> ListRepoTagsPage(const context::Ctx& ctx,
                                                    const std::string& username,
                                                    const std::string& repo, int64_t start,
                                                    int64_t size) = 0;
};

// The token service.
class IndexAuthClient {
 public:
  virtual ~IndexAuthClient() = default;
  virtual const IndexAuthConfig& GetConfig() const = 0;
  // GET <host>/token?scope=<s1>&scope=<s2>..., signed when the client has an
  // access key; the scopes form-encoded in the order given.
  virtual Result<AuthToken> RequestAuthToken(const context::Ctx& ctx,
                                             const std::vector<std::string>& scopes) = 0;
};

// Never fails and sends nothing. The index URLs are cleanHost(Host) + "/api"
// + the path; the chain is the token transport, the user-agent transport and
// the caller's transport, with no signer.
std::shared_ptr<IndexdAPI> NewIndexClient(IndexConfig config);
// Never fails; the token host is cleanHost(Host).
std::shared_ptr<IndexAuthClient> NewIndexAuthClient(IndexAuthConfig config);

// The two scopes of an account's token, in the order they are asked for.
std::vector<std::string> TokenScopes(const std::string& rootApp);

}  // namespace vurn::vurnsdk
