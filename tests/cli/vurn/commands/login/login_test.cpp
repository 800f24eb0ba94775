#include "cli/vurn/commands/login/login.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/kit/cmdkit.h"
#include "fake/platform.h"

namespace vurn {
namespace {

// kite: five apps in the service's order; fern: none; kite.sub: a sub-app's keys.
constexpr char kState[] = R"({
  "accounts": [
    {"id": 41, "name": "kite", "password": "p w&=7",
     "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}]},
    {"id": 43, "name": "fern", "keys": [{"ak": "FAK", "sk": "FSK", "state": "enabled"}]},
    {"id": 44, "name": "kite.sub", "keys": [{"ak": "SAK", "sk": "SSK", "state": "enabled"}]}],
  "apps": [
    {"uri": "kite.blue", "id": 1, "region": "r1", "runMode": "Private",
     "keys": [{"ak": "KB0", "sk": "SB0", "state": "disabled"}, {"ak": "KB1", "sk": "SB1", "state": "enabled"}]},
    {"uri": "kite.amber", "id": 2, "region": "r2", "runMode": "Private",
     "keys": [{"ak": "KA1", "sk": "SA1", "state": "enabled"}]},
    {"uri": "kite.grey", "id": 3, "region": "r1", "runMode": "Private",
     "keys": [{"ak": "KG1", "sk": "SG1", "state": "disabled"}]},
    {"uri": "kite.shop", "id": 4, "region": "r1", "runMode": "Vendor",
     "keys": [{"ak": "KS1", "sk": "SS1", "state": "enabled"}]},
    {"uri": "kite.low", "id": 5, "region": "r1", "runMode": "private",
     "keys": [{"ak": "KL1", "sk": "SL1", "state": "enabled"}]}],
  "regions": [
    {"name": "r0", "desc": "zero", "products": {"api": "{self}/r0"}},
    {"name": "r1", "desc": "first %d region", "products": {"api": "{self}/r1", "hub": "H1"}},
    {"name": "r2", "desc": "second", "products": {"api": "{self}/r2", "hub": "H2"}}]
})";

class LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {AppHost, AccountHost, IndexHost};
    Serve(fake_);
    IndexHost = "http://127.0.0.1:9/index";
  }
  // Starts `fake` with the fixture and points the service hosts at it.
  void Serve(fake::FakePlatform& fake) {
    ASSERT_EQ(fake.model().accounts().LoadJson(kState), nullptr);
    ASSERT_EQ(fake.Start(), nullptr);
    fake.model().accounts().SetSelf(fake.BaseUrl());
    AppHost = AccountHost = fake.BaseUrl();
  }
  void TearDown() override {
    AppHost = saved_[0];
    AccountHost = saved_[1];
    IndexHost = saved_[2];
  }
  // A harness with `input` on standard input over `store` (a fresh one when null).
  cmdkit::Outcome Run(const std::string& input, const std::string& line,
                      std::shared_ptr<Config> store = nullptr, bool tty = false) {
    cmdkit::Harness h(input);
    h.term->SetTerminal(term::Stream::kInput, tty);
    store_ = store ? store : cmdkit::NewStore();
    h.fakes.Config = store_;
    auto got = h.Run(CmdLogin, cmdkit::Words(line));
    modes_ = h.term->Modes();
    return got;
  }
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const auto& r : fake_.Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  bool Requested(const std::string& target) {
    for (const auto& t : Targets()) {
      if (t == target) return true;
    }
    return false;
  }

  fake::FakePlatform fake_;
  std::vector<std::string> saved_;
  std::shared_ptr<Config> store_;
  std::vector<std::string> modes_;
};

