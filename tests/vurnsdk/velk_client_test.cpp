/*
 * Checks VelkClient on both sides of the wire: the request a call sends and what it makes of the
 * answer. Most tests use the fixture, whose fake platform records requests and answers from a
 * model, with scripted replies or faults put in where an unusual answer is wanted. Tables tie
 * operations to their verb, target, content type and body, and longer scenarios make writes and
 * then read them back. Compile-time assertions guard how the two keys may be filled in. The TLS
 * test runs apart from the fixture because it needs a fake started with other options and changes
 * the process environment.
 */
#include "vurnsdk/velk_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include "fake/platform.h"
#include "http/transport.h"
#include "rpc/error_info.h"
#include "vurnsdk/fake_client.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {
namespace {

constexpr char kClientAgent[] = "vurn/beta-0.5.6 (141, abc, now) vurnsdk/2.4.0 gcc/12 linux";

// The fake with two stacks and a client of its own.
class VelkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "web" gets one container and "db" none; both names and their order are expected back by the
    // listing tests.
    fake_.model().PutStack({"default", {{"web", {"10.0.0.2"}}, {"db", {}}}});
    // A slash in the stack's name and a service called ".." would both change the path if names
    // were joined in unescaped.
    fake_.model().PutStack({"a/b", {{"..", {"10.0.9.9"}}}});
    ASSERT_EQ(fake_.Start(), nullptr);
  }
  // An empty host selects the fake's address with a slash added. The expected targets still begin
  // with a single slash, so the client has to cope with a base that ends in one.
  std::shared_ptr<VelkClient> Client(std::string ak = "AK", std::string host = "") {
    VelkConfig config = FakeConfig(host.empty() ? fake_.BaseUrl() + "/" : host, kClientAgent);
    config.AccessKey = mac::AccessKey(ak);
    return NewVelkClient(std::move(config));
  }
  // Expects exactly one request since the start or the last ClearRequests. A wrong count is
  // reported without stopping the test, so an empty request is returned when none came, and the
  // last one when there were several.
  fake::Request OnlyRequest() {
    auto reqs = fake_.Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? fake::Request{} : reqs.back();
  }

  fake::FakePlatform fake_;
};

TEST_F(VelkClientTest, ListStacksSendsASignedFormRequest) {
  // The first argument is the context; null is accepted and means the call cannot be cancelled
  // from here.
  auto stacks = Client()->ListStacks(nullptr);
  ASSERT_TRUE(stacks) << ErrText(stacks.error());
  ASSERT_EQ(stacks->size(), 2u);
  EXPECT_EQ((*stacks)[0].Name, "default");
  EXPECT_EQ((*stacks)[0].Services, (std::vector<std::string>{"web", "db"}));
  EXPECT_TRUE((*stacks)[0].IsDeployed);
  EXPECT_EQ((*stacks)[1].Name, "a/b");

  fake::Request r = OnlyRequest();
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/v3/stacks");
  EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u) << r.Header("Authorization");
  // The signature is pinned by its length of 28 characters only, not by its value.
  EXPECT_EQ(r.Header("Authorization").size(), std::string("Zarvo AK:").size() + 28);
  EXPECT_EQ(r.Header("User-Agent"), kClientAgent);
  EXPECT_EQ(r.Header("X-Reqid").size(), 16u);
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.body, "");
}

TEST_F(VelkClientTest, GetServiceInspectPaths) {
  // `ip` and `code` are alternatives: a nonzero code means the call must fail with that status,
  // and the checks on the decoded service are skipped.
  struct Case {
    const char* name;
    std::string stack, service;
    std::string target;
    std::string ip;  // the one container; empty: the call fails with this status
    int code;
  };
  // Names are escaped so that each fills exactly one path segment. "a/b" becomes a%2Fb, and ".."
  // becomes %2E%2E so that it is not taken as a step up. In "web?x=1#f" the question mark turns
  // into %3F and the hash into %23, while the equals sign may stay as it is. An empty stack name
  // is replaced by "default".
  const Case cases[] = {
      {"plain names", "default", "web", "/v3/stacks/default/services/web/inspect", "10.0.0.2", 0},
      {"empty stack is default", "", "web", "/v3/stacks/default/services/web/inspect", "10.0.0.2",
       0},
      {"names stay one segment each", "a/b", "..", "/v3/stacks/a%2Fb/services/%2E%2E/inspect",
       "10.0.9.9", 0},
      {"query marks do not leave the path", "default", "web?x=1#f",
       "/v3/stacks/default/services/web%3Fx=1%23f/inspect", "", 404},
  };
  auto client = Client();
  for (const auto& c : cases) {
    // OnlyRequest counts what has piled up, so the record is emptied before each call.
    fake_.ClearRequests();
    auto svc = client->GetServiceInspect(nullptr, c.stack, c.service);
    EXPECT_EQ(OnlyRequest().target, c.target) << c.name;
    if (c.code != 0) {
      ASSERT_FALSE(svc) << c.name;
      EXPECT_EQ(rpc::HttpCodeOf(svc.error()), c.code) << c.name;
      // E20002 is the answer for an unknown service, in contrast to E20001 for an unknown stack:
      // the stack was found, and the odd name was looked up as one service.
      EXPECT_NE(ErrText(svc.error()).find("E20002"), std::string::npos) << c.name;
      continue;
    }
    ASSERT_TRUE(svc) << c.name << ": " << ErrText(svc.error());
    EXPECT_EQ(svc->ContainerIps, std::vector<std::string>{c.ip}) << c.name;
    EXPECT_EQ(svc->Name, c.service) << c.name;
    // All nine fractional digits must survive decoding and formatting.
    EXPECT_EQ(svc->CreatedAt.Format(), "2026-01-02T03:04:05.123456789Z") << c.name;
    EXPECT_EQ(svc->Spec.UnitType, "1U1G") << c.name;
    EXPECT_FALSE(svc->Spec.Command) << c.name;  // null stays absent
    // The list must be present and empty, which is a different state from the absent Command
    // above.
    EXPECT_TRUE(svc->ApPorts && svc->ApPorts->empty()) << c.name;
  }
}

