// The container listing of `containers` and `ps`.
#include "cli/vurn/commands/containers/containers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/utils/fanout/fanout.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using vurnsdk::ContainerInfo;
using vurnsdk::ServiceInfo;
using vurnsdk::StackInfo;

using cmdkit::Ago;
using cmdkit::PlatformError;

// The listing takes the addresses to inspect from `ips`. An address given here without a matching
// Add() on the fixture makes its inspection answer 404, and the whole listing fails with it.
ServiceInfo Svc(std::string stack, std::string name, std::string state,
                std::vector<std::string> ips) {
  ServiceInfo s;
  s.Stack = std::move(stack);
  s.Name = std::move(name);
  s.State = std::move(state);
  s.ContainerIps = std::move(ips);
  return s;
}

// orchard: press (RUNNING; 10.1.0.12 and 10.1.0.3, up 2 h 5 min) and cellar
// (STOPPED; 10.1.0.40 exited with a message); default: kiln (10.2.0.1).
class CmdContainersTest : public ::testing::Test {
 protected:
  // The default actions read services_ and containers_ when the command calls them, not when they
  // are installed. A test can therefore change either map right up to the run.
  void SetUp() override {
    mock_ = h_.Mock();
    v2_ = h_.V2Mock();
    // This count, taken before a command runs, is the level TearDown() waits to return to. Lookups
    // in flight hold extra references above it.
    held_ = mock_.use_count();
    ON_CALL(*mock_, ListStacks(_))
        .WillByDefault(Return(std::vector<StackInfo>{{.Name = "orchard"}, {.Name = "default"}}));
    services_["orchard"] = {Svc("orchard", "press", "RUNNING", {"10.1.0.12", "10.1.0.3"}),
                            Svc("orchard", "cellar", "STOPPED", {"10.1.0.40"})};
    services_["default"] = {Svc("default", "kiln", "RUNNING", {"10.2.0.1"})};
    // Five minutes past the full hours keep the text at `Up 2 hours` even when the run is slow.
    auto up = Ago(std::chrono::hours(2) + std::chrono::minutes(5));
    Add("10.1.0.12", "orchard", "press", "RUNNING", up);
    Add("10.1.0.3", "orchard", "press", "RUNNING", up);
    Add("10.1.0.40", "orchard", "cellar", "EXITED", {}, "exit status 137");
    Add("10.2.0.1", "", "kiln", "RUNNING", up);
    ON_CALL(*mock_, ListServices(_, _)).WillByDefault([this](auto, const std::string& stack) {
      // A stack without an entry gets an empty list here, not an error.
      return Result<std::vector<ServiceInfo>>(services_[stack]);
    });
    ON_CALL(*mock_, GetContainerInspect(_, _)).WillByDefault([this](auto, const std::string& ip) {
      auto it = containers_.find(ip);
      if (it == containers_.end()) {
        return Result<ContainerInfo>(Fail(PlatformError(404, "no container " + ip)));
      }
      return Result<ContainerInfo>(it->second);
    });
  }

  // Lookups abandoned after a failure still hold the client: wait until the
  // last has let go before the fixture goes.
  void TearDown() override { cmdkit::AwaitLetGo(mock_, held_); }

  // Stores the container under its address, so a second Add() for the same address replaces the
  // first. The revision is fixed at 3, which is the REV value in the expected tables.
  void Add(std::string ip, std::string stack, std::string service, std::string status,
           json::Time started, std::string exit_msg = "") {
    ContainerInfo c;
    c.Ip = ip;
    c.Stack = std::move(stack);
    c.Service = std::move(service);
    c.Revision = 3;
    c.Status = std::move(status);
    c.StartedAt = started;
    c.ExitMsg = std::move(exit_msg);
    containers_[ip] = std::move(c);
  }

