// The app adaptor: serves AppAPI by putting the current app into the
// account client's calls.
#pragma once

#include <memory>
#include <string>

#include "cli/vurn/client_builders.h"

namespace vurn {

class appAdaptor : public AppAPI {
 public:
  // `appURI` may be empty: calls then name an empty app.
  appAdaptor(std::string appURI, std::shared_ptr<AccountAppCalls> client)
      : appURI_(std::move(appURI)), client_(std::move(client)) {}

  Result<vurnsdk::AlertMethodInfo> CreateAlertMethod(
      const context::Ctx& ctx, const vurnsdk::CreateAlertMethodArgs& args) override;
  Err DeleteAlertMethod(const context::Ctx& ctx, const std::string& id) override;
  Result<vurnsdk::AlertMethodInfo> GetAlertMethod(const context::Ctx& ctx,
                                                  const std::string& id) override;
  Result<vurnsdk::AppInfo> GetAppInfo(const context::Ctx& ctx) override;
  Result<std::vector<vurnsdk::AlertMethodInfo>> ListAlertMethods(const context::Ctx& ctx) override;
  Result<vurnsdk::AlertMethodInfo> UpdateAlertMethod(
      const context::Ctx& ctx, const std::string& id,
      const vurnsdk::UpdateAlertMethodArgs& args) override;

  const std::string& appURI() const { return appURI_; }

 private:
  const std::string appURI_;
  const std::shared_ptr<AccountAppCalls> client_;
};

}  // namespace vurn
