/*
 * Checks the commands that list, inspect, remove, scale, start and stop services against a mocked
 * client. The fixture holds a small set of stacks and services and answers lookups from it, and
 * the listing and inspection tests read that shared state. Lookups can outlive a failed command,
 * so the fixture waits for them before it changes or drops the data. The removal, scaling and
 * lifecycle tests set up their own harness and mock.
 */
#include "cli/vurn/commands/services/services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using vurnsdk::ServiceInfo;
using vurnsdk::StackInfo;

using cmdkit::PlatformError;

// Gives the moment that lies age before now, cut to whole seconds. The listing prints ages as
// words, so tests pick values clear of a boundary: 90 seconds shows as "About a minute ago" and
// stays so if the run takes a few seconds.
json::Time Ago(std::chrono::seconds age) {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return json::Time::FromUnix(std::chrono::duration_cast<std::chrono::seconds>(now - age).count());
}

// Builds a running service with one instance. Leaving out updated keeps the default time, which
// the listing shows as an empty MODIFIED cell.
ServiceInfo Svc(std::string stack, std::string name, std::string image, json::Time updated = {}) {
  ServiceInfo s;
  s.Stack = std::move(stack);
  s.Name = std::move(name);
  s.Spec.Image = std::move(image);
  s.Spec.UnitType = "1U1G";
  s.Revision = 1;
  s.InstanceNum = 1;
  s.State = "DEPLOYED";
  s.Status = "RUNNING";
  s.UpdatedAt = updated;
  return s;
}

// The acceptance state: default (kiln), orchard (pear, apple), Quarry (slate).
class CmdServicesTest : public ::testing::Test {
 protected:
  // Also called by hand between the rows of Outcomes, so it must restore the whole state when run
  // again. gMock tries the newest matching ON_CALL first, so the defaults set here outrank those
  // of the previous row.
  void SetUp() override {
    // Has to come before mock_ and services_ are replaced, because a lookup left over from the
    // previous row may still be reading them. On the first call mock_ is null and held_ is zero.
    Settle();
    mock_ = h_.Mock();
    // Taken while no lookup is running, as the reference count Settle passes on when it waits.
    held_ = mock_.use_count();
    ON_CALL(*mock_, ListStacks(_))
        .WillByDefault(Return(std::vector<StackInfo>{
            {.Name = "default", .Services = {{"kiln"}}},
            {.Name = "orchard", .Services = {{"pear", "apple"}}},
            {.Name = "Quarry", .Services = {{"slate"}}},
        }));
    // Deliberately not in sorted order, so a listing that merely kept the order of the stacks
    // would fail. The second @ in pear's image shows that the text is cut at the first one,
    // leaving reg.local/pear.
    services_ = {
        Svc("default", "kiln", "busybox:1.36"),
        Svc("orchard", "pear", "reg.local/pear@sha256:ab@cd", Ago(std::chrono::seconds(90))),
        Svc("orchard", "apple", "apple:2", Ago(std::chrono::hours(5) + std::chrono::minutes(20))),
        Svc("Quarry", "slate", "slate:1"),
    };
    // Runs on behalf of lookups that may still be going after the command has returned, and reads
    // services_ through this.
    ON_CALL(*mock_, GetServiceInspect(_, _, _))
        .WillByDefault([this](auto, const std::string& stack, const std::string& name) {
          for (const auto& s : services_) {
            // The client sends an empty stack to "default".
            if (s.Stack == (stack.empty() ? "default" : stack) && s.Name == name) {
              return Result<ServiceInfo>(s);
            }
          }
          return Result<ServiceInfo>(Fail(PlatformError(404, "E20002: service " + name)));
        });
  }

  // The members must outlive the last lookup, so the wait comes before the fixture is destroyed.
  void TearDown() override { Settle(); }

  // Lookups abandoned after a failure still hold the client and read
  // services_: wait until the last has let go before changing either.
  void Settle() { cmdkit::AwaitLetGo(mock_, held_); }

