/*
 * Runs the account client against a fake platform and compares both ends: the request as the fake
 * received it and the records the client decoded. Each test gets a new fixture, which loads the
 * accounts, apps, regions and grants of kState, starts the fake and tells it its own address;
 * Client then builds a signed client for the account kite. A table covers the requests of the
 * operations, and the later tests take up decoding, status handling, quota texts, unsigned calls
 * and path escaping. Where a test needs an unusual answer, it scripts the fake's reply for one
 * route.
 */
#include "vurnsdk/account_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/platform.h"
#include "http/transport.h"
#include "rpc/error_info.h"
#include "vurnsdk/errors.h"
#include "vurnsdk/mock_account_client.h"

namespace vurn::vurnsdk {
namespace {

// A pure virtual method added to the interface but not to the mock stops the build here, not at
// the first test that creates a mock.
static_assert(!std::is_abstract_v<MockAccountClient>, "the mock covers the interface");

constexpr char kAccountAgent[] = "test-agent/1";

constexpr char kState[] = R"({
  "accounts": [
    {"id": 41, "name": "kite", "title": "Kite", "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}],
     "managed": ["moss.shared"]},
    {"id": 42, "name": "moss", "keys": [{"ak": "MAK", "sk": "MSK", "state": "enabled"}]}],
  "apps": [
    {"uri": "kite.blue", "id": 7, "region": "r1", "runMode": "Private", "status": "RUNNING",
     "keys": [{"ak": "B0", "sk": "S0", "state": "disabled"}, {"ak": "KB1", "sk": "SB1", "state": "enabled"}],
     "quota": {"cpu": "3/10", "note": "7", "mem": "1/2/3"}},
    {"uri": "moss.shared", "id": 8, "region": "r2", "runMode": "Vendor", "setupMode": "auto"}],
  "regions": [{"name": "r1", "desc": "first", "products": {"api": "{self}", "hub": "H1"}}],
  "grants": [{"account": "kite", "appUri": "moss.shared", "ak": "GAK", "sk": "GSK"},
             {"account": "moss", "appUri": "kite.blue", "ak": "GA2", "sk": "GS2"}],
  "alertMethods": [{"id": 5, "appUri": "kite.blue", "owner": 41, "name": "ops", "email": "o@x"}]
})";

class AccountClientTest : public ::testing::Test {
 protected:
  // SetSelf supplies the text that "{self}" in the state stands for; the region test reads the
  // fake's base URL back from there. A failed ASSERT in SetUp keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(fake_.model().accounts().LoadJson(kState), nullptr);
    ASSERT_EQ(fake_.Start(), nullptr);
    fake_.model().accounts().SetSelf(fake_.BaseUrl());
  }
  // The default keys are kite's enabled pair. The host ends in two extra slashes on purpose: the
  // targets compared below start with a single one, so the client must drop them when it builds a
  // URL.
  std::shared_ptr<AccountClient> Client(std::string ak = "KAK", std::string sk = "KSK") {
    return NewAccountClient({.AccessKey = mac::AccessKey(ak),
                             .SecretKey = mac::SecretKey(sk),
                             .Host = fake_.BaseUrl() + "//",
                             .UserAgent = kAccountAgent,
                             .Transport = std::make_shared<http::Transport>()});
  }
  // With no request recorded this gives an empty one, so the comparisons fail with a message,
  // where back() on an empty vector would be undefined behaviour.
  fake::Request Last() {
    auto reqs = fake_.Requests();
    return reqs.empty() ? fake::Request{} : reqs.back();
  }

  fake::FakePlatform fake_;
};

