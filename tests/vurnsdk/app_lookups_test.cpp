// The account client's app-spec and vendor calls, and the clients it builds
// for one app, against the fake platform.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/platform.h"
#include "http/transport.h"
#include "rpc/error_info.h"
#include "vurnsdk/account_client.h"
#include "vurnsdk/errors.h"

namespace vurn::vurnsdk {
namespace {

// Differs from the default on purpose, so that the clients built for an app or the index can be
// seen to take over the account client's agent.
constexpr char kLookupAgent[] = "lookup-agent/2";

// Each app leads GetVelkClient to another outcome. kite.blue has a disabled key before its enabled
// one, kite.grey has only a disabled key, and kite.noapi lies in r3, which has no "api" product.
// moss.shared belongs to another account but is granted to kite; moss.own is not granted.
constexpr char kState[] = R"({
  "accounts": [
    {"id": 41, "name": "kite", "keys": [{"ak": "KAK", "sk": "KSK", "state": "enabled"}]},
    {"id": 42, "name": "moss", "keys": [{"ak": "MAK", "sk": "MSK", "state": "enabled"}]}],
  "apps": [
    {"uri": "kite.blue", "id": 7, "region": "r1", "runMode": "Private", "status": "RUNNING",
     "keys": [{"ak": "B0", "sk": "S0", "state": "disabled"}, {"ak": "KB1", "sk": "SB1", "state": "enabled"}]},
    {"uri": "kite.grey", "id": 8, "region": "r1", "keys": [{"ak": "G0", "sk": "GS0", "state": "disabled"}]},
    {"uri": "kite.noapi", "id": 9, "region": "r3", "keys": [{"ak": "N1", "sk": "NS1", "state": "enabled"}]},
    {"uri": "moss.shared", "id": 10, "region": "r1", "keys": [{"ak": "M1", "sk": "MS1", "state": "enabled"}]},
    {"uri": "moss.own", "id": 11, "region": "r1", "keys": [{"ak": "M2", "sk": "MS2", "state": "enabled"}]}],
  "regions": [{"name": "r1", "products": {"api": "{self}", "hub": "H1"}},
              {"name": "r3", "products": {"hub": "H3"}}],
  "grants": [{"account": "kite", "appUri": "moss.shared", "ak": "GK", "sk": "GS"}]
})";

class AppLookupsTest : public ::testing::Test {
 protected:
  // The "{self}" of region r1 becomes the fake's own address, so an app client built from that
  // region's endpoint talks to the same fake.
  void SetUp() override {
    ASSERT_EQ(fake_.model().accounts().LoadJson(kState), nullptr);
    ASSERT_EQ(fake_.Start(), nullptr);
    fake_.model().accounts().SetSelf(fake_.BaseUrl());
  }
  // Signs as kite unless other keys are given; empty keys make an unsigned client.
  std::shared_ptr<AccountClient> Client(std::string ak = "KAK", std::string sk = "KSK") {
    return NewAccountClient({.AccessKey = mac::AccessKey(ak),
                             .SecretKey = mac::SecretKey(sk),
                             .Host = fake_.BaseUrl(),
                             .UserAgent = kLookupAgent,
                             .Transport = std::make_shared<http::Transport>()});
  }
  // Lists the requests since the last ClearRequests in the form "GET /v3/info", in the order the
  // fake recorded them.
  std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const fake::Request& r : fake_.Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  fake::FakePlatform fake_;
};