  cmdkit::Harness h_;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock_;
  long held_ = 0;
  std::vector<ServiceInfo> services_;
};

// Sorting is by byte value, so capital Q puts Quarry before default. Within orchard, apple comes
// before pear although the stack lists them the other way round.
TEST_F(CmdServicesTest, ListsEveryServiceSorted) {
  auto got = h_.Run(CmdServices, "");
  EXPECT_EQ(got.status, 0) << got.err;
  // The last column is padded too, to the 18 characters of "About a minute ago", which is why rows
  // without a time end in a run of spaces.
  EXPECT_EQ(got.out,
            "SERVICE          IMAGE             REV    UNIT_TYPE    N    STATEFUL    STATE       "
            "STATUS     MODIFIED          \n"
            "Quarry/slate     slate:1           1      1U1G         1    N           DEPLOYED    "
            "RUNNING                      \n"
            "default/kiln     busybox:1.36      1      1U1G         1    N           DEPLOYED    "
            "RUNNING                      \n"
            "orchard/apple    apple:2           1      1U1G         1    N           DEPLOYED    "
            "RUNNING    5 hours ago       \n"
            "orchard/pear     reg.local/pear    1      1U1G         1    N           DEPLOYED    "
            "RUNNING    About a minute ago\n");
  auto bare = h_.Run(CmdServices, "--no-header");
  EXPECT_EQ(bare.out.find("SERVICE"), std::string::npos);
  EXPECT_EQ(bare.out.rfind("Quarry/slate", 0), 0u);
}

