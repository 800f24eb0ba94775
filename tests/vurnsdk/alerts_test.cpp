// The alert rule, config service and web proxy operations against the fake
// platform: one row per call, with the request as it went out.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/platform.h"
#include "http/transport.h"
#include "rpc/error_info.h"
#include "vurnsdk/calls.h"
#include "vurnsdk/fake_client.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {
namespace {

// The fixture is built anew for each test, so rules and specs written by one test are not there in
// the next. Within a test they accumulate.
class AlertsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One stack, shop, with the service cart on two containers. The alert calls below address the
    // first container by its IP.
    fake_.model().PutStack({"shop", {{"cart", {"10.77.1.2", "10.77.1.3"}}}});
    ASSERT_EQ(fake_.Start(), nullptr);
    // Built after Start because the config carries the fake's base URL. Requests from this client
    // are signed with the access key AK, as the table checks.
    client_ = NewVelkClient(FakeConfig(fake_.BaseUrl(), "agent"));
  }
  fake::FakePlatform fake_;
  std::shared_ptr<VelkClient> client_;
};

// A rule with one threshold and one method. The fields not set here must be missing from the JSON:
// level red with 0.8 gives {"cpu":0.8} and a method of just id and email, with no zeros or empty
// strings for the rest.
UpdateContainerAlertArgs CpuRule(std::string level, double cpu) {
  return {.Level = std::move(level),
          .Threshold = AlertContainerThreshold{.CPU = cpu},
          .Methods = std::vector<AlertMethod>{{.ID = 7, .Email = "ops@kit.test"}}};
}