TEST_F(LoginTest, KeyPairWithAChosenApp) {
  auto got = Run("1\n", "--ak KAK --sk KSK");
  ASSERT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_EQ(got.out,
            "     APP       \n0    kite.amber\n1    kite.blue \n[0-1]: "
            "login as `kite.blue` in region `r1`\n");
  EXPECT_EQ(store_->CurrentRoot, "kite");
  const RootAccessInfo& root = store_->RootApps.at("kite");
  EXPECT_EQ(root.Ak, "KAK");
  EXPECT_EQ(root.Sk, "KSK");
  EXPECT_EQ(root.CurrentApp, "kite.blue");
  EXPECT_EQ(MapValue(root.Hosts, "hub"), "H1");
  EXPECT_EQ(MapValue(root.Hosts, "app"), fake_.BaseUrl());
  ASSERT_TRUE(root.Apps);
  ASSERT_EQ(root.Apps->size(), 2u);
  const AccessInfo& blue = root.Apps->at("kite.blue");
  EXPECT_EQ(blue.Ak, "KB1");
  EXPECT_EQ(blue.Sk, "SB1");
  EXPECT_EQ(blue.Region, "r1");
  EXPECT_EQ(MapValue(blue.Hosts, "api"), fake_.BaseUrl() + "/r1");
  EXPECT_EQ(MapValue(blue.Hosts, "hub"), "H1");
  EXPECT_EQ(MapValue(blue.Hosts, "app"), fake_.BaseUrl());
  EXPECT_EQ(MapValue(root.Apps->at("kite.amber").Hosts, "hub"), "H2");
  EXPECT_FALSE(Requested("GET /v3/apps/kite.shop/keys"));
  EXPECT_FALSE(Requested("GET /v3/apps/kite.low/keys"));
  for (const auto& r : fake_.Requests()) {
    EXPECT_EQ(r.Header("User-Agent").rfind("vurnsdk/", 0), 0u) << "the SDK's agent, not ours";
  }
  EXPECT_EQ(got.log.find("SB1"), std::string::npos);
  EXPECT_EQ(got.log.find("KSK"), std::string::npos);
}

