// The container and service rule commands and the two fan-out listings
// through the kit: the rule each command writes, byte for byte, and what the
// user sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;
using ::testing::Return;
using vurnsdk::AlertMethodInfo;
using vurnsdk::ContainerAlertInfo;

// Holds both an email and a mobile number, so a case can tell whether --via picked one of them or
// both were written.
AlertMethodInfo Oncall() {
  return {.ID = 7, .Name = "oncall", .Email = "ops@kit.test", .Mobile = "555-0100"};
}

// One rule command run against a stored rule; `written` is the body of the
// one write, "" when nothing was written.
struct RuleCase {
  // Shown through SCOPED_TRACE, so a failure inside the shared runner can be traced back to its
  // case.
  const char* name;
  cmdkit::Builder build;
  std::string line;
  std::optional<std::string> stored;  // the rule the read answers (JSON); none: []
  std::string written;
  std::string out;
  // Decides the expected status too: empty means 0, anything else 255.
  std::string err;
  std::string target = "10.77.1.2";  // the key every call must name
};

// Runs each case with a new harness whose mocks answer the reads from the stored rule and record
// the write as text, then compares that text and the user's output. `services` selects which
// family of calls is answered, by stack and service or by container IP. It must return void
// because it uses ASSERT_EQ, and a failed ASSERT_EQ ends the remaining cases as well.
void RunRuleCases(const std::vector<RuleCase>& cases, bool services) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    auto mock = h.Mock();
    h.RootAppMock();
    auto app = h.AppMock();
    ON_CALL(*app, GetAlertMethod(_, "7")).WillByDefault(Return(Oncall()));
    // The id x is answered like a valid one, so the refusal expected for it can only come from
    // parsing it as a number.
    ON_CALL(*app, GetAlertMethod(_, "x")).WillByDefault(Return(Oncall()));
    // The text of this error must reappear at the end of the command's own message for id 9.
    ON_CALL(*app, GetAlertMethod(_, "9"))
        .WillByDefault(Return(Fail(PlatformError(404, "alert method 9 not found"))));
    // Left empty when the case stores no rule, which is how the platform's "no rule at this level"
    // is played.
    std::vector<ContainerAlertInfo> stored;
    if (c.stored) {
      ContainerAlertInfo rule;
      ASSERT_EQ(json::DecodeInto(*c.stored, rule), nullptr);
      stored.push_back(rule);
    }
    std::string written;
    // Keeps the encoded JSON rather than the record, so that a null threshold, an empty {} and an
    // absent field stay distinct in the comparison. An Err with nothing in it reports success.
    auto write = [&](const vurnsdk::UpdateContainerAlertArgs& rule) {
      written = *json::Encode(rule);
      return Err();
    };
    if (services) {
      // The level argument is ignored: the stored rule is answered for whichever level is asked.
      // The check of the target sits inside the answer, so it runs only if the command really
      // makes the call.
      ON_CALL(*mock, GetServiceAlert(_, _, _, _))
          .WillByDefault(
              [&](auto&, const std::string& stack, const std::string& service, const std::string&) {
                EXPECT_EQ(stack + "/" + service, c.target);
                return stored;
              });
      ON_CALL(*mock, UpdateServiceAlert(_, _, _, _))
          .WillByDefault([&](auto&, const std::string& stack, const std::string& service,
                             const vurnsdk::UpdateContainerAlertArgs& rule) {
            EXPECT_EQ(stack + "/" + service, c.target);
            return write(rule);
          });
      // A delete has no body, so its target and level are recorded instead, as in "shop/cart red".
      // The comparison with c.written then covers the target.
      ON_CALL(*mock, DeleteServiceAlert(_, _, _, _))
          .WillByDefault([&](auto&, const std::string& stack, const std::string& service,
                             const std::string& level) {
            written = stack + "/" + service + " " + level;
            return Err();
          });
    } else {
      // The same answers as for services, with the IP alone as the key. The IP is compared as
      // plain text, so an odd value such as ../../aps/12 has to arrive unchanged.
      ON_CALL(*mock, GetContainerAlert(_, _, _))
          .WillByDefault([&](auto&, const std::string& ip, const std::string&) {
            EXPECT_EQ(ip, c.target);
            return stored;
          });
      ON_CALL(*mock, UpdateContainerAlert(_, _, _))
          .WillByDefault(
              [&](auto&, const std::string& ip, const vurnsdk::UpdateContainerAlertArgs& rule) {
                EXPECT_EQ(ip, c.target);
                return write(rule);
              });
      ON_CALL(*mock, DeleteContainerAlert(_, _, _))
          .WillByDefault([&](auto&, const std::string& ip, const std::string& level) {
            written = ip + " " + level;
            return Err();
          });
    }
    auto got = h.Run(c.build, c.line);
    // For a refused command c.written is "", so this also proves that nothing was written before
    // the refusal.
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
    // The output is compared on success, and on failure only if the case expects some.
    if (!c.out.empty() || c.err.empty()) {
      EXPECT_EQ(got.out, c.out);
    }
  }
}

