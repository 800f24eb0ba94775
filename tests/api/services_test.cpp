// The second generation's image, service, pod, process and volume
// operations through the fake, one row per call, and the conversions of a
// service as read into one as written.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "api/client.h"
#include "api/fake_v2.h"
#include "fake/platform.h"
#include "json/record.h"

namespace vurn::api {
namespace {

using Json = nlohmann::ordered_json;

// SetUp fills the fake's model before it starts the server. A start that fails ends the test
// there, since gtest skips the body after a fatal failure in SetUp, so client_ is not used while
// null.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows below reach this pod both by name, as p of web, and by its IP, and the SyncPod row
    // expects the same IP back in the answer.
    fake_.model().v2().PutService(
        "web", Json::parse(R"({"pods":{"p":{"items":[{"hid":"h1","ips":["10.9.0.3"]}]}}})"));
    fake_.model().AddFault({.method = "DELETE",
                            .path = "/v2/services/web/pods/gone",
                            .status = 404,
                            .error = "no pod"});
    ASSERT_EQ(fake_.Start(), nullptr);
    client_ = FakeV2Client(fake_);
  }
  fake::FakePlatform fake_;
  std::shared_ptr<Client> client_;
};

TEST_F(ServicesTest, OperationsSendTheirRequests) {
  // A row holds its name, the call, the method, target, content type and body the fake must
  // receive, and last the status of the expected error, 0 for success. Names in a path are escaped
  // as one segment: a/b?c must arrive as a%2Fb%3Fc, or its slash would split the path. Expect's
  // second function checks the decoded value.
  const OpCase cases[] = {
      {"GetImages",
       Expect<std::vector<Image>>(
           [](Client& c) { return c.GetImages(nullptr); },
           [](auto& v) { return v.size() == 1 && v[0].AccessRights == "private"; }),
       "GET", "/v2/images", "", "", 0},
      {"SyncService",
       [](Client& c) {
         // Only Metadata is set, so the expected body pins down how unset fields are written:
         // lists and maps as null, numbers as 0, and the title left out.
         ServiceSyncSpec s;
         s.Metadata = std::vector<std::string>{"m"};
         return c.SyncService(nullptr, "web", s);
       },
       "POST", "/v2/services/web", kJson,
       R"({"metadata":["m"],"lb":{"options":{"nextUpstream":null,"nextUpstreamTries":0,)"
       R"("maxFails":0,"failTimeMs":0,"tcpSessionTimeoutS":0,"httpSessionTimeoutS":0}},"pods":null})",
       0},
      {"SyncServiceV2", [](Client& c) { return c.SyncServiceV2(nullptr, "a/b?c", {.Title = "T"}); },
       "POST", "/v2/services/a%2Fb%3Fc", kJson,
       R"({"title":"T","metadata":null,"lb":{"protos":null,"upstream":null},"pods":null})", 0},
      {"DeleteService", [](Client& c) { return c.DeleteService(nullptr, "web"); }, "DELETE",
       "/v2/services/web", kForm, "", 0},
      {"AdjustProgressService",
       [](Client& c) {
         return c.AdjustProgressService(nullptr, "web", {{"main", {"h1", 30}}});
       },
       "POST", "/v2/services/web/progress", kJson, R"({"main":{"base":"h1","progress":30}})", 0},
      {"SyncPod of the podSpec alone",
       Expect<PodSyncRet>(
           [](Client& c) { return c.SyncPod(nullptr, "web", "p", {.PodSpec = PodSpec{}}); },
           [](auto& r) { return r.Ips && r.Ips->at(0) == "10.9.0.3"; }),
       "POST", "/v2/services/web/pods/p", kJson,
       R"({"podSpec":{"metadata":null,"maxInactive":0,"stateful":false,"res":{"maxCpuMC":0,)"
       R"("maxMemMB":0,"reservedCpuMC":0,"reservedMemMB":0},"volumes":null,"hosts":null,)"
       R"("processes":null,"GPU":{"model":"","number":0}}})",
       0},
      {"SyncPod without a spec",
       [](Client& c) {
         // ErrOf keeps just the error, as the row before already checks an answer's content. The
         // two bodies differ in what is left out: a missing podSpec is still sent as null, while
         // instanceNum, base and progress vanish when unset.
         return ErrOf(
             c.SyncPod(nullptr, "web", "p", {.InstanceNum = 1, .Base = "h1", .Progress = 5}));
       },
       "POST", "/v2/services/web/pods/p", kJson,
       R"({"podSpec":null,"instanceNum":1,"base":"h1","progress":5})", 0},
      {"AdjustProgressPod",
       [](Client& c) {
         // A progress of 0 must be sent here, unlike in SyncPod's body, where an unset one is left
         // out; a nonzero value would not show the difference.
         return c.AdjustProgressPod(nullptr, "web", "p", {"h1", 0});
       },
       "POST", "/v2/services/web/pods/p/progress", kJson, R"({"base":"h1","progress":0})", 0},
      {"DeletePod is bare", [](Client& c) { return c.DeletePod(nullptr, "web", "p"); }, "DELETE",
       "/v2/services/web/pods/p", "", "", 0},
      {"DeletePod answered 404", [](Client& c) { return c.DeletePod(nullptr, "web", "gone"); },
       "DELETE", "/v2/services/web/pods/gone", "", "", 404},
      {"ListHistoryPod",
       Expect<HistoryPods>([](Client& c) { return c.ListHistoryPod(nullptr, "web", "p"); },
                           [](auto& h) { return h.size() == 1 && h[0].PodSepc.Stateful; }),
       "GET", "/v2/services/web/pods/p/history", "", "", 0},
      {"ReschedulePod takes the IP",
       [](Client& c) { return c.ReschedulePod(nullptr, "web", "10.9.0.3"); }, "POST",
       "/v2/services/web/pods/10.9.0.3/reschedule", kForm, "", 0},
      {"SetPodWeight",
       [](Client& c) {
         return c.SetPodWeight(nullptr, "10.9.0.3", {5, 60});
       },
       "POST", "/v2/pods/10.9.0.3/weight", kJson, R"({"weight":5,"ttlSec":60})", 0},
      {"StartPodProcess", [](Client& c) { return c.StartPodProcess(nullptr, "10.9.0.3", "main"); },
       "POST", "/v2/pods/10.9.0.3/processes/main/start", "", "", 0},
      {"StopPodProcess answered with a body",
       [](Client& c) { return c.StopPodProcess(nullptr, "10.9.0.3", "main"); }, "POST",
       "/v2/pods/10.9.0.3/processes/main/stop", "", "", 0},
      {"RestartPodProcess",
       [](Client& c) { return c.RestartPodProcess(nullptr, "10.9.0.3", "m/n"); }, "POST",
       "/v2/pods/10.9.0.3/processes/m%2Fn/restart", "", "", 0},
      {"CommitPodProcess",
       [](Client& c) { return c.CommitPodProcess(nullptr, "10.9.0.3", "main", "team/img:1"); },
       "POST", "/v2/pods/10.9.0.3/processes/main/commit", kJson, R"({"image":"team/img:1"})", 0},
      {"InspectPodStat",
       Expect<PodStat>([](Client& c) { return c.InspectPodStat(nullptr, "10.9.0.3"); },
                       [](auto& s) {
                         // UINT64_MAX is the largest value a 64-bit counter holds; it would come
                         // out wrong if decoding went through a signed integer or a double.
                         return String(s.Dirty) == "Broken" && s.Network.RxBytes == UINT64_MAX &&
                                String(s.Volumes->at("data").Status) == "FAIL" &&
                                String(s.Procs->at("main").ProcStatus) == "Running" &&
                                s.Procs->at("main").Cpu.PercpuUsage->size() == 2;
                       }),
       "GET", "/v2/pods/10.9.0.3/inspect", "", "", 0},
      {"EmptyPodVolume",
       Expect<std::string>([](Client& c) { return c.EmptyPodVolume(nullptr, "10.9.0.3", "data"); },
                           [](auto& id) { return id == "op-empty"; }),
       "POST", "/v2/pods/10.9.0.3/volumes/data/empty", kForm, "", 0},
      {"CopyPodVolume",
       Expect<std::string>(
           [](Client& c) {
             return c.CopyPodVolume(nullptr, "10.9.0.3", "data", {"10.9.0.7", "d2"});
           },
           [](auto& id) { return id == "op-copy"; }),
       "POST", "/v2/pods/10.9.0.3/volumes/data/copy", kJson,
       R"({"dest":"10.9.0.7","destVolume":"d2"})", 0},
      {"QueryPodVolumeOps",
       Expect<std::vector<volumeOpStatus>>(
           [](Client& c) { return c.QueryPodVolumeOps(nullptr, "10.9.0.3"); },
           [](auto& v) {
             return v.size() == 1 && v[0].Progress == 40 && !v[0].RemainSeconds &&
                    !v[0].FinishedAt && v[0].Params->at("dest") == "10.9.0.7";
           }),
       "GET", "/v2/pods/10.9.0.3/volumes/ops", "", "", 0},
  };
  // The rows must run before the check below, which reads the routes hit so far. A new route under
  // these three prefixes fails it until a row calls it or the exceptions name it.
  RunOpCases(fake_, *client_, cases);
  // The two reads of services have tests of their own (client_test.cpp), the
  // process's exec its group's (streams_test.cpp).
  EXPECT_EQ(UnhitUnder(fake_, {"/v2/images", "/v2/services", "/v2/pods/"},
                       {"GET /v2/services", "GET /v2/services/{name}",
                        "POST /v2/pods/{ip}/processes/{proc}/exec"}),
            std::vector<std::string>{});
}