// The regions' and the app's debug lines show a product's address masked,
// whether it has a scheme or not.
TEST_F(LoginTest, DebugLinesMaskProductAddresses) {
  std::string state = kState;
  const std::string plain = R"("products": {"api": "{self}/r1", "hub": "H1"})";
  state.replace(state.find(plain), plain.size(),
                R"("products": {"api": "{self}/r1", "hub": "hubu:HUBPW9@H1",)"
                R"( "vpnproxy": "http://vu:VPNPW9@v.example:3128"})");
  ASSERT_EQ(fake_.model().accounts().LoadJson(state), nullptr);
  cmdkit::Harness h;
  h.fakes.Config = cmdkit::NewStore();
  h.v.Logger->SetLevel(logging::Level::kDebug);
  auto got = h.Run(CmdLogin, cmdkit::Words("--ak KAK --sk KSK --apps-switch-to blue"));
  ASSERT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_NE(got.log.find("hub:hubu:xxxxx@H1"), std::string::npos) << got.log;
  EXPECT_NE(got.log.find("http://vu:xxxxx@v.example:3128"), std::string::npos) << got.log;
  for (const char* secret : {"HUBPW9", "VPNPW9"}) {
    EXPECT_EQ(got.log.find(secret), std::string::npos) << secret << "\n" << got.log;
  }
}

TEST_F(LoginTest, FailuresStoreNothing) {
  struct Case {
    const char* name;
    const char* input;
    const char* line;
    std::function<void(fake::FakePlatform&)> script;
    std::string err;
  };
  const Case cases[] = {
      {"an app that is not usable", "", "--ak KAK --sk KSK --apps-switch-to grey", nullptr,
       "ERROR fail to switch to app kite.grey: not found\n"},
      {"keys of one app refused", "", "--ak KAK --sk KSK",
       [](fake::FakePlatform& f) {
         f.Script("GET", "/v3/apps/kite.amber/keys", fake::Reply::Error(500, "keys broke"));
       },
       "ERROR fail to login: keys broke\n"},
      {"the first region list refused", "", "--ak KAK --sk KSK",
       [](fake::FakePlatform& f) {
         f.Script("GET", "/v3/regions", fake::Reply::Error(503, "regions down"));
       },
       "ERROR fail to get apps: regions down\n"},
      {"input ends at the chooser", "", "--ak KAK --sk KSK", nullptr,
       "ERROR no answer: input ended\n"},
      {"a wrong secret key", "", "--ak KAK --sk nope", nullptr,
       "ERROR fail to login: signature mismatch\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = cmdkit::NewStore();
    RootAccessInfo moss{.CurrentApp = "moss.a", .Ak = "MAK", .Sk = "MSK"};
    ASSERT_EQ(store->SetRootApp("moss", moss), nullptr);
    ASSERT_EQ(store->SetCurrentRootApp("moss"), nullptr);
    auto before = store->RootApps;
    fake::FakePlatform fake;
    if (c.script) c.script(fake);
    Serve(fake);
    auto got = Run(c.input, c.line, store);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(store->RootApps, before);
    EXPECT_EQ(store->CurrentRoot, "moss");
  }
}

TEST_F(LoginTest, NamedAppNeedsNoChooser) {
  auto got = Run("", "--ak KAK --sk KSK --apps-switch-to amber");
  ASSERT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_EQ(got.out, "login as `kite.amber` in region `r2`\n");
  EXPECT_EQ(store_->RootApps.at("kite").CurrentApp, "kite.amber");
}

TEST_F(LoginTest, SubAppKeysAreRefusedBeforeAnyListing) {
  auto got = Run("", "--ak SAK --sk SSK");
  EXPECT_EQ(got.err, "ERROR login as subapp not supported, please use root ak/sk\n");
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /v3/info"});
}

TEST_F(LoginTest, EmptyAnswersGoOutUnsigned) {
  auto got = Run("\n\n", "");
  EXPECT_EQ(got.out, "Login with ZARVO access key & secret key\naccess key: secret key: ");
  EXPECT_EQ(got.err, "ERROR fail to login: bad token\n");
  ASSERT_EQ(fake_.Requests().size(), 1u);
  EXPECT_EQ(fake_.Requests()[0].target, "/v3/info");
  EXPECT_EQ(fake_.Requests()[0].Header("Authorization"), "");
}

TEST_F(LoginTest, SecretKeyAtATerminalIsNotEchoed) {
  auto got = Run("KSK\n1\n", "--ak KAK", nullptr, true);
  ASSERT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_EQ(got.out.rfind("Login with ZARVO access key & secret key\nsecret key: \n     APP", 0),
            0u)
      << got.out;
  EXPECT_EQ(modes_, (std::vector<std::string>{"no-echo", "restore"}));
}

TEST_F(LoginTest, FirstAppIsCreated) {
  struct Case {
    const char* name;
    bool fern_before;
    std::string body;
  };
  const Case cases[] = {
      {"the current account's prefix is dropped", true,
       R"({"name":"web","title":"web","region":"r1","specUri":"","specVer":0,"privileges":null})"},
      {"on a fresh store the name goes out whole", false,
       R"({"name":"fern.web","title":"fern.web","region":"r1","specUri":"","specVer":0,"privileges":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    (void)fake_.model().accounts().With([](fake::AccountsState& s) {
      std::erase_if(s.apps, [](const fake::FakeApp& a) { return a.uri.rfind("fern.", 0) == 0; });
      return 0;
    });
    auto store = cmdkit::NewStore();
    if (c.fern_before) {
      ASSERT_EQ(store->SetRootApp("fern", RootAccessInfo{.Ak = "FAK", .Sk = "FSK"}), nullptr);
      ASSERT_EQ(store->SetCurrentRootApp("fern"), nullptr);
    }
    auto got = Run("fern.web\n1\n", "--ak FAK --sk FSK", store);
    ASSERT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out.rfind("create your first app with name: ", 0), 0u);
    EXPECT_NE(got.out.find("first %d region"), std::string::npos);
    EXPECT_NE(got.out.find("[0-2]: "), std::string::npos);
    std::string body;
    for (const auto& r : fake_.Requests()) {
      if (r.method == "POST") body = r.body;
    }
    EXPECT_EQ(body, c.body);
    const RootAccessInfo& root = store->RootApps.at("fern");
    ASSERT_TRUE(root.Apps);
    ASSERT_EQ(root.Apps->size(), 1u);
    const AccessInfo& app = root.Apps->begin()->second;
    EXPECT_EQ(MapValue(app.Hosts, "hub"), IndexHost);
    EXPECT_EQ(MapValue(app.Hosts, "api"), fake_.BaseUrl() + "/r1");
    EXPECT_EQ(app.Region, "r1");
  }
}

TEST_F(LoginTest, AccountAndPassword) {
  cmdkit::Harness h("kite\n");
  h.fakes.Config = cmdkit::NewStore();
  auto ok = h.Run(CmdLogin, {"--account", "x", "--password", "p w&=7", "--apps-switch-to", "blue"});
  ASSERT_EQ(ok.status, 0) << ErrText(ok.error);
  EXPECT_EQ(ok.out,
            "Login with ZARVO account & password (type Enter, change to ak/sk)\nZARVO account: "
            "login as `kite.blue` in region `r1`\n");
  auto reqs = fake_.Requests();
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/oauth2/token");
  EXPECT_EQ(reqs[0].body,
            "client_id=&client_secret=&grant_type=password&password=p+w%26%3D7&scope=Scope&"
            "username=kite");
  EXPECT_EQ(reqs[1].target, "/v1/keys");
  EXPECT_EQ(reqs[1].Header("Authorization").rfind("Bearer tok-", 0), 0u);
  EXPECT_EQ(reqs[2].Header("Authorization").rfind("Zarvo KAK:", 0), 0u);
  EXPECT_EQ(ok.log.find("p w&=7"), std::string::npos);
}