// Serves both as a stored rule and as the exact text a set-alert must write, so its field order
// has to match the encoder's.
const char kRule[] =
    R"({"level":"red","threshold":{"cpu":0.6},"methods":[{"id":7,"email":"ops@kit.test"}]})";
// Used in both directions: as the result of a subtract from a rule stored without a threshold,
// which is written as null, and as a stored rule whose null threshold an update turns into {}.
const char kBare[] = R"({"level":"red","threshold":null,"methods":[{"id":8,"code":"c"}]})";

// The append, subtract and update commands read the stored rule, change one part and write the
// whole rule back, so parts they do not touch must survive. With cpu 0.6 stored, --mem 0.5 writes
// both values, while --total-update writes mem alone. A threshold given as 0 is left out, so
// --netrx 1000 --cpu 0 writes only netrx. The id 18446744073709551616 is 2 to the 64th, one more
// than an unsigned 64-bit number can hold.
TEST(CmdAlertsContainersTest, RuleCommands) {
  const std::string kWrong =
      "ERROR Failed to set-alert to Container, Wrong Method ID:x: parsing \"x\": invalid syntax\n";
  RunRuleCases(
      {
          {"set-alert writes the new entry alone", CmdContainersSetAlert,
           "red 10.77.1.2 7 --cpu 0.6 --via email", std::nullopt, kRule,
           "set-alert to Container:10.77.1.2 successfully\n", ""},
          {"set-alert without values sends {} and both contacts", CmdContainersSetAlert,
           "yellow 10.77.1.2 7 --netrx 1000 --cpu 0", std::nullopt,
           R"({"level":"yellow","threshold":{"netrx":1000},"methods":[{"id":7,"email":"ops@kit.test","mobile":"555-0100"}]})",
           "set-alert to Container:10.77.1.2 successfully\n", ""},
          {"a level in another case is refused before any call", CmdContainersSetAlert,
           "RED 10.77.1.2 7", std::nullopt, "", "", "ERROR Failed to set-alert to Container RED\n"},
          {"a bad via after the fetch", CmdContainersSetAlert, "red 10.77.1.2 7 --via EMAIL",
           std::nullopt, "", "", "ERROR Bad format of via arg, Failed to set-alert to Container\n"},
          {"an id the account service refuses", CmdContainersSetAlert, "red 10.77.1.2 9",
           std::nullopt, "", "",
           "ERROR Failed to set-alert to Container, Unkown Method ID:9: alert method 9 not "
           "found\n"},
          {"an id that is no number", CmdContainersSetAlert, "red 10.77.1.2 x", std::nullopt, "",
           "", kWrong},
          {"the IP stays as typed", CmdContainersDelAlert, "red ../../aps/12", std::nullopt,
           "../../aps/12 red", "del-alert from Container:../../aps/12 successfully\n", "",
           "../../aps/12"},
          {"append keeps a null threshold and allows the same id twice",
           CmdContainersAppendAlertMethod, "red 10.77.1.2 7 --via mobile",
           R"({"level":"red","methods":[{"id":7,"mobile":"555-0100"}]})",
           R"({"level":"red","threshold":null,"methods":[{"id":7,"mobile":"555-0100"},{"id":7,"mobile":"555-0100"}]})",
           "append-method to container:10.77.1.2 successfully\n", ""},
          {"append needs a stored rule", CmdContainersAppendAlertMethod, "red 10.77.1.2 7",
           std::nullopt, "", "",
           "ERROR Failed to append-method to container alert, internal error\n"},
          {"the fetch's failure in append", CmdContainersAppendAlertMethod, "red 10.77.1.2 9",
           kRule, "", "",
           "ERROR Failed to append-method to container alert, Unknown Method ID:9: alert method 9 "
           "not found\n"},
          {"subtract drops every entry of the id and writes []", CmdContainersSubtractAlertMethod,
           "red 10.77.1.2 7",
           R"({"level":"red","threshold":{"cpu":0.6},"methods":[{"id":7},{"id":7,"email":"e"}]})",
           R"({"level":"red","threshold":{"cpu":0.6},"methods":[]})",
           "subtract-method from container:10.77.1.2 successfully\n", ""},
          {"subtract keeps the others, code included", CmdContainersSubtractAlertMethod,
           "red 10.77.1.2 7", R"({"level":"red","methods":[{"id":7},{"id":8,"code":"c"}]})", kBare,
           "subtract-method from container:10.77.1.2 successfully\n", ""},
          {"subtract of an id no entry has writes nothing", CmdContainersSubtractAlertMethod,
           "red 10.77.1.2 9", kRule, "", "",
           "ERROR Failed to subtract-method from container alert, Not existed in container alert. "
           "Method ID:9\n"},
          {"subtract parses without fetching", CmdContainersSubtractAlertMethod,
           "red 10.77.1.2 18446744073709551616", kRule, "", "",
           "ERROR Failed to subtract-method from container alert, Wrong Method "
           "ID:18446744073709551616: parsing \"18446744073709551616\": value out of range\n"},
          {"update-threshold lays the values over the stored ones",
           CmdContainersUpdateAlertThreshold, "red 10.77.1.2 --mem 0.5", kRule,
           R"({"level":"red","threshold":{"cpu":0.6,"mem":0.5},"methods":[{"id":7,"email":"ops@kit.test"}]})",
           "update-threshold to container:10.77.1.2 successfully\n", ""},
          {"total-update keeps only the given values", CmdContainersUpdateAlertThreshold,
           "red 10.77.1.2 --mem 0.5 --total-update", kRule,
           R"({"level":"red","threshold":{"mem":0.5},"methods":[{"id":7,"email":"ops@kit.test"}]})",
           "update-threshold to container:10.77.1.2 successfully\n", ""},
          {"a null threshold counts as {}", CmdContainersUpdateAlertThreshold, "red 10.77.1.2",
           kBare, R"({"level":"red","threshold":{},"methods":[{"id":8,"code":"c"}]})",
           "update-threshold to container:10.77.1.2 successfully\n", ""},
          {"no rule at the level", CmdContainersUpdateAlertThreshold, "yellow 10.77.1.2",
           std::nullopt, "", "",
           "ERROR Failed to update-threshold to container alert, internal error\n"},
      },
      false);
}