// Each operation's request on the wire, and that the fake (which checks the
// signature itself) accepted it.
TEST_F(AccountClientTest, EveryOperationOnTheWire) {
  constexpr char kForm[] = "application/x-www-form-urlencoded";
  constexpr char kJson[] = "application/json";
  struct Case {
    const char* name;
    // Operations return different result types; each row reduces its own to an Err, null for
    // success, so that one loop can run them all.
    std::function<Err(AccountClient&)> call;
    const char* method;
    std::string target;
    const char* type;
    std::string body;
  };
  // Takes any Result and keeps just its error. Operations that return a plain Err, such as
  // DeleteApp, don't go through it.
  auto ok = [](auto r) -> Err { return r ? nullptr : r.error(); };
  const Case cases[] = {
      {"GetAccountInfo", [&](AccountClient& c) { return ok(c.GetAccountInfo(nullptr)); }, "GET",
       "/v3/info", kForm, ""},
      {"ListApps", [&](AccountClient& c) { return ok(c.ListApps(nullptr)); }, "GET", "/v3/apps",
       kForm, ""},
      {"GetApp", [&](AccountClient& c) { return ok(c.GetApp(nullptr, "kite.blue")); }, "GET",
       "/v3/apps/kite.blue", kForm, ""},
      {"GetAppKeys", [&](AccountClient& c) { return ok(c.GetAppKeys(nullptr, "kite.blue")); },
       "GET", "/v3/apps/kite.blue/keys", kForm, ""},
      {"GetAppQuota", [&](AccountClient& c) { return ok(c.GetAppQuota(nullptr, "kite.blue")); },
       "GET", "/v3/apps/kite.blue/quota", kForm, ""},
      {"ListManagedApps", [&](AccountClient& c) { return ok(c.ListManagedApps(nullptr)); }, "GET",
       "/v3/managed", kForm, ""},
      {"GetRegion", [&](AccountClient& c) { return ok(c.GetRegion(nullptr, "r1")); }, "GET",
       "/v3/regions/r1", kForm, ""},
      {"ListRegions", [&](AccountClient& c) { return ok(c.ListRegions(nullptr)); }, "GET",
       "/v3/regions", kForm, ""},
      {"ListAlertMethod",
       [&](AccountClient& c) { return ok(c.ListAlertMethod(nullptr, "kite.blue")); }, "GET",
       "/v3/apps/kite.blue/alert/methods", kForm, ""},
      {"GetAlertMethod",
       [&](AccountClient& c) { return ok(c.GetAlertMethod(nullptr, "kite.blue", "5")); }, "GET",
       "/v3/apps/kite.blue/alert/methods/5", kForm, ""},
      {"UpdateAlertMethod",
       [&](AccountClient& c) {
         // Fields left out of the braces still go on the wire: Mobile, Nationality and Code are
         // sent as empty strings, not dropped.
         return ok(c.UpdateAlertMethod(nullptr, "kite.blue", "5", {.Name = "n", .Email = "e"}));
       },
       "PUT", "/v3/apps/kite.blue/alert/methods/5", kJson,
       R"({"name":"n","email":"e","mobile":"","nationality":"","code":""})"},
      {"CreateAlertMethod",
       [&](AccountClient& c) {
         // The same body type as the update, but without a method id in the path, since the
         // service has yet to assign one.
         return ok(c.CreateAlertMethod(nullptr, "kite.blue", {.Name = "m", .Mobile = "1"}));
       },
       "POST", "/v3/apps/kite.blue/alert/methods", kJson,
       R"({"name":"m","email":"","mobile":"1","nationality":"","code":""})"},
      {"DeleteAlertMethod",
       [&](AccountClient& c) { return c.DeleteAlertMethod(nullptr, "kite.blue", "5"); }, "DELETE",
       "/v3/apps/kite.blue/alert/methods/5", kForm, ""},
      {"ListAppGrantedUsers",
       [&](AccountClient& c) { return ok(c.ListAppGrantedUsers(nullptr, "kite.blue")); }, "GET",
       "/v3/apps/kite.blue/grants", kForm, ""},
      {"CreateAppGrant",
       [&](AccountClient& c) { return c.CreateAppGrant(nullptr, "kite.blue", "moss"); }, "PUT",
       "/v3/apps/kite.blue/grants/moss", kForm, ""},
      {"DeleteAppGrant",
       [&](AccountClient& c) { return c.DeleteAppGrant(nullptr, "kite.blue", "moss"); }, "DELETE",
       "/v3/apps/kite.blue/grants/moss", kForm, ""},
      {"ListGrants", [&](AccountClient& c) { return ok(c.ListGrants(nullptr)); }, "GET",
       "/v3/grants", kForm, ""},
      {"ListGrantedApps", [&](AccountClient& c) { return ok(c.ListGrantedApps(nullptr)); }, "GET",
       "/v3/granted", kForm, ""},
      {"GetGrantedAppKey",
       [&](AccountClient& c) { return ok(c.GetGrantedAppKey(nullptr, "moss.shared")); }, "GET",
       "/v3/granted/moss.shared/key", kForm, ""},
      {"CreateApp",
       [&](AccountClient& c) {
         // An unset SpecVer is sent as 0 and an unset Privileges list as null. The name goes out
         // bare as "web"; the app it creates is addressed as kite.web in the next row.
         return ok(c.CreateApp(nullptr, "web", {.Title = "web", .Region = "r1"}));
       },
       "POST", "/v3/apps", kJson,
       R"({"name":"web","title":"web","region":"r1","specUri":"","specVer":0,"privileges":null})"},
      {"DeleteApp", [&](AccountClient& c) { return c.DeleteApp(nullptr, "kite.web"); }, "DELETE",
       "/v3/apps/kite.web", kForm, ""},
  };
  auto client = Client();
  // The rows share one fake and change its data, so their order matters: alert method 5 is read
  // and updated before it is deleted, and kite.web must be created before the last row can delete
  // it.
  for (const Case& c : cases) {
    Err e = c.call(*client);
    EXPECT_EQ(e, nullptr) << c.name << ": " << ErrText(e);
    fake::Request r = Last();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.Header("User-Agent"), kAccountAgent) << c.name;
    // rfind with position 0 can match nowhere but at the start, which makes this a prefix test.
    // The signature after the colon is left out of the comparison.
    EXPECT_EQ(r.Header("Authorization").rfind("Zarvo KAK:", 0), 0u) << c.name;
  }
  // Turns the table into a coverage check: a route of the fake that belongs to this client and
  // that no row has reached fails the test, so a route added there needs a row here.
  for (const std::string& route : fake_.UnhitRoutes()) {
    // The spec and vendor routes have their own table (app_lookups_test.cpp).
    if (route.find("spec") != std::string::npos || (route.rfind("PUT /v3/apps/{app}/", 0) == 0 &&
                                                    route.find("/grants/") == std::string::npos)) {
      continue;
    }
    // These are prefixes, so "/v3/grant" stands for both /v3/grants and /v3/granted, and
    // "/v3/apps" takes in the paths below an app.
    for (const char* ours : {"/v3/info", "/v3/apps", "/v3/managed", "/v3/regions", "/v3/grant"}) {
      EXPECT_EQ(route.find(ours), std::string::npos) << route << " not reached";
    }
  }
}

