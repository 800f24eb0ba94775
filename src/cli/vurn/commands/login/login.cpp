/*
 * Logs an account in, or switches to one already stored. Login gets a key pair from flags, prompts
 * or an account password, proves it by fetching the account, collects a record for each private
 * app with an enabled key, settles on the current app and then stores the whole login.
 * Configuration is changed at the very end, so an earlier failure leaves the stored login as it
 * was. Switching is a separate path through loginSwitch, which works on the stored accounts and
 * fetches no keys.
 */
#include "cli/vurn/commands/login/login.h"

#include <fmt/core.h>

#include <map>
#include <vector>

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/login/findaksk.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/choose/choose.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/transport/mask.h"
#include "cli/vurn/transport/transport.h"
#include "errors/errors.h"
#include "http/redact.h"
#include "json/record.h"
#include "secrets/secrets.h"
#include "vurnsdk/account_client.h"

namespace vurn {

cli::CommandPtr CmdLogin(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "login",
      .usage = "login with ZARVO account/keys",
      .flags = {cli::StringFlag("ak", "ZARVO access key"),
                cli::StringFlag("sk", "ZARVO secret key paired with access key"),
                cli::StringFlag("a, account", "ZARVO login account", "", true),
                cli::StringFlag("p, password", "ZARVO login password paired with account", "",
                                true),
                cli::StringFlag("ast, apps-switch-to", "switch to certain app after login/switch"),
                cli::BoolFlag("s, switch", "switch current login credential interactively"),
                cli::StringFlag("st, switch-to",
                                "switch to specific login credential, --switch-to=<appUri>")},
      .action = WrapAction(v, Login),
  });
}