// A service is addressed as stack/service. front alone gives an empty stack and so the key /front,
// shop/cart gives both parts, and a/b/c is refused before its level is even looked at. Messages
// about a finished or refused change name the service without its stack. The cases with an empty
// target are those that must stop before any call for a service.
TEST(CmdAlertsContainersTest, ServiceRuleCommands) {
  RunRuleCases(
      {
          {"a service without its stack keeps the stack empty", CmdServicesSetAlert,
           "yellow front 7 --via mobile", std::nullopt,
           R"({"level":"yellow","threshold":{},"methods":[{"id":7,"mobile":"555-0100"}]})",
           "set-alert to Service:front successfully\n", "", "/front"},
          {"the target is read before the level", CmdServicesDelAlert, "RED a/b/c", std::nullopt,
           "", "",
           "ERROR fail to del-alert from service: a/b/c cannot be recognized: bad arguments\n", ""},
          {"bad level", CmdServicesDelAlert, "Red shop/cart", std::nullopt, "", "",
           "ERROR Failed to del-alert from service Red\n", ""},
          {"messages name the service alone", CmdServicesSubtractAlertMethod, "red shop/cart 9",
           kRule, "", "",
           "ERROR Failed to subtract-method from service alert, Not existed in service alert. "
           "Method ID:9\n",
           "shop/cart"},
          {"del-alert", CmdServicesDelAlert, "red shop/cart", std::nullopt, "shop/cart red",
           "del-alert from service:cart successfully\n", "", "shop/cart"},
          {"the wrong-id message names the service", CmdServicesSetAlert, "red shop/cart x",
           std::nullopt, "", "",
           "ERROR Failed to set-alert to service, Wrong Method ID:x: parsing \"x\": invalid "
           "syntax\n",
           "shop/cart"},
      },
      true);
}

