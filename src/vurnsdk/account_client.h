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
#include "mac/keys.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/appspec_records.h"
#include "vurnsdk/index_api.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {

// The settings of an account client, filled with designated initialisers.
struct AccountConfig {
  mac::AccessKey AccessKey;                 // empty: requests are not signed
  mac::SecretKey SecretKey;                 // only the signature's key: never sent, never logged
  std::string Host;                         // a bare host or a URL, trailing "/" allowed
  std::string UserAgent;                    // empty: GetDefaultUserAgent()
  std::shared_ptr<logging::Logger> Logger;  // accepted, never written to
  std::shared_ptr<http::RoundTripper> Transport;  // innermost; null: the default transport
};

// The account and app operations; the routes:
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

  // App specs, vendor-managed apps and the clients of one app. No command
  // calls the app-spec and vendor operations; the routes:
  //
  //   GetAppspecs                GET  /v3/appspecs/<spec>
  //   ListPublicspecs            GET  /v3/publicspecs
  //   ListGrantedspecs           GET  /v3/grantedspecs
  //   ListPreviewspecs           GET  /v3/previewspecs
  //   ApplyAppSpec               POST /v3/previewspecs/<spec>/apply     (JSON)
  //   ListAppSpecApplies         GET  /v3/appids/<account id>/apply/spec (decimal id)
  //   GetVendorManagedAppStatus  PUT  /v3/apps/<app>/status             (no body)
  //   GetVendorManagedAppEntry   PUT  /v3/apps/<app>/entry              (no body)
  //   VendorManagedAppRepair     PUT  /v3/apps/<app>/repair             (no body)
  //
  // The three vendor calls read with PUT, as the platform wants, and send
  // the plain call's empty form body.
  virtual Result<AppSpecApply> ApplyAppSpec(const context::Ctx& ctx, const std::string& specURI,
                                            const ApplyAppSpecArgs& args) = 0;
  virtual Result<SpecInfo> GetAppspecs(const context::Ctx& ctx, const std::string& specURI) = 0;
  virtual Result<VendorManagedAppEntry> GetVendorManagedAppEntry(const context::Ctx& ctx,
                                                                 const std::string& appURI) = 0;
  virtual Result<VendorManagedAppStatus> GetVendorManagedAppStatus(const context::Ctx& ctx,
                                                                   const std::string& appURI) = 0;
  virtual Result<std::vector<AppSpecApply>> ListAppSpecApplies(const context::Ctx& ctx,
                                                               uint32_t accountID) = 0;
  virtual Result<std::vector<SpecInfo>> ListGrantedspecs(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<SpecInfo>> ListPreviewspecs(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<SpecInfo>> ListPublicspecs(const context::Ctx& ctx) = 0;
  virtual Err VendorManagedAppRepair(const context::Ctx& ctx, const std::string& appURI) = 0;

  // The registry index client of the account: GetAccountInfo (its error
  // returned as it came), then NewIndexClient with this client's key pair
  // (none when it has none), the build's default index host, RootApp the
  // account's name, no token host, this client's user agent and the default
  // transport.
  virtual Result<std::shared_ptr<IndexdAPI>> GetIndexClient(const context::Ctx& ctx) = 0;

  // The platform client of an own or granted app. A URI without a "." fails
  // with ErrInvalidAppURI before any request. After GetAccountInfo the app
  // counts as own when its part before the first "." is the account's name,
  // else as granted. Two lookups then run at once, each on a task of its
  // own that ends by itself when no longer awaited:
  //   - the key: own, the first "enabled" pair of GetAppKeys; granted,
  //     GetGrantedAppKey; an empty access key fails with
  //     `Fail to find keys for app "<uri>"`;
  //   - the endpoint: the entry of exactly this URI in ListApps (own) or
  //     ListGrantedApps (granted), else `Fail to find sub-app "<uri>"`
  //     (also for an empty region); then GetRegion, whose product "api" is
  //     the host, else `Fail to find velk endpoint of app "<uri>"`.
  // The key's error wins over the endpoint's. The client is NewVelkClient
  // with the pair, the host, this client's user agent, no transport and no
  // logger. Call errors come back unchanged.
  virtual Result<std::shared_ptr<VelkClient>> GetVelkClient(const context::Ctx& ctx,
                                                            const std::string& appURI) = 0;
};

// Never fails and sends nothing. The chain, outer to inner: the signer (only
// with an access key), the user-agent transport, the given transport.
std::shared_ptr<AccountClient> NewAccountClient(AccountConfig config);

}  // namespace vurn::vurnsdk
