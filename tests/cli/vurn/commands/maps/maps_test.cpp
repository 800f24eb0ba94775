/*
 * Checks the listing command, which calls ListAps once, reads the domain suffix, then calls GetAp
 * for each entry and turns the answers into table rows. EveryKind supplies the entries, Serve
 * loads them into the mock, and Rendered builds the expected text with the real table code, so the
 * cases state cells and not spacing. Separate tests pin the filters sent to the platform, the
 * order of the calls, and the failures that come before or instead of a table.
 */
#include "cli/vurn/commands/maps/maps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/utils/table/table.h"
#include "cli/utils/term/scripted_terminal.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/aps_kit.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::Return;
using namespace apskit;

// Pairs an entry of the listing with the answer GetAp gives for its ID. The second is a Result so
// that one entry can fail while the listing itself succeeds.
struct Listed {
  vurnsdk::ListApInfo listed;
  Result<vurnsdk::FullApInfo> full;
};

// One of every row kind, in the order the platform lists them.
std::vector<Listed> EveryKind() {
  auto full = [](int64_t id, std::string type) {
    return vurnsdk::FullApInfo{.ApID = id, .Type = std::move(type)};
  };
  std::vector<Listed> out;
  auto pub = full(41, "PUBLIC_IP");
  // Shown as BW_5M in the unit column. The -1 given to 42 shows as TRAFFIC, and 43, which sets no
  // bandwidth, gets an empty cell.
  pub.Bandwidth = 5;
  pub.Title = "edge";
  // Gives 80=>web:8080|prod/api:8080(TCP): backends are joined by a bar, and the stack is written
  // only when it is not default.
  pub.Ports = {{Port("80", "8080", "TCP", {Backend("default", "web"), Backend("prod", "api")})}};
  out.push_back({{.ApID = "41", .IP = "203.0.113.41", .Provider = "aurora"}, pub});
  auto traffic = full(42, "PUBLIC_IP");
  traffic.Bandwidth = -1;
  out.push_back({{.ApID = "42", .IP = "203.0.113.42", .Provider = "aurora"}, traffic});
  out.push_back({{.ApID = "43", .IP = "203.0.113.43"}, full(43, "PUBLIC_IP")});
  auto internal = full(44, "INTERNAL_IP");
  internal.Ports = {{Port("90", "90", "TCP")}};
  out.push_back({{.ApID = "44", .IP = "10.77.0.44", .Host = "cart.shop"}, internal});
  auto outward = full(45, "OUTWARD_IP");
  // Here the stack is left out although it is not default: the cell reads 80=>front:8080(TCP/OUT),
  // with the direction added after the protocol.
  outward.Ports = {{Port("80", "8080", "TCP", {Backend("shop", "front")})}};
  out.push_back({{.ApID = "45", .IP = "10.77.0.45"}, outward});
  auto domain = full(46, "DOMAIN");
  domain.Domain = "d46";
  domain.UserDomains = std::vector<std::string>{"shop.example.org", "a.example.org"};
  domain.Ports = {{Port("8000-8100", "0", "HTTP")}};
  out.push_back({{.ApID = "46"}, domain});
  // An unknown type gets no row, so the expected tables go from 46 straight to 48.
  out.push_back({{.ApID = "47"}, full(47, "SOMETHING_ELSE")});
  // A failed GetAp does not end the command: the row keeps its ID, carries the failure text in the
  // second column, whichever that is, and leaves the other cells empty.
  out.push_back({{.ApID = "48"}, Fail(MakeError("boom"))});
  return out;
}

void Serve(cmdkit::Harness& h, const std::vector<Listed>& aps) {
  auto mock = h.Mock();
  std::vector<vurnsdk::ListApInfo> list;
  for (const auto& a : aps) {
    list.push_back(a.listed);
    // Return keeps its own copy of the answer, so the vector passed in may be a temporary, as it
    // is in the Table test.
    ON_CALL(*mock, GetAp(_, a.listed.ApID)).WillByDefault(Return(a.full));
  }
  ON_CALL(*mock, ListAps(_, _)).WillByDefault(Return(list));
}

