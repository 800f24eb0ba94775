// The stored apps of the current login, rebuilt from the account API: the
// own apps of run mode "Private", then the managed apps, then the granted
// ones, each with its key pair and its region's hosts. Shared by the `apps`
// commands, which refresh the store before they list or switch and after
// every change. Calls run one after another with a context without deadline,
// on the caller's task.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/account_records.h"

namespace vurn::apps {

// Without a current login: nothing done, success. Otherwise ListRegions
// ("fail to get apps" around its error), then the three passes in order, a
// later one replacing an earlier entry of the same URI:
//   - `subapps` of run mode "Private" and every one of `managedApps`: the
//     first pair whose state is exactly "enabled" (none: no entry);
//   - `grantedApps`: GetGrantedAppKey's pair.
// A failed key call ends with "fail to get auth of <uri>" and stores
// nothing. Entries hold "api" and "hub" of the app's region ("" when the
// region or product is unknown) and "app" = AppHost. The login's Apps is
// replaced whole, its other fields kept, and stored with SetRootApp, whose
// error comes back with its own text. Debug lines: "reload config"
// (regions), "fail to get auth" (the app), "reload apps" (no key pair).
Err reloadConfigAppsWith(Vurn& v, ConfigAPI& config, RootAppAPI& appClient,
                         const std::vector<vurnsdk::AppInfo>& subapps,
                         const std::vector<vurnsdk::AppInfo>& managedApps,
                         const std::vector<vurnsdk::AppInfo>& grantedApps);

// ListApps ("fail to get apps"), ListManagedApps ("fail to get managed
// apps"), ListGrantedApps ("fail to list granted apps"), then the above.
Err reloadConfigApps(Vurn& v, ConfigAPI& config, RootAppAPI& appClient);

// The account client a handler of this command would get; null when none.
std::shared_ptr<RootAppAPI> LoginClient(Vurn& v, cli::Context& ctx);

// A command's completer offering `Source` over the login's account client
// after any of `keys`; without a client the source offers nothing, and
// where nothing is printed the default completion answers.
template <class Source>
std::function<bool(cli::Context&)> AccountCompleter(Vurn& v, std::vector<std::string> keys) {
  return [&v, keys = std::move(keys)](cli::Context& ctx) {
    SuggestionsMap m;
    auto source = std::make_shared<Source>(LoginClient(v, ctx));
    for (const std::string& key : keys) AddSuggestions(m, source, {key});
    return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
  };
}

}  // namespace vurn::apps