// Two of the three arguments are given. The error goes to err and the usage text to out, and
// neither the contact lookup nor the write may happen.
TEST(CmdAlertsContainersTest, MissingArgumentShowsHelpAndCallsNothing) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  h.RootAppMock();
  auto app = h.AppMock();
  // Set before the run, since an expectation has to be in place before the calls it counts.
  EXPECT_CALL(*app, GetAlertMethod(_, _)).Times(0);
  EXPECT_CALL(*mock, UpdateContainerAlert(_, _, _)).Times(0);
  auto got = h.Run(CmdContainersSetAlert, "red 10.77.1.2");
  EXPECT_EQ(got.err, "ERROR fail to parse args: too few arguments\n");
  EXPECT_NE(got.out.find("<LEVEL> <CONTAINER IP> <METHOD ID>"), std::string::npos) << got.out;
}

// The stacks shop (cart at .2 and .3, pay at .4) and default (front at
// 2.5), listed in an order the rows must not keep.
class AlertListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mock_ = h_.Mock();
    // Taken before any command runs, so it counts only the owners that exist at rest. Settle waits
    // for the count to come back to this value; taken later, it could include a lookup still in
    // flight.
    held_ = mock_.use_count();
    h_.RootAppMock();
    h_.AppMock();
    // shop comes before default and pay before cart, the reverse of the order expected in the
    // tables, so rows printed as they were listed would fail.
    ON_CALL(*mock_, ListStacks(_))
        .WillByDefault(Return(std::vector<vurnsdk::StackInfo>{
            {.Name = "shop", .Services = std::vector<std::string>{"pay", "cart"}},
            {.Name = "default", .Services = std::vector<std::string>{"front"}}}));
  }
  // Runs before the fixture's members are destroyed, so a lookup still under way does not meet a
  // mock that is being torn down.
  void TearDown() override { Settle(); }
  // Lookups abandoned after a failure still hold the client: wait until the
  // last has let go before the mock changes or goes.
  void Settle() { cmdkit::AwaitLetGo(mock_, held_); }
  // Answers after a random pause, so that the records arrive out of order.
  static void Pause() {
    // One generator per thread: the lookups run concurrently, and sharing a std::mt19937 without a
    // lock would be a data race.
    thread_local std::mt19937 rng(std::random_device{}());
    // The remainder gives a pause of 0 to 19 milliseconds, long enough to shuffle the answers
    // without slowing the test much.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
  }
  cmdkit::Harness h_;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock_;
  // The use count of mock_ with no lookup running; see SetUp.
  long held_ = 0;
};