TEST_F(VelkClientTest, UnknownStackIsTheServersError) {
  auto svc = Client()->GetServiceInspect(nullptr, "nope", "web");
  ASSERT_FALSE(svc);
  // ErrAs looks for an ErrorInfo in the error, which gives access to the server's code and message
  // as separate fields.
  auto* info = ErrAs<rpc::ErrorInfo>(svc.error());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Code, 404);
  EXPECT_EQ(info->Err, "E20001: stack nope not found");
  // The error carries the id that went out with the request, so a failure can be matched to the
  // server's record of it.
  EXPECT_EQ(info->Reqid, OnlyRequest().Header("X-Reqid"));
}

TEST_F(VelkClientTest, EmptyAccessKeySendsNoAuthorization) {
  ASSERT_TRUE(Client("")->ListStacks(nullptr));
  fake::Request r = OnlyRequest();
  EXPECT_EQ(r.Header("Authorization"), "");
  // Header gives empty text for a header that is absent as well as for one that is blank, so the
  // raw list is searched to show that none was sent.
  for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Authorization");
}

TEST_F(VelkClientTest, OnlyStatus200Succeeds) {
  struct Case {
    int status;
    std::string body;
  };
  // The 201 body is a list that would decode, yet the call must fail: the status decides before
  // the body is looked at as a result. None of the bodies holds an error message, so the error
  // text is empty and only the code tells the cases apart.
  const Case cases[] = {{201, R"([{"name":"x"}])"}, {204, ""}, {202, "[]"}};
  auto client = Client();
  for (const auto& c : cases) {
    fake_.Script("GET", "/v3/stacks", fake::Reply::Json(c.status, c.body));
    auto stacks = client->ListStacks(nullptr);
    ASSERT_FALSE(stacks) << c.status;
    EXPECT_EQ(ErrText(stacks.error()), "") << c.status;
    EXPECT_EQ(rpc::HttpCodeOf(stacks.error()), c.status);
  }
}

TEST_F(VelkClientTest, NullAnswerIsAnEmptyList) {
  // The body is valid JSON but no list; the caller still gets a successful, empty result.
  fake_.Script("GET", "/v3/stacks", fake::Reply::Json(200, "null"));
  auto stacks = Client()->ListStacks(nullptr);
  ASSERT_TRUE(stacks) << ErrText(stacks.error());
  EXPECT_TRUE(stacks->empty());
}

TEST_F(VelkClientTest, WrongKindInTheAnswerIsATypeError) {
  // The JSON is well formed and only the kind of `name` is wrong, so the error has to be the type
  // error and not one about syntax.
  fake_.Script("GET", "/v3/stacks", fake::Reply::Json(200, R"([{"name":7}])"));
  auto stacks = Client()->ListStacks(nullptr);
  ASSERT_FALSE(stacks);
  EXPECT_NE(ErrAs<JsonTypeError>(stacks.error()), nullptr) << ErrText(stacks.error());
}

TEST_F(VelkClientTest, NothingIsSentForAnEndedContextOrABadHost) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  // Cancelled before the call starts, so the call has no chance to get a request out first.
  cancel();
  auto stacks = Client()->ListStacks(ctx);
  ASSERT_FALSE(stacks);
  // The context's own error comes back unwrapped, so callers can compare it directly.
  EXPECT_EQ(stacks.error(), context::ErrCanceled);

  auto bad = Client("AK", "h st")->ListStacks(nullptr);  // a blank cannot be in a URL
  EXPECT_FALSE(bad);
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(VelkClientTest, GetConfigIsTheSettingsAsGiven) {
  auto transport = std::make_shared<http::Transport>();
  auto client = NewVelkClient({.AccessKey = mac::AccessKey("AK"),
                               .SecretKey = mac::SecretKey("SK"),
                               .Host = "h/",
                               .Transport = transport});
  // The trailing slash and the empty agent are returned as they were given. What a request makes
  // of them, such as the default agent in its header, must not be written back into these
  // settings.
  const VelkConfig& c = client->GetConfig();
  EXPECT_EQ(c.Host, "h/");
  EXPECT_EQ(c.AccessKey, "AK");
  EXPECT_EQ(c.UserAgent, "");
  // Compares pointers: the client holds the very transport it was given.
  EXPECT_EQ(c.Transport, transport);
  EXPECT_EQ(c.Logger, nullptr);
}

// Which fills of the settings compile: the keys only by name and type.
template <class A, class S>
concept FillsByName = requires(A a, S s) {
  // Inside a concept an ill-formed fill makes the answer false instead of stopping the build,
  // which is what allows the negated assertions below.
  VelkConfig{.AccessKey = a, .SecretKey = s};
};
// Without field names nothing but the types could tell one key from the other.
template <class A, class S>
concept FillsByPosition = requires(A a, S s) {
  VelkConfig{a, s};
};
// Braces around a value would still allow an implicit conversion but not an explicit constructor,
// so this holds only if a key can be made from text without naming its type.
template <class A, class S>
concept FillsFromBraces = requires(A a, S s) {
  VelkConfig{.AccessKey = {a}, .SecretKey = {s}};
};

// The one fill that must compile. Without it the negative assertions could all hold merely because
// VelkConfig had become impossible to fill this way at all.
static_assert(FillsByName<mac::AccessKey, mac::SecretKey>);
static_assert(!FillsByName<mac::SecretKey, mac::AccessKey>, "a swapped pair must not compile");
static_assert(!FillsByName<std::string, std::string>);
static_assert(!FillsByPosition<std::string, std::string>);
static_assert(!FillsFromBraces<std::string, std::string>);
// Covers assignment after construction, which the fills above do not reach.
static_assert(!std::is_assignable_v<mac::AccessKey&, mac::SecretKey>);

