// Operations of the account client: account, apps, grants, regions, alert methods.
#include <fmt/core.h>

#include <iostream>
#include <map>
#include <optional>
#include <string_view>

#include "ctype/number.h"
#include "http/client.h"
#include "http/redact.h"
#include "secrets/secrets.h"
#include "vurnsdk/account_client.h"
#include "vurnsdk/app_clients.h"
#include "vurnsdk/call.h"
#include "vurnsdk/errors.h"
#include "vurnsdk/frame.h"

namespace vurn::vurnsdk {
namespace {

using http::EscapePathSegment;

// CreateApp's body: "name" first, then the arguments' keys at its level.
struct CreateAppBody {
  std::string Name;
  CreateAppArgs Args;
};
// Embed writes the keys of Args beside "name" rather than under a key of their own. For the name
// "web" with only a title "T" set, the body is name "web", title "T", region "", specUri "",
// specVer 0 and privileges null, since none of these keys is marked kOmitEmpty.
constexpr auto JsonFields(json::Of<CreateAppBody>) {
  return json::Fields(json::F("name", &CreateAppBody::Name), json::Embed(&CreateAppBody::Args));
}

// A signed decimal integer filling the whole text.
std::optional<int64_t> ParseInt(std::string_view s) {
  // The plus option lets a leading "+" through, so "+5" reads as 5. The reason for a failed parse
  // is dropped here, because the caller answers any bad number with one fixed error.
  auto v = ctype::ParseInt64(s, {.plus = true});
  if (!v) return std::nullopt;
  return *v;
}

// Turns each operation into a URL and one call helper on the shared rpc_. The members are const
// and set once in the constructor, so calls from several threads need no lock. It derives from
// enable_shared_from_this because GetIndexClient and GetVelkClient hand out shared ownership of
// the client, so an instance must be owned by a shared_ptr.
class accountClient : public AccountClient, public std::enable_shared_from_this<accountClient> {
 public:
  // Members are initialised in the order of their declaration, so config_ is filled before base_
  // and rpc_ read it. They must read config_ and not the parameter, which has been moved from by
  // then.
  explicit accountClient(AccountConfig config)
      : config_(std::move(config)),
        base_(cleanHost(config_.Host) + "/v3"),
        rpc_(std::make_shared<http::Client>(
            NewChain(config_.AccessKey, config_.SecretKey, config_.UserAgent, config_.Transport)
                .transport)) {}
  accountClient(const accountClient&) = delete;
  accountClient& operator=(const accountClient&) = delete;

  // The reference points into the client and holds only as long as the client lives. It includes
  // the secret key, so don't print the whole record.
  const AccountConfig& GetConfig() const override { return config_; }

  Result<AppSpecApply> ApplyAppSpec(const context::Ctx& ctx, const std::string& specURI,
                                    const ApplyAppSpecArgs& args) override {
    return CallJsonFor<AppSpecApply>(
        rpc_, ctx, "POST", Url("/previewspecs/" + EscapePathSegment(specURI) + "/apply"), args);
  }
  Result<SpecInfo> GetAppspecs(const context::Ctx& ctx, const std::string& specURI) override {
    return CallFor<SpecInfo>(rpc_, ctx, "GET", Url("/appspecs/" + EscapePathSegment(specURI)));
  }
  Result<std::shared_ptr<IndexdAPI>> GetIndexClient(const context::Ctx& ctx) override {
    // Passes a shared pointer rather than a bare this, so the helper can keep the client alive for
    // as long as it needs it. On an object not owned by a shared_ptr, shared_from_this throws
    // std::bad_weak_ptr.
    return IndexClientOf(shared_from_this(), ctx);
  }
  Result<std::shared_ptr<VelkClient>> GetVelkClient(const context::Ctx& ctx,
                                                    const std::string& appURI) override {
    return VelkClientOf(shared_from_this(), ctx, appURI);
  }
  Result<VendorManagedAppEntry> GetVendorManagedAppEntry(const context::Ctx& ctx,
                                                         const std::string& appURI) override {
    return CallFor<VendorManagedAppEntry>(rpc_, ctx, "PUT", App(appURI, "/entry"));
  }
  Result<VendorManagedAppStatus> GetVendorManagedAppStatus(const context::Ctx& ctx,
                                                           const std::string& appURI) override {
    return CallFor<VendorManagedAppStatus>(rpc_, ctx, "PUT", App(appURI, "/status"));
  }
  Result<std::vector<AppSpecApply>> ListAppSpecApplies(const context::Ctx& ctx,
                                                       uint32_t accountID) override {
    // The account id is unsigned, so its text is digits only and needs no escaping, unlike the
    // names put into other paths.
    return CallFor<std::vector<AppSpecApply>>(
        rpc_, ctx, "GET", Url("/appids/" + std::to_string(accountID) + "/apply/spec"));
  }
  Result<std::vector<SpecInfo>> ListGrantedspecs(const context::Ctx& ctx) override {
    return CallFor<std::vector<SpecInfo>>(rpc_, ctx, "GET", Url("/grantedspecs"));
  }
  Result<std::vector<SpecInfo>> ListPreviewspecs(const context::Ctx& ctx) override {
    return CallFor<std::vector<SpecInfo>>(rpc_, ctx, "GET", Url("/previewspecs"));
  }
  Result<std::vector<SpecInfo>> ListPublicspecs(const context::Ctx& ctx) override {
    return CallFor<std::vector<SpecInfo>>(rpc_, ctx, "GET", Url("/publicspecs"));
  }
  Err VendorManagedAppRepair(const context::Ctx& ctx, const std::string& appURI) override {
    return CallNoResult(rpc_, ctx, "PUT", App(appURI, "/repair"));
  }

