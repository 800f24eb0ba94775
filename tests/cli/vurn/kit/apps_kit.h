// Shared set-up of the `apps` command tests: the account kite on the fake
// platform with own, managed and granted apps, its real account client, and
// a store holding the login with kite.blue current.
//
// Own apps, in the service's order: kite.blue (r1), kite.amber (r2),
// kite.grey (r1, no enabled pair), all "Private"; kite.shop ("Vendor") and
// kite.low ("private"). reed.mx is reed's, managed by kite and granted to
// it with GK/GS; reed.tool is granted. moss owns moss.a and moss.b; fern
// owns nothing.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/vurn/env/env.h"
#include "cli/vurn/kit/cmdkit.h"
#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/account_client.h"

namespace vurn::appskit {

inline constexpr char kState[] = R"({
  "accounts": [
    {"id": 41, "name": "kite", "keys": [{"ak": "KAK", "sk": "K.SK", "state": "enabled"}],
     "managed": ["reed.mx"]},
    {"id": 42, "name": "moss", "keys": [{"ak": "MAK", "sk": "M.SK", "state": "enabled"}]},
    {"id": 43, "name": "reed", "keys": [{"ak": "RAK", "sk": "R.SK", "state": "enabled"}]},
    {"id": 44, "name": "fern", "keys": [{"ak": "FAK", "sk": "F.SK", "state": "enabled"}]}],
  "apps": [
    {"uri": "kite.blue", "id": 1, "region": "r1", "runMode": "Private",
     "keys": [{"ak": "KB0", "sk": "S.B0", "state": "disabled"}, {"ak": "KB1", "sk": "S.B1", "state": "enabled"}]},
    {"uri": "kite.amber", "id": 2, "region": "r2", "runMode": "Private",
     "keys": [{"ak": "KA1", "sk": "S.A1", "state": "enabled"}]},
    {"uri": "kite.grey", "id": 3, "region": "r1", "runMode": "Private",
     "keys": [{"ak": "KG1", "sk": "S.G1", "state": "disabled"}]},
    {"uri": "kite.shop", "id": 4, "region": "r1", "runMode": "Vendor",
     "keys": [{"ak": "KS1", "sk": "S.S1", "state": "enabled"}]},
    {"uri": "kite.low", "id": 5, "region": "r1", "runMode": "private",
     "keys": [{"ak": "KL1", "sk": "S.L1", "state": "enabled"}]},
    {"uri": "reed.mx", "id": 6, "region": "r1", "runMode": "Managed",
     "keys": [{"ak": "RM1", "sk": "R.MS1", "state": "enabled"}]},
    {"uri": "reed.tool", "id": 7, "region": "r2", "runMode": "Private",
     "keys": [{"ak": "RT1", "sk": "R.TS1", "state": "enabled"}]},
    {"uri": "moss.a", "id": 8, "region": "r1", "runMode": "Private",
     "keys": [{"ak": "MA1", "sk": "M.AS1", "state": "enabled"}]},
    {"uri": "moss.b", "id": 9, "region": "r2", "runMode": "Private",
     "keys": [{"ak": "MB1", "sk": "M.BS1", "state": "enabled"}]}],
  "regions": [
    {"name": "r0", "desc": "zero", "products": {"api": "{self}/r0"}},
    {"name": "r1", "desc": "first", "products": {"api": "{self}/r1", "hub": "H1"}},
    {"name": "r2", "desc": "second", "products": {"api": "{self}/r2", "hub": "H2"}}],
  "grants": [{"account": "kite", "appUri": "reed.mx", "ak": "GK", "sk": "G.S"},
             {"account": "kite", "appUri": "reed.tool", "ak": "TK", "sk": "T.S"}]
})";

// Every secret of the fixture, none of which may reach a log. Each holds a
// dot, which no request id (URL-safe base64) does, so a log's random id
// never holds one by chance.
inline const char* const kSecrets[] = {"K.SK",  "S.B1",  "S.A1", "S.G1", "S.S1",  "S.L1",
                                       "R.MS1", "R.TS1", "G.S",  "T.S",  "M.AS1", "M.BS1"};

class AppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_app_host_ = AppHost;
    ASSERT_EQ(fake_.model().accounts().LoadJson(kState), nullptr);
    ASSERT_EQ(fake_.Start(), nullptr);
    fake_.model().accounts().SetSelf(fake_.BaseUrl());
    AppHost = fake_.BaseUrl();
  }
  void TearDown() override { AppHost = saved_app_host_; }

  // A store with the login `account` (its root pair) and `current` as its
  // one stored app and current app.
  std::shared_ptr<Config> Store(const std::string& account = "kite",
                                const std::string& current = "kite.blue") {
    auto store = cmdkit::NewStore();
    if (!store) return store;
    RootAccessInfo login{.CurrentApp = current,
                         .Ak = account == "kite" ? "KAK" : "MAK",
                         .Sk = account == "kite" ? "K.SK" : "M.SK",
                         .Hosts = std::map<std::string, std::string>{{"app", AppHost}}};
    login.Apps = std::map<std::string, AccessInfo>{{current, AccessInfo{.Ak = "old"}}};
    for (Err e : {store->SetRootApp(account, login), store->SetCurrentRootApp(account)}) {
      if (e) ADD_FAILURE() << "filling the store: " << e->Text();
    }
    return store;
  }
  // The real account client of `account` on the fake.
  std::shared_ptr<vurnsdk::AccountClient> Client(const std::string& ak = "KAK",
                                                 const std::string& sk = "K.SK") {
    return vurnsdk::NewAccountClient({.AccessKey = mac::AccessKey(ak),
                                      .SecretKey = mac::SecretKey(sk),
                                      .Host = fake_.BaseUrl(),
                                      .Transport = std::make_shared<http::Transport>()});
  }
  // A harness with `input` on standard input, the store and kite's client.
  std::unique_ptr<cmdkit::Harness> Harness(std::shared_ptr<Config> store,
                                           const std::string& input = "") {
    auto h = std::make_unique<cmdkit::Harness>(input);
    h->fakes.Config = store;
    h->fakes.RootApp = store && store->CurrentRoot == "moss" ? Client("MAK", "M.SK") : Client();
    return h;
  }
  static std::string FileOf(const std::shared_ptr<Config>& store) {
    std::ifstream in(store->cfgPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The requests the fake saw, as "METHOD target".
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const fake::Request& r : fake_.Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  fake::FakePlatform fake_;
  std::string saved_app_host_;
};

}  // namespace vurn::appskit