TEST_F(AlertsTest, OperationsSendTheirRequests) {
  struct Case {
    const char* name;
    // Read operations return a Result, which ErrOf reduces to its error; write operations already
    // return an Err.
    std::function<Err(VelkClient&)> call;
    const char* method;
    const char* target;
    const char* content_type;
    const char* body;
  };
  const Case cases[] = {
      {"GetContainerAlert without a level sends no query",
       [](VelkClient& c) { return ErrOf(c.GetContainerAlert(nullptr, "10.77.1.2", "")); }, "GET",
       "/v3/alert/containers/10.77.1.2", kForm, ""},
      {"GetContainerAlert with a level",
       [](VelkClient& c) { return ErrOf(c.GetContainerAlert(nullptr, "10.77.1.2", "red")); }, "GET",
       "/v3/alert/containers/10.77.1.2?level=red", kForm, ""},
      {"the level cannot add to the query",
       [](VelkClient& c) { return ErrOf(c.GetContainerAlert(nullptr, "1.2.3.4", "red&x=1 #")); },
       "GET", "/v3/alert/containers/1.2.3.4?level=red%26x%3D1%20%23", kForm, ""},
      {"UpdateContainerAlert with a cpu threshold",
       [](VelkClient& c) {
         // 0.8 has no exact binary form, so the number must be written in its short form, not with
         // all the digits of the double.
         return c.UpdateContainerAlert(nullptr, "10.77.1.2", CpuRule("red", 0.8));
       },
       "POST", "/v3/alert/containers/10.77.1.2", kJson,
       R"({"level":"red","threshold":{"cpu":0.8},"methods":[{"id":7,"email":"ops@kit.test"}]})"},
      {"UpdateContainerAlert without threshold and entries",
       [](VelkClient& c) { return c.UpdateContainerAlert(nullptr, "10.77.1.2", {.Level = "red"}); },
       "POST", "/v3/alert/containers/10.77.1.2", kJson,
       R"({"level":"red","threshold":null,"methods":null})"},
      {"integral thresholds lose no digit and gain no .0",
       [](VelkClient& c) {
         // An empty Methods list is present and goes out as [], whereas the row above leaves it
         // unset and sends null. The service can therefore tell "no methods" from "not given".
         return c.UpdateContainerAlert(
             nullptr, "10.77.1.2",
             {.Level = "yellow",
              .Threshold = AlertContainerThreshold{.Mem = 0.5, .NetRx = 1000, .NetTx = 0.001},
              .Methods = std::vector<AlertMethod>{}});
       },
       "POST", "/v3/alert/containers/10.77.1.2", kJson,
       R"({"level":"yellow","threshold":{"mem":0.5,"netrx":1000,"nettx":0.001},"methods":[]})"},
      {"a container IP stays one segment",
       [](VelkClient& c) { return c.DeleteContainerAlert(nullptr, "../../aps/12", "red"); },
       "DELETE", "/v3/alert/containers/..%2F..%2Faps%2F12", kJson, R"({"level":"red"})"},
      {"GetServiceAlert with an empty stack keeps the empty segment",
       [](VelkClient& c) { return ErrOf(c.GetServiceAlert(nullptr, "", "front", "yellow")); },
       "GET", "/v3/alert/stacks//services/front?level=yellow", kForm, ""},
      {"UpdateServiceAlert",
       [](VelkClient& c) {
         // A threshold object with nothing set is sent as {}, again distinct from the null of an
         // absent one. The method likewise carries only the fields that were given.
         return c.UpdateServiceAlert(
             nullptr, "shop", "cart",
             {.Level = "red",
              .Threshold = AlertContainerThreshold{},
              .Methods = std::vector<AlertMethod>{{.ID = 8, .Mobile = "555-0199", .Code = "x1"}}});
       },
       "POST", "/v3/alert/stacks/shop/services/cart", kJson,
       R"({"level":"red","threshold":{},"methods":[{"id":8,"mobile":"555-0199","code":"x1"}]})"},
      {"DeleteServiceAlert with a level",
       [](VelkClient& c) { return c.DeleteServiceAlert(nullptr, "shop", "cart", "yellow"); },
       "DELETE", "/v3/alert/stacks/shop/services/cart", kJson, R"({"level":"yellow"})"},
      {"DeleteServiceAlert without a level",
       [](VelkClient& c) { return c.DeleteServiceAlert(nullptr, "", "a/b", ""); }, "DELETE",
       "/v3/alert/stacks//services/a%2Fb", kJson, "{}"},
      {"UpdateAllContainerAlert",
       [](VelkClient& c) {
         // The body has the same form as for one service; the "/all" at the end of the path is
         // what tells the two operations apart.
         return c.UpdateAllContainerAlert(nullptr, "shop", "cart", CpuRule("red", 0.9));
       },
       "POST", "/v3/alert/stacks/shop/services/cart/all", kJson,
       R"({"level":"red","threshold":{"cpu":0.9},"methods":[{"id":7,"email":"ops@kit.test"}]})"},
      {"GetApAlert", [](VelkClient& c) { return ErrOf(c.GetApAlert(nullptr, "42", "red")); }, "GET",
       "/v3/alert/aps/42?level=red", kForm, ""},
      {"UpdateApAlert leaves empty texts out",
       [](VelkClient& c) {
         // Thresholds of this kind are texts with their unit, such as "20MBps", and are passed on
         // as written. CPU and memory thresholds above are numbers.
         return c.UpdateApAlert(nullptr, "42",
                                {.Level = "red",
                                 .Threshold = AlertApThreshold{.Uplink = "20MBps", .Qps = "100qps"},
                                 .Methods = std::vector<AlertMethod>{{.ID = 7}}});
       },
       "POST", "/v3/alert/aps/42", kJson,
       R"({"level":"red","threshold":{"uplink":"20MBps","qps":"100qps"},"methods":[{"id":7}]})"},
      {"DeleteApAlert", [](VelkClient& c) { return c.DeleteApAlert(nullptr, "43", "red"); },
       "DELETE", "/v3/alert/aps/43", kJson, R"({"level":"red"})"},
      {"CreateConfigServiceSpec",
       [](VelkClient& c) { return c.CreateConfigServiceSpec(nullptr, {.Namespace = "n/s"}); },
       "POST", "/v3/configservices", kJson, R"({"namespace":"n/s","vars":null,"listvars":null})"},
      {"ListConfigServiceSpecs",
       [](VelkClient& c) { return ErrOf(c.ListConfigServiceSpecs(nullptr)); }, "GET",
       "/v3/configservices", kForm, ""},
      {"UpdateConfigServiceSpec",
       [](VelkClient& c) {
         // The namespace travels in the path and is absent from the body, unlike in the create
         // call. The slash in "n/s" becomes %2F so that it stays one segment.
         return c.UpdateConfigServiceSpec(
             nullptr, "n/s",
             {.Vars = std::map<std::string, json::Value>{{"a", 1}},
              .Listvars = std::vector<std::map<std::string, json::Value>>{}});
       },
       "POST", "/v3/configservices/n%2Fs", kJson, R"({"vars":{"a":1},"listvars":[]})"},
      {"GetConfigServiceSpec",
       [](VelkClient& c) { return ErrOf(c.GetConfigServiceSpec(nullptr, "n/s")); }, "GET",
       "/v3/configservices/n%2Fs", kForm, ""},
      {"DeleteConfigServiceSpec",
       [](VelkClient& c) { return c.DeleteConfigServiceSpec(nullptr, "n/s"); }, "DELETE",
       "/v3/configservices/n%2Fs", kForm, ""},
      {"GetWebProxy",
       [](VelkClient& c) { return ErrOf(c.GetWebProxy(nullptr, {.Backend = "10.77.1.2:80"})); },
       "POST", "/v3/webproxy", kJson, R"({"backend":"10.77.1.2:80"})"},
  };
  // The rows share one fake, so order matters for the config specs: "n/s" has to be created before
  // the rows that update, read and delete it, because reading an unknown namespace gives a 404.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the log before each call lets the size check below prove that an operation sends
    // exactly one request.
    fake_.ClearRequests();
    Err e = c.call(*client_);
    EXPECT_EQ(e, nullptr) << ErrText(e);
    auto reqs = fake_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    // The target is compared in its escaped form. That is how the rows show that "../../aps/12"
    // stays one segment and that "&" and "#" in a level become %26 and %23 instead of changing the
    // query.
    EXPECT_EQ(reqs[0].target, c.target);
    // Reads and calls without a body are sent with the form type. The alert deletes are JSON,
    // since they carry the level in the body, or {} when there is none.
    EXPECT_EQ(reqs[0].Header("Content-Type"), c.content_type);
    EXPECT_EQ(reqs[0].body, c.body);
    EXPECT_EQ(reqs[0].Header("Authorization").rfind("Zarvo AK:", 0), 0u);
  }
  // Each route of the fake in these three groups must have been hit by some row; one that was
  // added without a row is reported by name.
  for (const std::string& route : fake_.UnhitRoutes()) {
    for (const char* group : {"/v3/alert/", "/v3/configservices", "/v3/webproxy"}) {
      EXPECT_EQ(route.find(group), std::string::npos) << route << " is not hit here";
    }
  }
}