// The last of a pod's items supplies the podSpec, base and progress that are written. For p that
// is h2, so base is h2 and progress 40, and h1 with its 100 is ignored.
TEST(ConversionsTest, ServicesAsReadBecomeServicesAsWritten) {
  // Three shapes of pod: p with two items, q with one item that has no podSpec, and empty with no
  // items at all. The sip and accessAs of lb show that the written forms drop them.
  constexpr char kRead[] =
      R"({"title":"W","metadata":["m"],"lb":{"sip":"10.9.0.1","accessAs":["a"],)"
      R"("options":{"nextUpstream":["error"]}},)"
      R"("pods":{"p":{"instanceNum":2,"items":[{"hid":"h1","progress":100},)"
      R"({"hid":"h2","progress":40,"podSpec":{"stateful":true}}]},)"
      R"("q":{"instanceNum":1,"items":[{"hid":"k1"}]},"empty":{"instanceNum":1}}})";
  auto read = json::Decode<ServiceGetSpec>(kRead);
  ASSERT_TRUE(read) << ErrText(read.error());
  // The pods come out sorted by key, not in the order read. A pod without items gets a null
  // podSpec and no base, whereas q, whose item merely lacks a podSpec, gets one of zero values;
  // its progress of 0 is left out.
  constexpr char kPods[] =
      R"("pods":{"empty":{"podSpec":null,"instanceNum":1},)"
      R"("p":{"podSpec":{"metadata":null,"maxInactive":0,"stateful":true,"res":{"maxCpuMC":0,)"
      R"("maxMemMB":0,"reservedCpuMC":0,"reservedMemMB":0},"volumes":null,"hosts":null,)"
      R"("processes":null,"GPU":{"model":"","number":0}},"instanceNum":2,"base":"h2","progress":40},)"
      R"("q":{"podSpec":{"metadata":null,"maxInactive":0,"stateful":false,"res":{"maxCpuMC":0,)"
      R"("maxMemMB":0,"reservedCpuMC":0,"reservedMemMB":0},"volumes":null,"hosts":null,)"
      R"("processes":null,"GPU":{"model":"","number":0}},"instanceNum":1,"base":"k1"}})";
  constexpr char kZeroOptions[] =
      R"("nextUpstreamTries":0,"maxFails":0,"failTimeMs":0,"tcpSessionTimeoutS":0,)"
      R"("httpSessionTimeoutS":0)";
  EXPECT_EQ(
      json::Encode(ToSyncSpec(*read)).value_or(""),
      std::string(R"({"title":"W","metadata":["m"],"lb":{"options":{"nextUpstream":["error"],)") +
          kZeroOptions + "}}," + kPods + "}");
  EXPECT_EQ(json::Encode(ToSyncSpecV2(*read)).value_or(""),
            std::string(R"({"title":"W","metadata":["m"],"lb":{"protos":null,"options":)") +
                R"({"nextUpstream":["error"],)" + kZeroOptions + R"(},"upstream":null},)" + kPods +
                "}");
  // A pod without items yields a version whose Hid is empty instead of an error, which agrees with
  // the missing base of that pod above.
  EXPECT_EQ(GetLastPodVersion(read->Pods->at("empty")).Hid, "");
  // From a default service the options are still written out and pods is an empty object, while a
  // V2 spec built by hand, as in the SyncServiceV2 row, omits the options and sends null pods.
  EXPECT_EQ(json::Encode(ToSyncSpecV2(ServiceGetSpec{})).value_or(""),
            std::string(R"({"metadata":null,"lb":{"protos":null,"options":{"nextUpstream":null,)") +
                kZeroOptions + R"(},"upstream":null},"pods":{}})");
}

