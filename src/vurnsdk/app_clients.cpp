/*
 * Builds index and velk clients from what an account client can look up. The index client needs
 * only the account's name and configuration. The velk client needs a key pair and an endpoint,
 * which two detached tasks fetch at the same time, each leaving one result in its own channel. The
 * tasks share ownership of the account client, so they may go on after the caller has returned
 * with an error.
 */
#include "vurnsdk/app_clients.h"

#include <fmt/core.h>

#include <thread>

#include "base/thread.h"
#include "chan/chan.h"
#include "vurnsdk/errors.h"

#ifndef VURN_SDK_INDEX_HOST
#error "VURN_SDK_INDEX_HOST is a build setting"
#endif

namespace vurn::vurnsdk {
namespace {

struct Key {
  mac::AccessKey ak;
  mac::SecretKey sk;
};

// Runs `fn` on a detached task that hands its one result to a slot with
// room for it, so the task finishes whether or not anyone still waits.
template <class T, class F>
std::shared_ptr<chan::Chan<Result<T>>> Start(F fn) {
  auto slot = std::make_shared<chan::Chan<Result<T>>>(1);
  // If the task can't be started, its error takes the place of the result, so a receiver still
  // gets exactly one value instead of blocking forever.
  if (Err e = StartDetached([slot, fn = std::move(fn)]() mutable { slot->Send(fn()); })) {
    slot->Send(Fail(e));
  }
  return slot;
}

// The format is checked only at run time, so it must take exactly one string argument; a mismatch
// throws.
Err NotFound(const char* format, const std::string& appURI) {
  return MakeError(fmt::format(fmt::runtime(format), appURI));
}

Result<Key> KeyOf(AccountClient& account, const context::Ctx& ctx, const std::string& appURI,
                  bool own) {
  Key key;
  if (own) {
    auto pairs = account.GetAppKeys(ctx, appURI);
    if (!pairs) return Fail(pairs.error());
    for (const KeyPair& p : *pairs) {
      // The first enabled pair wins: states disabled, enabled, enabled pick the second. With none
      // enabled, key stays empty and is caught below.
      if (p.State == "enabled") {
        key = {mac::AccessKey(p.AccessKey), mac::SecretKey(p.SecretKey)};
        break;
      }
    }
  } else {
    auto granted = account.GetGrantedAppKey(ctx, appURI);
    if (!granted) return Fail(granted.error());
    key = {mac::AccessKey(granted->Ak), mac::SecretKey(granted->Sk)};
  }
  if (key.ak.empty()) return Fail(NotFound("Fail to find keys for app \"{}\"", appURI));
  return key;
}

Result<std::string> EndpointOf(AccountClient& account, const context::Ctx& ctx,
                               const std::string& appURI, bool own) {
  auto apps = own ? account.ListApps(ctx) : account.ListGrantedApps(ctx);
  if (!apps) return Fail(apps.error());
  // Stays empty when no app matches or the match has no region; both end in the same error.
  std::string region;
  for (const AppInfo& a : *apps) {
    if (a.URI == appURI) {
      region = a.Region;
      break;
    }
  }
  if (region.empty()) return Fail(NotFound("Fail to find sub-app \"{}\"", appURI));
  auto info = account.GetRegion(ctx, region);
  if (!info) return Fail(info.error());
  auto api = info->Products.find("api");
  if (api == info->Products.end()) {
    return Fail(NotFound("Fail to find velk endpoint of app \"{}\"", appURI));
  }
  return api->second;
}

}  // namespace

Result<std::shared_ptr<IndexdAPI>> IndexClientOf(const std::shared_ptr<AccountClient>& account,
                                                 const context::Ctx& ctx) {
  auto info = account->GetAccountInfo(ctx);
  if (!info) return Fail(info.error());
  const AccountConfig& config = account->GetConfig();
  // Without an access key the secret is dropped too, so the client gets a full pair or two empty
  // keys.
  bool signs = !config.AccessKey.empty();
  return NewIndexClient({.AccessKey = signs ? config.AccessKey : mac::AccessKey(),
                         .SecretKey = signs ? config.SecretKey : mac::SecretKey(),
                         .Host = VURN_SDK_INDEX_HOST,
                         .RootApp = info->Name,
                         .UserAgent = config.UserAgent});
}

Result<std::shared_ptr<VelkClient>> VelkClientOf(const std::shared_ptr<AccountClient>& account,
                                                 const context::Ctx& ctx,
                                                 const std::string& appURI) {
  // For "acme.web" the dot is at 4 and the owner is "acme". A URI without a dot fails before any
  // request is made.
  size_t dot = appURI.find('.');
  if (dot == std::string::npos) return Fail(ErrInvalidAppURI);
  auto info = account->GetAccountInfo(ctx);
  if (!info) return Fail(info.error());
  bool own = appURI.substr(0, dot) == info->Name;

  // Captures are copies, since an early return below can leave a task running.
  auto key = Start<Key>([account, ctx, appURI, own] { return KeyOf(*account, ctx, appURI, own); });
  auto endpoint = Start<std::string>(
      [account, ctx, appURI, own] { return EndpointOf(*account, ctx, appURI, own); });
  // Both tasks are already running, so waiting in turn costs no parallelism. If both fail, the key
  // error is reported.
  Result<Key> k = *key->Recv();
  if (!k) return Fail(k.error());
  Result<std::string> host = *endpoint->Recv();
  if (!host) return Fail(host.error());
  return NewVelkClient({.AccessKey = k->ak,
                        .SecretKey = k->sk,
                        .Host = *host,
                        .UserAgent = account->GetConfig().UserAgent});
}

}  // namespace vurn::vurnsdk