TEST_F(VelkClientTest, EmptyAgentSendsTheDefaultOne) {
  auto client = NewVelkClient({.AccessKey = mac::AccessKey("AK"),
                               .SecretKey = mac::SecretKey("SK"),
                               .Host = fake_.BaseUrl()});
  ASSERT_TRUE(client->ListStacks(nullptr));
  // Only the name and version are fixed; whatever follows the blank is left open.
  EXPECT_EQ(OnlyRequest().Header("User-Agent").rfind("vurnsdk/2.4.0 ", 0), 0u);
}

// The service listing inspects with 32 calls in flight on one client.
TEST_F(VelkClientTest, ConcurrentCallsOnOneClient) {
  auto client = Client();
  std::vector<std::thread> tasks;
  // Ints rather than bools: vector<bool> packs its elements into shared words, so threads writing
  // neighbouring results would race.
  std::vector<int> ok(32, 0);
  for (int i = 0; i < 32; ++i) {
    // `i` is copied because the loop changes it while the threads run. The rest is captured by
    // reference, which holds because the threads are joined before those variables go.
    tasks.emplace_back([&, i] {
      auto svc = client->GetServiceInspect(nullptr, "", i % 2 ? "web" : "db");
      ok[i] = svc && svc->Name == (i % 2 ? "web" : "db");
    });
  }
  // Joining comes before the results are read, since nothing else orders the threads' writes
  // against that.
  for (auto& t : tasks) t.join();
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(ok[i]) << i;
  std::set<std::string> ids;
  for (const auto& r : fake_.Requests()) ids.insert(r.Header("X-Reqid"));
  // A set drops duplicates, so 32 entries mean that no two calls shared a request id.
  EXPECT_EQ(ids.size(), 32u);
}