// Types differ in their fallback for a number without a name: 9 gives NotDefined:9 as a
// PodDirtyState and 7 gives [nil:7] as a TaskInstanceStatus, while VelkProto 1 is plain Unknown.
TEST(EnumsTest, Texts) {
  struct Case {
    // A std::string on this side makes EXPECT_EQ below compare characters; two const char pointers
    // would be compared by address.
    std::string got;
    const char* want;
  } cases[] = {
      {String(PodVolumeKind{1}), "LOCAL_SSD"},
      {String(PodVolumeKind{0}), "UNKNOWN"},
      {String(PodVolumeStatus{5}), "UNKNOWN"},
      {String(PodVolumeStatus{6}), "FAIL"},
      {String(PodDirtyState{8}), "ForcedMove"},
      {String(PodDirtyState{9}), "NotDefined:9"},
      {String(ProcStatus{-1}), "NotDefined:-1"},
      {String(ProcStatus{6}), "Deploying"},
      {String(TaskInstanceStatus{0}), "[nil]"},
      {String(TaskInstanceStatus{7}), "[nil:7]"},
      {String(TaskInstanceStatus{6}), "[timeout]"},
      {String(JobInstanceStatus{0}), "nil"},
      {String(JobInstanceStatus{1}), "[waiting]"},
      {String(VelkProto{1}), "Unknown"},
      {String(VelkProto{17}), "UDP"},
      {String(ScheduleMode{3}), "unknown"},
      {String(ScheduleMode{2}), "manual"},
      {String(ScheduleAt{1}), "now"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace vurn::api
