// The registry index service's interface, which the index client implements
// directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"

namespace vurn::vurnsdk {

struct ImageSpec;
struct ImageConfig;
struct Repo;
struct Tag;
struct IndexConfig;

// Registry index calls of the current login.
class IndexdAPI {
 public:
  virtual ~IndexdAPI() = default;
  virtual Result<ImageSpec> CreateTagFromRepo(const context::Ctx& ctx, const std::string& username,
                                              const std::string& repo, const std::string& tag,
                                              const ImageSpec& from) = 0;
  virtual Err DeleteRepoTag(const context::Ctx& ctx, const std::string& username,
                            const std::string& repo, const std::string& reference) = 0;
  virtual const IndexConfig& GetConfig() const = 0;
  virtual Result<ImageConfig> GetImageConfig(const context::Ctx& ctx, const std::string& username,
                                             const std::string& repo,
                                             const std::string& reference) = 0;
  virtual Result<std::vector<Repo>> ListRepo(const context::Ctx& ctx,
                                             const std::string& username) = 0;
  virtual Result<std::vector<Tag>> ListRepoTags(const context::Ctx& ctx,
                                                const std::string& username,
                                                const std::string& repo) = 0;
  virtual Result<std::vector<Tag>> ListRepoTagsPage(const context::Ctx& ctx,
                                                    const std::string& username,
                                                    const std::string& repo, int64_t start,
                                                    int64_t size) = 0;
};

}  // namespace vurn::vurnsdk
