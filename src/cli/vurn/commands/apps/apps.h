// The `apps` listing and its subcommands create, rm, switch, grant, revoke
// and listgrants: their argument records and handlers. Each calls the
// account API one call after another with a context without deadline;
// create, rm, switch and the listing refresh the stored apps
// (apps/reload.h); the grant commands neither read nor change them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/account_records.h"

namespace vurn {

struct AppsArgs {
  bool NoHeader = false;
  bool ShowAll = false;
  static constexpr auto kFields = std::tuple{decode::Field{"NoHeader", &AppsArgs::NoHeader},
                                             decode::Field{"ShowAll", &AppsArgs::ShowAll}};
};

// Refreshes the stored apps, then the table APP, ID, REGION, MODE: own apps
// of run mode "Private" (every own app with --show-all, followed by the
// managed and then the granted ones), in the API's order, "* " before the
// stored current app. The three listings fail with "fail to list apps",
// "fail to list managed apps", "fail to list granted apps"; the refresh
// with "fail to list apps".
Err Apps(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
         AppsArgs args);

struct AppsCreateArgs {
  std::string App;
  std::string Region;
  static constexpr auto kFields = std::tuple{decode::Field{"App", &AppsCreateArgs::App, "@args:0?"},
                                             decode::Field{"Region", &AppsCreateArgs::Region}};
};

// Asks for a missing name and region, strips "<account>." from the name,
// creates the app, refreshes the store ("fail to update config") and makes
// "<account>.<name>" current.
Err AppsCreate(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
               AppsCreateArgs args);

struct AppsRmArgs {
  decode::List Apps;
  bool Force = false;
  static constexpr auto kFields = std::tuple{decode::Field{"Apps", &AppsRmArgs::Apps, "@args:0+"},
                                             decode::Field{"Force", &AppsRmArgs::Force}};
};

// Deletes each app in order after its full URI is typed back (unless
// forced), stopping at the first failure without a refresh; then refreshes
// the store ("fail to update config file") and, when the current app is
// gone, makes the one stored app current or lets the user choose one.
Err AppsRm(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
           AppsRmArgs args);

struct AppsSwitchArgs {
  std::string App;
  bool ShowAll = false;
  static constexpr auto kFields = std::tuple{decode::Field{"App", &AppsSwitchArgs::App, "@args:0?"},
                                             decode::Field{"ShowAll", &AppsSwitchArgs::ShowAll}};
};

// Refreshes the store, then makes the named app current, or one chosen
// among the stored own apps (every stored app with --show-all).
Err AppsSwitch(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
               AppsSwitchArgs args);

// The app URI exactly as typed (never qualified) and the user name; both
// required.
struct AppsGrantArgs {
  std::string AppURI;
  std::string Username;
  static constexpr auto kFields =
      std::tuple{decode::Field{"AppURI", &AppsGrantArgs::AppURI, "@args:0"},
                 decode::Field{"Username", &AppsGrantArgs::Username, "@args:1"}};
};

// "grant <app> ==> <user> success!" in one write; "fail to grant app access".
Err AppsGrant(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
              AppsGrantArgs args);
// "revoke <app> ==> <user> success!"; "fail to revoke app access".
Err AppsRevoke(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
               AppsGrantArgs args);

// The app URIs (own, then managed) after the word grant, or revoke.
std::function<bool(cli::Context&)> grantAutoComplete(Vurn& v);
std::function<bool(cli::Context&)> revokeAutoComplete(Vurn& v);

struct AppsListGrantArgs {
  std::string AppURI;
  static constexpr auto kFields =
      std::tuple{decode::Field{"AppURI", &AppsListGrantArgs::AppURI, "@args:0?"}};
};

// The grants, APPURI and USER, in the API's order, only those of exactly
// the given URI when one is given; "fail to list grants".
Err ListGrants(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<RootAppAPI> appClient,
               AppsListGrantArgs args);

}  // namespace vurn
