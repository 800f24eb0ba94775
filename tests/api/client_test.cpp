// The second-generation frame: settings, the client's two request paths
// (signed and not), and the two operations the commands reach, through the
// fake platform.
#include "api/client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include "api/fake_v2.h"
#include "errors/errors.h"
#include "fake/platform.h"
#include "http/body.h"
#include "http/transport.h"
#include "json/record.h"

namespace vurn::api {
namespace {

using Json = nlohmann::ordered_json;

TEST(ConfigTest, CleanDropsEveryTrailingSlashAndNothingElse) {
  struct Case {
    const char* host;
    const char* want;
  } cases[] = {{"http://h:1", "http://h:1"},
               {"http://h:1/", "http://h:1"},
               {"http://h:1///", "http://h:1"},
               {"http://h:1/x//", "http://h:1/x"},
               {"h", "h"},
               {"///", ""}};
  for (const Case& c : cases) {
    // The access key is set only to show that Clean leaves the other fields alone.
    Config cfg{.AccessKey = mac::AccessKey("AK"), .Host = c.host};
    cfg.Clean();
    EXPECT_EQ(cfg.Host, c.want) << c.host;
    EXPECT_EQ(cfg.AccessKey, "AK") << c.host;
    EXPECT_EQ(New({.Host = c.host})->config().Host, c.want) << c.host;
  }
}

// A service holding every key of the records GetService reads, in their
// order; the values sit at the edges of their types.
constexpr char kFullService[] =
    R"({"title":"Web","metadata":["m=1"],"lb":{"sip":"10.9.0.1","accessAs":["web.local"],)"
    R"("protos":{"80":"http"},"options":{"nextUpstream":["error"],"nextUpstreamTries":2,)"
    R"("maxFails":3,"failTimeMs":4,"tcpSessionTimeoutS":5,"httpSessionTimeoutS":6},)"
    R"("upstream":{"p":{"defaultWeight":7,"warmUp":[{"weight":8,"ttlSec":9223372036854775807}]}}},)"
    R"("pods":{"p":{"instanceNum":1,"ip":"10.9.0.2","accessAs":["p.local"],"items":[)"
    R"({"hid":"h1","ips":["10.9.0.3"],"podSpec":{"metadata":null,"maxInactive":0,"stateful":false,)"
    R"("res":{"maxCpuMC":0,"maxMemMB":0,"reservedCpuMC":0,"reservedMemMB":0},"volumes":null,)"
    R"("hosts":null,"processes":null,"GPU":{"model":"","number":0}},)"
    R"("ctime":"2026-01-02T03:04:05Z","progress":100},)"
    R"({"hid":"h2","ips":["10.9.0.4","10.9.0.5"],"podSpec":{"metadata":["a"],"maxInactive":1,)"
    R"("stateful":true,"res":{"maxCpuMC":1000,"maxMemMB":2048,"reservedCpuMC":500,)"
    R"("reservedMemMB":1024},"volumes":{"data":{"type":"ssd","sizeMB":18446744073709551615,)"
    R"("fs":"ext4"}},"hosts":["h"],"processes":{"main":{"metadata":[],"image":"nginx:1",)"
    R"("command":["nginx","-g"],"workDir":"/w","env":["A=1"],"restartPolicy":{"mode":"always",)"
    R"("maxRetryCount":3},"logFilePath":{"app":[{"patterns":["*.log"]},{}]},)"
    R"("mounts":{"data":{"volume":"data","readOnly":true}},"runPriority":1,"stopWaitSec":30,)"
    R"("disableAutoStart":true,"postscript":["echo"]}},"GPU":{"model":"T4","number":2}},)"
    R"("ctime":"2026-03-04T05:06:07.5-03:00","progress":50}]}}})";

// One identity per platform error: a value either package returns, wrapped
// or not, matches this package's name and vurnsdk's, and no other row's.
TEST(ErrorsTest, EitherPackagesValueMatchesBothNames) {
  // The members are references to the two packages' error values, so the rows compare those very
  // values and not look-alikes built here.
  struct Case {
    const char* name;
    const Err& api;
    const Err& sdk;
  };
  const Case cases[] = {
      {"invalid std header", ErrInvalidStdHeader, vurnsdk::ErrInvalidStdHeader},
      {"not implement", ErrNotImplement, vurnsdk::ErrNotImplement},
      {"no such process", ErrNoSuchProcess, vurnsdk::ErrNoSuchProcess},
      {"no such exec", ErrNoSuchExec, vurnsdk::ErrNoSuchExec},
      {"result error", ErrResultError, vurnsdk::ErrResultError},
      {"no such entry", ErrNoSuchEntry, vurnsdk::ErrNoSuchEntry},
  };
  // Six rows with two values, each bare and wrapped, are held against all six rows: 6 * 2 * 2 * 6
  // = 144 passes, of which 24 expect a match and 120 expect none.
  for (const Case& c : cases) {
    for (const Err& value : {c.api, c.sdk}) {
      for (const Err& got : {value, errors::Wrap(value, "exec")}) {
        for (const Case& other : cases) {
          // Both loops over `cases` bind by reference, so the addresses are equal exactly when
          // `other` is the row the value came from. A copy in either loop would make this false
          // throughout.
          bool same = &other == &c;
          EXPECT_EQ(errors::Is(got, other.api), same) << c.name << " as " << other.name;
          EXPECT_EQ(errors::Is(got, other.sdk), same) << c.name << " as " << other.name;
        }
      }
    }
  }
}

// Decodes the full record and encodes it again. The text is compact and in the records' key order,
// so comparing the strings catches a key that is dropped, added, renamed or moved, which the
// single field checks in between could miss.
TEST(RecordsTest, ServiceGetSpecKeepsEveryKeyInItsOrder) {
  auto spec = json::Decode<ServiceGetSpec>(kFullService);
  ASSERT_TRUE(spec) << ErrText(spec.error());
  const PodGetConfig& pod = spec->Pods->at("p");
  // Fatal on a wrong size, because back() on an empty list is undefined. The second item, h2, is
  // the one with volumes and processes filled in; h1 has null for both.
  ASSERT_EQ(pod.Items->size(), 2u);
  const PodSpec& latest = pod.Items->back().PodSpec;
  // The text holds 18446744073709551615, which is 2^64 - 1. A signed field or a detour through
  // double could not keep it. TtlSec below does the same for the top of the signed range, 2^63 -
  // 1.
  EXPECT_EQ(latest.Volumes->at("data").SizeMB, UINT64_MAX);
  EXPECT_EQ(spec->Lb->Upstream->at("p").WarmUp->at(0).TtlSec, INT64_MAX);
  EXPECT_EQ(latest.GPU.Model, "T4");
  EXPECT_EQ(latest.Processes->at("main").RestartPolicy.MaxRetryCount, 3);
  // A failed encoding becomes "" and so shows up as a mismatch instead of reading a value that
  // isn't there.
  EXPECT_EQ(json::Encode(*spec).value_or(""), kFullService);
}

// Pins which unset members are left out and which are still written. An empty balancer writes its
// options with null and zeros but no other key, an empty pod writes items as null, and a log path
// whose patterns are set but empty writes nothing. A listing entry keeps its title even when that
// is "".
TEST(RecordsTest, EmptyRecordsWriteWhatTheyMust) {
  struct Case {
    const char* name;
    Result<std::string> got;
    const char* want;
  } cases[] = {
      {"service", json::Encode(ServiceGetSpec{}), "{}"},
      {"balancer", json::Encode(LbGetSpec{}),
       R"({"options":{"nextUpstream":null,"nextUpstreamTries":0,"maxFails":0,"failTimeMs":0,)"
       R"("tcpSessionTimeoutS":0,"httpSessionTimeoutS":0}})"},
      {"pod", json::Encode(PodGetConfig{}), R"({"instanceNum":0,"items":null})"},
      {"log path", json::Encode(LogFilePathConfig{.Patterns = std::vector<std::string>{}}), "{}"},
      {"listing", json::Encode(ServicesInfo{{"a", ""}}), R"([{"name":"a","title":""}])"},
  };
  // An encoding failure turns into "?", which no row wants, so it cannot pass as an empty record.
  for (const Case& c : cases) EXPECT_EQ(c.got.value_or("?"), c.want) << c.name;
}

// The error must give the whole path to the bad value, map keys and list index included, as in
// items[0]. The first row puts -1 into an unsigned size, the second a string where a number
// belongs; neither may be converted silently.
TEST(RecordsTest, WrongKindsNameTheirKey) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {R"({"pods":{"p":{"items":[{"podSpec":{"volumes":{"v":{"sizeMB":-1}}}}]}}})",
       "pods.p.items[0].podSpec.volumes.v.sizeMB"},
      {R"({"lb":{"options":{"maxFails":"3"}}})", "lb.options.maxFails"},
  };
  for (const Case& c : cases) {
    auto r = json::Decode<ServiceGetSpec>(c.text);
    // Fatal, since error() may be read only from a result that failed.
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(ErrText(r.error()).find(c.key), std::string::npos) << ErrText(r.error());
  }
}