TEST_F(LoginTest, PasswordFromAPipeIsNotRead) {
  auto got = Run("kite\nsecret\n", "--account x");
  EXPECT_EQ(got.out,
            "Login with ZARVO account & password (type Enter, change to ak/sk)\nZARVO account: "
            "password: \n");
  EXPECT_EQ(got.err, "ERROR fail to login: invalid username or password\n");
  ASSERT_EQ(fake_.Requests().size(), 1u);
  EXPECT_NE(fake_.Requests()[0].body.find("&password=&"), std::string::npos);
}

TEST_F(LoginTest, EmptyAccountAnswerLeadsToTheKeyPrompts) {
  auto got = Run("\nKAK\nKSK\n", "--account x --apps-switch-to blue");
  ASSERT_EQ(got.status, 0) << ErrText(got.error);
  EXPECT_EQ(got.out,
            "Login with ZARVO account & password (type Enter, change to ak/sk)\nZARVO account: "
            "Login with ZARVO access key & secret key\naccess key: secret key: "
            "login as `kite.blue` in region `r1`\n");
}

// The switch between stored accounts: no request at all.
class LoginSwitchTest : public ::testing::Test {
 protected:
  std::shared_ptr<Config> Store(const std::vector<std::string>& names, const std::string& current) {
    auto store = cmdkit::NewStore();
    for (const std::string& n : names) {
      RootAccessInfo info{.CurrentApp = n + ".a", .Ak = n, .Sk = n};
      info.Apps = std::map<std::string, AccessInfo>{{n + ".a", {}}, {n + ".b", {}}};
      EXPECT_EQ(store->SetRootApp(n, info), nullptr);
    }
    if (!current.empty()) {
      EXPECT_EQ(store->SetCurrentRootApp(current), nullptr);
    }
    return store;
  }
};

TEST_F(LoginSwitchTest, Cases) {
  const std::string kTable = "     APPURI\n0    kite  \n1    * moss\n[0-1]: ";
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::string current, input, line;
    std::string out, err, now_current, now_app;
  };
  const Case cases[] = {
      {"chosen after a bad answer",
       {"kite", "moss"},
       "moss",
       "9\n0\n",
       "--switch",
       kTable + kTable + "switched to `kite`\n",
       "",
       "kite",
       "kite.a"},
      {"an unknown account",
       {"kite", "moss"},
       "moss",
       "",
       "--switch-to nobody",
       "",
       "ERROR fail to switch account: account not found\n",
       "moss",
       ""},
      {"only the current one",
       {"moss"},
       "moss",
       "",
       "--switch",
       "",
       "ERROR fail to switch account: no other accounts available\n",
       "moss",
       ""},
      {"one other account is taken",
       {"kite"},
       "",
       "",
       "-s",
       "switched to `kite`\n",
       "",
       "kite",
       "kite.a"},
      {"an app of the other account",
       {"kite", "moss"},
       "moss",
       "",
       "--switch-to kite --apps-switch-to kite.b",
       "switched to `kite.b`\n",
       "",
       "kite",
       "kite.b"},
      {"an app that is not stored",
       {"kite", "moss"},
       "moss",
       "",
       "--switch-to kite --apps-switch-to kite.nope",
       "",
       "ERROR fail to switch to app 'kite.nope': not found\n",
       "kite",
       "kite.a"},
      {"input ends at the prompt",
       {"kite", "moss"},
       "moss",
       "",
       "--switch",
       kTable,
       "ERROR no answer: input ended\n",
       "moss",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h(c.input);
    auto store = Store(c.stored, c.current);
    h.fakes.Config = store;
    auto got = h.Run(CmdLogin, c.line);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(store->CurrentRoot, c.now_current.empty() ? c.current : c.now_current);
    if (!c.now_app.empty()) {
      EXPECT_EQ(store->GetCurrentApp(), c.now_app);
    }
  }
}

}  // namespace
}  // namespace vurn