  Result<AlertMethodInfo> CreateAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                                            const CreateAlertMethodArgs& args) override {
    return CallJsonFor<AlertMethodInfo>(rpc_, ctx, "POST", App(appURI, "/alert/methods"), args);
  }
  Result<AppInfo> CreateApp(const context::Ctx& ctx, const std::string& appName,
                            const CreateAppArgs& args) override {
    // The app name travels in the JSON body here, so it isn't path-escaped as an app URI is.
    return CallJsonFor<AppInfo>(rpc_, ctx, "POST", Url("/apps"), CreateAppBody{appName, args});
  }
  Err CreateAppGrant(const context::Ctx& ctx, const std::string& appURI,
                     const std::string& username) override {
    // The user name is escaped here because App appends its second argument as it stands.
    return CallNoResult(rpc_, ctx, "PUT", App(appURI, "/grants/" + EscapePathSegment(username)));
  }
  Err DeleteAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                        const std::string& id) override {
    return CallNoResult(rpc_, ctx, "DELETE", Method(appURI, id));
  }
  Err DeleteApp(const context::Ctx& ctx, const std::string& appURI) override {
    // An empty rest addresses the app itself. GetApp uses the same URL, so only the verb separates
    // reading from deleting.
    return CallNoResult(rpc_, ctx, "DELETE", App(appURI, ""));
  }
  Err DeleteAppGrant(const context::Ctx& ctx, const std::string& appURI,
                     const std::string& username) override {
    return CallNoResult(rpc_, ctx, "DELETE", App(appURI, "/grants/" + EscapePathSegment(username)));
  }
  Result<AccountInfo> GetAccountInfo(const context::Ctx& ctx) override {
    return CallFor<AccountInfo>(rpc_, ctx, "GET", Url("/info"));
  }
  Result<AlertMethodInfo> GetAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                                         const std::string& id) override {
    return CallFor<AlertMethodInfo>(rpc_, ctx, "GET", Method(appURI, id));
  }
  Result<AppInfo> GetApp(const context::Ctx& ctx, const std::string& appURI) override {
    return CallFor<AppInfo>(rpc_, ctx, "GET", App(appURI, ""));
  }
  Result<std::vector<KeyPair>> GetAppKeys(const context::Ctx& ctx,
                                          const std::string& appURI) override {
    auto keys = CallFor<std::vector<KeyPair>>(rpc_, ctx, "GET", App(appURI, "/keys"));
    // Registers the secret key of each pair, whatever its state, before the list reaches the
    // caller. A failed result must not be dereferenced, so the loop then runs over an empty vector
    // and the error is returned as it came.
    for (const KeyPair& k : keys ? *keys : std::vector<KeyPair>{}) secrets::Register(k.SecretKey);
    return keys;
  }
  Result<std::vector<QuotaItem>> GetAppQuota(const context::Ctx& ctx,
                                             const std::string& appURI) override {
    // The answer is one object from quota name to text, such as "3/10". The map is sorted by name
    // and so is the list built from it, but the interface promises no order, so callers shouldn't
    // rely on it.
    auto raw = CallFor<std::map<std::string, std::string>>(rpc_, ctx, "GET", App(appURI, "/quota"));
    if (!raw) return Fail(raw.error());
    std::vector<QuotaItem> out;
    for (const auto& [name, text] : *raw) {
      std::string_view t = text;
      // The views below point into the map's own strings, which stay in place until the method
      // returns.
      size_t slash = t.find('/');
      if (slash == std::string_view::npos) continue;
      std::string_view max = t.substr(slash + 1);
      // Cuts off whatever follows a second slash: "3/10/x" leaves "10/x" after the first slash and
      // then "10". Without a second slash find gives npos, and substr keeps the whole text.
      max = max.substr(0, max.find('/'));
      auto used_n = ParseInt(t.substr(0, slash)), max_n = ParseInt(max);
      // "3/10" gives Used 3 and Max 10, while "3/none" ends the call here and drops the items
      // already gathered, so a caller never gets a partial list.
      if (!used_n || !max_n) return Fail(ErrParseQuotaError);
      out.push_back(QuotaItem{.Name = name, .Used = *used_n, .Max = *max_n});
    }
    return out;
  }
  Result<GrantedAppKey> GetGrantedAppKey(const context::Ctx& ctx,
                                         const std::string& appURI) override {
    // Granted apps have a route of their own outside /apps, so the path is built with Url and the
    // URI is escaped here instead of in App.
    auto key = CallFor<GrantedAppKey>(rpc_, ctx, "GET",
                                      Url("/granted/" + EscapePathSegment(appURI) + "/key"));
    if (key) secrets::Register(key->Sk);
    return key;
  }
  Result<RegionInfo> GetRegion(const context::Ctx& ctx, const std::string& regionName) override {
    auto region =
        CallFor<RegionInfo>(rpc_, ctx, "GET", Url("/regions/" + EscapePathSegment(regionName)));
    // Runs only on success, as a failed result holds no region to read.
    if (region) RegisterProducts(*region);
    return region;
  }
  Result<std::vector<AlertMethodInfo>> ListAlertMethod(const context::Ctx& ctx,
                                                       const std::string& appURI) override {
    return CallFor<std::vector<AlertMethodInfo>>(rpc_, ctx, "GET", App(appURI, "/alert/methods"));
  }
  Result<std::vector<AppGrantedUser>> ListAppGrantedUsers(const context::Ctx& ctx,
                                                          const std::string& appURI) override {
    // Lists the grants of one app; ListGrants asks the account-wide route instead and gets records
    // that also name the app.
    return CallFor<std::vector<AppGrantedUser>>(rpc_, ctx, "GET", App(appURI, "/grants"));
  }
  Result<std::vector<AppInfo>> ListApps(const context::Ctx& ctx) override {
    return CallFor<std::vector<AppInfo>>(rpc_, ctx, "GET", Url("/apps"));
  }
  Result<std::vector<AppInfo>> ListGrantedApps(const context::Ctx& ctx) override {
    return CallFor<std::vector<AppInfo>>(rpc_, ctx, "GET", Url("/granted"));
  }
  Result<std::vector<GrantInfo>> ListGrants(const context::Ctx& ctx) override {
    return CallFor<std::vector<GrantInfo>>(rpc_, ctx, "GET", Url("/grants"));
  }
  Result<std::vector<AppInfo>> ListManagedApps(const context::Ctx& ctx) override {
    return CallFor<std::vector<AppInfo>>(rpc_, ctx, "GET", Url("/managed"));
  }
  Result<std::vector<RegionInfo>> ListRegions(const context::Ctx& ctx) override {
    auto regions = CallFor<std::vector<RegionInfo>>(rpc_, ctx, "GET", Url("/regions"));
    // As in GetAppKeys, a failed call loops over an empty vector, and the error passes through
    // unchanged.
    for (const RegionInfo& r : regions ? *regions : std::vector<RegionInfo>{}) RegisterProducts(r);
    return regions;
  }
  Result<AlertMethodInfo> UpdateAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                                            const std::string& id,
                                            const UpdateAlertMethodArgs& args) override {
    // Fields left empty in args are still sent, as empty texts, so args should describe the whole
    // contact method and not just the change.
    return CallJsonFor<AlertMethodInfo>(rpc_, ctx, "PUT", Method(appURI, id), args);
  }

 private:
  // A product's address may carry a user and password of its own.
  static void RegisterProducts(const RegionInfo& region) {
    // Goes over all products, not just the one a caller wants, because the whole record is handed
    // back.
    for (const auto& [name, address] : region.Products) http::RegisterAddressSecrets(address);
  }
  // The path must start with "/", since base_ ends in "/v3": "/apps" becomes the host followed by
  // "/v3/apps".
  std::string Url(std::string_view path) const { return base_ + std::string(path); }
  // /apps/<app> followed by `rest` (already escaped).
  std::string App(const std::string& appURI, std::string_view rest) const {
    // Only the app URI is escaped here. Escaping rest as well would encode the slashes that
    // separate its segments.
    return Url("/apps/" + EscapePathSegment(appURI) + std::string(rest));
  }
  // For the app "acct.app" and the id "7", App receives "/alert/methods/7" and the path after the
  // base is "/apps/acct.app/alert/methods/7".
  std::string Method(const std::string& appURI, const std::string& id) const {
    return App(appURI, "/alert/methods/" + EscapePathSegment(id));
  }

  // Must stay declared before base_ and rpc_, which are built from it.
  const AccountConfig config_;
  const std::string base_;
  const rpc::Client rpc_;
};

}  // namespace

// make_shared sets up the ownership that shared_from_this relies on, so clients should be created
// here and not on the stack.
std::shared_ptr<AccountClient> NewAccountClient(AccountConfig config) {
  return std::make_shared<accountClient>(std::move(config));
}

}  // namespace vurn::vurnsdk