TEST_F(CmdServicesTest, Outcomes) {
  struct Case {
    const char* name;
    // Runs after SetUp, so whatever it installs on the mock outranks the fixture's defaults.
    std::function<void()> arrange;
    const char* line;
    int status;
    std::string out, err;
  };
  // With nothing to list, not even the header is printed. A failure of the stack list or of a
  // single inspection leaves standard output empty, so the services that were read successfully
  // are not shown either.
  const Case cases[] = {
      {"no stacks",
       [&] { ON_CALL(*mock_, ListStacks(_)).WillByDefault(Return(std::vector<StackInfo>{})); }, "",
       0, "", ""},
      {"a stack without services",
       [&] {
         ON_CALL(*mock_, ListStacks(_))
             .WillByDefault(Return(std::vector<StackInfo>{{.Name = "empty"}}));
       },
       "", 0, "", ""},
      {"an empty stack field shows the name alone",
       [&] {
         ON_CALL(*mock_, ListStacks(_))
             .WillByDefault(Return(std::vector<StackInfo>{{.Name = "x", .Services = {{"v"}}}}));
         // The reply carries an empty stack although the service was looked up in x, so the cell
         // is the bare name without a slash.
         ON_CALL(*mock_, GetServiceInspect(_, "x", "v")).WillByDefault(Return(Svc("", "v", "i")));
       },
       "--no-header", 0, "v    i    1    1U1G    1    N    DEPLOYED    RUNNING    \n", ""},
      // "a-b/y" is before "a/z" as a cell but after it by stack: the rows
      // must be ordered on the key, not on the text they print.
      {"ordered by stack then name, not by the service cell",
       [&] {
         ON_CALL(*mock_, ListStacks(_))
             .WillByDefault(Return(std::vector<StackInfo>{{.Name = "a-b", .Services = {{"y"}}},
                                                          {.Name = "a", .Services = {{"z"}}},
                                                          {.Name = "x", .Services = {{"a"}}}}));
         ON_CALL(*mock_, GetServiceInspect(_, "a-b", "y"))
             .WillByDefault(Return(Svc("a-b", "y", "img-y@sha256:00")));
         ON_CALL(*mock_, GetServiceInspect(_, "a", "z")).WillByDefault(Return(Svc("a", "z", "z")));
         // Listed under x but answered with an empty stack, this service comes first, which shows
         // that the sort key is taken from the reply. With x as the key it would come last.
         ON_CALL(*mock_, GetServiceInspect(_, "x", "a")).WillByDefault(Return(Svc("", "a", "")));
       },
       "--no-header", 0,
       "a                 1    1U1G    1    N    DEPLOYED    RUNNING    \n"
       "a/z      z        1    1U1G    1    N    DEPLOYED    RUNNING    \n"
       "a-b/y    img-y    1    1U1G    1    N    DEPLOYED    RUNNING    \n",
       ""},
      {"the stacks fail",
       [&] {
         ON_CALL(*mock_, ListStacks(_)).WillByDefault(Return(Fail(PlatformError(500, "db down"))));
       },
       "", 255, "", "ERROR fail to list services: db down\n"},
      {"one inspection fails",
       [&] {
         ON_CALL(*mock_, GetServiceInspect(_, "orchard", "pear"))
             .WillByDefault(Return(Fail(PlatformError(502, "bad gateway"))));
       },
       "", 255, "", "ERROR fail to list services: bad gateway\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already called this once before the test body. The repeat clears what
    // the previous row arranged.
    SetUp();
    c.arrange();
    auto got = h_.Run(CmdServices, c.line);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST_F(CmdServicesTest, ExtraWordsAreRefused) {
  // The usage text goes to standard output and the error to standard error, so they are checked
  // separately.
  auto got = h_.Run(CmdServices, "bogus");
  EXPECT_EQ(got.status, 255);
  EXPECT_NE(got.out.find("USAGE:"), std::string::npos);
  EXPECT_EQ(got.err, "ERROR too many arguments\n");
}

// A single name prints a bare object, and several names print an array in the order typed, with
// kiln appearing twice when it is asked for twice.
TEST_F(CmdServicesTest, InspectKeepsArgumentOrderAndDuplicates) {
  auto one = h_.Run(CmdServicesInspect, "kiln");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("{\n    \"containerIps\": null,\n    \"instanceNum\": 1,", 0), 0u)
      << one.out;
  EXPECT_EQ(one.out.back(), '\n');

  auto two = h_.Run(CmdServicesInspect, "orchard/apple kiln kiln");
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out.rfind("[\n    {\n        \"containerIps\": null,", 0), 0u) << two.out;
  auto apple = two.out.find("\"name\": \"apple\""), kiln = two.out.find("\"name\": \"kiln\"");
  EXPECT_LT(apple, kiln);
  // Starting one past the first hit skips it, so a second kiln entry must exist.
  EXPECT_NE(two.out.find("\"name\": \"kiln\"", kiln + 1), std::string::npos);

  // The service kiln exists, but the failure on ghost keeps it from being printed.
  auto bad = h_.Run(CmdServicesInspect, "kiln ghost");
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "ERROR fail to inspect service: E20002: service ghost\n");
  auto slashes = h_.Run(CmdServicesInspect, "a/b/c");
  EXPECT_EQ(slashes.err,
            "ERROR fail to inspect service: a/b/c cannot be recognized: bad arguments\n");
}