// Each operation's request: verb, target, content type and body.
TEST_F(VelkClientTest, OperationRequests) {
  // `call` reduces each operation to an Err, so that calls with different result types fit in one
  // table.
  struct Case {
    const char* name;
    std::function<Err(VelkClient&)> call;
    std::string method, target, type, body;
  };
  constexpr char kForm[] = "application/x-www-form-urlencoded";
  constexpr char kJson[] = "application/json";
  CreateServiceArgs create;
  create.Name = "web";
  create.InstanceNum = 1;
  create.Spec.Image = "nginx";
  // An empty list that is present must go out as [], unlike a field that was not set. The expected
  // bodies show both treatments of unset fields: within the spec they are left out, while metadata
  // and volumes are written as null.
  create.Spec.Hosts = std::vector<std::string>{};
  UpdateServiceArgs update;
  update.ManualUpdate = true;
  update.Spec.Envs = std::vector<std::string>{"A=1"};
  // Drops the value of a Result and keeps its error; being generic, it serves every result type in
  // the table.
  auto none = [](auto r) -> Err { return r ? nullptr : r.error(); };
  // The content type goes with the verb here: GET and DELETE have the form type and no body, POST
  // has JSON. An action without arguments sends the JSON text null. An empty stack name turns into
  // "default" in a path, but in the body of a create it is kept as given. Values are not checked
  // on the way out, so scaling to -1 is sent as -1. A volume name is escaped like the others,
  // "d/1" becoming d%2F1.
  const Case cases[] = {
      {"create stack keeps an empty name", [](VelkClient& c) { return c.CreateStack(nullptr, {}); },
       "POST", "/v3/stacks", kJson, R"({"metadata":null,"name":"","services":null})"},
      {"get stack of the empty name", [&](VelkClient& c) { return none(c.GetStack(nullptr, "")); },
       "GET", "/v3/stacks/default", kForm, ""},
      {"update stack",
       [](VelkClient& c) { return c.UpdateStack(nullptr, "s", {.Metadata = {{"a=b"}}}); }, "POST",
       "/v3/stacks/s", kJson, R"({"metadata":["a=b"]})"},
      {"delete stack", [](VelkClient& c) { return c.DeleteStack(nullptr, "a/b"); }, "DELETE",
       "/v3/stacks/a%2Fb", kForm, ""},
      {"export stack", [&](VelkClient& c) { return none(c.GetStackExport(nullptr, "s")); }, "GET",
       "/v3/stacks/s/export", kForm, ""},
      {"start stack", [](VelkClient& c) { return c.StartStack(nullptr, ""); }, "POST",
       "/v3/stacks/default/start", kJson, "null"},
      {"stop stack", [](VelkClient& c) { return c.StopStack(nullptr, "s"); }, "POST",
       "/v3/stacks/s/stop", kJson, "null"},
      {"list services", [&](VelkClient& c) { return none(c.ListServices(nullptr, "s")); }, "GET",
       "/v3/stacks/s/services", kForm, ""},
      {"create service: present empty hosts, absent volumes",
       [&](VelkClient& c) { return c.CreateService(nullptr, "", create); }, "POST",
       "/v3/stacks/default/services", kJson,
       R"({"instanceNum":1,"updateParallelism":0,"metadata":null,"name":"web",)"
       R"("spec":{"hosts":[],"image":"nginx"},"stateful":false,"volumes":null})"},
      {"export service", [&](VelkClient& c) { return none(c.GetServiceExport(nullptr, "s", "v")); },
       "GET", "/v3/stacks/s/services/v/export", kForm, ""},
      {"update service", [&](VelkClient& c) { return c.UpdateService(nullptr, "s", "v", update); },
       "POST", "/v3/stacks/s/services/v", kJson,
       R"({"manualUpdate":true,"metadata":null,"spec":{"envs":["A=1"]},"updateParallelism":0})"},
      {"delete service", [](VelkClient& c) { return c.DeleteService(nullptr, "s", "v"); }, "DELETE",
       "/v3/stacks/s/services/v", kForm, ""},
      {"deploy service",
       [](VelkClient& c) { return c.DeployService(nullptr, "s", "v", {"PARTIAL 2"}); }, "POST",
       "/v3/stacks/s/services/v/deploy", kJson, R"({"operation":"PARTIAL 2"})"},
      {"scale service", [](VelkClient& c) { return c.ScaleService(nullptr, "s", "v", {-1}); },
       "POST", "/v3/stacks/s/services/v/scale", kJson, R"({"instanceNum":-1})"},
      {"start service", [](VelkClient& c) { return c.StartService(nullptr, "s", "v"); }, "POST",
       "/v3/stacks/s/services/v/start", kJson, "null"},
      {"stop service", [](VelkClient& c) { return c.StopService(nullptr, "s", "v"); }, "POST",
       "/v3/stacks/s/services/v/stop", kJson, "null"},
      {"extend volume",
       [](VelkClient& c) { return c.ExtendServiceVolume(nullptr, "s", "v", "d/1", {"SSD1_20G"}); },
       "POST", "/v3/stacks/s/services/v/volumes/d%2F1/extend", kJson, R"({"unitType":"SSD1_20G"})"},
      {"delete volume", [](VelkClient& c) { return c.DeleteServiceVolume(nullptr, "s", "v", "d"); },
       "DELETE", "/v3/stacks/s/services/v/volumes/d", kForm, ""},
      {"set nat ip",
       [](VelkClient& c) { return c.SetServiceNatIP(nullptr, "s", "v", {"1.2.3.4"}); }, "POST",
       "/v3/stacks/s/services/v/natip", kJson, R"({"natip":"1.2.3.4"})"},
      {"get nat ip", [&](VelkClient& c) { return none(c.GetServiceNatIP(nullptr, "s", "v")); },
       "GET", "/v3/stacks/s/services/v/natip", kForm, ""},
      {"inspect container",
       [&](VelkClient& c) { return none(c.GetContainerInspect(nullptr, "10.0.0.2")); }, "GET",
       "/v3/containers/10.0.0.2/inspect", kForm, ""},
  };
  auto client = Client();
  for (const auto& c : cases) {
    fake_.ClearRequests();
    // The result is ignored on purpose: stacks such as "s" are not in the model, and only the
    // request that was sent matters here.
    c.call(*client);
    fake::Request r = OnlyRequest();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
}

TEST_F(VelkClientTest, ReadsAnswerFromTheModel) {
  auto client = Client();
  // The empty name reads the stack called "default".
  auto stack = client->GetStack(nullptr, "");
  ASSERT_TRUE(stack) << ErrText(stack.error());
  EXPECT_EQ(stack->Services, (std::vector<std::string>{"web", "db"}));
  auto missing = client->GetStack(nullptr, "nope");
  ASSERT_FALSE(missing);
  EXPECT_NE(ErrText(missing.error()).find("E20001"), std::string::npos);

  auto services = client->ListServices(nullptr, "a/b");
  ASSERT_TRUE(services) << ErrText(services.error());
  ASSERT_EQ(services->size(), 1u);
  // The service named ".." comes back under its plain name; the escaping exists only in paths.
  EXPECT_EQ((*services)[0].Name, "..");

  auto exported = client->GetServiceExport(nullptr, "", "web");
  ASSERT_TRUE(exported) << ErrText(exported.error());
  EXPECT_EQ(exported->InstanceNum, 1);

  auto container = client->GetContainerInspect(nullptr, "10.0.9.9");
  ASSERT_TRUE(container) << ErrText(container.error());
  EXPECT_EQ(container->Status, "RUNNING");
  EXPECT_EQ(container->Stack, "a/b");
  // No container in the model has this address, so the lookup has to fail.
  EXPECT_FALSE(client->GetContainerInspect(nullptr, "10.9.9.9"));
}

TEST_F(VelkClientTest, NatIpAnswers) {
  struct Case {
    const char* name;
    fake::Reply reply;
    bool ok;
    std::string ip;
  };
  // Two replies with the same empty body that differ only in framing: one declares a length of 0,
  // the other lets the closing connection mark the end.
  fake::Reply declared_empty = fake::Reply::Json(200, "");
  fake::Reply undeclared_empty = fake::Reply::Json(200, "");
  undeclared_empty.framing = fake::Reply::Framing::kUntilClose;
  // With a declared length of 0 the client returns empty text without decoding. If no length is
  // given, the body goes to the decoder, and empty input is not valid JSON.
  const Case cases[] = {
      {"a JSON string", fake::Reply::Json(200, R"("1.2.3.4")"), true, "1.2.3.4"},
      {"declared length 0 is empty text", declared_empty, true, ""},
      {"undeclared empty body is a decoding error", undeclared_empty, false, ""},
  };
  auto client = Client();
  for (const auto& c : cases) {
    // The script covers any stack and service, so the call below, which leaves the stack empty and
    // thus asks for "default", is answered by it.
    fake_.Script("GET", "/v3/stacks/{stack}/services/{service}/natip", c.reply);
    auto ip = client->GetServiceNatIP(nullptr, "", "web");
    ASSERT_EQ(static_cast<bool>(ip), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*ip, c.ip) << c.name;
    }
  }
}