// A transport that counts its requests before passing them on.
class CountingTransport : public http::RoundTripper {
 public:
  // Counts before sending, so a request that then fails on the wire is counted too.
  Result<http::Response> RoundTrip(http::Request& req) override {
    ++calls;
    return inner_.RoundTrip(req);
  }
  // Atomic so that calls from several threads are counted correctly. Tests read it after the
  // client's call has returned.
  std::atomic<int> calls = 0;

 private:
  // A transport of its own, so requests that pass through here do not depend on the one a client
  // falls back to.
  http::Transport inner_;
};

// Runs the same listing with a key and without one. With "AK" the request carries Authorization
// and passes through the configured transport once. With "" it still reaches the fake, but has no
// Authorization and the counter stays at 0, so it took another way out.
TEST(ClientTest, AKeySignsOverTheConfiguredTransportAndNoKeyGoesUnsignedAroundIt) {
  fake::FakePlatform fake;
  fake.model().v2().PutService("web", Json::object());
  ASSERT_EQ(fake.Start(), nullptr);
  for (const char* ak : {"AK", ""}) {
    SCOPED_TRACE(std::string("access key \"") + ak + "\"");
    // Both rounds share one fake, so the first round's request must go before the second round
    // expects exactly one.
    fake.ClearRequests();
    auto transport = std::make_shared<CountingTransport>();
    // The host ends in a slash on purpose: the target checked below is "/v2/services" and not
    // "//v2/services" only if New cleaned it.
    auto client = New({.AccessKey = mac::AccessKey(ak),
                       .SecretKey = mac::SecretKey("SK"),
                       .Host = fake.BaseUrl() + "/",
                       .Transport = transport});
    auto list = client->ListServices(nullptr);
    ASSERT_TRUE(list) << ErrText(list.error());
    auto reqs = fake.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/v2/services");
    EXPECT_EQ(reqs[0].Header("User-Agent"), rpc::v2::UserAgent);
    // For the empty key both sides are true, for "AK" both are false, so one line covers the two
    // cases. The counter check below turns on the same test.
    EXPECT_EQ(reqs[0].Header("Authorization").empty(), *ak == '\0');
    EXPECT_EQ(transport->calls, *ak == '\0' ? 0 : 1);
  }
  // The fake lists routes that were never requested; the listings above must have taken this one
  // off.
  const std::vector<std::string> unhit = fake.UnhitRoutes();
  EXPECT_EQ(std::count(unhit.begin(), unhit.end(), "GET /v2/services"), 0);
}