namespace {

using Products = std::map<std::string, std::string>;

// One word from standard input; the end of input is the empty answer.
Result<std::string> ReadAnswer(Vurn& v, term::Echo echo = term::Echo::kOn,
                               const term::Terminal::Prompt& prompt = nullptr) {
  auto word = v.Term->ReadWord(echo, prompt);
  if (!word && word.error() == term::ErrEndOfInput) return std::string();
  return word;
}

// A missing product gives an empty host and is no error. Unlike operator[], find works on a const
// map and adds no entry.
std::string Lookup(const Products& products, const std::string& key) {
  auto it = products.find(key);
  return it == products.end() ? std::string() : it->second;
}

// The first pair, in the order received, whose state is exactly "enabled".
const vurnsdk::KeyPair* FirstEnabled(const std::vector<vurnsdk::KeyPair>& keys) {
  // The result points into `keys`, so the vector must outlive its use; callers copy the pair into
  // a record while the vector is still in scope.
  for (const vurnsdk::KeyPair& k : keys) {
    if (k.State == "enabled") return &k;
  }
  return nullptr;
}

// The arguments `api`, `hub` and `region` are all plain strings in a fixed order, so a swapped
// pair would compile unnoticed. The "app" host is AppHost for each region.
AccessInfo AppRecord(const vurnsdk::KeyPair& pair, const std::string& api, const std::string& hub,
                     const std::string& region) {
  return AccessInfo{
      .Ak = pair.AccessKey,
      .Sk = pair.SecretKey,
      .Hosts = std::map<std::string, std::string>{{"api", api}, {"hub", hub}, {"app", AppHost}},
      .Region = region};
}

// The record as the debug line shows it: everything but the secret key.
std::string Shown(const std::optional<AccessInfo>& info) {
  if (!info) return "{}";
  std::string hosts;
  if (info->Hosts) {
    for (const auto& [k, h] : *info->Hosts) {
      // Hosts pass through RedactedAddress before they reach the log text, and a space goes before
      // each one but the first.
      hosts += (hosts.empty() ? "" : " ") + k + ":" + http::RedactedAddress(h);
    }
  }
  return "{Ak:" + info->Ak + " Hosts:{" + hosts + "} Region:" + info->Region + "}";
}

Result<std::string> ChooseRecordedApp(Vurn& v, const std::map<std::string, AccessInfo>& apps) {
  std::vector<std::string> uris;
  std::vector<std::vector<std::string>> rows;
  for (const auto& [uri, info] : apps) {
    // The row's number is the size of `uris` before the push, so number and index agree: the row
    // shown as 2 is uris[2]. Keep these two lines in this order.
    rows.push_back({std::to_string(uris.size()), uri});
    uris.push_back(uri);
  }
  auto at = choose::ChooseRow(v, {"", "App"}, rows, "fail to render table");
  if (!at) return Fail(at.error());
  return uris[*at];
}

// The prompts for what the flags leave out of the key pair.
Err AskKeyPair(Vurn& v, LoginArgs& args) {
  // The heading depends on the secret alone; with a secret given by flag, just the access key is
  // asked for.
  if (args.Secret.empty()) {
    if (Err e = AskOut(v, "Login with ZARVO access key & secret key\n")) return e;
  }
  if (args.Access.empty()) {
    if (Err e = AskOut(v, "access key: ")) return e;
    auto ak = ReadAnswer(v);
    if (!ak) return errors::Wrap(ak.error(), "fail to login");
    args.Access = *ak;
  }
  if (args.Secret.empty()) {
    // Echo is switched off for a terminal alone, since piped input shows nothing to hide.
    bool tty = v.Term->IsTerminal(term::Stream::kInput);
    // A prompt that cannot be written is remembered here, so that its own error is reported ahead
    // of the one the read returns because of it.
    Err prompted = nullptr;
    auto sk = ReadAnswer(v, tty ? term::Echo::kOff : term::Echo::kOn,
                         [&] { return prompted = AskOut(v, "secret key: "); });
    if (prompted) return prompted;
    if (!sk) return errors::Wrap(sk.error(), "fail to login");
    args.Secret = *sk;
    // With echo off the user's Enter does not move the cursor, so the line is ended by hand.
    if (tty) {
      if (Err e = AskOut(v, "\n")) return e;
    }
  }
  return nullptr;
}

// Name and password, when --account was given; the key pair comes from them.
Err AskAccount(Vurn& v, LoginArgs& args) {
  if (Err e = AskOut(v,
                     "Login with ZARVO account & password (type Enter, change to ak/sk)\n"
                     "ZARVO account: ")) {
    return e;
  }
  auto name = ReadAnswer(v);
  if (!name) return errors::Wrap(name.error(), "fail to login");
  // The typed name replaces the one in `args`. An empty answer returns success with the key pair
  // untouched, and Login goes on to AskKeyPair, as the prompt text offers.
  args.Username = *name;
  if (args.Username.empty()) return nullptr;
  if (args.Password.empty()) {
    // Not a terminal: no password is read, and the empty one goes out.
    Err prompted = nullptr;
    // A whole line is read here, not a word as for the other answers. A read error is not
    // reported: the password just stays empty.
    auto password =
        v.Term->ReadLine(term::Echo::kOff, [&] { return prompted = AskOut(v, "password: "); });
    if (prompted) return prompted;
    if (password) args.Password = *password;
    if (Err e = AskOut(v, "\n")) return e;
  }
  // Registered before findAkSk sends it, as Login does with the secret key before its first
  // request.
  secrets::Register(args.Password);
  auto keys = findAkSk(v, args.Username, args.Password);
  if (!keys) return keys.error();
  args.Access = keys->Ak;
  args.Secret = keys->Sk;
  return nullptr;
}

}  // namespace