// Every access point operation on the wire: the request byte for byte and
// the answer decoded. A bare server, so the fake's model plays no part.
TEST_F(VelkClientTest, AccessPointOperations) {
  fake::Server wire;
  ASSERT_EQ(wire.Start(), nullptr);
  const std::string kForm = "application/x-www-form-urlencoded";
  const std::string kJson = "application/json";
  // Here `apid` is a number, while in the listing answer below it is text, and the two result
  // types follow that difference. The weight of 3 and the actual weight of 2 are kept apart so
  // that swapped fields would show.
  const std::string kFull =
      R"({"apid":41,"type":"DOMAIN","domain":"d41","ports":[{"frontendPort":"80",)"
      R"("backendPort":"8080","backends":[{"stack":"s","service":"a","weight":3,)"
      R"("actualWeight":2}],"containerOptions":[{"ip":"10.0.0.9","ratio":0.5}]}]})";
  const std::string kListed = R"([{"apid":"41","type":"INTERNAL_IP","ip":"10.77.0.41"}])";
  auto client = Client("AK", wire.BaseUrl());
  // ListApsFilter is called on the implementation class rather than through the client pointer,
  // hence the cast.
  auto* imp = dynamic_cast<velkClientImp*>(client.get());
  ASSERT_NE(imp, nullptr);
  SetApPortArgs port{.Proto = "TCP", .BackendPort = 80};
  SetApPortRangeArgs range{.Proto = "TCP", .Backends = std::vector<ApBackendArgs>{{"s", "a", 5}}};
  // Options that were not set are written as null here, not left out.
  const std::string kNullPort =
      R"({"proto":"TCP","backendPort":80,"sessionTimeoutSec":0,"proxyOptions":null,)"
      R"("healthCheck":null,"backends":null})";

  // `call` also judges the decoded answer and returns an error if it is wrong, so the loop needs
  // just one check for both.
  struct Case {
    const char* name;
    std::function<Err()> call;
    std::string method, target, type, body;
    std::string answer = "";  // scripted 200 body; empty: none
  };
  auto listed = [](Result<std::vector<ListApInfo>> r) -> Err {
    if (!r) return r.error();
    return r->size() == 1 && (*r)[0].ApID == "41" ? nullptr : MakeError("decoded wrong");
  };
  // Looks at one or more values on each level of the answer, from the access point through port
  // and backend to the container option.
  auto full = [](Result<FullApInfo> r) -> Err {
    if (!r) return r.error();
    const auto& p = r->Ports->at(0);
    bool ok = r->ApID == 41 && r->Domain == "d41" && p.BPort == "8080" &&
              p.Backends->at(0).DefaultWeight == 3 && p.Backends->at(0).ActualWeight == 2 &&
              p.ContainerOptions->at(0).CotainerIP == "10.0.0.9" &&
              p.ContainerOptions->at(0).Ratio == 0.5;
    return ok ? nullptr : MakeError("decoded wrong");
  };
  const Case cases[] = {
      {"ListAps unfiltered", [&] { return listed(client->ListAps(nullptr, {})); }, "GET", "/v3/aps",
       kForm, "", kListed},
      {"ListAps title over service",
       [&] { return listed(client->ListAps(nullptr, {.Service = "a/b", .Title = "my ap/1"})); },
       "GET", "/v3/aps?title=my+ap%2F1", kForm, "", kListed},
      {"ListAps stack over service",
       [&] { return listed(client->ListAps(nullptr, {.Service = "a/b", .Stack = "shop"})); }, "GET",
       "/v3/aps?stack=shop", kForm, "", kListed},
      {"ListAps service",
       [&] { return listed(client->ListAps(nullptr, {.Service = "default/web"})); }, "GET",
       "/v3/aps?service=default%2Fweb", kForm, "", kListed},
      {"CreateAp",
       [&] {
         auto r = client->CreateAp(nullptr, {.Type = "DOMAIN", .Title = "t"});
         if (!r) return r.error();
         return r->ApID == "41" && r->Domains == std::vector<std::string>{"d41"}
                    ? Err()
                    : MakeError("decoded wrong");
       },
       "POST", "/v3/aps", kJson,
       R"({"type":"DOMAIN","provider":"","bandwidthMbps":0,"unitType":"","host":"","title":"t",)"
       R"("requireAuth":"","uidWhiteList":null,"uidBlackList":null})",
       R"({"apid":"41","type":"DOMAIN","domains":["d41"]})"},
      {"SearchAp keeps the query whole",
       [&] { return full(client->SearchAp(nullptr, "domain", "a&ip=10.1.1.1")); }, "GET",
       "/v3/aps/search?domain=a%26ip%3D10.1.1.1", kForm, "", kFull},
      {"SearchAp by host", [&] { return full(client->SearchAp(nullptr, "host", "cart.shop")); },
       "GET", "/v3/aps/search?host=cart.shop", kForm, "", kFull},
      {"GetAp as typed", [&] { return full(client->GetAp(nullptr, "007")); }, "GET", "/v3/aps/007",
       kForm, "", kFull},
      {"GetAp one segment", [&] { return full(client->GetAp(nullptr, "1/x?y")); }, "GET",
       "/v3/aps/1%2Fx%3Fy", kForm, "", kFull},
      {"UpdateAp",
       [&] {
         // One list is present and empty, the other unset; the body has to show them as [] and
         // null.
         return client->UpdateAp(nullptr, "41",
                                 {.Title = "t", .UIDWhiteList = std::vector<std::string>{}});
       },
       "POST", "/v3/aps/41", kJson,
       R"({"unitType":"","host":"","title":"t","bandwidthMbps":0,"requireAuth":"",)"
       R"("uidWhiteList":[],"uidBlackList":null})"},
      {"DeleteAp", [&] { return client->DeleteAp(nullptr, "41"); }, "DELETE", "/v3/aps/41", kForm,
       ""},
      {"SetApPort", [&] { return client->SetApPort(nullptr, "41", "8080", port); }, "POST",
       "/v3/aps/41/8080", kJson, kNullPort},
      {"SetApPort with options",
       [&] {
         // Works on a copy, since `port` is captured by reference and its unset options are what
         // the plain SetApPort case expects as null.
         SetApPortArgs a = port;
         a.ProxyOpt = DefaultApProxyOpts();
         // Setting a path does not switch the check on: `enabled` is still sent as false.
         a.HealthCheck = ApHealthCheckOpts{.Path = "/p", .HttpOkCodes = std::vector<int64_t>{200}};
         a.Backends = std::vector<ApBackendArgs>{};
         return client->SetApPort(nullptr, "41", "80", a);
       },
       "POST", "/v3/aps/41/80", kJson,
       R"({"proto":"TCP","backendPort":80,"sessionTimeoutSec":0,"proxyOptions":)"
       R"({"failTimeoutMs":10000,"maxFails":1,"nextUpstreamTries":3,"nextUpstreamCond":)"
       R"(["error"]},"healthCheck":{"enabled":false,"path":"/p","httpOkCodes":[200]},)"
       R"("backends":[]})"},
      {"DeleteApPort", [&] { return client->DeleteApPort(nullptr, "41", "80"); }, "DELETE",
       "/v3/aps/41/80", kForm, ""},
      {"EnableApPort", [&] { return client->EnableApPort(nullptr, "41", "80"); }, "POST",
       "/v3/aps/41/80/enable", kJson, "null"},
      {"DisableApPort", [&] { return client->DisableApPort(nullptr, "41", "80"); }, "POST",
       "/v3/aps/41/80/disable", kJson, "null"},
      {"GetHealthcheck",
       [&] {
         auto r = client->GetHealthcheck(nullptr, "41", "80");
         if (!r) return r.error();
         return r->at("10.0.0.2.web.default") == "healthy" ? Err() : MakeError("decoded wrong");
       },
       "GET", "/v3/aps/41/80/healthcheck", kForm, "", R"({"10.0.0.2.web.default":"healthy"})"},
      {"ApSetContainer absent",
       [&] { return client->ApSetContainer(nullptr, "41", "80", std::nullopt); }, "POST",
       "/v3/aps/41/80/setcontainer", kJson, "null"},
      {"ApSetContainer empty",
       [&] {
         // An empty list is sent as [], while the nullopt of the case before is sent as null.
         return client->ApSetContainer(nullptr, "41", "80",
                                       std::vector<SetApContainerOptionsArgs>{});
       },
       "POST", "/v3/aps/41/80/setcontainer", kJson, "[]"},
      {"ApSetContainer ratios",
       [&] {
         // A whole ratio is written without a fraction: 2 goes out as 2, not as 2.0.
         return client->ApSetContainer(
             nullptr, "41", "80",
             std::vector<SetApContainerOptionsArgs>{{"10.0.0.2", 0.6}, {"10.0.0.3", 2}});
       },
       "POST", "/v3/aps/41/80/setcontainer", kJson,
       R"([{"ip":"10.0.0.2","ratio":0.6},{"ip":"10.0.0.3","ratio":2}])"},
      {"SetApPortRange",
       [&] { return client->SetApPortRange(nullptr, "41", "8000", "8100", range); }, "POST",
       "/v3/aps/41/portrange/8000/8100", kJson,
       R"({"proto":"TCP","sessionTimeoutSec":0,"backends":[{"stack":"s","service":"a",)"
       R"("weight":5}]})"},
      {"DeleteApPortRange",
       [&] { return client->DeleteApPortRange(nullptr, "41", "8000", "8100"); }, "DELETE",
       "/v3/aps/41/portrange/8000/8100", kForm, ""},
      {"EnableApPortRange",
       [&] { return client->EnableApPortRange(nullptr, "41", "8000", "8100"); }, "POST",
       "/v3/aps/41/portrange/8000/8100/enable", kJson, "null"},
      {"DisableApPortRange",
       [&] { return client->DisableApPortRange(nullptr, "41", "8000", "8100"); }, "POST",
       "/v3/aps/41/portrange/8000/8100/disable", kJson, "null"},
      {"PublishUserDomain",
       [&] { return client->PublishUserDomain(nullptr, "41", {"shop.example.org"}); }, "POST",
       "/v3/aps/41/publish", kJson, R"({"userDomain":"shop.example.org"})"},
      {"UnpublishUserDomain",
       [&] { return client->UnpublishUserDomain(nullptr, "41", {"shop.example.org"}); }, "POST",
       "/v3/aps/41/unpublish", kJson, R"({"userDomain":"shop.example.org"})"},
      {"ListProviders",
       [&] {
         auto r = client->ListProviders(nullptr);
         if (!r) return r.error();
         return *r == std::vector<std::string>{"aurora"} ? Err() : MakeError("decoded wrong");
       },
       "GET", "/v3/aps/providers", kForm, "", R"(["aurora"])"},
      {"ListApsFilter", [&] { return listed(imp->ListApsFilter(nullptr, "a&b", "c=d e")); }, "GET",
       "/v3/aps?a%26b=c%3Dd%20e", kForm, "", kListed},
  };
  for (const auto& c : cases) {
    // Names the case in the output of the checks below, so they need no message of their own.
    SCOPED_TRACE(c.name);
    wire.ClearRequests();
    // The route takes any method and path, so a wrong target shows up as a mismatch in the
    // comparison instead of as a 404.
    wire.Script("*", "/{path...}", fake::Reply::Json(200, c.answer));
    Err e = c.call();
    EXPECT_EQ(e, nullptr) << ErrText(e);
    auto reqs = wire.Requests();
    // Stops here on a wrong count, because the next line takes the first element.
    ASSERT_EQ(reqs.size(), 1u);
    const fake::Request& r = reqs[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.Header("Content-Type"), c.type);
    EXPECT_EQ(r.body, c.body);
  }
}

