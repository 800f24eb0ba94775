// The second generation's gate, floating IP and job operations through the
// fake, one row per call.
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/fake_v2.h"
#include "fake/platform.h"

namespace vurn::api {
namespace {

// Gives a test its own started fake and a signing client for it, so faults and recorded requests
// do not carry over between tests.
class GatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets the first POST to /v1/gates through and answers the second with 500. The two
    // CreateGates rows rely on that count: the first expects the id g-1, the second the failure.
    // Another create placed before or between them would shift the fault to the wrong row.
    fake_.model().AddFault(
        {.method = "POST", .path = "/v1/gates", .nth = 2, .status = 500, .error = "full"});
    // Must come before the client is made, which takes the fake's base URL as its host. A fatal
    // failure in SetUp also keeps the test body from running with a null client.
    ASSERT_EQ(fake_.Start(), nullptr);
    client_ = FakeV2Client(fake_);
  }
  // Declared before the client and so destroyed after it.
  fake::FakePlatform fake_;
  std::shared_ptr<Client> client_;
};

TEST_F(GatesTest, OperationsSendTheirRequests) {
  // Rows run in the order written, which matters for the counted fault. Operations that take a
  // record or null send the JSON type, even for a GET, as GetFloatingIp shows. Deletes and bare
  // actions such as RunJob send the form type with an empty body, and plain GETs send neither. Ids
  // go into the path as one escaped segment: "g/1" becomes g%2F1.
  const OpCase cases[] = {
      {"CreateGates without an ip sends the port alone",
       Expect<std::string>([](Client& c) { return c.CreateGates(nullptr, "", 8080); },
                           [](auto& id) { return id == "g-1"; }),
       "POST", "/v1/gates", kJson, R"({"port":8080})", 0},
      {"CreateGates failing",
       [](Client& c) { return ErrOf(c.CreateGates(nullptr, "10.9.0.3", 65535)); }, "POST",
       "/v1/gates", kJson, R"({"ip":"10.9.0.3","port":65535})", 500},
      {"ListGates",
       Expect<std::vector<GatesRet>>(
           [](Client& c) { return c.ListGates(nullptr); },
           [](auto& g) { return g.size() == 2 && g[0].Port == 8080 && g[1].Domains->size() == 1; }),
       "GET", "/v1/gates", "", "", 0},
      {"UpdateGates", [](Client& c) { return c.UpdateGates(nullptr, "g/1", "10.9.0.4", 80); },
       "POST", "/v1/gates/g%2F1", kJson, R"({"ip":"10.9.0.4","port":80})", 0},
      {"DeleteGates", [](Client& c) { return c.DeleteGates(nullptr, "g-1"); }, "DELETE",
       "/v1/gates/g-1", kForm, "", 0},
      {"GatesPubDomain", [](Client& c) { return c.GatesPubDomain(nullptr, "g-1", "a.example"); },
       "POST", "/v1/gates/g-1/publish", kJson, R"({"domain":"a.example"})", 0},
      {"GatesUnpubDomain",
       [](Client& c) { return c.GatesUnpubDomain(nullptr, "g-1", "a.example"); }, "POST",
       "/v1/gates/g-1/unpublish", kJson, R"({"domain":"a.example"})", 0},
      {"AllocFloatingIp without a provider",
       Expect<FloatingIpAllocRet>([](Client& c) { return c.AllocFloatingIp(nullptr, {}); },
                                  [](auto& r) { return r.FloatingIp == "192.0.2.7"; }),
       "POST", "/v1/floatingips", kJson, "{}", 0},
      {"FreeFloatingIp", [](Client& c) { return c.FreeFloatingIp(nullptr, "192.0.2.7"); }, "DELETE",
       "/v1/floatingips/192.0.2.7", kForm, "", 0},
      {"ListFloatingIps",
       Expect<std::vector<FloatingIpInfo>>(
           [](Client& c) { return c.ListFloatingIps(nullptr); },
           [](auto& v) { return v.size() == 1 && v[0].Backend == "10.9.0.3"; }),
       "GET", "/v1/floatingips", "", "", 0},
      {"BindFloatingIpBackend",
       [](Client& c) { return c.BindFloatingIpBackend(nullptr, "192.0.2.7", {"10.9.0.3"}); },
       "POST", "/v1/floatingips/192.0.2.7/bind", kJson, R"({"backend":"10.9.0.3"})", 0},
      {"UnbindFloatingIpBackend sends null",
       [](Client& c) { return c.UnbindFloatingIpBackend(nullptr, "192.0.2.7"); }, "POST",
       "/v1/floatingips/192.0.2.7/unbind", kJson, "null", 0},
      {"SetFloatingIpPort",
       [](Client& c) { return c.SetFloatingIpPort(nullptr, "192.0.2.7", 9443, {VelkProto{17}}); },
       "POST", "/v1/floatingips/192.0.2.7/ports/9443", kJson, R"({"proto":17})", 0},
      {"DeleteFloatingIpPort",
       [](Client& c) { return c.DeleteFloatingIpPort(nullptr, "192.0.2.7", 80); }, "DELETE",
       "/v1/floatingips/192.0.2.7/ports/80", kForm, "", 0},
      {"GetFloatingIp is a GET with the body null",
       Expect<FloatingIpRet>([](Client& c) { return c.GetFloatingIp(nullptr, "192.0.2.7"); },
                             [](auto& r) {
                               // The ports are keyed by their number as text, so the lookup takes
                               // "9443" and not 9443. A missing key throws and fails the row.
                               return String(r.Ports->at("9443").Proto) == "UDP" &&
                                      String(r.Ports->at("80").Proto) == "TCP";
                             }),
       "GET", "/v1/floatingips/192.0.2.7", kJson, "null", 0},
      {"NewJob",
       [](Client& c) {
         // Unset members are still written: desc as "" and taskSpec as null. The schedule goes out
         // as plain numbers, not as the names String gives when a job is read.
         return c.NewJob(nullptr, {.Name = "rollup", .Schedule = {ScheduleMode{1}, ScheduleAt{1}}});
       },
       "POST", "/v1/jobs", kJson,
       R"({"name":"rollup","desc":"","taskSpec":null,"schedule":{"mode":1,"at":1}})", 0},
      {"GetJob",
       Expect<JobInfo>([](Client& c) { return c.GetJob(nullptr, "a/b?c"); },
                       [](auto& j) {
                         // Uses at() so that an answer without instances throws instead of reading
                         // past the end.
                         const JobInstance& i = j.JobInstances->at(0);
                         // The times must survive decoding exactly: the start keeps its own offset
                         // of three hours west, -10800 seconds, instead of being turned into UTC,
                         // and the finish keeps all nine digits of its fraction.
                         return j.TaskSpec->at("main").InstanceNum == 2 &&
                                j.TaskSpec->at("main").Process.Image == "busybox" &&
                                String(j.Schedule.Mode) == "manual" &&
                                String(i.Status) == "[success]" &&
                                i.Started.Offset() == -3 * 3600 &&
                                i.Finished.Format() == "2026-01-02T03:04:05.123456789Z";
                       }),
       "GET", "/v1/jobs/a%2Fb%3Fc", "", "", 0},
      {"ListJob",
       Expect<std::vector<JobInfo>>([](Client& c) { return c.ListJob(nullptr); },
                                    [](auto& v) { return v.size() == 1 && v[0].Name == "rollup"; }),
       "GET", "/v1/jobs", "", "", 0},
      {"UpdateJob without a schedule",
       [](Client& c) { return c.UpdateJob(nullptr, "rollup", {.Desc = "d"}); }, "POST",
       "/v1/jobs/rollup", kJson, R"({"Desc":"d","TaskSpec":null,"Schedule":null})", 0},
      {"UpdateJob with a task",
       [](Client& c) {
         // Sets just two fields, leaving the body to show the defaults of the rest. -1 proves that
         // the instance count is signed. The list set to empty is written as [], while unset lists
         // such as command are written as null.
         TaskSpec t;
         t.InstanceNum = -1;
         t.Deps = std::vector<std::string>{};
         // A schedule that is given but left at its defaults is written with zeros, whereas the
         // row before, which gives none, sends null. The keys here start with capitals, unlike
         // those NewJob sends.
         return c.UpdateJob(nullptr, "rollup", {.TaskSpec = {{{"t", t}}}, .Schedule = Schedule{}});
       },
       "POST", "/v1/jobs/rollup", kJson,
       R"({"Desc":"","TaskSpec":{"t":{"process":{"metadata":null,"image":"","command":null,)"
       R"("workDir":"","env":null,"restartPolicy":{"mode":"","maxRetryCount":0},)"
       R"("logFilePath":null,"mounts":null,"runPriority":0,"stopWaitSec":0,)"
       R"("disableAutoStart":false,"postscript":null},"instanceNum":-1,)"
       R"("instanceResourceLimit":{"cpu":0,"disk":0,"mem":0},"instanceTimeout":0,"deps":[]}},)"
       R"("Schedule":{"mode":0,"at":0}})",
       0},
      {"DeleteJob", [](Client& c) { return c.DeleteJob(nullptr, "rollup"); }, "DELETE",
       "/v1/jobs/rollup", kForm, "", 0},
      {"RunJob",
       Expect<JobRunResponse>([](Client& c) { return c.RunJob(nullptr, "rollup"); },
                              [](auto& r) { return r.InstanceId == "ji-2"; }),
       "POST", "/v1/jobs/rollup/run", kForm, "", 0},
      {"GetJobInstance",
       Expect<JobInstanceInfo>([](Client& c) { return c.GetJobInstance(nullptr, "ji/1"); },
                               [](auto& i) {
                                 // The largest 64-bit number and an index of -1 check that the one
                                 // field is unsigned and the other signed.
                                 return i.Id == "ji/1" && i.App == UINT64_MAX &&
                                        i.TaskSpec->at("main").InstanceNum == 1 &&
                                        String(i.Status) == "[running]" &&
                                        i.Tasks->at(0).Idx == -1 &&
                                        String(i.Tasks->at(0).Status) == "[nil:7]";
                               }),
       "GET", "/v1/jobinstances/ji%2F1", "", "", 0},
      {"StopJobInstance", [](Client& c) { return c.StopJobInstance(nullptr, "ji-1"); }, "POST",
       "/v1/jobinstances/ji-1/stop", kForm, "", 0},
      {"DeleteJobInstance", [](Client& c) { return c.DeleteJobInstance(nullptr, "ji-1"); },
       "DELETE", "/v1/jobinstances/ji-1/delete", kForm, "", 0},
  };
  // A fatal failure inside the helper ends only the helper: the remaining rows are skipped, but
  // the route check below still runs and may then report their routes as well.
  RunOpCases(fake_, *client_, cases);
  // Fails when the fake has a route under these paths that no row has requested, so a new route
  // there needs a row here. Paths are compared as plain text prefixes; "/v1/jobs" does not cover
  // "/v1/jobinstances", which is why both are listed.
  EXPECT_EQ(UnhitUnder(fake_, {"/v1/gates", "/v1/floatingips", "/v1/jobs", "/v1/jobinstances"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace vurn::api
