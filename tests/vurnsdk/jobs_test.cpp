// The job operations against the fake platform: one row per call, with the
// request as it went out and the outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/calls.h"
#include "vurnsdk/fake_client.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {
namespace {

// Seeds two jobs for two purposes: rollup has plain names and a full instance to read back, while
// a/b?c with instance x/y has names that must be escaped in a path.
class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.model().jobs().PutJob({{"name", "rollup"}, {"mode", "manual"}, {"runAt", "0 3 * * *"}});
    // The start time has a half second and a negative offset, and the finish time is in UTC, so
    // RecordsAreRead can tell whether both forms survive unchanged.
    fake_.model().jobs().PutInstance(
        "rollup", {{"instanceId", "i-a"},
                   {"status", "DONE"},
                   {"tasks", {{{"taskId", "t1"}, {"name", "main"}, {"index", 2}}}},
                   {"startedAt", "2026-03-04T05:06:07.5-03:00"},
                   {"finishedAt", "2026-03-04T05:07:00Z"}});
    fake_.model().jobs().PutJob({{"name", "a/b?c"}, {"mode", "cron"}});
    fake_.model().jobs().PutInstance("a/b?c", {{"instanceId", "x/y"}});
    ASSERT_EQ(fake_.Start(), nullptr);
    // Built last, once the fake is up and BaseUrl() can be handed to the client.
    client_ = NewVelkClient(FakeConfig(fake_.BaseUrl(), "agent"));
  }
  fake::FakePlatform fake_;
  std::shared_ptr<VelkClient> client_;
};

