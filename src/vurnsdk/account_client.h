// The client of the account and app API: the logged-in account, its apps and
// their key pairs and quotas, the regions with their product hosts, the
// contact methods of alert rules and the grants of apps to other accounts.
//
// Every call is one request to the cleaned host + "/v3" + the route; names
// put into a path (app URIs, user names, region names, contact-method ids)
// are escaped as one segment each, so ordinary names go out as they are. A
// call without a body goes out with the form content type whatever its verb;
// one with a body as JSON. Only 200 succeeds: any other answer (201 and 204
// included) is the RPC layer's rpc::ErrorInfo, and transport, context and
// decoding errors come back unchanged; a result means something only on
// success. Nothing is retried.
//
// A client is not changed after construction: any number of threads may call
// one at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "http/message.h"
#include "logging/logger.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/keys.h"

namespace vurn::vurnsdk {

// The settings of an account client, filled with designated initialisers.
struct AccountConfig {
  vurnsdk::AccessKey AccessKey;  // empty: requests are not signed
  vurnsdk::SecretKey SecretKey;  // only the signature's key: never sent, never logged
  std::string Host;              // a bare host or a URL, trailing "/" allowed
  std::string UserAgent;         // empty: GetDefaultUserAgent()
  std::shared_ptr<logging::Logger> Logger;        // accepted, never written to
  std::shared_ptr<http::RoundTripper> Transport;  // innermost; null: the default transport
};

// The operations, in the platform's order: CreateAlertMethod, CreateApp,
// CreateAppGrant, DeleteAlertMethod, DeleteApp, DeleteAppGrant,
// GetAccountInfo, GetAlertMethod, GetApp, GetAppKeys, GetAppQuota, GetConfig,
// GetGrantedAppKey, GetRegion, ListAlertMethod, ListAppGrantedUsers,
// ListApps, ListGrantedApps, ListGrants, ListManagedApps, ListRegions,
// UpdateAlertMethod. The routes:
//
//   GetAccountInfo       GET    /v3/info
//   ListApps             GET    /v3/apps              the account's own apps
//   CreateApp            POST   /v3/apps              {"name": appName, <args' keys>}
//   GetApp, DeleteApp    GET, DELETE /v3/apps/<app>
//   GetAppKeys           GET    /v3/apps/<app>/keys
//   GetAppQuota          GET    /v3/apps/<app>/quota
//   ListManagedApps      GET    /v3/managed
//   GetRegion            GET    /v3/regions/<region>
//   ListRegions          GET    /v3/regions
//   CreateAlertMethod    POST   /v3/apps/<app>/alert/methods        (JSON)
//   ListAlertMethod      GET    /v3/apps/<app>/alert/methods
//   GetAlertMethod       GET    /v3/apps/<app>/alert/methods/<id>
//   UpdateAlertMethod    PUT    /v3/apps/<app>/alert/methods/<id>   (JSON)
//   DeleteAlertMethod    DELETE /v3/apps/<app>/alert/methods/<id>
//   CreateAppGrant       PUT    /v3/apps/<app>/grants/<user>        (no body)
//   DeleteAppGrant       DELETE /v3/apps/<app>/grants/<user>
//   ListAppGrantedUsers  GET    /v3/apps/<app>/grants
//   ListGrants           GET    /v3/grants
//   ListGrantedApps      GET    /v3/granted           apps granted to the account
//   GetGrantedAppKey     GET    /v3/granted/<app>/key
//
// The declarations of the inherited ones are in account_api.h.
class AccountClient : public AccountClientAPI {
 public:
  // The settings exactly as given to NewAccountClient, the host uncleaned.
  virtual const AccountConfig& GetConfig() const = 0;

  // The app's quotas from its "used/max" texts, in no defined order. An
  // entry without "/" is skipped; a part that is no decimal integer fails
  // the whole call with ErrParseQuotaError; parts after the second are
  // ignored.
  virtual Result<std::vector<QuotaItem>> GetAppQuota(const context::Ctx& ctx,
                                                     const std::string& appURI) = 0;
  virtual Result<std::vector<AppGrantedUser>> ListAppGrantedUsers(const context::Ctx& ctx,
                                                                  const std::string& appURI) = 0;
};

// Never fails and sends nothing. The chain, outer to inner: the signer (only
// with an access key), the user-agent transport, the given transport.
std::shared_ptr<AccountClient> NewAccountClient(AccountConfig config);

}  // namespace vurn::vurnsdk