TEST_F(AccountClientTest, RecordsDecodeAndWritesChangeTheService) {
  auto client = Client();
  auto info = client->GetAccountInfo(nullptr);
  ASSERT_TRUE(info) << ErrText(info.error());
  EXPECT_EQ(info->ID, 41u);
  EXPECT_EQ(info->Name, "kite");
  EXPECT_EQ(info->Title, "Kite");

  auto managed = client->ListManagedApps(nullptr);
  ASSERT_TRUE(managed);
  ASSERT_EQ(managed->size(), 1u);
  // setupMode is a top-level key in the JSON but lands in the Extended part of the record.
  EXPECT_EQ((*managed)[0].Extended.SetupMode, "auto");
  EXPECT_EQ((*managed)[0].RunMode, "Vendor");

  auto keys = client->GetAppKeys(nullptr, "kite.blue");
  ASSERT_TRUE(keys);
  // The disabled key B0 is returned as well: this call does not filter by state, and the enabled
  // key stays second, as in the state.
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[1].AccessKey, "KB1");
  EXPECT_EQ((*keys)[1].SecretKey, "SB1");
  EXPECT_EQ((*keys)[1].State, "enabled");

  auto regions = client->ListRegions(nullptr);
  ASSERT_TRUE(regions);
  ASSERT_EQ(regions->size(), 1u);
  // The region's "{self}" has been replaced by the fake's address, while an ordinary value such as
  // H1 comes through as it is.
  EXPECT_EQ((*regions)[0].Products.at("api"), fake_.BaseUrl());
  EXPECT_EQ((*regions)[0].Products.at("hub"), "H1");

  auto created = client->CreateApp(nullptr, "web", {.Title = "web", .Region = "r1"});
  ASSERT_TRUE(created) << ErrText(created.error());
  // The service puts the account's name in front: "web" created by kite becomes "kite.web".
  EXPECT_EQ(created->URI, "kite.web");
  auto apps = client->ListApps(nullptr);
  ASSERT_TRUE(apps);
  // Two, not three: kite.blue and the new app. The managed moss.shared is not part of this list.
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[1].URI, "kite.web");
  ASSERT_EQ(client->DeleteApp(nullptr, "kite.web"), nullptr);
  EXPECT_EQ(client->ListApps(nullptr)->size(), 1u);

  // This is the key pair stored with kite's grant on moss.shared, not a key of the app itself.
  auto granted = client->GetGrantedAppKey(nullptr, "moss.shared");
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->Ak, "GAK");
  EXPECT_EQ(granted->Sk, "GSK");
  auto grants = client->ListGrants(nullptr);
  ASSERT_TRUE(grants);
  // The state holds two grants, but the call lists the ones given on the caller's own apps, which
  // leaves the grant to moss.
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ((*grants)[0].Account, "moss");
  EXPECT_EQ((*grants)[0].AppURI, "kite.blue");
}