TEST_F(AlertListingTest, ContainerRowsFollowTheSortOrder) {
  // The addresses of cart are given as .3 before .2, so the order within one service is tested
  // too.
  ON_CALL(*mock_, ListServices(_, "shop"))
      .WillByDefault(Return(std::vector<vurnsdk::ServiceInfo>{
          {.ContainerIps = std::vector<std::string>{"10.77.1.4"}, .Name = "pay"},
          {.ContainerIps = std::vector<std::string>{"10.77.1.3", "10.77.1.2"}, .Name = "cart"}}));
  ON_CALL(*mock_, ListServices(_, "default"))
      .WillByDefault(Return(std::vector<vurnsdk::ServiceInfo>{
          {.ContainerIps = std::vector<std::string>{"10.77.2.5"}, .Name = "front"}}));
  ON_CALL(*mock_, GetContainerInspect(_, _)).WillByDefault([](auto&, const std::string& ip) {
    Pause();
    vurnsdk::ContainerInfo c{.Ip = ip};
    // The container in the default stack reports an empty stack, and its row must then read front
    // with no slash.
    c.Stack = ip == "10.77.2.5" ? "" : "shop";
    c.Service = ip == "10.77.1.4" ? "pay" : ip == "10.77.2.5" ? "front" : "cart";
    return c;
  });
  // The rule has no level of its own, so the LEVEL column has to come from the level that was
  // asked for. The same record also stands in for the yellow rule.
  ContainerAlertInfo red;
  ASSERT_EQ(
      json::DecodeInto(
          R"({"threshold":{"cpu":0.6,"nettx":200},"methods":[{"id":7,"email":"ops@kit.test"},{"id":8}]})",
          red),
      nullptr);
  ON_CALL(*mock_, GetContainerAlert(_, _, _))
      .WillByDefault([&](auto&, const std::string& ip, const std::string& level) {
        std::vector<ContainerAlertInfo> out;
        // Each of the four containers has a red rule and only .3 a yellow one, which makes five
        // rows. A level without a rule gives no row.
        if (level == "red" || ip == "10.77.1.3") out.push_back(red);
        return out;
      });
  auto got = h_.Run(CmdAlertContainers, "--no-truncate");
  EXPECT_EQ(got.err, "");
  // Thresholds are printed with two decimals, so 0.6 becomes 0.60 and 200 becomes 200.00. Methods
  // are joined by |, and the one with an email ends in a semicolon. Columns are as wide as their
  // widest cell plus four spaces, except the last, which gets no gap.
  EXPECT_EQ(
      got.out,
      "CONTAINER    SERVICE      LEVEL     THRESHOLD                METHODS                      \n"
      "10.77.2.5    front        red       cpu:0.60;nettx:200.00    id:7;email:ops@kit.test;|id:8\n"
      "10.77.1.2    shop/cart    red       cpu:0.60;nettx:200.00    id:7;email:ops@kit.test;|id:8\n"
      "10.77.1.3    shop/cart    red       cpu:0.60;nettx:200.00    id:7;email:ops@kit.test;|id:8\n"
      "10.77.1.3    shop/cart    yellow    cpu:0.60;nettx:200.00    id:7;email:ops@kit.test;|id:8\n"
      "10.77.1.4    shop/pay     red       cpu:0.60;nettx:200.00    "
      "id:7;email:ops@kit.test;|id:8\n");
}

