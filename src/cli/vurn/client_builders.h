// The interfaces through which handlers reach the platform's account,
// registry and second-generation services, and the seam by which the
// factories build their clients. The platform clients implement these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "logging/logger.h"

namespace vurn {

namespace http {
// Declared only, as this header just holds shared pointers to it; code that calls into it needs
// the full type.
class RoundTripper;
}

// Records of the platform clients, passed through unchanged.
namespace vurnsdk {
// Named here only as the target of a shared pointer in ClientBuilders.
class VelkClient;
// These records stay incomplete here, which is enough to declare functions that take or return
// them. Code that calls or implements such a function needs their full definitions.
struct AccountInfo;
struct AppInfo;
struct CreateAppArgs;
struct GrantInfo;
struct GrantedAppKey;
struct KeyPair;
struct RegionInfo;
struct AlertMethodInfo;
struct CreateAlertMethodArgs;
struct UpdateAlertMethodArgs;
struct ImageSpec;
struct ImageConfig;
struct Repo;
struct Tag;
struct IndexConfig;
}  // namespace vurnsdk
namespace api {
struct ServiceGetSpec;
struct ServicesInfo;
}  // namespace api

// Account-level calls of the current login.
class RootAppAPI {
 public:
  // Virtual, so that an implementation can be destroyed through a pointer to this interface.
  virtual ~RootAppAPI() = default;
  // Takes the app's name, whereas the other calls on one app in this class take its `appURI`.
  virtual Result<vurnsdk::AppInfo> CreateApp(const context::Ctx& ctx, const std::string& appName,
                                             const vurnsdk::CreateAppArgs& args) = 0;
  // For calls that return a bare Err, null means success and a value that tests true is the
  // failure.
  virtual Err CreateAppGrant(const context::Ctx& ctx, const std::string& appURI,
                             const std::string& username) = 0;
  virtual Err DeleteApp(const context::Ctx& ctx, const std::string& appURI) = 0;
  virtual Err DeleteAppGrant(const context::Ctx& ctx, const std::string& appURI,
                             const std::string& username) = 0;
  virtual Result<vurnsdk::AccountInfo> GetAccountInfo(const context::Ctx& ctx) = 0;
  // Gives a list of key pairs, while GetGrantedAppKey gives a single record of another type, so
  // the two are not interchangeable.
  virtual Result<std::vector<vurnsdk::KeyPair>> GetAppKeys(const context::Ctx& ctx,
                                                           const std::string& appURI) = 0;
  virtual Result<vurnsdk::GrantedAppKey> GetGrantedAppKey(const context::Ctx& ctx,
                                                          const std::string& appURI) = 0;
  // getSysDomainSuffix passes the Region of an AppInfo as `regionName` and reads the Products of
  // the result.
  virtual Result<vurnsdk::RegionInfo> GetRegion(const context::Ctx& ctx,
                                                const std::string& regionName) = 0;
  virtual Result<std::vector<vurnsdk::AppInfo>> ListApps(const context::Ctx& ctx) = 0;
  // Shares its record type with ListApps and ListManagedApps, so the result alone does not tell
  // which list it came from.
  virtual Result<std::vector<vurnsdk::AppInfo>> ListGrantedApps(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<vurnsdk::GrantInfo>> ListGrants(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<vurnsdk::AppInfo>> ListManagedApps(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<vurnsdk::RegionInfo>> ListRegions(const context::Ctx& ctx) = 0;
};

// The account client's calls on one app, which the app adaptor forwards.
class AccountAppCalls {
 public:
  virtual ~AccountAppCalls() = default;
  // Each call here names its app by `appURI`; AppAPI has the counterparts without it.
  virtual Result<vurnsdk::AppInfo> GetApp(const context::Ctx& ctx, const std::string& appURI) = 0;
  virtual Result<std::vector<vurnsdk::AlertMethodInfo>> ListAlertMethod(
      const context::Ctx& ctx, const std::string& appURI) = 0;
  // The app comes before the method's id, and both are strings: swapped arguments would still
  // compile.
  virtual Result<vurnsdk::AlertMethodInfo> GetAlertMethod(const context::Ctx& ctx,
                                                          const std::string& appURI,
                                                          const std::string& id) = 0;
  virtual Result<vurnsdk::AlertMethodInfo> CreateAlertMethod(
      const context::Ctx& ctx, const std::string& appURI, const vurnsdk::CreateAlertMethodArgs& args) = 0;
  virtual Result<vurnsdk::AlertMethodInfo> UpdateAlertMethod(
      const context::Ctx& ctx, const std::string& appURI, const std::string& id,
      const vurnsdk::UpdateAlertMethodArgs& args) = 0;
  virtual Err DeleteAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                                const std::string& id) = 0;
};

// What the frame needs of the account client: both of the above.
class AccountClientAPI : public RootAppAPI, public AccountAppCalls {};

// Calls on the current app.
class AppAPI {
 public:
  // No call below takes an app, so the implementing object decides which one is meant. appAdaptor
  // fixes it at construction in a const member; another app needs another adaptor.
  virtual ~AppAPI() = default;
  virtual Result<vurnsdk::AlertMethodInfo> CreateAlertMethod(
      const context::Ctx& ctx, const vurnsdk::CreateAlertMethodArgs& args) = 0;
  virtual Err DeleteAlertMethod(const context::Ctx& ctx, const std::string& id) = 0;
  virtual Result<vurnsdk::AlertMethodInfo> GetAlertMethod(const context::Ctx& ctx,
                                                          const std::string& id) = 0;
  // getSysDomainSuffix starts from this call to learn the app's region.
  virtual Result<vurnsdk::AppInfo> GetAppInfo(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<vurnsdk::AlertMethodInfo>> ListAlertMethods(const context::Ctx& ctx) = 0;
  virtual Result<vurnsdk::AlertMethodInfo> UpdateAlertMethod(
      const context::Ctx& ctx, const std::string& id, const vurnsdk::UpdateAlertMethodArgs& args) = 0;
};

// Registry index calls of the current login.
class IndexdAPI {
 public:
  virtual ~IndexdAPI() = default;
  // The three strings name the tag to create, and `from` comes last as the image it is made from.
  // The strings are easy to swap unnoticed, so keep to the order username, repo, tag.
  virtual Result<vurnsdk::ImageSpec> CreateTagFromRepo(const context::Ctx& ctx,
                                                       const std::string& username,
                                                       const std::string& repo,
                                                       const std::string& tag,
                                                       const vurnsdk::ImageSpec& from) = 0;
  virtual Err DeleteRepoTag(const context::Ctx& ctx, const std::string& username,
                            const std::string& repo, const std::string& reference) = 0;
  // Has neither a context nor a Result, so it cannot report a failure. An implementation must have
  // the config at hand and keep it alive while callers use the reference.
  virtual const vurnsdk::IndexConfig& GetConfig() const = 0;
  virtual Result<vurnsdk::ImageConfig> GetImageConfig(const context::Ctx& ctx,
                                                      const std::string& username,
                                                      const std::string& repo,
                                                      const std::string& reference) = 0;
  virtual Result<std::vector<vurnsdk::Repo>> ListRepo(const context::Ctx& ctx,
                                                      const std::string& username) = 0;
  virtual Result<std::vector<vurnsdk::Tag>> ListRepoTags(const context::Ctx& ctx,
                                                         const std::string& username,
                                                         const std::string& repo) = 0;
  // Fetches the part of the list that `start` and `size` select, where ListRepoTags takes no
  // bounds. Both are signed, and the interface sets no range for them.
  virtual Result<std::vector<vurnsdk::Tag>> ListRepoTagsPage(const context::Ctx& ctx,
                                                             const std::string& username,
                                                             const std::string& repo,
                                                             int64_t start, int64_t size) = 0;
};

// The second-generation API.
class V2API {
 public:
  virtual ~V2API() = default;
  // Asks for one service by name and returns a different record type from ListServices, which
  // takes no filter.
  virtual Result<api::ServiceGetSpec> GetService(const context::Ctx& ctx, const std::string& name) = 0;
  virtual Result<api::ServicesInfo> ListServices(const context::Ctx& ctx) = 0;
};

// What a client is built with.
struct ClientSettings {
  // The two keys are plain strings side by side, so a positional initialiser must keep this order.
  std::string AccessKey;
  std::string SecretKey;
  std::string Host;
  std::string RootApp;  // the index client only: the login's name
  // Not for every client: by the note on MakeClientBuilders, the V2 client sets its own agent.
  std::string UserAgent;
  // Shared ownership lets several clients use one transport, which lives until the last holder
  // lets go.
  std::shared_ptr<http::RoundTripper> Transport;
};

// The client constructors, filled by main; tests put recording fakes here.
// An empty builder makes the factory fail with a clear error.
struct ClientBuilders {
  // Calling an empty std::function throws std::bad_function_call, so a factory has to test a
  // builder before it calls it.
  std::function<std::shared_ptr<vurnsdk::VelkClient>(const ClientSettings&)> NewVelkClient;
  std::function<std::shared_ptr<V2API>(const ClientSettings&)> NewV2Client;
  // One client serves both roles: its pointer converts to RootAppAPI for account calls and to
  // AccountAppCalls, which appAdaptor takes.
  std::function<std::shared_ptr<AccountClientAPI>(const ClientSettings&)> NewAccountClient;
  std::function<std::shared_ptr<IndexdAPI>(const ClientSettings&)> NewIndexClient;
  // The command-line user agent and a new agent transport over the default
  // transport, logging to the given logger.
  std::function<std::string()> UserAgent;
  // The result has the type of ClientSettings::Transport, so it can be handed to the client
  // builders through the settings.
  std::function<std::shared_ptr<http::RoundTripper>(std::shared_ptr<logging::Logger>)> Transport;
};

}  // namespace vurn