// Verbs, paths, bodies and the records read back, call by call.
TEST_F(AppLookupsTest, SpecAndVendorCallsOnTheWire) {
  constexpr char kForm[] = "application/x-www-form-urlencoded";
  struct Case {
    const char* name;
    std::function<std::string(AccountClient&)> call;  // a field of the result, or the error
    const char* method;
    const char* target;
    const char* type;
    const char* body;
    const char* want;
  };
  // The prefix marks a failure in the compared text, so an error shows up as a readable mismatch
  // with the wanted fields.
  auto err = [](const Err& e) { return "error: " + ErrText(e); };
  const Case cases[] = {
      {"GetAppspecs",
       [&](AccountClient& c) {
         // Joins the fields into one line to compare them at once. The wanted "3 1.0.3 8080" is
         // the numeric version, the version text and the entry port.
         auto s = c.GetAppspecs(nullptr, "kite.spec");
         if (!s) return err(s.error());
         return s->URI + " " + s->Owner + " " + std::to_string(s->Ver) + " " + s->Verstr + " " +
                std::to_string(s->Entryport) + " " + s->Privileges.at(0) + " " + s->Regions.at(0) +
                " " + s->Seedimg;
       },
       "GET", "/v3/appspecs/kite.spec", kForm, "", "kite.spec kite 3 1.0.3 8080 net r1 seed:1"},
      {"ListPublicspecs",
       [&](AccountClient& c) {
         // at(0) throws on an empty list, which fails the test; an index with [] would be
         // undefined behaviour.
         auto s = c.ListPublicspecs(nullptr);
         return s ? s->at(0).URI : err(s.error());
       },
       "GET", "/v3/publicspecs", kForm, "", "velk.public"},
      {"ListGrantedspecs",
       [&](AccountClient& c) {
         auto s = c.ListGrantedspecs(nullptr);
         return s ? s->at(0).URI : err(s.error());
       },
       "GET", "/v3/grantedspecs", kForm, "", "velk.granted"},
      {"ListPreviewspecs",
       [&](AccountClient& c) {
         auto s = c.ListPreviewspecs(nullptr);
         return s ? s->at(0).URI : err(s.error());
       },
       "GET", "/v3/previewspecs", kForm, "", "velk.preview"},
      {"ApplyAppSpec",
       [&](AccountClient& c) {
         // The account id is text in the request, "41" in quotes, but a number in the record that
         // comes back.
         auto a = c.ApplyAppSpec(nullptr, "velk.preview",
                                 {.AccountID = "41", .Email = "k@x", .Username = "kite"});
         if (!a) return err(a.error());
         return std::to_string(a->AccountID) + " " + a->Email + " " + a->Username + " " +
                a->SpecURI + " " + a->Status;
       },
       "POST", "/v3/previewspecs/velk.preview/apply", "application/json",
       R"({"accountId":"41","email":"k@x","username":"kite"})", "41 k@x kite velk.preview Pending"},
      {"ListAppSpecApplies",
       [&](AccountClient& c) {
         // Here the account id is passed as a number and becomes a path segment.
         auto a = c.ListAppSpecApplies(nullptr, 41);
         return a ? std::to_string(a->at(0).AccountID) + " " + a->at(0).SpecURI : err(a.error());
       },
       "GET", "/v3/appids/41/apply/spec", kForm, "", "41 velk.preview"},
      {"GetVendorManagedAppStatus",
       [&](AccountClient& c) {
         // The status is read with a PUT, not a GET, and so is the entry in the next row.
         auto s = c.GetVendorManagedAppStatus(nullptr, "kite.blue");
         return s ? s->Status + " " + s->Message : err(s.error());
       },
       "PUT", "/v3/apps/kite.blue/status", kForm, "", "RUNNING ok"},
      {"GetVendorManagedAppEntry",
       [&](AccountClient& c) {
         auto s = c.GetVendorManagedAppEntry(nullptr, "kite.blue");
         return s ? s->Entry : err(s.error());
       },
       "PUT", "/v3/apps/kite.blue/entry", kForm, "", "https://kite.blue.entry.example"},
      {"VendorManagedAppRepair",
       [&](AccountClient& c) {
         // There is no record to read back, so success is turned into the fixed text "ok".
         Err e = c.VendorManagedAppRepair(nullptr, "kite.blue");
         return e ? err(e) : std::string("ok");
       },
       "PUT", "/v3/apps/kite.blue/repair", kForm, "", "ok"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    // The call must run before the request is fetched: back() below then gives the request it has
    // just made.
    EXPECT_EQ(c.call(*client), c.want) << c.name;
    fake::Request r = fake_.Requests().back();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.name;
    if (r.method != "GET") {  // the empty form body of the PUTs is declared
      // A PUT without a body must still send Content-Length: 0. For the apply call it is the
      // length of the JSON text.
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(std::string_view(c.body).size()))
          << c.name;
    }
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.Header("Authorization").rfind("Zarvo KAK:", 0), 0u) << c.name;
  }
  // Checks the routes that the account client's own table leaves out, so that between the two
  // tables a route without a call is noticed.
  for (const std::string& route : fake_.UnhitRoutes()) {
    for (const char* ours : {"specs", "/apply", "/status", "/entry", "/repair"}) {
      EXPECT_EQ(route.find(ours), std::string::npos) << route << " not reached";
    }
  }
}