// Every row gets a fresh fake and client, makes one call, and is checked for both its outcome and
// the request it sent. Rows with a reply replace the fake's own answer to test how the client
// reads statuses and bodies.
TEST(ClientTest, ServiceOperations) {
  struct Case {
    const char* name;
    std::optional<fake::Reply> reply;  // instead of the model's answer
    std::function<Err(Client&)> call;
    const char* target;
    int code;  // of the error; 0: none, -1: an error without a status
    const char* text;
  };
  // Returns a closure that copies `name` and `check`, since it runs long after this lambda has
  // returned. Without a check only the error counts; with one, the decoded record is judged, but
  // only if the call succeeded.
  auto get = [](const char* name, std::function<Err(const ServiceGetSpec&)> check = nullptr) {
    return [=](Client& c) -> Err {
      auto r = c.GetService(nullptr, name);
      if (r && check) return check(*r);
      return ErrOf(r);
    };
  };
  // Checks the count first and the first entry only when one is wanted, so the rows wanting 0
  // never index an empty list. "web" must come first although "a/b?c" sorts before it, so the
  // listing is not expected in name order.
  auto list = [](size_t want) {
    return [=](Client& c) -> Err {
      auto r = c.ListServices(nullptr);
      if (r && r->size() != want) return MakeError("listed " + std::to_string(r->size()));
      if (r && want > 0 && ((*r)[0].Name != "web" || (*r)[0].Title != "Web")) {
        return MakeError("first " + (*r)[0].Name);
      }
      return ErrOf(r);
    };
  };
  // Only status 200 is a success: the 201 row has a valid body and still fails with code 201. The
  // text of a 404 with a plain body is the status phrase "Not Found", not the body "gone". A 200
  // with an empty body is an empty listing, while a 200 whose title is a number fails without a
  // status, hence -1. In the last row "/" and "?" are escaped to %2F and %3F, and the fake still
  // finds the service.
  const Case cases[] = {
      {"GetService reads the pods' versions", std::nullopt,
       get("web",
           [](const ServiceGetSpec& s) {
             // The last item is the latest version. In the full record that is h2 with two
             // addresses; h1 has one, so reading the wrong end is noticed.
             auto& items = *s.Pods->at("p").Items;
             return items.back().Ips->size() == 2 ? nullptr : MakeError("latest");
           }),
       "/v2/services/web", 0, ""},
      {"ListServices", std::nullopt, list(2), "/v2/services", 0, ""},
      {"ListServices of an empty body", fake::Reply::Json(200, ""), list(0), "/v2/services", 0, ""},
      {"ListServices of []", fake::Reply::Json(200, "[]"), list(0), "/v2/services", 0, ""},
      {"GetService of an unknown service", std::nullopt, get("nope"), "/v2/services/nope", 404,
       "service nope not found"},
      {"GetService 404 with a text body",
       fake::Reply{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "gone"},
       get("web"), "/v2/services/web", 404, "Not Found"},
      {"GetService 201 decodes and fails", fake::Reply::Json(201, R"({"title":"T"})"), get("web"),
       "/v2/services/web", 201, "Created"},
      {"GetService of a body that is not the record", fake::Reply::Json(200, R"({"title":1})"),
       get("web"), "/v2/services/web", -1, "title"},
      {"a name with / and ? is one segment", std::nullopt, get("a/b?c"), "/v2/services/a%2Fb%3Fc",
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row, so a scripted reply cannot leak into the next one.
    fake::FakePlatform fake;
    fake.model().v2().PutService("web", Json::parse(kFullService));
    fake.model().v2().PutService("a/b?c", Json::object());
    // Scripts both routes so that a row needn't say which one it calls; the unused script has no
    // effect on the single request.
    if (c.reply) {
      fake.Script("GET", "/v2/services", *c.reply);
      fake.Script("GET", "/v2/services/{name}", *c.reply);
    }
    ASSERT_EQ(fake.Start(), nullptr);
    // The temporary shared pointer lives until the end of this statement, which keeps the client
    // alive for the whole call.
    Err e = c.call(*FakeV2Client(fake));
    if (c.code == 0) {
      EXPECT_EQ(e, nullptr) << ErrText(e);
    } else {
      ASSERT_NE(e, nullptr);
      // CodeOf gives 0 for an error that carries no status, so a row's -1 is compared as 0. The
      // assertion above has already ruled out success, which would give 0 as well.
      EXPECT_EQ(CodeOf(e), c.code < 0 ? 0 : c.code);
      EXPECT_NE(ErrText(e).find(c.text), std::string::npos) << ErrText(e);
    }
    auto reqs = fake.Requests();
    // Exactly one request also means that the error answers were not retried. Fatal, because the
    // lines below index the first one.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].Header("Content-Type"), "");
    EXPECT_EQ(reqs[0].body, "");
    ExpectSigned(reqs[0]);
  }
}

// The answer of a Do form, as a call would take it: 200 or the error value.
Err Answered(Result<http::Response> resp, rpc::Ret ret = nullptr) {
  // A call that got no response has nothing to hand to CallRet, so its error goes back unchanged.
  if (!resp) return resp.error();
  return rpc::v2::CallRet(nullptr, std::move(ret), *resp);
}

// The rows run twice: first through a client with the right secret, then through one whose context
// has ended. They must therefore be repeatable and build their requests and bodies anew on each
// call.
TEST(ClientTest, GenericCallsTakeTheOperationsPath) {
  fake::FakePlatform fake;
  // With an app loaded the fake checks every signature: a wrong one is 401.
  ASSERT_EQ(
      fake.model().accounts().LoadJson(
          R"({"apps":[{"uri":"kite.blue","keys":[{"ak":"AK","sk":"SK","state":"enabled"}]}]})"),
      nullptr);
  // The title is what `titled` looks for, so a row passes only if the answer was really decoded
  // into its record.
  fake.model().v2().PutService("web", Json{{"title", "Web"}});
  ASSERT_EQ(fake.Start(), nullptr);
  // The generic calls take a full URL, so rows put this in front of the path themselves.
  const std::string base = fake.BaseUrl();
  // Makes a new body on each use, since a body that has been read once could not serve the second
  // run of the rows.
  auto body = [](const char* text) { return std::make_shared<http::BytesBody>(std::string(text)); };
  // The last request's `name` field; the signature covers X-Zarvo- fields.
  auto sent = [&fake](const char* name, const char* want) -> Err {
    auto reqs = fake.Requests();
    // The emptiness test must come first, because back() on an empty list is undefined. The error
    // is named after the field to show which one was wrong.
    if (reqs.empty() || reqs.back().Header(name) != want) return MakeError(name);
    return nullptr;
  };
  auto titled = [](const ServiceGetSpec& s) { return s.Title == "Web"; };
  // The closures capture this test's locals by reference, which holds only because the table is
  // used inside this function. Lengths passed beside a body must match it, as in 3 for "w=1";
  // RunOpCases compares Content-Length with the body received and refuses chunked sending.
  const OpCase cases[] = {
      {"Call decodes the answer",
       Expect<ServiceGetSpec>(
           [&](Client& c) -> Result<ServiceGetSpec> {
             ServiceGetSpec out;
             if (Err e = c.Call(nullptr, &out, "GET", base + "/v2/services/web")) return Fail(e);
             return out;
           },
           titled),
       "GET", "/v2/services/web", "", "", 0},
      {"Call of an unknown service",
       [&](Client& c) { return c.Call(nullptr, nullptr, "GET", base + "/v2/services/nope"); },
       "GET", "/v2/services/nope", "", "", 404},
      {"Call POST sends an empty form",
       [&](Client& c) {
         return c.Call(nullptr, nullptr, "POST", base + "/v2/services/web/progress");
       },
       "POST", "/v2/services/web/progress", kForm, "", 0},
      {"CallWith",
       [&](Client& c) {
         return c.CallWith(nullptr, nullptr, "POST", base + "/v2/pods/10.9.0.2/weight",
                           "text/plain", body("w=1"), 3);
       },
       "POST", "/v2/pods/10.9.0.2/weight", "text/plain", "w=1", 0},
      {"CallWith64",
       [&](Client& c) {
         return c.CallWith64(nullptr, nullptr, "POST", base + "/v2/services/web", "text/csv",
                             body("a,b"), int64_t{3});
       },
       "POST", "/v2/services/web", "text/csv", "a,b", 0},
      {"CallWithForm POST sends the form as the body",
       [&](Client& c) {
         // The form is written with its keys sorted, so "domain" precedes "x" although it is given
         // second. The two values of "x" keep their order and the space becomes "+".
         return c.CallWithForm(nullptr, nullptr, "POST", base + "/v1/gates/g-1/publish",
                               {{"x", {"1", "2"}}, {"domain", {"a b.example"}}});
       },
       "POST", "/v1/gates/g-1/publish", kForm, "domain=a+b.example&x=1&x=2", 0},
      {"CallWithForm GET puts the form after the URL's query",
       Expect<ServicesInfo>(
           [&](Client& c) -> Result<ServicesInfo> {
             ServicesInfo out;
             // The URL already has a query, so the form is joined with "&" and not a second "?".
             // Its own "/" and "&" are escaped, giving q=a%2Fb%26c, and no body or Content-Type is
             // sent.
             Err e = c.CallWithForm(nullptr, &out, "GET", base + "/v2/services?all=1",
                                    {{"q", {"a/b&c"}}});
             if (e) return Fail(e);
             return out;
           },
           [](const ServicesInfo& l) { return l.size() == 1 && l[0].Title == "Web"; }),
       "GET", "/v2/services?all=1&q=a%2Fb%26c", "", "", 0},
      {"CallWithJson of a GET",
       Expect<ServiceGetSpec>(
           [&](Client& c) -> Result<ServiceGetSpec> {
             ServiceGetSpec out;
             // A null value is still a JSON value: even this GET carries the body "null" and the
             // JSON type.
             Err e = c.CallWithJson(nullptr, &out, "GET", base + "/v2/services/web", nullptr);
             if (e) return Fail(e);
             return out;
           },
           titled),
       "GET", "/v2/services/web", kJson, "null", 0},
      {"Do keeps the caller's fields",
       [&](Client& c) -> Err {
         auto req = http::NewRequest("GET", base + "/v2/images");
         if (!req) return req.error();
         // Set before Do, because the signature covers this field; added later, it would make the
         // fake answer 401.
         req->header.Set("X-Zarvo-Meta", "m");
         // The answer is judged first: it tells whether the signature was accepted, and only then
         // is the field worth looking up.
         if (Err e = Answered(c.Do(nullptr, *req))) return e;
         return sent("X-Zarvo-Meta", "m");
       },
       "GET", "/v2/images", "", "", 0},
      {"DoRequest",
       [&](Client& c) {
         // Without a form a DELETE has neither body nor Content-Type, unlike the DELETE with a
         // form further down.
         return Answered(c.DoRequest(nullptr, "DELETE", base + "/v2/services/web"));
       },
       "DELETE", "/v2/services/web", "", "", 0},
      {"DoRequest of an error answer",
       [&](Client& c) { return Answered(c.DoRequest(nullptr, "GET", base + "/v2/services/nope")); },
       "GET", "/v2/services/nope", "", "", 404},
      {"DoRequestWith",
       [&](Client& c) {
         return Answered(c.DoRequestWith(nullptr, "POST", base + "/v2/services/web/progress",
                                         "text/plain", body("50"), 2));
       },
       "POST", "/v2/services/web/progress", "text/plain", "50", 0},
      {"DoRequestWith64",
       [&](Client& c) {
         return Answered(c.DoRequestWith64(nullptr, "POST", base + "/v1/jobs", "text/plain",
                                           body("job"), int64_t{3}));
       },
       "POST", "/v1/jobs", "text/plain", "job", 0},
      {"DoRequestWith64Header sends the caller's fields, signed",
       [&](Client& c) -> Err {
         http::Header h;
         h.Set("Content-Type", kJson);
         h.Set("X-Zarvo-Meta", "m");
         // The length 13 is that of {"image":"i"}, counted in bytes. The Content-Type comes from
         // the caller's header here, as there is no parameter for it.
         Err e = Answered(c.DoRequestWith64Header(nullptr, "POST",
                                                  base + "/v2/pods/10.9.0.2/processes/main/commit",
                                                  h, body(R"({"image":"i"})"), int64_t{13}));
         return e ? e : sent("X-Zarvo-Meta", "m");
       },
       "POST", "/v2/pods/10.9.0.2/processes/main/commit", kJson, R"({"image":"i"})", 0},
      {"DoRequestWithForm DELETE sends the form as the body",
       [&](Client& c) {
         return Answered(
             c.DoRequestWithForm(nullptr, "DELETE", base + "/v1/gates/g-1", {{"a", {"1"}}}));
       },
       "DELETE", "/v1/gates/g-1", kForm, "a=1", 0},
      {"DoRequestWithForm GET of an empty form leaves the URL",
       [&](Client& c) {
         // An empty form must not leave a bare "?" on the URL.
         return Answered(c.DoRequestWithForm(nullptr, "GET", base + "/v2/images", {}));
       },
       "GET", "/v2/images", "", "", 0},
      {"DoRequestWithJson",
       [&](Client& c) {
         return Answered(c.DoRequestWithJson(nullptr, "POST", base + "/v2/pods/10.9.0.2/weight",
                                             PodWeight{.Weight = 5, .TtlSec = 60}));
       },
       "POST", "/v2/pods/10.9.0.2/weight", kJson, R"({"weight":5,"ttlSec":60})", 0},
  };
  RunOpCases(fake, *FakeV2Client(fake), cases);

  // The fake does check: another secret is refused.
  fake.ClearRequests();
  // Same access key, different secret, so the fake finds the key and can object only to the
  // signature. The path is one that the rows above fetched with success, which leaves the 401 no
  // other cause.
  auto other =
      New({.AccessKey = mac::AccessKey("AK"), .SecretKey = mac::SecretKey("other"), .Host = base});
  EXPECT_EQ(CodeOf(other->Call(nullptr, nullptr, "GET", base + "/v2/images")), 401);

  // Without a context of its own a call takes the configured one: ended, it
  // sends nothing.
  auto [ctx, cancel] = context::WithCancel(context::Background());
  cancel();
  auto ended = New({.AccessKey = mac::AccessKey("AK"),
                    .SecretKey = mac::SecretKey("SK"),
                    .Host = base,
                    .Ctx = ctx});
  // Drops what the rows and the refused call recorded, so that the final count covers the ended
  // client alone.
  fake.ClearRequests();
  for (const OpCase& c : cases) {
    // The rows pass a null context, which makes the configured one apply. Compared with ==, the
    // error must be ErrCanceled itself, not a wrapped one.
    EXPECT_EQ(c.call(*ended), context::ErrCanceled) << c.name;
  }
  EXPECT_EQ(fake.Requests().size(), 0u);
}

}  // namespace
}  // namespace vurn::api