// The text the renderer makes of these cells: the test pins the cells, not
// the layout.
std::string Rendered(const std::vector<std::string>& columns,
                     const std::vector<std::vector<std::string>>& rows, bool no_header) {
  auto t = table::NewTable(columns, std::make_shared<term::ScriptedTerminal>());
  // EXPECT and not ASSERT, since a fatal assertion can be used only in a function that returns
  // void.
  for (const auto& r : rows) EXPECT_EQ(t->Append(r), nullptr);
  return t->Render({.NoHeader = no_header}).value_or("render failed");
}

TEST(CmdMapsTest, Table) {
  struct Case {
    const char* line;
    // Passed to SuffixIs together with region_fails. When the region cannot be read the command
    // still succeeds, and the domain row shows d46. with nothing after the dot.
    std::optional<std::string> gates;
    bool region_fails;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
  };
  const std::vector<std::string> all{"ID",        "TITLE",  "IP/DOMAIN",     "TYPE(PROVIDER)",
                                     "UNIT TYPE", "LISTEN", "CUSTOM DOMAINS"};
  // Four columns are the base set, -a shows all seven, and --title with -u adds TITLE and UNIT
  // TYPE. The title does not thin out the rows here, because filtering is left to the platform and
  // the mock returns its whole list whatever it is asked.
  const Case cases[] = {
      {"-a",
       "gw.kit.test",
       false,
       all,
       {
           {"41", "edge", "203.0.113.41", "PUBLIC_IP(aurora)", "BW_5M",
            "80=>web:8080|prod/api:8080(TCP)", "-"},
           {"42", "<untitled>", "203.0.113.42", "PUBLIC_IP(aurora)", "TRAFFIC", "", "-"},
           {"43", "<untitled>", "203.0.113.43", "PUBLIC_IP()", "", "", "-"},
           {"44", "<untitled>", "10.77.0.44(cart.shop)", "INTERNAL_IP", "", "90(TCP)", "-"},
           {"45", "<untitled>", "10.77.0.45", "OUTWARD_IP", "", "80=>front:8080(TCP/OUT)", "-"},
           {"46", "<untitled>", "d46.gw.kit.test", "DOMAIN", "TRAFFIC", "8000-8100(HTTP)",
            "shop.example.org,a.example.org"},
           {"48", "Failed to get details", "", "", "", "", ""},
       }},
      {"--no-header",
       std::nullopt,
       true,
       {"ID", "IP/DOMAIN", "TYPE(PROVIDER)", "LISTEN"},
       {
           {"41", "203.0.113.41", "PUBLIC_IP(aurora)", "80=>web:8080|prod/api:8080(TCP)"},
           {"42", "203.0.113.42", "PUBLIC_IP(aurora)", ""},
           {"43", "203.0.113.43", "PUBLIC_IP()", ""},
           {"44", "10.77.0.44(cart.shop)", "INTERNAL_IP", "90(TCP)"},
           {"45", "10.77.0.45", "OUTWARD_IP", "80=>front:8080(TCP/OUT)"},
           {"46", "d46.", "DOMAIN", "8000-8100(HTTP)"},
           {"48", "Failed to get details", "", ""},
       }},
      {"--title edge -u",
       "",
       false,
       {"ID", "TITLE", "IP/DOMAIN", "TYPE(PROVIDER)", "UNIT TYPE", "LISTEN"},
       {
           {"41", "edge", "203.0.113.41", "PUBLIC_IP(aurora)", "BW_5M",
            "80=>web:8080|prod/api:8080(TCP)"},
           {"42", "<untitled>", "203.0.113.42", "PUBLIC_IP(aurora)", "TRAFFIC", ""},
           {"43", "<untitled>", "203.0.113.43", "PUBLIC_IP()", "", ""},
           {"44", "<untitled>", "10.77.0.44(cart.shop)", "INTERNAL_IP", "", "90(TCP)"},
           {"45", "<untitled>", "10.77.0.45", "OUTWARD_IP", "", "80=>front:8080(TCP/OUT)"},
           {"46", "<untitled>", "d46.", "DOMAIN", "TRAFFIC", "8000-8100(HTTP)"},
           {"48", "Failed to get details", "", "", "", ""},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    SuffixIs(h, c.gates, c.region_fails);
    Serve(h, EveryKind());
    auto got = h.Run(CmdMaps, c.line);
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    // The header is expected unless the line is exactly --no-header; a case that combines that
    // option with others would need a different test here.
    EXPECT_EQ(got.out, Rendered(c.columns, c.rows, std::string(c.line) == "--no-header"));
  }
}

TEST(CmdMapsTest, FiltersAndCallOrder) {
  struct Case {
    const char* line;
    vurnsdk::ListApsArgs want;
  };
  // A service without a stack, or with nothing before the slash, is sent as default/web, while
  // prod/web goes through unchanged. The Stack argument stays empty throughout.
  const Case cases[] = {
      {"", {}},
      {"--service web", {.Service = "default/web"}},
      {"--service prod/web", {.Service = "prod/web"}},
      {"--service /web", {.Service = "default/web"}},
      {"--title t --service web", {.Service = "default/web", .Title = "t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    // Expectations created while this object lives must be met in the order they are written, so a
    // GetAp before the region is read fails the test.
    InSequence seq;
    EXPECT_CALL(*mock, ListAps(_, AllOf(Field(&vurnsdk::ListApsArgs::Service, c.want.Service),
                                        Field(&vurnsdk::ListApsArgs::Title, c.want.Title),
                                        Field(&vurnsdk::ListApsArgs::Stack, ""))))
        .WillOnce(Return(std::vector<vurnsdk::ListApInfo>{{.ApID = "1"}, {.ApID = "2"}}));
    // The suffix is read between the listing and the first GetAp.
    auto app = h.AppMock();
    EXPECT_CALL(*app, GetAppInfo(_)).WillOnce(Return(vurnsdk::AppInfo{.Region = "r1"}));
    // The region carries no products, so there is no suffix to find, and the listing goes on
    // regardless.
    EXPECT_CALL(*h.RootAppMock(), GetRegion(_, "r1")).WillOnce(Return(vurnsdk::RegionInfo{}));
    EXPECT_CALL(*mock, GetAp(_, "1")).WillOnce(Return(vurnsdk::FullApInfo{.ApID = 1}));
    EXPECT_CALL(*mock, GetAp(_, "2")).WillOnce(Return(vurnsdk::FullApInfo{.ApID = 2}));
    auto got = h.Run(CmdMaps, c.line);
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out, "") << "no row for an unknown type, no header without rows";
  }
}

TEST(CmdMapsTest, Failures) {
  cmdkit::Harness h;
  SuffixIs(h, "gw.kit.test");
  auto mock = h.Mock();
  // A malformed service name must be refused before the platform is asked. The verification below
  // settles this expectation and clears it, so that the next run can expect a call on the same
  // mock.
  EXPECT_CALL(*mock, ListAps(_, _)).Times(0);
  auto bad = h.Run(CmdMaps, "--service a/b/c");
  EXPECT_EQ(bad.status, 255);
  EXPECT_EQ(ErrText(bad.error),
            "bad format of service name specification: a/b/c cannot be recognized: bad arguments");
  ::testing::Mock::VerifyAndClearExpectations(mock.get());

  EXPECT_CALL(*mock, ListAps(_, _)).WillOnce(Return(Fail(MakeError("E1: down"))));
  auto down = h.Run(CmdMaps, "");
  EXPECT_EQ(ErrText(down.error), "failed to list network access points: E1: down");
  EXPECT_EQ(down.out, "");

  // The single ListAps answer above is already used up, so a listing made before the argument
  // check would fail the test.
  auto extra = h.Run(CmdMaps, "extra");
  EXPECT_EQ(ErrText(extra.error), "too many arguments");
  EXPECT_NE(extra.out.find("USAGE:"), std::string::npos);
}

}  // namespace
}  // namespace vurn