Err Login(Vurn& v, std::shared_ptr<ConfigAPI> config, LoginArgs args) {
  // Switching is settled first and returns, so key and account flags have no effect together with
  // it.
  if (!args.SwitchTo.empty() || args.Switch) {
    return loginSwitch(v, *config, args.SwitchTo,
                       choose::parseSubAppName(config->GetCurrentRootApp(), args.App));
  }
  // Taken before the store is changed below; the naming of a first app still needs the old value.
  const std::string previous_root = config->GetCurrentRootApp();
  if (!args.Username.empty()) {
    if (Err e = AskAccount(v, args)) return e;
  }
  // After a successful password login both halves of the pair are set, and this asks nothing.
  if (Err e = AskKeyPair(v, args)) return e;
  secrets::Register(args.Secret);

  auto client = vurnsdk::NewAccountClient({.AccessKey = mac::AccessKey(args.Access),
                                           .SecretKey = mac::SecretKey(args.Secret),
                                           .Host = AppHost,
                                           .Transport = GetVelkAgentTransport(v.Logger, nullptr)});
  auto info = client->GetAccountInfo(nullptr);
  if (!info) return errors::Wrap(info.error(), "fail to login");
  // A dot in the name marks the keys of an app, not of the account itself, and such a login is
  // refused.
  if (info->Name.find('.') != std::string::npos) return errors::ErrLoginAsSubapp;
  const std::string account = info->Name;
  args.App = choose::parseSubAppName(account, args.App);

  auto apps = client->ListApps(nullptr);
  if (!apps) return errors::Wrap(apps.error(), "fail to login");
  auto regions = client->ListRegions(nullptr);
  if (!regions) return errors::Wrap(regions.error(), "fail to get apps");
  v.Logger->Debug("reload config", {{"regions", MaskBody(json::Encode(*regions).value_or(""))}});
  std::map<std::string, Products> region_hosts;
  // emplace keeps the first entry if a region name comes twice.
  for (const vurnsdk::RegionInfo& r : *regions) region_hosts.emplace(r.Name, r.Products);

  std::map<std::string, AccessInfo> recorded;
  for (const vurnsdk::AppInfo& app : *apps) {
    v.Logger->Debug("app", {{"setup mode", app.Extended.SetupMode}});
    // Apps in another run mode are passed over before their keys are requested, which saves a call
    // for each of them.
    if (app.RunMode != "Private") continue;
    auto keys = client->GetAppKeys(nullptr, app.URI);
    if (!keys) return errors::Wrap(keys.error(), "fail to login");
    v.Logger->Debug("region", {{"region", app.Region}});
    const vurnsdk::KeyPair* pair = FirstEnabled(*keys);
    // An app without an enabled pair gets no record, so it can be neither chosen from the list nor
    // named by flag.
    if (!pair) continue;
    // operator[] adds empty products for a region the list does not hold; Lookup then yields empty
    // hosts and the app is still recorded.
    const Products& products = region_hosts[app.Region];
    recorded[app.URI] =
        AppRecord(*pair, Lookup(products, "api"), Lookup(products, "hub"), app.Region);
  }

  // An app named by flag must be among the records; otherwise a sole record is taken without
  // asking, several lead to a choice, and none leads to creating an app.
  std::string selected = args.App;
  if (!selected.empty()) {
    if (!recorded.count(selected)) {
      return errors::Wrapf(errors::ErrNotFound, "fail to switch to app {}", selected);
    }
  } else if (recorded.size() == 1) {
    selected = recorded.begin()->first;
  } else if (recorded.size() > 1) {
    auto chosen = ChooseRecordedApp(v, recorded);
    if (!chosen) return chosen.error();
    selected = *chosen;
  } else {
    auto again = client->ListRegions(nullptr);
    if (!again) return errors::Wrap(again.error(), "fail to login");
    if (Err e = AskOut(v, "create your first app with name: ")) return e;
    auto name = ReadAnswer(v);
    if (!name) return errors::Wrap(name.error(), "fail to login");
    std::string app_name = *name;
    const std::string prefix = previous_root + ".";
    // The name is sent without its account part: if "acct" was the root account before this login,
    // "acct.web" becomes "web".
    if (app_name.rfind(prefix, 0) == 0) app_name.erase(0, prefix.size());
    auto region = choose::chooseRegion(v, *again);
    if (!region) return errors::Wrap(region.error(), "fail to choose region");
    auto created =
        client->CreateApp(nullptr, app_name, {.Title = app_name, .Region = region->Name});
    if (!created) return errors::Wrap(created.error(), "fail to create app");
    selected = created->URI;
    auto keys = client->GetAppKeys(nullptr, selected);
    if (!keys) return errors::Wrap(keys.error(), "fail to login");
    // The new app stays selected even without an enabled pair, but then has no record. Its hub is
    // IndexHost, where the apps above take theirs from the region's products.
    if (const vurnsdk::KeyPair* pair = FirstEnabled(*keys)) {
      recorded[selected] =
          AppRecord(*pair, Lookup(region_hosts[region->Name], "api"), IndexHost, region->Name);
    }
  }

  std::string hub;
  // The account's own hub is the first non-empty one in the order the regions were received, and
  // stays empty if no region has one.
  for (const vurnsdk::RegionInfo& r : *regions) {
    hub = Lookup(r.Products, "hub");
    if (!hub.empty()) break;
  }
  RootAccessInfo root{.CurrentApp = selected,
                      .Ak = args.Access,
                      .Sk = args.Secret,
                      .Apps = recorded,
                      .Hosts = std::map<std::string, std::string>{{"hub", hub}, {"app", AppHost}}};
  // The account's record goes in before the account is made current, and saving comes last, after
  // both changes.
  if (Err e = config->SetRootApp(account, root)) return errors::Wrap(e, "fail to login");
  if (Err e = config->SetCurrentRootApp(account)) return errors::Wrap(e, "fail to login");
  if (Err e = config->saveConfig()) return errors::Wrap(e, "fail to login");

  // Read back from the configuration, so the message shows what is stored. Without a record for
  // the selected app the region is printed empty.
  auto current = config->GetCurrentAppInfo();
  v.Logger->Debug("app", {{"app", Shown(current)}});
  return WriteOut(v, fmt::format("login as `{}` in region `{}`\n", selected,
                                 current ? current->Region : std::string()));
}