TEST_F(AppLookupsTest, SpecRecordsWidthsAndOmittedDescription) {
  // The largest values of 32 and 16 bits. Both must be written in full, which a narrower or signed
  // field could not do.
  SpecInfo spec{.URI = "a.s", .Ver = 4294967295u, .Entryport = 65535};
  std::string text = *json::Encode(spec);
  // The description is the one field checked to disappear when empty; it comes back in the text
  // once it is set below.
  EXPECT_EQ(text.find("\"desc\""), std::string::npos) << text;
  EXPECT_NE(text.find(R"("ver":4294967295)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("entryport":65535)"), std::string::npos) << text;
  spec.Desc = "d";
  EXPECT_NE(json::Encode(spec)->find(R"("desc":"d")"), std::string::npos);
  // An entry port beyond 16 bits is no SpecInfo.
  EXPECT_FALSE(json::Decode<SpecInfo>(R"({"entryport":65536})"));
  auto apply = json::Decode<AppSpecApply>(R"({"accountId":41,"rtime":"2026-01-02T03:04:05Z"})");
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->AccountID, 41u);
  // The decoder does not convert: an id in quotes is refused, although the apply request sends it
  // in just that form.
  EXPECT_FALSE(json::Decode<AppSpecApply>(R"({"accountId":"41"})"));
}

// GetVelkClient case by case: the error, or the built client's host and key
// as a ListStacks through it shows them (the fake checks app signatures).
TEST_F(AppLookupsTest, VelkClientOfOneApp) {
  struct Case {
    const char* uri;
    std::string error;                 // "" for success
    const char* key;                   // the access key the client signs with
    std::vector<std::string> reached;  // requests the lookup made, in any order
  };
  // The part of the URI before the dot is compared with the account's name. For kite.blue it
  // matches, so keys and region come from the account's own apps; for moss.shared it doesn't, so
  // both come from the granted routes. Either way the region is then looked up for its endpoint.
  // The lookups of the last three rows fail at different points: no grant, no enabled key, no
  // endpoint.
  const Case cases[] = {
      {"kite", "app uri is invalid", "", {}},
      {"kite.blue",
       "",
       "KB1",
       {"GET /v3/info", "GET /v3/apps/kite.blue/keys", "GET /v3/apps", "GET /v3/regions/r1"}},
      {"moss.shared",
       "",
       "GK",
       {"GET /v3/info", "GET /v3/granted/moss.shared/key", "GET /v3/granted",
        "GET /v3/regions/r1"}},
      {"moss.own", "app moss.own not found", "", {}},
      {"kite.grey", "Fail to find keys for app \"kite.grey\"", "", {}},
      {"kite.noapi", "Fail to find velk endpoint of app \"kite.noapi\"", "", {}},
  };
  for (const Case& c : cases) {
    // Without this the requests of the row before would count as part of this lookup.
    fake_.ClearRequests();
    auto got = Client()->GetVelkClient(nullptr, c.uri);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.uri;
      EXPECT_EQ(ErrText(got.error()), c.error) << c.uri;
      // A URI without a dot is refused before anything is sent, with an error value that callers
      // can compare with.
      if (std::string_view(c.uri) == "kite") {
        EXPECT_EQ(got.error(), ErrInvalidAppURI);
        EXPECT_TRUE(fake_.Requests().empty());
      }
      continue;
    }
    ASSERT_TRUE(got) << c.uri << ": " << ErrText(got.error());
    // Taken before ListStacks below adds a request of its own.
    std::vector<std::string> reached = Targets();
    // Sorted because the order in which the lookups reach the fake is not fixed.
    std::sort(reached.begin(), reached.end());
    auto want = c.reached;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(reached, want) << c.uri;
    const VelkConfig& config = (*got)->GetConfig();
    // The host comes from the region's "api" product; it equals the fake's address only because of
    // SetSelf.
    EXPECT_EQ(config.Host, fake_.BaseUrl()) << c.uri;
    EXPECT_EQ(config.UserAgent, kLookupAgent) << c.uri;
    // The account client was given a transport, but it is not handed on: the new client's config
    // has none.
    EXPECT_EQ(config.Transport, nullptr) << c.uri;
    EXPECT_EQ(config.Logger, nullptr) << c.uri;
    auto stacks = (*got)->ListStacks(nullptr);
    EXPECT_TRUE(stacks) << c.uri << ": " << ErrText(stacks.error());
    fake::Request last = fake_.Requests().back();
    EXPECT_EQ(last.target, "/v3/stacks") << c.uri;
    // Shows which key was picked: KB1, not the disabled B0, and the grant's GK, not the owner's
    // M1.
    EXPECT_EQ(last.Header("Authorization").rfind(std::string("Zarvo ") + c.key + ":", 0), 0u)
        << c.uri;
  }
}