// The fake's access point model: a write followed by a read shows it.
TEST_F(VelkClientTest, AccessPointsThroughTheFakeModel) {
  fake_.model().PutStack({"shop", {{"cart", {"10.77.1.2", "10.77.1.3"}}}});
  // The access points the model starts with are removed so that the listing below can expect
  // exactly one. The health key is the container's address, then the service, then the stack; it
  // marks one of the two containers of "cart".
  fake_.model().aps().With([](fake::ApsState& s) {
    s.aps.clear();
    s.health["10.77.1.3.cart.shop"] = "unhealthy";
    s.providers = {"aurora"};
  });
  auto client = Client();
  auto made = client->CreateAp(nullptr, {.Type = "INTERNAL_IP", .Host = "cart.shop"});
  ASSERT_TRUE(made) << ErrText(made.error());
  EXPECT_EQ(made->ApID, "41");
  EXPECT_EQ(made->IP, "10.77.0.41");
  auto domain = client->CreateAp(nullptr, {.Type = "DOMAIN"});
  ASSERT_TRUE(domain);
  EXPECT_EQ(domain->Domains, std::vector<std::string>{"d42"});

  // Neither a protocol nor a backend port is given, which leaves both for the model to fill in.
  ASSERT_EQ(client->SetApPort(nullptr, "41", "8080",
                              {.Backends = std::vector<ApBackendArgs>{{"shop", "cart", 5}}}),
            nullptr);
  ASSERT_EQ(client->SetApPort(nullptr, "42", "80", {}), nullptr);
  auto ap = client->GetAp(nullptr, "41");
  ASSERT_TRUE(ap) << ErrText(ap.error());
  ASSERT_EQ(ap->Ports->size(), 1u);
  EXPECT_EQ(ap->Ports->at(0).Proto, "TCP");
  // The backend port falls back to the frontend port, 8080.
  EXPECT_EQ(ap->Ports->at(0).BPort, "8080");
  EXPECT_EQ(ap->Ports->at(0).Backends->at(0).ActualWeight, 5);
  // The default protocol depends on the type: HTTP for DOMAIN, as against TCP for the INTERNAL_IP
  // point above.
  EXPECT_EQ(client->GetAp(nullptr, "42")->Ports->at(0).Proto, "HTTP");

  // A filter names the stack first, "shop/cart", whereas a host has the service first,
  // "cart.shop". Both mean the same service.
  auto listed = client->ListAps(nullptr, {.Service = "shop/cart"});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).Host, "cart.shop");
  // The id is a number in this answer, although CreateAp returned it as text.
  EXPECT_EQ(client->SearchAp(nullptr, "host", "cart.shop")->ApID, 41);
  EXPECT_EQ(client->SearchAp(nullptr, "domain", "d42")->ApID, 42);
  EXPECT_EQ(rpc::HttpCodeOf(client->SearchAp(nullptr, "host", "x.default").error()), 404);
  auto health = client->GetHealthcheck(nullptr, "41", "8080");
  ASSERT_TRUE(health);
  // The container without an entry in the health table is reported as healthy.
  EXPECT_EQ(*health, (std::map<std::string, std::string>{{"10.77.1.2.cart.shop", "healthy"},
                                                         {"10.77.1.3.cart.shop", "unhealthy"}}));
  EXPECT_EQ(*client->ListProviders(nullptr), std::vector<std::string>{"aurora"});

  // The remaining writes, each seen in the next read.
  ASSERT_EQ(client->UpdateAp(nullptr, "41", {.Title = "t2"}), nullptr);
  ASSERT_EQ(client->DisableApPort(nullptr, "41", "8080"), nullptr);
  // The container is picked by its address, and the ratio of 0.5 is read back from the port's
  // options below.
  ASSERT_EQ(client->ApSetContainer(nullptr, "41", "8080",
                                   std::vector<SetApContainerOptionsArgs>{{"10.77.1.2", 0.5}}),
            nullptr);
  ASSERT_EQ(client->SetApPortRange(nullptr, "41", "9000", "9010", {}), nullptr);
  ASSERT_EQ(client->DisableApPortRange(nullptr, "41", "9000", "9010"), nullptr);
  ASSERT_EQ(client->PublishUserDomain(nullptr, "42", {"shop.example.org"}), nullptr);
  ap = client->GetAp(nullptr, "41");
  ASSERT_TRUE(ap);
  EXPECT_EQ(ap->Title, "t2");
  EXPECT_FALSE(ap->Ports->at(0).Enabled);
  EXPECT_EQ(ap->Ports->at(0).ContainerOptions->at(0).Ratio, 0.5);
  // A range is listed as one more port, after the single one, with both ends joined by a dash.
  EXPECT_EQ(ap->Ports->at(1).FPort, "9000-9010");
  EXPECT_FALSE(ap->Ports->at(1).Enabled);
  EXPECT_EQ(client->SearchAp(nullptr, "domain", "shop.example.org")->ApID, 42);
  ASSERT_EQ(client->UnpublishUserDomain(nullptr, "42", {"shop.example.org"}), nullptr);
  // Once the last user domain is gone the list is absent, not present and empty.
  EXPECT_FALSE(client->GetAp(nullptr, "42")->UserDomains);
  ASSERT_EQ(client->EnableApPortRange(nullptr, "41", "9000", "9010"), nullptr);
  ASSERT_EQ(client->DeleteApPortRange(nullptr, "41", "9000", "9010"), nullptr);
  ASSERT_EQ(client->EnableApPort(nullptr, "41", "8080"), nullptr);
  // Port 1 was never set, so enabling it has to fail with 404 instead of creating it.
  EXPECT_EQ(rpc::HttpCodeOf(client->EnableApPort(nullptr, "41", "1")), 404);
  ASSERT_EQ(client->DeleteApPort(nullptr, "41", "8080"), nullptr);
  // The range was deleted before the port, so nothing is left; unlike the user domains, the port
  // list stays present when it is empty.
  EXPECT_TRUE(client->GetAp(nullptr, "41")->Ports->empty());
  ASSERT_EQ(client->DeleteAp(nullptr, "41"), nullptr);
  EXPECT_EQ(rpc::HttpCodeOf(client->GetAp(nullptr, "41").error()), 404);
  // Has to come after the last call, since the fake reports the routes not hit so far. Dropping
  // the only call to an access point route from this test, or adding such a route to the fake
  // without a call here, makes this check fail.
  const std::vector<std::string> unhit = fake_.UnhitRoutes();
  EXPECT_TRUE(std::none_of(unhit.begin(), unhit.end(), [](const std::string& r) {
    return r.find("/v3/aps") != r.npos;
  })) << "every access point route is hit here";
}

