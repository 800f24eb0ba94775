/*
 * Calls the client's Sync methods against an in-process fake platform and checks what they return,
 * how long they take and how often they read. A test sets the answers to the polled reads with
 * Answer, makes one Sync call, which writes and then may poll, and compares the result and the
 * Hits counts. The fixture starts each test with answers that satisfy a wait on its first pass, so
 * a test changes only the read it is about. Reset puts those answers back between the cases of a
 * table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/fake_client.h"
#include "vurnsdk/velk_client.h"
#include "vurnsdk/wait_records.h"

namespace vurn::vurnsdk {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// An empty ips, the default, leaves a wait no containers to inspect, so the state and status alone
// decide it.
fake::Reply Service(const std::string& state, const std::string& status, Json ips = Json::array()) {
  return fake::Reply::Json(
      200,
      Json{{"name", "web"}, {"state", state}, {"status", status}, {"containerIps", ips}}.dump());
}

// The services are names: a wait on the stack goes on to inspect each one listed, and with the
// default empty array the stack read is enough.
fake::Reply Stack(bool deployed, const std::string& status, Json services = Json::array()) {
  return fake::Reply::Json(
      200, Json{{"isDeployed", deployed}, {"status", status}, {"services", services}}.dump());
}

// What a wait that must end in time is given; a wait that must succeed gets
// an allowance no load reaches, so that only a hang ends it.
constexpr auto kShortLimit = 300ms;
constexpr auto kLongLimit = 60s;

// The fake with counters on the three reads the waits poll; each read
// answers from a function of its hit number (1 for the first).
class WaitsTest : public ::testing::Test {
 protected:
  using AnswerFn = std::function<fake::Reply(int)>;

  // The answers are installed before the fake starts, and the client comes last because its config
  // takes the fake's base URL.
  void SetUp() override {
    Reset();
    ASSERT_EQ(fake_.Start(), nullptr);
    UseWaitLimit(kLongLimit);
  }

  // The limit is part of the client's config, so changing it means building another client; the
  // fake's answers and counts stay. Call it before the test's first wait, as TearDown watches only
  // the client held at the end.
  void UseWaitLimit(std::chrono::milliseconds limit) {
    VelkConfig config = FakeConfig(fake_.BaseUrl());
    config.WaitLimit = limit;
    config.WaitPeriod = 10ms;
    client_ = NewVelkClient(std::move(config));
  }

  // The pollers hold the client: wait for the last one to end, so that none
  // is still inside the HTTP stack when the test process exits.
  void TearDown() override {
    // The weak pointer must be taken before the reset, or there would be nothing left to watch.
    std::weak_ptr<VelkClient> alive = client_;
    client_.reset();
    // Gives up after 3000 rounds of 10 ms, about 30 s, without failing the test.
    for (int i = 0; i < 3000 && !alive.expired(); ++i) std::this_thread::sleep_for(10ms);
  }

  // Every read answers "there", every write succeeds.
  void Reset() {
    // Recorded requests go too, so a test that counts them sees only its own.
    fake_.ClearRequests();
    Answer(kStack, [](int) { return Stack(true, "RUNNING"); });
    Answer(kService, [](int) { return Service("DEPLOYED", "RUNNING"); });
    Answer(kContainer, [](int) { return fake::Reply::Json(200, R"({"status":"RUNNING"})"); });
    for (const char* write :
         {"/v3/stacks", "/v3/stacks/{stack}", "/v3/stacks/{stack}/services",
          "/v3/stacks/{stack}/services/{service}/deploy",
          "/v3/stacks/{stack}/services/{service}/scale",
          "/v3/stacks/{stack}/services/{service}/start",
          "/v3/stacks/{stack}/services/{service}/stop", "/v3/stacks/{stack}/services/{service}",
          "/v3/stacks/{stack}/services/{service}/volumes/{volume}/extend"}) {
      fake_.Script("POST", write, fake::Reply::Json(200, ""));
    }
    fake_.Script("DELETE", "/v3/stacks/{stack}/services/{service}/volumes/{volume}",
                 fake::Reply::Json(200, ""));
  }

  // Replaces the answer to one read and restarts its count, so the next hit is number 1 again. The
  // index selects both the path and the counter: kPaths must keep the order of kStack, kService
  // and kContainer.
  void Answer(int which, AnswerFn answer) {
    static constexpr const char* kPaths[] = {"/v3/stacks/{stack}",
                                             "/v3/stacks/{stack}/services/{service}/inspect",
                                             "/v3/containers/{ip}/inspect"};
    // The handler holds its own reference to the counter and so does not depend on the fixture's
    // array.
    auto hits = hits_[which];
    hits->store(0);
    fake_.Route("GET", kPaths[which],
                [hits, answer](const fake::Request&) { return answer(++*hits); });
  }
  int Hits(int which) { return hits_[which]->load(); }

  static constexpr int kStack = 0, kService = 1, kContainer = 2;
  std::shared_ptr<std::atomic<int>> hits_[3] = {std::make_shared<std::atomic<int>>(),
                                                std::make_shared<std::atomic<int>>(),
                                                std::make_shared<std::atomic<int>>()};
  fake::FakePlatform fake_;
  std::shared_ptr<VelkClient> client_;
};

// The state is DEPLOYED throughout, so the status alone holds the wait back. Exactly 3 reads also
// shows that polling stops at the first success.
TEST_F(WaitsTest, ServiceRunningOnTheThirdInspection) {
  Answer(kService, [](int n) {
    return n < 3 ? Service("DEPLOYED", "NOT-RUNNING") : Service("DEPLOYED", "RUNNING");
  });
  EXPECT_EQ(client_->SyncStartService(nullptr, "s", "web"), nullptr);
  EXPECT_EQ(Hits(kService), 3);
}

// Both addresses share one route and one counter, so hit 2 is the second container in pass 1. The
// next pass reads the service and both containers afresh; resuming at the late container would
// give 3 hits, not 4.
TEST_F(WaitsTest, AContainerNotYetRunningIsPolledAgain) {
  Answer(kService, [](int) { return Service("DEPLOYED", "RUNNING", {"10.0.0.2", "10.0.0.3"}); });
  Answer(kContainer, [](int n) {
    return fake::Reply::Json(200, n == 2 ? R"({"status":"CREATED"})" : R"({"status":"RUNNING"})");
  });
  EXPECT_EQ(client_->SyncScaleService(nullptr, "s", "web", {2}), nullptr);
  EXPECT_EQ(Hits(kService), 2);
  EXPECT_EQ(Hits(kContainer), 4);  // pass 1: running, not yet; pass 2: both running
}

TEST_F(WaitsTest, TimeOuts) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<Err(VelkClient&)> call;
    Err want;
  };
  // Each case leaves one condition unmet for good. The 404 is polled through rather than returned,
  // and a service that holds up its stack is reported as the stack's timeout.
  const Case cases[] = {
      {"a service that never exists",
       [&] { Answer(kService, [](int) { return fake::Reply::Error(404, "E20002: no"); }); },
       [](VelkClient& c) { return c.SyncStartService(nullptr, "s", "web"); },
       ErrWaitServiceRunningTimeout},
      {"a running stack that is not deployed",
       [&] { Answer(kStack, [](int) { return Stack(false, "RUNNING"); }); },
       [](VelkClient& c) { return c.SyncUpdateStack(nullptr, "s", {}); },
       ErrWaitStackRunningTimeout},
      {"a stack whose service never runs",
       [&] {
         Answer(kStack, [](int) { return Stack(true, "RUNNING", {"web"}); });
         Answer(kService, [](int) { return Service("DEPLOYED", "NOT-RUNNING"); });
       },
       [](VelkClient& c) { return c.SyncCreateStack(nullptr, {.Name = "s"}); },
       ErrWaitStackRunningTimeout},
      {"a stopped service whose container still runs",
       [&] {
         // The container read keeps the RUNNING answer from Reset, so a STOPPED service is not
         // enough to end this wait.
         Answer(kService, [](int) { return Service("STOPPED", "NOT-RUNNING", {"10.0.0.2"}); });
       },
       [](VelkClient& c) { return c.SyncStopService(nullptr, "s", "web"); },
       ErrWaitServiceStoppedTimeout},
  };
  UseWaitLimit(kShortLimit);
  for (const Case& c : cases) {
    Reset();
    // Must follow Reset, which would overwrite the case's answers.
    c.arrange();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.call(*client_), c.want) << c.name;
    auto took = std::chrono::steady_clock::now() - start;
    // Shows that the wait did not give up early; no upper bound is checked.
    EXPECT_GE(took, kShortLimit) << c.name;
  }
}

// The default answers satisfy a wait at once, so a count of 1 means that the read was waited on
// and 0 that it was not. For a deploy the strategy text decides: "PARTIAL 2" returns after the
// write, while "COMPLETE 1" and "ROLLBACK" wait.
TEST_F(WaitsTest, WhatIsWaitedFor) {
  struct Case {
    const char* name;
    std::function<Err(VelkClient&)> call;
    int stack_reads, service_reads;
  };
  const Case cases[] = {
      {"manual update returns after the write",
       [](VelkClient& c) {
         return c.SyncUpdateService(nullptr, "s", "web", {.ManualUpdate = true});
       },
       0, 0},
      {"partial deploy returns after the write",
       [](VelkClient& c) { return c.SyncDeployService(nullptr, "s", "web", {"PARTIAL 2"}); }, 0, 0},
      {"complete deploy waits",
       [](VelkClient& c) { return c.SyncDeployService(nullptr, "s", "web", {"COMPLETE 1"}); }, 0,
       1},
      {"rollback waits",
       [](VelkClient& c) { return c.SyncDeployService(nullptr, "s", "web", {"ROLLBACK"}); }, 0, 1},
      {"update waits", [](VelkClient& c) { return c.SyncUpdateService(nullptr, "s", "web", {}); },
       0, 1},
      {"create service waits for its name",
       [](VelkClient& c) { return c.SyncCreateService(nullptr, "s", {.Name = "web"}); }, 0, 1},
      {"volume extension waits",
       [](VelkClient& c) { return c.SyncExtendServiceVolume(nullptr, "s", "web", "v", {"X"}); }, 0,
       1},
      {"volume removal waits",
       [](VelkClient& c) { return c.SyncDeleteServiceVolume(nullptr, "s", "web", "v"); }, 0, 1},
      {"a running stack without services",
       [](VelkClient& c) { return c.SyncCreateStack(nullptr, {.Name = "s"}); }, 1, 0},
  };
  for (const Case& c : cases) {
    Reset();
    EXPECT_EQ(c.call(*client_), nullptr) << c.name;
    EXPECT_EQ(Hits(kStack), c.stack_reads) << c.name;
    EXPECT_EQ(Hits(kService), c.service_reads) << c.name;
  }
}

TEST_F(WaitsTest, AFailedWriteIsReturnedWithoutPolling) {
  fake_.Script("POST", "/v3/stacks/{stack}/services/{service}/start",
               fake::Reply::Error(500, "quota exceeded"));
  Err e = client_->SyncStartService(nullptr, "s", "web");
  EXPECT_EQ(ErrText(e), "quota exceeded");
  EXPECT_EQ(Hits(kService), 0);
}

// The write sends the empty name as given; "default" appears only in the path that the wait reads.
TEST_F(WaitsTest, AnEmptyStackNameWaitsOnDefault) {
  ASSERT_EQ(client_->SyncCreateStack(nullptr, {}), nullptr);
  auto requests = fake_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"metadata":null,"name":"","services":null})");
  EXPECT_EQ(requests[1].target, "/v3/stacks/default");
}

// The wait ends at its limit while an inspection hangs; the poller is left
// behind and ends on its own once the answer comes.
TEST_F(WaitsTest, ReturnsOnTimeWhileAnInspectionHangs) {
  // The inspection is held until the test lets it go, after the wait.
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false, answered = false;
  };
  // Shared with the handler, which can still be using the mutex after the test body has returned.
  auto hold = std::make_shared<Hold>();
  Answer(kService, [hold](int) {
    std::unique_lock lock(hold->mu);
    // The 10 s bound frees the handler even if it is never released, yet is far beyond the 300 ms
    // limit of the wait.
    hold->cv.wait_for(lock, 10s, [&] { return hold->released; });
    hold->answered = true;
    return Service("DEPLOYED", "RUNNING");
  });
  UseWaitLimit(kShortLimit);
  EXPECT_EQ(client_->SyncStartService(nullptr, "s", "web"), ErrWaitServiceRunningTimeout);
  // The handler needs this mutex to set answered, so the check and the release cannot interleave
  // with it. The lock is dropped at the end of the test, and only then can the woken handler go
  // on.
  std::lock_guard lock(hold->mu);
  EXPECT_FALSE(hold->answered);
  hold->released = true;
  hold->cv.notify_all();
}

}  // namespace
}  // namespace vurn::vurnsdk