TEST_F(AppLookupsTest, UnknownAppAndTheKeyErrorWinning) {
  // Keys found, but no listed app of that URI.
  fake_.Script("GET", "/v3/apps/{app}/keys",
               fake::Reply::Json(200, R"([{"ak":"X","sk":"Y","state":"enabled"}])"));
  // The scripted keys let the key lookup succeed, so the error has to come from the search through
  // the account's apps.
  auto ghost = Client()->GetVelkClient(nullptr, "kite.ghost");
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ErrText(ghost.error()), "Fail to find sub-app \"kite.ghost\"");

  // A granted lookup whose key fails while its endpoint lookup never
  // answers: the key's error comes back without waiting for the other.
  fake_.model().AddFault({.method = "GET", .path = "/v3/granted", .hang = true});
  // If the client waited for both lookups, this call would hang on the faulted route. It returns
  // because the missing grant already settles the result.
  auto other = Client()->GetVelkClient(nullptr, "moss.own");
  ASSERT_FALSE(other);
  EXPECT_EQ(rpc::HttpCodeOf(other.error()), 404);
  EXPECT_EQ(ErrText(other.error()), "app moss.own not found");
}

TEST_F(AppLookupsTest, IndexClientOfTheAccount) {
  // The index client needs the account's name, so building it costs a request to /v3/info.
  auto signed_client = Client()->GetIndexClient(nullptr);
  ASSERT_TRUE(signed_client) << ErrText(signed_client.error());
  const IndexConfig& config = (*signed_client)->GetConfig();
  EXPECT_EQ(config.AccessKey, "KAK");
  EXPECT_EQ(config.SecretKey, "KSK");
  // RootApp is the name from that answer. The keys are the account client's own, as the two checks
  // above show.
  EXPECT_EQ(config.RootApp, "kite");
  // The host is the one set at build time, not the address of the account service.
  EXPECT_EQ(config.Host, VURN_SDK_INDEX_HOST);
  EXPECT_EQ(config.AuthHost, "");
  EXPECT_EQ(config.UserAgent, kLookupAgent);
  EXPECT_EQ(config.Transport, nullptr);

  // An unsigned account client: its account read fails here, so the
  // unsigned index client is seen through a scripted account.
  fake_.Script("GET", "/v3/info", fake::Reply::Json(200, R"({"id":1,"name":"anon"})"));
  auto unsigned_client = Client("", "")->GetIndexClient(nullptr);
  ASSERT_TRUE(unsigned_client) << ErrText(unsigned_client.error());
  // Missing keys are no error at this point: they are passed on empty, and the index client is
  // unsigned too.
  EXPECT_EQ((*unsigned_client)->GetConfig().AccessKey, "");
  EXPECT_EQ((*unsigned_client)->GetConfig().SecretKey, "");
  EXPECT_EQ((*unsigned_client)->GetConfig().RootApp, "anon");

  fake_.Script("GET", "/v3/info", fake::Reply::Json(500, R"({"error":"down"})"));
  auto failed = Client()->GetIndexClient(nullptr);
  ASSERT_FALSE(failed);
  // When the account can't be read, no client is built and the caller gets the service's own error
  // text.
  EXPECT_EQ(ErrText(failed.error()), "down");
}

}  // namespace
}  // namespace vurn::vurnsdk
