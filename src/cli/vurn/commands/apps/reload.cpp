/*
 * Rebuilds the current login's stored apps from the account API. The app lists are either fetched
 * here or handed in by a caller that needs them itself; each app is then turned into an entry of
 * key pair, hosts and region. Entries gather in a local map that is stored in one step at the end,
 * so an error on the way leaves the store as it was.
 */
#include "cli/vurn/commands/apps/reload.h"

#include <map>

#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/completion/getters.h"
#include "cli/vurn/transport/mask.h"
#include "errors/errors.h"
#include "http/redact.h"
#include "json/record.h"

namespace vurn::apps {
namespace {

using Products = std::map<std::string, std::string>;

// A missing product gives an empty string, so an entry is still built for a region that lacks it.
std::string Lookup(const Products& products, const std::string& key) {
  auto it = products.find(key);
  return it == products.end() ? std::string() : it->second;
}

// The "api" and "hub" hosts depend on the region's products; the "app" host is the same constant
// for every entry.
AccessInfo Entry(std::string ak, std::string sk, const Products& products,
                 const std::string& region) {
  return AccessInfo{.Ak = std::move(ak),
                    .Sk = std::move(sk),
                    .Hosts = std::map<std::string, std::string>{{"api", Lookup(products, "api")},
                                                                {"hub", Lookup(products, "hub")},
                                                                {"app", AppHost}},
                    .Region = region};
}

// The app's whole record goes to the debug line only; the returned error names just its URI.
Err AuthFailed(Vurn& v, const vurnsdk::AppInfo& app, Err e) {
  v.Logger->Debug("fail to get auth", {{"app", json::Encode(app).value_or("")}});
  return errors::Wrapf(std::move(e), "fail to get auth of {}", app.URI);
}

// The stored apps as the debug line shows them: hosts and region, no pair.
std::string Shown(const std::map<std::string, AccessInfo>& apps) {
  std::string out = "{";
  for (const auto& [uri, info] : apps) {
    // The text starts as "{", so a length above 1 means an entry was already written and a blank
    // must separate the next.
    if (out.size() > 1) out += " ";
    out += uri + ":{Hosts:{";
    std::string hosts;
    for (const auto& [k, h] : info.Hosts.value_or(Products{})) {
      hosts += (hosts.empty() ? "" : " ") + k + ":" + http::RedactedAddress(h);
    }
    out += hosts + "} Region:" + info.Region + "}";
  }
  return out + "}";
}

}  // namespace

Err reloadConfigAppsWith(Vurn& v, ConfigAPI& config, RootAppAPI& appClient,
                         const std::vector<vurnsdk::AppInfo>& subapps,
                         const std::vector<vurnsdk::AppInfo>& managedApps,
                         const std::vector<vurnsdk::AppInfo>& grantedApps) {
  std::optional<RootAccessInfo> root = config.GetCurrentRootAppInfo();
  if (!root) return nullptr;
  auto ctx = context::Background();
  auto regions = appClient.ListRegions(ctx);
  if (!regions) return errors::Wrap(regions.error(), "fail to get apps");
  v.Logger->Debug("reload config", {{"regions", MaskBody(json::Encode(*regions).value_or(""))}});
  std::map<std::string, Products> hosts;
  // Should a region name occur twice, emplace keeps the first one's products.
  for (const vurnsdk::RegionInfo& r : *regions) hosts.emplace(r.Name, r.Products);

  std::map<std::string, AccessInfo> apps;
  // Finding no enabled pair is a success that adds nothing, so an entry an earlier pass made for
  // the same URI then stays.
  auto keyed = [&](const vurnsdk::AppInfo& app) -> Err {
    auto keys = appClient.GetAppKeys(ctx, app.URI);
    if (!keys) return AuthFailed(v, app, keys.error());
    for (const vurnsdk::KeyPair& k : *keys) {
      if (k.State != "enabled") continue;
      // Indexing `hosts` with an unknown region inserts an empty product map, from which Entry
      // reads empty hosts.
      apps[app.URI] = Entry(k.AccessKey, k.SecretKey, hosts[app.Region], app.Region);
      break;
    }
    return nullptr;
  };
  for (const vurnsdk::AppInfo& app : subapps) {
    // Skipped before the key call, so an own app of another run mode costs no request and cannot
    // fail the reload.
    if (app.RunMode != "Private") continue;
    if (Err e = keyed(app)) return e;
  }
  for (const vurnsdk::AppInfo& app : managedApps) {
    if (Err e = keyed(app)) return e;
  }
  for (const vurnsdk::AppInfo& app : grantedApps) {
    auto key = appClient.GetGrantedAppKey(ctx, app.URI);
    if (!key) return AuthFailed(v, app, key.error());
    apps[app.URI] = Entry(key->Ak, key->Sk, hosts[app.Region], app.Region);
  }

  // `root` is a local copy of the login, so nothing changes in the store until SetRootApp below.
  root->Apps = apps;
  v.Logger->Debug("reload apps", {{"apps", Shown(apps)}});
  if (Err e = config.SetRootApp(config.GetCurrentRootApp(), *root)) return errors::Wrap(e, "");
  return nullptr;
}

Err reloadConfigApps(Vurn& v, ConfigAPI& config, RootAppAPI& appClient) {
  auto ctx = context::Background();
  auto subapps = appClient.ListApps(ctx);
  if (!subapps) return errors::Wrap(subapps.error(), "fail to get apps");
  auto managed = appClient.ListManagedApps(ctx);
  if (!managed) return errors::Wrap(managed.error(), "fail to get managed apps");
  auto granted = appClient.ListGrantedApps(ctx);
  if (!granted) return errors::Wrap(granted.error(), "fail to list granted apps");
  return reloadConfigAppsWith(v, config, appClient, *subapps, *managed, *granted);
}

// The reason why no client could be built is dropped; the caller sees only null.
std::shared_ptr<RootAppAPI> LoginClient(Vurn& v, cli::Context& ctx) {
  auto client = GetAppClient(v, ctx);
  return client ? *client : nullptr;
}

}  // namespace vurn::apps
