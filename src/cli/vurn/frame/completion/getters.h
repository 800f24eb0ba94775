// The client getters of the suggestion sources: the object a handler would
// receive, built by the factory of that kind for the running command.
#pragma once

#include <memory>

#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Each fails with its message ("fail to create app api client", "fail to
// create api client", "fail to create indexed client", "fail to create
// config client") wrapped around the factory's error, or alone when the
// program has no factory of that kind.
Result<std::shared_ptr<RootAppAPI>> GetAppClient(Vurn& v, cli::Context& ctx);
Result<std::shared_ptr<vurnsdk::VelkClient>> GetApiClient(Vurn& v, cli::Context& ctx);
Result<std::shared_ptr<IndexdAPI>> GetIndexdClient(Vurn& v, cli::Context& ctx);
Result<std::shared_ptr<ConfigAPI>> GetConfigClient(Vurn& v, cli::Context& ctx);

// The URIs of the login's own apps, then of its managed apps; nothing when
// either listing fails or there is no client. The client is built before
// the time-limited task starts and owned by the source.
class AppSuggestions : public Suggestions {
 public:
  explicit AppSuggestions(std::shared_ptr<RootAppAPI> client) : client_(std::move(client)) {}
  std::vector<std::string> Suggest() override;

 private:
  std::shared_ptr<RootAppAPI> client_;
};

// The names of the platform's regions; nothing on any failure.
class RegionSuggestions : public Suggestions {
 public:
  explicit RegionSuggestions(std::shared_ptr<RootAppAPI> client) : client_(std::move(client)) {}
  std::vector<std::string> Suggest() override;

 private:
  std::shared_ptr<RootAppAPI> client_;
};

}  // namespace vurn