// The fake's model follows the writes, so a run followed by a list shows it.
TEST_F(VelkClientTest, TheFakeModelFollowsTheWrites) {
  auto c = Client();
  CreateServiceArgs run;
  run.Name = "vat";
  run.InstanceNum = 2;
  run.Spec.Image = "redis:7";
  run.Spec.UnitType = "1U1G";
  // The third value, "db", is the volume's name, by which ExtendServiceVolume addresses it below;
  // the last is the unit type that the extension replaces.
  run.Volumes = std::vector<VolumeSpec>{{"ext4", "/db", "db", "SSD1_10G"}};
  ASSERT_EQ(c->CreateStack(nullptr, {.Name = "cellar"}), nullptr);
  ASSERT_EQ(c->CreateService(nullptr, "cellar", run), nullptr);
  auto vat = c->GetServiceInspect(nullptr, "cellar", "vat");
  ASSERT_TRUE(vat) << ErrText(vat.error());
  // An instance count of 2 results in two containers, each with an address.
  EXPECT_EQ(vat->ContainerIps->size(), 2u);
  EXPECT_EQ(vat->Spec.Image, "redis:7");
  EXPECT_EQ(vat->Revision, 1);
  EXPECT_EQ(vat->State, "DEPLOYED");

  // Five writes follow without a read between them, and the single inspect after them has to show
  // the effect of each that the service record holds.
  ASSERT_EQ(c->ScaleService(nullptr, "cellar", "vat", {3}), nullptr);
  ASSERT_EQ(c->StopService(nullptr, "cellar", "vat"), nullptr);
  ASSERT_EQ(c->ExtendServiceVolume(nullptr, "cellar", "vat", "db", {"SSD1_20G"}), nullptr);
  ASSERT_EQ(c->SetServiceNatIP(nullptr, "cellar", "vat", {"1.2.3.4"}), nullptr);
  UpdateServiceArgs update;
  // Only the image is set in this update, and the volume and scale changes made just before must
  // outlast it.
  update.Spec.Image = "redis:8";
  ASSERT_EQ(c->UpdateService(nullptr, "cellar", "vat", update), nullptr);
  vat = c->GetServiceInspect(nullptr, "cellar", "vat");
  ASSERT_TRUE(vat);
  // Stopping keeps the containers: all three remain listed after the scale to 3, though the
  // service no longer runs.
  EXPECT_EQ(vat->ContainerIps->size(), 3u);
  EXPECT_EQ(vat->Status, "NOT-RUNNING");
  EXPECT_EQ(vat->State, "STOPPED");
  EXPECT_EQ((*vat->Volumes)[0].UnitType, "SSD1_20G");
  EXPECT_EQ(vat->Spec.Image, "redis:8");
  // The revision moves from 1 to 2 over five writes, so most of them do not count as a new
  // revision.
  EXPECT_EQ(vat->Revision, 2);
  EXPECT_EQ(c->GetServiceNatIP(nullptr, "cellar", "vat").value_or(""), "1.2.3.4");
  auto container = c->GetContainerInspect(nullptr, (*vat->ContainerIps)[0]);
  ASSERT_TRUE(container);
  // The containers share the state of their stopped service.
  EXPECT_EQ(container->Status, "EXITED");
  auto exported = c->GetStackExport(nullptr, "cellar");
  ASSERT_TRUE(exported);
  EXPECT_EQ((*exported->Services)[0].Name, "vat");

  ASSERT_EQ(c->DeleteService(nullptr, "cellar", "vat"), nullptr);
  // The stack still exists at this point, so this failure is about the service alone.
  EXPECT_FALSE(c->GetServiceInspect(nullptr, "cellar", "vat"));
  ASSERT_EQ(c->DeleteStack(nullptr, "cellar"), nullptr);
  EXPECT_FALSE(c->GetStack(nullptr, "cellar"));
}