// Switches to `appUri`, or picks an account if it is empty, and then to `app` if one is given. An
// account found here by any route goes through the same check against the store.
Err loginSwitch(Vurn& v, ConfigAPI& config, std::string appUri, const std::string& app) {
  const auto stored = config.GetRootAppInfos();
  const std::string current = config.GetCurrentRootApp();
  std::vector<std::string> names;  // a std::map's keys come in byte order
  for (const auto& [name, info] : stored) names.push_back(name);
  if (appUri.empty()) {
    // Nothing is left to switch to when no account is stored or the sole one is already current.
    if (names.empty() || (names.size() == 1 && names[0] == current)) {
      return errors::Wrap(errors::ErrOtherAccountsNotAvailable, "fail to switch account");
    }
    // A sole account that is not current is taken without a question.
    if (names.size() == 1) {
      appUri = names[0];
    } else {
      auto t = table::NewTable({"", "appUri"}, v.Term);
      // The printed numbers are the indexes of `names`, so the position answered selects from it
      // directly; "* " marks the current account.
      for (size_t i = 0; i < names.size(); ++i) {
        (void)t->Append({std::to_string(i), (names[i] == current ? "* " : "") + names[i]});
      }
      auto text = t->Render({});
      if (!text) return errors::Wrap(text.error(), "fail to show current login credential");
      if (Err e = WriteOut(v, *text)) return e;
      auto at = choose::AskPosition(v, names.size(), *text);
      if (!at) return at.error();
      appUri = names[*at];
    }
  }
  if (!stored.count(appUri))
    return errors::Wrap(errors::ErrAccountNotFound, "fail to switch account");
  if (Err e = config.SetCurrentRootApp(appUri)) return errors::Wrap(e, "fail to switch account");
  if (app.empty()) return WriteOut(v, fmt::format("switched to `{}`\n", appUri));
  // The account has been switched by now, and an error here does not switch it back.
  if (Err e = config.SetCurrentApp(app)) {
    return errors::Wrapf(e, "fail to switch to app '{}'", app);
  }
  return WriteOut(v, fmt::format("switched to `{}`\n", app));
}

}  // namespace vurn