  struct FailCase {
    const char* name;
    std::function<void()> arrange;
    std::string err;
  };
  // Each case on a fresh fixture: status 255, nothing printed, `prefix` and
  // the case's text as the error.
  template <size_t N>
  void ExpectEachFails(const FailCase (&cases)[N], const char* line, const std::string& prefix) {
    for (const FailCase& c : cases) {
      SCOPED_TRACE(c.name);
      // `arrange` runs here and not when the table is built, because SetUp() reinstalls the
      // client's defaults between cases. When two ON_CALLs match, gmock uses the later one, so a
      // case can override a default and the next SetUp() puts it back.
      c.arrange();
      auto got = h_.Run(CmdContainers, line);
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err, "ERROR " + prefix + ": " + c.err + "\n");
      // TearDown() has to come first: lookups abandoned by the failed run may still read
      // containers_ and hold the client, and SetUp() rewrites the map and takes a new held_ count.
      // The last round leaves a fresh set-up for the TearDown() that gtest itself calls.
      TearDown();
      SetUp();
    }
  }

  cmdkit::Harness h_;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock_;
  std::shared_ptr<::testing::NiceMock<cmdkit::MockV2>> v2_;
  long held_ = 0;
  std::map<std::string, std::vector<ServiceInfo>> services_;
  std::map<std::string, ContainerInfo> containers_;
};

TEST_F(CmdContainersTest, RowsSortedRunningShowUptimeStoppedServicesOnlyWithAll) {
  EXPECT_CALL(*mock_, GetContainerInspect(_, _)).Times(::testing::AnyNumber());
  EXPECT_CALL(*mock_, GetContainerInspect(_, "10.1.0.40")).Times(0);
  auto got = h_.Run(CmdPs, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            "CONTAINER    SERVICE          REV    STATUS        ERROR\n"
            "10.2.0.1     kiln             3      Up 2 hours         \n"
            "10.1.0.3     orchard/press    3      Up 2 hours         \n"
            "10.1.0.12    orchard/press    3      Up 2 hours         \n");
  ::testing::Mock::VerifyAndClearExpectations(mock_.get());

  auto all = h_.Run(CmdContainers, "-a --no-header");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "10.2.0.1     kiln              3    Up 2 hours                   \n"
            "10.1.0.40    orchard/cellar    3    EXITED        exit status 137\n"
            "10.1.0.3     orchard/press     3    Up 2 hours                   \n"
            "10.1.0.12    orchard/press     3    Up 2 hours                   \n");
}