TEST_F(VelkClientTest, FaultsOfTheFake) {
  // The fault strikes the second matching request and no other, so the same call succeeds, fails
  // and succeeds again.
  fake_.model().AddFault(
      {.method = "GET", .path = "/v3/stacks", .nth = 2, .status = 502, .error = "bad gateway"});
  auto c = Client();
  EXPECT_TRUE(c->ListStacks(nullptr));
  auto second = c->ListStacks(nullptr);
  ASSERT_FALSE(second);
  // The text given to the fault arrives as the error text without anything added.
  EXPECT_EQ(ErrText(second.error()), "bad gateway");
  EXPECT_TRUE(c->ListStacks(nullptr));

  // A hang holds the answer until the fake stops, which ends the call.
  fake_.model().AddFault({.method = "GET", .path = "/v3/stacks/default", .hang = true});
  // Atomic because the calling thread sets it while this one reads it.
  std::atomic<bool> answered = false;
  std::thread call([&] {
    c->GetStack(nullptr, "default");
    answered = true;
  });
  // Gives a call that did not hang time to return, so that the check below would notice it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(answered);
  // Stop has to come before the join: the held answer is released only by stopping, and a join
  // placed first would wait for it without end.
  fake_.Stop();
  call.join();
}

// The environment belongs to the whole process, so what is changed here must be put back for the
// tests that run later.
TEST(VelkClientTlsTest, VerifiesTheFakeWithItsCa) {
  fake::FakePlatform fake;
  fake.model().PutStack({"default", {}});
  fake::ServerOptions options;
  options.tls = true;
  ASSERT_EQ(fake.Start(options), nullptr);
  const char* old = getenv("SSL_CERT_FILE");
  // The value is copied because the pointer from getenv need not stay valid once the environment
  // is changed.
  std::string saved = old ? old : "";
  // One client makes both calls below. The certificate file is set only after the first has
  // failed, so the trusted certificates must be looked up again for a later connection and not
  // kept from construction or from the failure.
  auto client = NewVelkClient({.AccessKey = mac::AccessKey("AK"),
                               .SecretKey = mac::SecretKey("SK"),
                               .Host = fake.BaseUrl(),
                               .UserAgent = kClientAgent});

  unsetenv("SSL_CERT_FILE");
  // With no file set and a directory that does not exist, the certificates installed on the
  // machine cannot influence the result.
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
  EXPECT_FALSE(client->ListStacks(nullptr)) << "an unknown CA must be refused";
  unsetenv("SSL_CERT_DIR");

  setenv("SSL_CERT_FILE", fake.CaFile().c_str(), 1);
  auto stacks = client->ListStacks(nullptr);
  // Restored ahead of the assertion on the result, because a failing ASSERT leaves the test at
  // once and would skip it. A variable that was set but empty counts as unset.
  if (saved.empty()) {
    unsetenv("SSL_CERT_FILE");
  } else {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  }
  ASSERT_TRUE(stacks) << ErrText(stacks.error());
  ASSERT_EQ(stacks->size(), 1u);
  // Takes the latest recorded request, the one sent after the certificate was accepted, and shows
  // that calls over TLS are signed too.
  EXPECT_EQ(fake.Requests().back().Header("Authorization").rfind("Zarvo AK:", 0), 0u);
}

}  // namespace
}  // namespace vurn::vurnsdk
