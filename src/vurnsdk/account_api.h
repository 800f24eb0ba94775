// The account service's interfaces: the login's own calls and its calls on
// one app. The account client implements AccountClientAPI directly; the
// frame's app adaptor serves the calls on the current app over it.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"

namespace vurn::vurnsdk {

// Forward declarations are enough here: a function declaration may name an incomplete type in its
// return type, even inside Result or std::vector. Code that calls or implements a function
// returning one of these needs the full definition, so it must include that too.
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

// Account-level calls of the current login.
class RootAppAPI {
 public:
  // Virtual, so that deleting an implementation through a RootAppAPI pointer runs the
  // implementation's own destructor.
  virtual ~RootAppAPI() = default;
  virtual Result<AppInfo> CreateApp(const context::Ctx& ctx, const std::string& appName,
                                    const CreateAppArgs& args) = 0;
  // Calls with nothing to hand back return a bare Err, null on success; the others return a Result
  // holding either the value or the error.
  virtual Err CreateAppGrant(const context::Ctx& ctx, const std::string& appURI,
                             const std::string& username) = 0;
  virtual Err DeleteApp(const context::Ctx& ctx, const std::string& appURI) = 0;
  virtual Err DeleteAppGrant(const context::Ctx& ctx, const std::string& appURI,
                             const std::string& username) = 0;
  virtual Result<AccountInfo> GetAccountInfo(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<KeyPair>> GetAppKeys(const context::Ctx& ctx,
                                                  const std::string& appURI) = 0;
  virtual Result<GrantedAppKey> GetGrantedAppKey(const context::Ctx& ctx,
                                                 const std::string& appURI) = 0;
  virtual Result<RegionInfo> GetRegion(const context::Ctx& ctx, const std::string& regionName) = 0;
  // The whole list comes back in one vector: with no page or cursor in the signature, an
  // implementation over a paged service must gather the pages first.
  virtual Result<std::vector<AppInfo>> ListApps(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<AppInfo>> ListGrantedApps(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<GrantInfo>> ListGrants(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<AppInfo>> ListManagedApps(const context::Ctx& ctx) = 0;
  virtual Result<std::vector<RegionInfo>> ListRegions(const context::Ctx& ctx) = 0;
};

// The account client's calls on one app, named by its URI.
class AccountAppCalls {
 public:
  // AccountClientAPI has this class as a second base beside RootAppAPI, so the two base pointers
  // to one client can differ in address; convert between them through the client type, not through
  // void*.
  virtual ~AccountAppCalls() = default;
  virtual Result<AppInfo> GetApp(const context::Ctx& ctx, const std::string& appURI) = 0;
  virtual Result<std::vector<AlertMethodInfo>> ListAlertMethod(const context::Ctx& ctx,
                                                               const std::string& appURI) = 0;
  virtual Result<AlertMethodInfo> GetAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                                                 const std::string& id) = 0;
  // Takes no id, so the caller learns of the new method from the returned AlertMethodInfo; update
  // and delete need an id beside the URI.
  virtual Result<AlertMethodInfo> CreateAlertMethod(const context::Ctx& ctx,
                                                    const std::string& appURI,
                                                    const CreateAlertMethodArgs& args) = 0;
  virtual Result<AlertMethodInfo> UpdateAlertMethod(const context::Ctx& ctx,
                                                    const std::string& appURI,
                                                    const std::string& id,
                                                    const UpdateAlertMethodArgs& args) = 0;
  virtual Err DeleteAlertMethod(const context::Ctx& ctx, const std::string& appURI,
                                const std::string& id) = 0;
};

// The account client: both of the above.
class AccountClientAPI : public RootAppAPI, public AccountAppCalls {};

}  // namespace vurn::vurnsdk