// Many lookups fail at nearly the same time, yet the user must see one error and no table. Lookups
// still running when the command returns are waited for in TearDown.
TEST_F(AlertListingTest, FortyFailedInspectionsEndWithTheFirstError) {
  std::vector<std::string> ips;
  for (int i = 0; i < 40; ++i) ips.push_back("10.9.0." + std::to_string(i));
  // Answers for both stacks, so each of the forty addresses is listed twice and up to eighty
  // inspections can be started.
  ON_CALL(*mock_, ListServices(_, _))
      .WillByDefault(Return(std::vector<vurnsdk::ServiceInfo>{{.ContainerIps = ips}}));
  ON_CALL(*mock_, GetContainerInspect(_, _)).WillByDefault([](auto&, const std::string&) {
    Pause();
    // Wrapped in Result by name because the lambda's return type is deduced; a bare Fail would
    // give it another type.
    return Result<vurnsdk::ContainerInfo>(Fail(PlatformError(500, "inspect down")));
  });
  // Rules are read only for a container that was inspected, and here no inspection succeeds.
  EXPECT_CALL(*mock_, GetContainerAlert(_, _, _)).Times(0);
  auto got = h_.Run(CmdAlertContainers, "");
  EXPECT_EQ(got.err, "ERROR fail to list containers: inspect down\n");
  EXPECT_EQ(got.out, "");
}

// The service names come from the stack listing itself. Three services with two levels each give
// six rows, and in the second half one failed rule lookup out of those six must fail the whole
// command.
TEST_F(AlertListingTest, ServiceRowsAndTheCollectorsFailure) {
  ON_CALL(*mock_, GetServiceInspect(_, _, _))
      .WillByDefault([](auto&, const std::string& stack, const std::string& name) {
        Pause();
        // As with containers, the default stack is reported as empty, so its rows show the service
        // name alone.
        vurnsdk::ServiceInfo s{.Name = name, .Stack = stack == "default" ? "" : stack};
        // The digest after @ is cut from the IMAGE cell: reg.kit.test/pay:3@sha256:ab12 is shown
        // as reg.kit.test/pay:3.
        s.Spec.Image = name == "pay" ? "reg.kit.test/pay:3@sha256:ab12" : "nginx";
        return s;
      });
  ContainerAlertInfo rule;
  ASSERT_EQ(json::DecodeInto(R"({"threshold":{"mem":0.5},"methods":[]})", rule), nullptr);
  // Matches both levels, so each service gets a red and a yellow row from the same rule.
  ON_CALL(*mock_, GetServiceAlert(_, _, _, _))
      .WillByDefault(Return(std::vector<ContainerAlertInfo>{rule}));
  auto got = h_.Run(CmdAlertServices, "--no-header");
  EXPECT_EQ(got.err, "");
  // Without a header the widths come from the cells alone: mem:0.50 takes 8 characters plus the
  // gap of 4, where a THRESHOLD heading would have needed 9. The methods are empty, so the lines
  // end in that gap.
  EXPECT_EQ(got.out,
            "front        nginx                 red       mem:0.50    \n"
            "front        nginx                 yellow    mem:0.50    \n"
            "shop/cart    nginx                 red       mem:0.50    \n"
            "shop/cart    nginx                 yellow    mem:0.50    \n"
            "shop/pay     reg.kit.test/pay:3    red       mem:0.50    \n"
            "shop/pay     reg.kit.test/pay:3    yellow    mem:0.50    \n");

  // Setting new answers while another thread may still call the mock is not allowed in gMock, so
  // the first run's lookups have to finish first.
  Settle();
  // gMock tries the newest matching ON_CALL first, so this replaces the answer for one service and
  // level, and the earlier one still serves the others.
  ON_CALL(*mock_, GetServiceAlert(_, "shop", "cart", "red"))
      .WillByDefault(Return(Fail(PlatformError(500, "rules down"))));
  got = h_.Run(CmdAlertServices, "");
  // The message is built in layers: the command, then the level and the service with its stack,
  // then the platform's own text.
  EXPECT_EQ(got.err,
            "ERROR fail to list services: Failed to get red alert info from Service:shop/cart: "
            "rules down\n");
  // Rows already collected from the lookups that worked are dropped, and not even the header is
  // printed.
  EXPECT_EQ(got.out, "");
}

}  // namespace
}  // namespace vurn