TEST_F(AccountClientTest, AppInfoWritesItsExtendedKeysAtItsLevelAndOmitsEmptyOnes) {
  AppInfo app{.URI = "a.b", .ID = 3};
  // Plain fields are written even when empty, and unset times appear as the first instant of year
  // 1. The extended keys are the ones that vanish when empty.
  EXPECT_EQ(
      *json::Encode(app),
      R"({"id":3,"uri":"a.b","region":"","title":"","status":"","ctime":"0001-01-01T00:00:00Z","mtime":"0001-01-01T00:00:00Z"})");
  app.Extended.SpecVer = 2;
  app.Privileges = {"p"};
  std::string text = *json::Encode(app);
  // The closing brace in the pattern makes specVer the last key, so the extended keys must follow
  // the plain ones.
  EXPECT_NE(text.find(R"("privileges":["p"],"specVer":2})"), std::string::npos) << text;
}

TEST_F(AccountClientTest, QuotaTexts) {
  struct Case {
    const char* name;
    std::string body;
    // Each tuple is name, used and max, so "3/10" under cpu is expected as cpu, 3, 10.
    std::vector<std::tuple<std::string, int64_t, int64_t>> want;
    bool parse_error = false;
  };
  const Case cases[] = {
      {"used/max kept, no slash skipped, extra parts ignored",
       R"({"cpu":"3/10","note":"7","mem":"1/2/3"})",
       {{"cpu", 3, 10}, {"mem", 1, 2}}},
      {"a part that is no number fails the whole call", R"({"cpu":"3/10","x":"x/10"})", {}, true},
      {"signed numbers", R"({"d":"-1/+4"})", {{"d", -1, 4}}},
  };
  for (const Case& c : cases) {
    // The scripted body replaces the quota from kState, which lets each row feed its own texts to
    // the parser. Of "1/2/3" the first two numbers count; "7" has no slash and gives no item;
    // "x/10" makes the call return an error and no items at all.
    fake_.Script("GET", "/v3/apps/{app}/quota", fake::Reply::Json(200, c.body));
    auto got = Client()->GetAppQuota(nullptr, "kite.blue");
    if (c.parse_error) {
      ASSERT_FALSE(got) << c.name;
      // Compares with the shared error value itself, which callers can test for, and then with its
      // text.
      EXPECT_EQ(got.error(), ErrParseQuotaError) << c.name;
      EXPECT_EQ(ErrText(got.error()), "parse app quota error");
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << ErrText(got.error());
    std::vector<std::tuple<std::string, int64_t, int64_t>> items;
    for (const QuotaItem& q : *got) items.emplace_back(q.Name, q.Used, q.Max);
    // Both sides are sorted, so the test does not depend on the order in which the items are
    // returned.
    std::sort(items.begin(), items.end());
    auto want = c.want;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(items, want) << c.name;
  }
}

TEST_F(AccountClientTest, OnlyStatus200Succeeds) {
  // 201 and 204 are successes in HTTP but errors for this client. The body is a valid account
  // record each time, so nothing but the status can cause the failure.
  for (int status : {201, 204, 401, 500}) {
    fake_.Script("GET", "/v3/info", fake::Reply::Json(status, R"({"id":1,"name":"x"})"));
    auto got = Client()->GetAccountInfo(nullptr);
    ASSERT_FALSE(got) << status;
    EXPECT_EQ(rpc::HttpCodeOf(got.error()), status);
  }
}

TEST_F(AccountClientTest, RefusedKeysAndUnsignedCalls) {
  // A known access key with the wrong secret: the fake computes another signature and refuses the
  // call.
  auto wrong = Client("KAK", "nope")->GetAccountInfo(nullptr);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(rpc::HttpCodeOf(wrong.error()), 401);

  // With both keys empty the client still sends the request, but without an Authorization value.
  // The 401 therefore comes from the service, not from a check in the client.
  auto unsigned_call = Client("", "")->GetAccountInfo(nullptr);
  ASSERT_FALSE(unsigned_call);
  EXPECT_EQ(rpc::HttpCodeOf(unsigned_call.error()), 401);
  fake::Request r = Last();
  EXPECT_EQ(r.Header("Authorization"), "");
  EXPECT_EQ(r.Header("User-Agent"), kAccountAgent);
}

TEST_F(AccountClientTest, NamesStayOneSegment) {
  // No such app exists, so the call fails; what counts is the request. Unescaped, the slash would
  // add a path segment and the question mark would start a query.
  auto got = Client()->GetApp(nullptr, "kite/a b?");
  ASSERT_FALSE(got);
  fake::Request r = Last();
  EXPECT_EQ(r.target, "/v3/apps/kite%2Fa%20b%3F");
  EXPECT_EQ(r.route, "GET /v3/apps/{app}");
  // The fake matches the route on the escaped path and decodes afterwards, so the name arrives
  // whole as a single parameter.
  EXPECT_EQ(r.params.at("app"), "kite/a b?");
  (void)Client()->CreateAppGrant(nullptr, "kite.blue", "a/b");
  EXPECT_EQ(Last().target, "/v3/apps/kite.blue/grants/a%2Fb");
}

TEST_F(AccountClientTest, ConfigAndHosts) {
  AccountConfig config{.AccessKey = mac::AccessKey("K"), .Host = "acct.example//"};
  auto client = NewAccountClient(config);
  // GetConfig returns the host as it was given, slashes included; the trimming seen on the wire
  // does not show in the stored config.
  EXPECT_EQ(client->GetConfig().Host, "acct.example//");
  EXPECT_EQ(client->GetConfig().AccessKey, "K");
  // A plain-http host keeps its scheme: the table test above reaches the fake through it.
  EXPECT_EQ(Client()->GetConfig().Host, fake_.BaseUrl() + "//");
}

}  // namespace
}  // namespace vurn::vurnsdk
