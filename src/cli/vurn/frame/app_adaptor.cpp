/*
 * Forwards each call on the current app to the account client with the stored URI put in, so
 * handlers need not name the app. Results and errors come back unchanged. Nothing is checked on
 * the way, so client_ must not be null. The URI is fixed at construction, so an adaptor stays with
 * one app for its whole life.
 */
#include "cli/vurn/frame/app_adaptor.h"

#include "vurnsdk/account_records.h"

namespace vurn {

Result<vurnsdk::AlertMethodInfo> appAdaptor::CreateAlertMethod(
    const context::Ctx& ctx, const vurnsdk::CreateAlertMethodArgs& args) {
  return client_->CreateAlertMethod(ctx, appURI_, args);
}

Err appAdaptor::DeleteAlertMethod(const context::Ctx& ctx, const std::string& id) {
  return client_->DeleteAlertMethod(ctx, appURI_, id);
}

Result<vurnsdk::AlertMethodInfo> appAdaptor::GetAlertMethod(const context::Ctx& ctx,
                                                            const std::string& id) {
  return client_->GetAlertMethod(ctx, appURI_, id);
}

Result<vurnsdk::AppInfo> appAdaptor::GetAppInfo(const context::Ctx& ctx) {
  return client_->GetApp(ctx, appURI_);
}

Result<std::vector<vurnsdk::AlertMethodInfo>> appAdaptor::ListAlertMethods(
    const context::Ctx& ctx) {
  return client_->ListAlertMethod(ctx, appURI_);
}

Result<vurnsdk::AlertMethodInfo> appAdaptor::UpdateAlertMethod(
    const context::Ctx& ctx, const std::string& id, const vurnsdk::UpdateAlertMethodArgs& args) {
  return client_->UpdateAlertMethod(ctx, appURI_, id, args);
}

}  // namespace vurn