// The rows run in order against one client and one fake. The instance x/y is deleted before its
// job a/b?c; the other way round, the instance's job would already be gone.
TEST_F(JobsTest, OperationsSendTheirRequests) {
  struct Case {
    const char* name;
    // The client comes in as an argument, so a row's lambda captures nothing from the fixture.
    std::function<Err(VelkClient&)> call;
    const char* method;
    const char* target;
    const char* content_type;
    const char* body;
    // Whether the call should succeed. The request is checked either way: asking for the unknown
    // job must still send its GET.
    bool ok;
  };
  auto spec = [] {
    JobTaskSpec t;
    t.Image = "busybox";
    // Both lists are set but empty, and they are written differently: the expected bodies carry
    // "command":[] and no deps at all.
    t.Command = std::vector<std::string>{};
    t.Deps = std::vector<std::string>{};
    return std::map<std::string, JobTaskSpec>{{"main", t}};
  };
  // Bodies are compared as exact text, so the order of keys and the choice between an empty, a
  // null and an absent member are part of what is checked.
  const Case cases[] = {
      {"ListJobs", [](VelkClient& c) { return ErrOf(c.ListJobs(nullptr)); }, "GET", "/v3/jobs",
       kForm, "", true},
      {"GetJob", [](VelkClient& c) { return ErrOf(c.GetJob(nullptr, "rollup")); }, "GET",
       "/v3/jobs/rollup", kForm, "", true},
      {"GetJob of an unknown job", [](VelkClient& c) { return ErrOf(c.GetJob(nullptr, "nope")); },
       "GET", "/v3/jobs/nope", kForm, "", false},
      {"CreateJob without a spec",
       [](VelkClient& c) { return c.CreateJob(nullptr, {.Name = "n"}); }, "POST", "/v3/jobs", kJson,
       R"({"name":"n","spec":null,"mode":""})", true},
      {"CreateJob with all",
       [&](VelkClient& c) {
         // Positional, in the order name, spec, mode, metadata, runAt, timeout. The row before
         // sets only the name: its body still has a null spec and an empty mode but leaves out the
         // other three.
         return c.CreateJob(nullptr, {"n", spec(), "cron", {"m"}, "0 * * * *", 60});
       },
       "POST", "/v3/jobs", kJson,
       R"({"name":"n","spec":{"main":{"command":[],"image":"busybox"}},"mode":"cron",)"
       R"("metadata":["m"],"runAt":"0 * * * *","timeout":60})",
       true},
      {"UpdateJob with empty metadata",
       [](VelkClient& c) {
         // A list that is set but empty goes out as [], while the next row leaves metadata unset
         // and the key disappears. The optional keeps "make it empty" apart from "not mentioned".
         return c.UpdateJob(nullptr, "rollup", {.Metadata = std::vector<std::string>{}});
       },
       "POST", "/v3/jobs/rollup", kJson, R"({"metadata":[]})", true},
      {"UpdateJob with absent metadata",
       [&](VelkClient& c) {
         return c.UpdateJob(nullptr, "rollup", {.Spec = spec(), .Mode = "manual"});
       },
       "POST", "/v3/jobs/rollup", kJson,
       R"({"spec":{"main":{"command":[],"image":"busybox"}},"mode":"manual"})", true},
      {"RunJob without overrides",
       [](VelkClient& c) {
         auto id = c.RunJob(nullptr, "rollup", {});
         // A wrong id is turned into an error, so the loop's check of ok covers it too.
         if (id && id->ID != "i-2") return MakeError("id " + id->ID);
         return ErrOf(id);
       },
       "POST", "/v3/jobs/rollup/run", kJson, "{}", true},
      {"RunJob with an override",
       [](VelkClient& c) {
         JobTaskSpecEx ex;
         // In an override, empty deps are written as [], unlike in the plain task spec above.
         // Members left unset don't appear.
         ex.Deps = std::vector<std::string>{};
         ex.WorkDir = "/w";
         ex.InstanceNum = 2;
         // From the outside in, the braces are the options, their map of tasks, and the single
         // pair of name and override.
         return ErrOf(c.RunJob(nullptr, "rollup", {{{"main", ex}}}));
       },
       "POST", "/v3/jobs/rollup/run", kJson,
       R"({"spec":{"main":{"deps":[],"workDir":"/w","instanceNum":2}}})", true},
      {"GetJobInstance",
       [](VelkClient& c) { return ErrOf(c.GetJobInstance(nullptr, "rollup", "i-a")); }, "GET",
       "/v3/jobs/rollup/instances/i-a", kForm, "", true},
      {"DeleteJobInstance",
       [](VelkClient& c) { return c.DeleteJobInstance(nullptr, "a/b?c", "x/y"); }, "DELETE",
       "/v3/jobs/a%2Fb%3Fc/instances/x%2Fy", kForm, "", true},
      {"StopJobInstance is a form POST",
       [](VelkClient& c) { return c.StopJobInstance(nullptr, "rollup", "i-a"); }, "POST",
       "/v3/jobs/rollup/instances/i-a/stop", kForm, "", true},
      {"DeleteJob", [](VelkClient& c) { return c.DeleteJob(nullptr, "a/b?c"); }, "DELETE",
       "/v3/jobs/a%2Fb%3Fc", kForm, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's request, so that exactly one is expected after each call.
    fake_.ClearRequests();
    Err e = c.call(*client_);
    EXPECT_EQ(e == nullptr, c.ok) << ErrText(e);
    auto reqs = fake_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].Header("Content-Type"), c.content_type);
    EXPECT_EQ(reqs[0].body, c.body);
    // Job calls are signed with the access key directly; a token request beforehand would break
    // the count of one.
    EXPECT_EQ(reqs[0].Header("Authorization").rfind("Zarvo AK:", 0), 0u);
  }
  // Looks at the whole table, so the hits must outlast the ClearRequests in each row. A route the
  // fake has under /v3/jobs fails here until some row calls it. The leading space in the search
  // matches the path where it follows the method.
  for (const std::string& route : fake_.UnhitRoutes()) {
    EXPECT_EQ(route.find(" /v3/jobs"), std::string::npos) << "every job route is hit: " << route;
  }
}

TEST_F(JobsTest, RecordsAreRead) {
  auto job = client_->GetJob(nullptr, "rollup");
  ASSERT_TRUE(job) << ErrText(job.error());
  EXPECT_EQ(job->Mode, "manual");
  EXPECT_EQ(job->RunAt, "0 3 * * *");
  // The job was seeded without instances; this id comes from the separate PutInstance.
  EXPECT_EQ(job->JobInstances, std::vector<std::string>{"i-a"});
  // Never seeded, so the time stays at its zero value.
  EXPECT_TRUE(job->LastRun.IsZero());

  auto inst = client_->GetJobInstance(nullptr, "rollup", "i-a");
  ASSERT_TRUE(inst) << ErrText(inst.error());
  EXPECT_EQ(inst->InstanceID, "i-a");
  // The offset is kept, not converted to UTC, and the fraction stays .5 without padding.
  EXPECT_EQ(inst->StartedAt.Format(), "2026-03-04T05:06:07.5-03:00");
  EXPECT_EQ(inst->FinishedAt.Format(), "2026-03-04T05:07:00Z");
  ASSERT_EQ(inst->Tasks.size(), 1u);
  EXPECT_EQ(inst->Tasks[0].ID, "t1");
  EXPECT_EQ(inst->Tasks[0].Index, 2);
}

}  // namespace
}  // namespace vurn::vurnsdk