TEST_F(CmdContainersTest, ServiceFilter) {
  struct Case {
    const char* line;
    bool lists_stacks;
    std::vector<std::string> listed;  // the stacks whose services are listed
    std::vector<std::string> ips;     // the rows, in order
  };
  // A second `press`, this time in `default`, makes the stack part of the filter matter: `-s
  // press` must find this one and not orchard's.
  services_["default"].push_back(Svc("default", "press", "RUNNING", {"10.2.0.9"}));
  Add("10.2.0.9", "default", "press", "RUNNING", Ago(std::chrono::seconds(5)));
  // `orchard/` selects a whole stack and `/kiln` looks in the default one. Two slashes fit neither
  // form, so `orchard/press/x` filters nothing and both stacks are listed. A service that does not
  // exist gives no rows but still status 0.
  const Case cases[] = {
      {"-s press", false, {"default"}, {"10.2.0.9"}},
      {"-s orchard/press", false, {"orchard"}, {"10.1.0.3", "10.1.0.12"}},
      {"--service orchard/ -a", false, {"orchard"}, {"10.1.0.40", "10.1.0.3", "10.1.0.12"}},
      {"-s /kiln", false, {"default"}, {"10.2.0.1"}},
      {"-s orchard/press/x",
       true,
       {"orchard", "default"},
       {"10.2.0.1", "10.2.0.9", "10.1.0.3", "10.1.0.12"}},
      {"-s nothing", false, {"default"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_CALL(*mock_, ListStacks(_)).Times(c.lists_stacks ? 1 : 0);
    // An EXPECT_CALL without Times() means exactly one call, so a stack asked twice fails the
    // case, and so does a stack that is not in `listed`.
    for (const auto& stack : c.listed) EXPECT_CALL(*mock_, ListServices(_, stack));
    auto got = h_.Run(CmdContainers, std::string(c.line) + " --no-header");
    EXPECT_EQ(got.status, 0) << got.err;
    std::vector<std::string> ips;
    // Takes the first column of each row, from the row's start to its first space. After the last
    // row, find() + 1 equals the size and ends the loop. The output must end in a newline, or npos
    // + 1 wraps to 0 and the scan starts over.
    for (size_t at = 0; at < got.out.size(); at = got.out.find('\n', at) + 1) {
      ips.push_back(got.out.substr(at, got.out.find(' ', at) - at));
    }
    EXPECT_EQ(ips, c.ips) << got.out;
    ::testing::Mock::VerifyAndClearExpectations(mock_.get());
  }
}

TEST_F(CmdContainersTest, GpuColumnOnlyOnContainers) {
  // Only kiln gets GPU ids, and the filter keeps the table to its one row. The two ids share a
  // single cell, joined by a space.
  containers_["10.2.0.1"].GpuUUIDs = std::vector<std::string>{"gpu-a", "gpu-b"};
  auto got = h_.Run(CmdContainers, "--with-gpu-uuid -s kiln");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            "CONTAINER    SERVICE    REV    STATUS        ERROR    GPU        \n"
            "10.2.0.1     kiln       3      Up 2 hours             gpu-a gpu-b\n");

  // `ps` does not define the flag, so the run must fail and name it rather than ignore it.
  auto ps = h_.Run(CmdPs, "--with-gpu-uuid");
  EXPECT_EQ(ps.status, 255);
  EXPECT_NE(ps.err.find("with-gpu-uuid"), std::string::npos) << ps.err;
  EXPECT_EQ(ps.out.find("GPU"), std::string::npos) << ps.out;
}

TEST_F(CmdContainersTest, AnyFailingCallPrintsNothing) {
  const FailCase cases[] = {
      {"the stacks",
       [&] {
         ON_CALL(*mock_, ListStacks(_)).WillByDefault(Return(Fail(PlatformError(500, "db down"))));
       },
       "db down"},
      {"a service listing after lookups started",
       [&] {
         ON_CALL(*mock_, ListServices(_, "default"))
             .WillByDefault(Return(Fail(PlatformError(500, "no services"))));
       },
       "no services"},
      {"one inspection among fifty",
       [&] {
         std::vector<std::string> ips;
         for (int i = 0; i < 50; ++i) {
           std::string ip = "10.9.0." + std::to_string(i);
           ips.push_back(ip);
           // Address 31 is listed by the service but not stored, so its inspection answers 404.
           // Fifty is more than the 32 that may run at once, so the failure can arrive while some
           // lookups are running and others have not started.
           if (i != 31) Add(ip, "big", "svc", "RUNNING", Ago(std::chrono::seconds(1)));
         }
         services_["default"] = {Svc("default", "svc", "RUNNING", ips)};
       },
       "no container 10.9.0.31"},
  };
  ExpectEachFails(cases, "", "fail to list containers");
}

// Inspections hold until the test opens them, unless a 33rd is let in.
TEST_F(CmdContainersTest, AtMost32InspectionsInFlight) {
  std::vector<std::string> ips;
  // Forty containers are eight more than the limit, so the limit must hold some of them back.
  for (int i = 0; i < 40; ++i) {
    ips.push_back("10.9.0." + std::to_string(i));
    Add(ips.back(), "", "svc", "EXITED", {});
  }
  services_ = {{"default", {Svc("default", "svc", "RUNNING", ips)}}};
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0, in_flight = 0, most = 0;
  bool open = false;
  ON_CALL(*mock_, GetContainerInspect(_, _)).WillByDefault([&](auto, const std::string& ip) {
    std::unique_lock lock(mu);
    ++arrived;
    most = std::max(most, ++in_flight);
    cv.notify_all();
    // Waiting releases `mu`, so further inspections can enter and be counted while this one is
    // parked. All the counters are touched under that lock.
    cv.wait(lock, [&] { return open || in_flight > fanout::kInFlight; });
    --in_flight;
    return Result<ContainerInfo>(containers_.at(ip));
  });
  cmdkit::Outcome got;
  // Run() returns only after the inspections do, and they wait for this test to open the gate, so
  // the command needs a thread of its own.
  std::thread run([&] { got = h_.Run(CmdContainers, "--no-header"); });
  {
    std::unique_lock lock(mu);
    // EXPECT and not ASSERT: returning early would destroy `run` while still joinable, which ends
    // the program. If fewer than 32 arrive in ten seconds, the test records that, goes on to open
    // the gate, and can still join.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= 32; }));
    // The 33rd would come at once; a while without it is as good as never.
    cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return arrived > 32; });
    EXPECT_EQ(arrived, 32) << "a 33rd inspection started with 32 in flight";
    open = true;
    cv.notify_all();
  }
  // `got` and `most` are read without the lock below, which is allowed only because the join comes
  // first.
  run.join();
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(most, fanout::kInFlight);
  // With the header off there is one newline per row, so 40 shows that the limit delays
  // inspections without dropping any.
  EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 40);
}