// The answer is compared with the target exactly as typed, stack included, so pear does not
// confirm orchard/pear. The forced row also shows that targets are handled in turn: Quarry/slate
// is deleted before ghost fails.
TEST_F(CmdServicesTest, RmConfirmsTheNameAsTyped) {
  struct Case {
    const char* name;
    std::string line, input;
    std::vector<std::string> deleted;
    std::string out, err;
  };
  const char kPrompt[] = "type your service name 'orchard/pear' for confirmation: ";
  const Case cases[] = {
      {"confirmed", "orchard/pear", "orchard/pear\n", {"orchard/pear"}, kPrompt, ""},
      {"the service part alone does not match",
       "orchard/pear",
       "pear\n",
       {},
       kPrompt,
       "ERROR fail to delete service: confirmation not match\n"},
      {"end of input",
       "orchard/pear",
       "",
       {},
       kPrompt,
       "ERROR fail to delete service: confirmation not match\n"},
      {"forced, then a missing one",
       "-f Quarry/slate ghost",
       "",
       {"Quarry/slate"},
       "",
       "ERROR fail to delete service: service not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Input is given when a harness is constructed, so each row needs its own instead of the
    // fixture's h_.
    cmdkit::Harness h(c.input);
    auto mock = h.Mock();
    std::vector<std::string> deleted;
    ON_CALL(*mock, GetServiceExport(_, _, _))
        .WillByDefault([](auto, const std::string&, const std::string& name) {
          // The lookup fails with "db down", yet the row expects "service not found": the command
          // reports its own wording here.
          if (name == "ghost")
            return Result<vurnsdk::ServiceExportInfo>(Fail(PlatformError(500, "db down")));
          return Result<vurnsdk::ServiceExportInfo>(vurnsdk::ServiceExportInfo{.Name = name});
        });
    ON_CALL(*mock, DeleteService(_, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& name) {
          deleted.push_back(stack + "/" + name);
          return Err();
        });
    auto got = h.Run(CmdServicesRm, c.line);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(deleted, c.deleted);
  }
}

TEST(CmdServicesScaleTest, Targets) {
  struct Case {
    std::string target;
    std::string want;  // "stack/service=count" or the error
  };
  // One leading sign is accepted and the count may be negative, but 0x4 and +-3 are refused, so
  // only plain decimal passes. A second equals sign makes the whole word unrecognized instead of a
  // bad number. The last count has twenty digits and does not fit in 64 bits, which is reported as
  // out of range.
  const Case cases[] = {
      {"orchard/apple=+3", "orchard/apple=3"},
      {"kiln=-1", "/kiln=-1"},
      {"kiln=x", "parsing \"x\": invalid syntax"},
      {"kiln=0x4", "parsing \"0x4\": invalid syntax"},
      {"kiln=+-3", "parsing \"+-3\": invalid syntax"},
      {"kiln=", "parsing \"\": invalid syntax"},
      {"kiln==3", "kiln==3 cannot be recognized: bad arguments"},
      {"kiln", "kiln cannot be recognized: bad arguments"},
      {"a/b/c=1", "a/b/c cannot be recognized: bad arguments"},
      {"kiln=99999999999999999999", "parsing \"99999999999999999999\": value out of range"},
  };
  for (const Case& c : cases) {
    // Success is written out as stack/service=count, so one expected string serves both outcomes.
    auto got = parseScaleArgs(c.target);
    EXPECT_EQ(got ? got->stack + "/" + got->service + "=" + std::to_string(got->count)
                  : ErrText(got.error()),
              c.want)
        << c.target;
  }
}

// Targets are parsed and scaled one by one: orchard/apple is scaled before kiln=x is found to be
// bad, and default/kiln=2 is not reached.
TEST(CmdServicesScaleTest, StopsAtTheFirstFailure) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  // Once a method has an expectation, gMock fails the test on a call that matches none, so a call
  // for default/kiln would be caught. The count is left unchecked.
  EXPECT_CALL(*mock, ScaleService(_, "orchard", "apple", _)).WillOnce(Return(nullptr));
  auto got = h.Run(CmdServicesScale, "orchard/apple=+3 kiln=x default/kiln=2");
  EXPECT_EQ(got.err, "ERROR fail to scale service: parsing \"x\": invalid syntax\n");
}

TEST(CmdServicesLifecycleTest, StartAndStop) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  // A bare name reaches the client with an empty stack.
  EXPECT_CALL(*mock, StartService(_, "", "kiln")).WillOnce(Return(nullptr));
  EXPECT_CALL(*mock, StopService(_, "orchard", "pear"))
      .WillOnce(Return(PlatformError(500, "busy")));
  EXPECT_EQ(h.Run(CmdServicesStart, "kiln").status, 0);
  EXPECT_EQ(h.Run(CmdServicesStop, "orchard/pear").err, "ERROR fail to stop service: busy\n");
  // The one expected stop call is already used up, so this also fails if a/b/c gets as far as the
  // client.
  EXPECT_EQ(h.Run(CmdServicesStop, "a/b/c").err,
            "ERROR fail to stop service: a/b/c cannot be recognized: bad arguments\n");
}

}  // namespace
}  // namespace vurn
