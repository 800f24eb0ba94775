// The access point rule commands and the access point rule listing through
// the kit: the resolution before the level, the rule keyed by the apid, and
// the listing's rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/vurn/commands/alerts/alerts.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/aps_kit.h"
#include "cli/vurn/kit/mocks.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;
using ::testing::Return;
using vurnsdk::ApAlertInfo;

struct MapsCase {
  const char* name;
  cmdkit::Builder build;
  std::string line;
  std::optional<std::string> stored;  // the rule of every key (JSON); none: []
  std::string written;                // "<key> <body>" of the one write or delete
  std::string out;
  std::string err;
};

TEST(CmdAlertsMapsTest, RuleCommands) {
  const MapsCase cases[] = {
      {"a domain is cut at its dot, both contacts copied", CmdMapsSetAlert,
       "red d42.gw.kit.test 7 --uplink 20MBps", std::nullopt,
       R"(42 {"level":"red","threshold":{"uplink":"20MBps"},"methods":[{"id":7,"email":"ops@kit.test","mobile":"555-0100"}]})",
       "set-alert to MAP:d42.gw.kit.test successfully\n", ""},
      {"a lookup failure comes before the level", CmdMapsSetAlert, "Red 99 7", std::nullopt, "", "",
       "ERROR Failed to get info of network access point with ID 99: no ap 99\n"},
      {"a bad level of an access point that exists", CmdMapsSetAlert, "Red 42 7", std::nullopt, "",
       "", "ERROR Failed to set-alert to MAP Red\n"},
      {"a refused service reference", CmdMapsSetAlert, "red a/b/c 7", std::nullopt, "", "",
       "ERROR Bad format of AP Entry: a/b/c cannot be recognized: bad arguments\n"},
      {"a service is searched by host", CmdMapsDelAlert, "red shop/cart", std::nullopt, "43 red",
       "del-alert MAP:shop/cart LEVEL:red successfully\n", ""},
      {"a refused delete names the key", CmdMapsDelAlert, "red 10.77.0.43", std::nullopt, "refused",
       "", "ERROR Failed to del-alert MAP 43 red: busy\n"},
      {"append writes a fresh threshold for a null one", CmdMapsAppendAlertMethod,
       "yellow 42 7 --via email", R"({"level":"yellow","threshold":null,"methods":[{"id":8}]})",
       R"(42 {"level":"yellow","threshold":{},"methods":[{"id":8},{"id":7,"email":"ops@kit.test"}]})",
       "append-method to MAP:42 successfully\n", ""},
      {"append needs a stored rule", CmdMapsAppendAlertMethod, "red 99x.gw.kit.test 7",
       std::nullopt, "", "", "ERROR Failed to append-method to MAP alert, internal error\n"},
      {"subtracting the last entry writes []", CmdMapsSubtractAlertMethod, "red 42 8",
       R"({"level":"red","threshold":{"qps":"100qps"},"methods":[{"id":8},{"id":8}]})",
       R"(42 {"level":"red","threshold":{"qps":"100qps"},"methods":[]})",
       "subtract-method from MAP:42 successfully\n", ""},
      {"subtracting an id no entry has", CmdMapsSubtractAlertMethod, "red 42 9",
       R"({"level":"red","methods":[{"id":8}]})", "", "",
       "ERROR Failed to subtract-method from MAP alert, Not existed in Map alert. Method ID:9\n"},
      {"update-threshold without anything writes null", CmdMapsUpdateAlertThreshold, "yellow 43",
       R"({"level":"yellow","methods":[{"id":8}]})",
       R"(43 {"level":"yellow","threshold":null,"methods":[{"id":8}]})",
       "update-threshold to MAP:43 successfully\n", ""},
      {"update-threshold keeps what is not given", CmdMapsUpdateAlertThreshold,
       "red 42 --downlink 10KBps", R"({"level":"red","threshold":{"uplink":"1MBps"}})",
       R"(42 {"level":"red","threshold":{"uplink":"1MBps","downlink":"10KBps"},"methods":null})",
       "update-threshold to MAP:42 successfully\n", ""},
      {"total-update clears the rest", CmdMapsUpdateAlertThreshold, "red 42 --total-update",
       R"({"level":"red","threshold":{"uplink":"1MBps"}})",
       R"(42 {"level":"red","threshold":{},"methods":null})",
       "update-threshold to MAP:42 successfully\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h;
    apskit::SuffixIs(h, "gw.kit.test");
    auto mock = h.Mock();
    auto app = std::static_pointer_cast<::testing::NiceMock<cmdkit::MockApp>>(h.fakes.App);
    ON_CALL(*app, GetAlertMethod(_, "7"))
        .WillByDefault(Return(vurnsdk::AlertMethodInfo{
            .ID = 7, .Name = "oncall", .Email = "ops@kit.test", .Mobile = "555-0100"}));
    ON_CALL(*mock, GetAp(_, _)).WillByDefault([](auto&, const std::string& id) {
      if (id == "42") return Result<vurnsdk::FullApInfo>(vurnsdk::FullApInfo{.ApID = 42});
      return Result<vurnsdk::FullApInfo>(Fail(PlatformError(404, "no ap " + id)));
    });
    ON_CALL(*mock, SearchAp(_, _, _))
        .WillByDefault([](auto&, const std::string& mode, const std::string& value) {
          if ((mode == "domain" && value == "d42")) {
            return Result<vurnsdk::FullApInfo>(vurnsdk::FullApInfo{.ApID = 42});
          }
          if ((mode == "host" && value == "cart.shop") || (mode == "ip" && value == "10.77.0.43") ||
              (mode == "domain" && value == "99x")) {
            return Result<vurnsdk::FullApInfo>(vurnsdk::FullApInfo{.ApID = 43});
          }
          return Result<vurnsdk::FullApInfo>(Fail(PlatformError(404, "no match")));
        });
    ON_CALL(*mock, GetAp(_, "43")).WillByDefault(Return(vurnsdk::FullApInfo{.ApID = 43}));
    std::vector<ApAlertInfo> stored;
    if (c.stored) {
      ApAlertInfo rule;
      ASSERT_EQ(json::DecodeInto(*c.stored, rule), nullptr);
      stored.push_back(rule);
    }
    ON_CALL(*mock, GetApAlert(_, _, _))
        .WillByDefault([&](auto&, const std::string& key, const std::string&) {
          EXPECT_TRUE(key == "42" || key == "43") << key;
          return stored;
        });
    std::string written;
    ON_CALL(*mock, UpdateApAlert(_, _, _))
        .WillByDefault([&](auto&, const std::string& key, const vurnsdk::UpdateApAlertArgs& rule) {
          written = key + " " + *json::Encode(rule);
          return Err();
        });
    ON_CALL(*mock, DeleteApAlert(_, _, _))
        .WillByDefault([&](auto&, const std::string& key, const std::string& level) -> Err {
          if (key == "43" && c.written == "refused") {
            written = "refused";
            return PlatformError(409, "busy");
          }
          written = key + " " + level;
          return nullptr;
        });
    auto got = h.Run(c.build, cmdkit::Words(c.line));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(CmdAlertsMapsTest, Listing) {
  cmdkit::Harness h;
  apskit::SuffixIs(h, "gw.kit.test");
  auto mock = h.Mock();
  ON_CALL(*mock, ListAps(_, _))
      .WillByDefault(Return(std::vector<vurnsdk::ListApInfo>{
          {.ApID = "41", .Type = "INTERNAL_IP", .IP = "10.0.0.41"},
          {.ApID = "43", .Type = "PUBLIC_IP", .IP = "203.0.113.43"},
          {.ApID = "42", .Type = "DOMAIN"},
          {.ApID = "44", .Type = "PUBLIC_IP", .IP = "203.0.113.44"},
          {.ApID = "45", .Type = "PUBLIC_IP", .IP = "203.0.113.45"}}));
  ApAlertInfo rule;
  ASSERT_EQ(
      json::DecodeInto(
          R"({"threshold":{"uplink":"20MBps","qps":"100qps"},"methods":[{"id":7,"mobile":"m"}]})",
          rule),
      nullptr);
  ON_CALL(*mock, GetApAlert(_, _, _))
      .WillByDefault([&](auto&, const std::string& id, const std::string& level) {
        EXPECT_NE(id, "41") << "an internal IP is never looked up";
        std::vector<ApAlertInfo> out;
        if (id != "42" || level == "yellow") out.push_back(rule);
        return out;
      });
  ON_CALL(*mock, GetAp(_, "42"))
      .WillByDefault(Return(vurnsdk::FullApInfo{.ApID = 42, .Type = "DOMAIN", .Domain = "d42"}));
  ON_CALL(*mock, GetAp(_, "43")).WillByDefault(Return(vurnsdk::FullApInfo{.Type = "PUBLIC_IP"}));
  ON_CALL(*mock, GetAp(_, "44")).WillByDefault(Return(Fail(PlatformError(500, "down"))));
  ON_CALL(*mock, GetAp(_, "45")).WillByDefault(Return(vurnsdk::FullApInfo{.Type = "OUTWARD_IP"}));
  auto got = h.Run(CmdAlertMaps, "--no-header");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out,
            "43    203.0.113.43             red       uplink:20MBps;qps:100qps    id:7;mobile:m\n"
            "43    203.0.113.43             yellow    uplink:20MBps;qps:100qps    id:7;mobile:m\n"
            "42    d42.gw.kit.test          yellow    uplink:20MBps;qps:100qps    id:7;mobile:m\n"
            "44    Failed to get details                                                       \n"
            "44    Failed to get details                                                       \n");

  ON_CALL(*mock, GetApAlert(_, _, _)).WillByDefault(Return(std::vector<ApAlertInfo>{}));
  got = h.Run(CmdAlertMaps, "");
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace vurn