// Each inner list holds the addresses of one version of the pod. Items starts out unset, so
// emplace() must come before the first push_back().
api::PodGetConfig Pod(std::vector<std::vector<std::string>> versions) {
  api::PodGetConfig pod;
  pod.Items.emplace();
  for (auto& ips : versions) pod.Items->push_back({.Ips = std::move(ips)});
  return pod;
}

// The second-generation listing: services in the platform's order, each
// pod's versions and addresses as given, nothing sorted; the header stays
// and the first-generation client is never asked.
TEST_F(CmdContainersTest, V2RowsInServiceOrderHeaderAlwaysShown) {
  EXPECT_CALL(*mock_, ListStacks(_)).Times(0);
  EXPECT_CALL(*mock_, ListServices(_, _)).Times(0);
  ON_CALL(*v2_, ListServices(_))
      .WillByDefault(Return(api::ServicesInfo{{.Name = "zeta"}, {.Name = "alpha"}}));
  api::ServiceGetSpec zeta, alpha;
  zeta.Pods.emplace();
  (*zeta.Pods)["web"] = Pod({{"10.0.0.10", "10.0.0.9"}, {"10.0.0.2"}});
  alpha.Pods.emplace();
  (*alpha.Pods)["db"] = Pod({{"10.0.0.1"}});
  EXPECT_CALL(*v2_, GetService(_, "zeta")).WillOnce(Return(zeta));
  EXPECT_CALL(*v2_, GetService(_, "alpha")).WillOnce(Return(alpha));
  // The other flags have no effect together with `--v2`: alpha is listed despite `-s zeta`, and
  // the header appears despite `--no-header`.
  auto got = h_.Run(CmdContainers, "--v2 --no-header -a -s zeta");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out,
            "CONTAINER    SERVICE\n"
            "10.0.0.10    zeta   \n"
            "10.0.0.9     zeta   \n"
            "10.0.0.2     zeta   \n"
            "10.0.0.1     alpha  \n");

  ON_CALL(*v2_, ListServices(_)).WillByDefault(Return(api::ServicesInfo{{.Name = "bare"}}));
  // This spec leaves Pods unset, which has to be read as a service without pods and not as an
  // error.
  EXPECT_CALL(*v2_, GetService(_, "bare")).WillOnce(Return(api::ServiceGetSpec{}));
  auto none = h_.Run(CmdPs, "--v2");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(CmdContainersTest, V2FailuresHaveTheirOwnText) {
  const FailCase cases[] = {
      {"the listing",
       [&] {
         ON_CALL(*v2_, ListServices(_)).WillByDefault(Return(Fail(PlatformError(500, "down"))));
       },
       "down"},
      {"the second service",
       [&] {
         // SetUp() installs no defaults on v2_, so a case must arrange its own listing; this later
         // ON_CALL also takes precedence over the failing one above.
         ON_CALL(*v2_, ListServices(_))
             .WillByDefault(Return(api::ServicesInfo{{.Name = "a"}, {.Name = "b"}}));
         // Service `a` answers with a usable address, so part of the result exists when `b` fails.
         // None of it may be printed.
         api::ServiceGetSpec a;
         a.Pods.emplace();
         (*a.Pods)["p"] = Pod({{"10.0.0.1"}});
         ON_CALL(*v2_, GetService(_, "a")).WillByDefault(Return(a));
         ON_CALL(*v2_, GetService(_, "b"))
             .WillByDefault(Return(Fail(PlatformError(404, "no service b"))));
       },
       "no service b"},
  };
  ExpectEachFails(cases, "--v2", "fail to list v2 services");
}

}  // namespace
}  // namespace vurn