// What was written reads back: a rule with its absent parts, a spec with
// nested values, and the web proxy's answer.
TEST_F(AlertsTest, RecordsReadBackAsWritten) {
  ASSERT_EQ(client_->UpdateContainerAlert(nullptr, "10.77.1.2", CpuRule("red", 0.6)), nullptr);
  // A second rule on the same container with another level. It must stand beside the red one, not
  // replace it.
  ASSERT_EQ(client_->UpdateContainerAlert(nullptr, "10.77.1.2", {.Level = "yellow"}), nullptr);

  auto red = client_->GetContainerAlert(nullptr, "10.77.1.2", "red");
  ASSERT_TRUE(red) << ErrText(red.error());
  ASSERT_EQ(red->size(), 1u);
  ASSERT_TRUE((*red)[0].Threshold);
  // Exact equality is right here: the text written for a double has to parse back to the same
  // double.
  EXPECT_EQ((*red)[0].Threshold->CPU, 0.6);
  ASSERT_TRUE((*red)[0].Methods);
  EXPECT_EQ((*red)[0].Methods->at(0).Email, "ops@kit.test");

  auto yellow = client_->GetContainerAlert(nullptr, "10.77.1.2", "yellow");
  ASSERT_TRUE(yellow) << ErrText(yellow.error());
  ASSERT_EQ(yellow->size(), 1u);
  EXPECT_FALSE((*yellow)[0].Threshold);  // null stays absent
  EXPECT_FALSE((*yellow)[0].Methods);

  // An empty level selects the rules of both levels, for reading here and for deleting below.
  auto all = client_->GetContainerAlert(nullptr, "10.77.1.2", "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  ASSERT_EQ(client_->DeleteContainerAlert(nullptr, "10.77.1.2", ""), nullptr);
  all = client_->GetContainerAlert(nullptr, "10.77.1.2", "");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());

  // The key b comes before a on purpose. A JSON type that sorts its keys would give them back as
  // a, b, and the dump below would differ.
  json::Value nested = json::Value::parse(R"({"b":[1,{"c":null}],"a":"x"})");
  // The values cover a nested object, a fraction and a boolean, and the second Listvars entry is
  // an empty map, which must survive as an entry and not be dropped.
  CreateConfigServiceSpecArgs spec{
      .Namespace = "web",
      .Vars = std::map<std::string, json::Value>{{"deep", nested}, {"n", 1.5}, {"t", true}},
      .Listvars = std::vector<std::map<std::string, json::Value>>{{{"k", "v"}}, {}}};
  ASSERT_EQ(client_->CreateConfigServiceSpec(nullptr, spec), nullptr);
  auto got = client_->GetConfigServiceSpec(nullptr, "web");
  ASSERT_TRUE(got) << ErrText(got.error());
  EXPECT_EQ(got->Namespace, "web");
  // Compares the whole map, so a value that came back with a changed type, such as true as text,
  // would fail too.
  EXPECT_EQ(got->Vars, spec.Vars);
  EXPECT_EQ(got->Vars->at("deep").dump(), R"({"b":[1,{"c":null}],"a":"x"})");  // order kept
  EXPECT_EQ(got->Listvars, spec.Listvars);
  auto list = client_->ListConfigServiceSpecs(nullptr);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);

  auto missing = client_->GetConfigServiceSpec(nullptr, "nope");
  ASSERT_FALSE(missing);
  // An unknown namespace is an error that carries the HTTP status, not an empty record.
  EXPECT_EQ(rpc::HttpCodeOf(missing.error()), 404);

  auto proxy = client_->GetWebProxy(nullptr, {.Backend = "10.77.1.2:80"});
  ASSERT_TRUE(proxy) << ErrText(proxy.error());
  EXPECT_EQ(proxy->Backend, "10.77.1.2:80");
  // Only a piece of the path is checked, and the full URL is printed if it is missing.
  EXPECT_NE(proxy->OneTimeURL.find("/once/"), std::string::npos) << proxy->OneTimeURL;
}

}  // namespace
}  // namespace vurn::vurnsdk
