// The calls on the current app that handlers receive, and the app adaptor
// that serves them by putting the current app into the account client's
// calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "vurnsdk/account_api.h"

namespace vurn {

using vurnsdk::AccountAppCalls;

// Calls on the current app.
class AppAPI {
 public:
  virtual ~AppAPI() = default;
  virtual Result<vurnsdk::AlertMethodInfo> CreateAlertMethod(
      const context::Ctx& ctx, const vurnsdk::CreateAlertMethodArgs& args) = 0;
  virtual Err DeleteAlertMethod(const context::Ctx& ctx, const std::string& id) = 0;
  virtual Result<vurnsdk::AlertMethodInfo> GetAlertMethod(const context::Ctx& ctx,
                                                          const std::string& id) = 0;
  virtual Result<vurnsdk::AppInfo> GetAppInfo(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<vurnsdk::AlertMethodInfo>> ListAlertMethods(
      const context::Ctx& ctx) = 0;
  virtual Result<vurnsdk::AlertMethodInfo> UpdateAlertMethod(
      const context::Ctx& ctx, const std::string& id,
      const vurnsdk::UpdateAlertMethodArgs& args) = 0;
};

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
