/*
 * Tests CmdMapsSetPort, which rewrites one port of an access point from its current settings and
 * the command's options. Ap41 supplies the stored settings; a run looks the access point up, finds
 * the port's entry, lays the options over it and sends the result through SetApPort. The first
 * test compares that request as JSON text, so the difference between null and an empty list
 * counts. The second pins the order of the checks by recording which lookup, if any, came before
 * the failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using namespace apskit;

// Access point 41 (internal IP) with port 8080 open, a range 8000-8100 and
// port 9000 open with its own proxy and health options; 42 is a domain.
vurnsdk::FullApInfo Ap41() {
  // The type matters as well as the ports: for an access point that is not a domain, the command
  // refuses a missing port.
  vurnsdk::FullApInfo ap{.ApID = 41, .Type = "INTERNAL_IP"};
  auto open = Port("8080", "80", "HTTP", {Backend("shop", "cart", 5)});
  open.SessionTmoSec = 30;
  // The range is listed before 8080 and contains it, with other settings. Port 8080 must still
  // take its values from its own entry. Port 8050, which lies in the range but has no entry of its
  // own, starts from TCP and backend port 8050, not from the range's UDP and 7.
  auto range = Port("8000-8100", "7", "UDP");
  auto tuned = Port("9000", "9001", "TCP");
  // The 4 tries and the timeout condition differ from the 3 and error that port 9100 gets by
  // default, so a merge with the stored options can be told from a reset.
  tuned.ProxyOpts = {0, 2, 4, std::vector<std::string>{"timeout"}};
  tuned.HealthCheckOpts = {true, "/ping", std::vector<int64_t>{200, 301}};
  ap.Ports = {{range, open, tuned}};
  return ap;
}

TEST(CmdMapsSetPortTest, Bodies) {
  struct Case {
    std::vector<std::string> words;
    // The port expected in the request. A domain with no port, or with 0, uses 80; other numbers
    // are passed on without a range check, as -1 and 70000 show.
    std::string port;
    std::string body;
    std::string out;
  };
  const std::string kNulls = R"("proxyOptions":null,"healthCheck":null,)";
  // Options replace stored values and the rest is kept: for 41:8080 the backend port 80 and
  // timeout 30 stay, while front@3 replaces cart@5. With --clear-backends the list goes out empty
  // even if -b is given. okCode=404|200|404 replaces 200 and 301 and is sent sorted, without the
  // repeat, as 200,404. For the new port 9100, maxFails=0 becomes 1 and the unknown key color is
  // ignored. The empty name in web||db still makes a backend, and a weight left out is 10000.
  const Case cases[] = {
      {{"41:8080", "--proto", "http", "-b", "front@3"},
       "8080",
       R"({"proto":"http","backendPort":80,"sessionTimeoutSec":30,)" + kNulls +
           R"("backends":[{"stack":"default","service":"front","weight":3}]})",
       "41:8080 successfully updated\n"},
      {{"41:8050", "-b", "web||db"},
       "8050",
       R"({"proto":"TCP","backendPort":8050,"sessionTimeoutSec":0,)" + kNulls +
           R"("backends":[{"stack":"default","service":"web","weight":10000},)"
           R"({"stack":"default","service":"","weight":10000},)"
           R"({"stack":"default","service":"db","weight":10000}]})",
       "41:8050 successfully updated\n"},
      {{"41:8080", "--clear-backends", "-b", "web", "--bport", "81", "--sto", "-1"},
       "8080",
       R"({"proto":"HTTP","backendPort":81,"sessionTimeoutSec":-1,)" + kNulls + R"("backends":[]})",
       "41:8080 successfully updated\n"},
      {{"41:9000", "-p", "maxFails=5,failTimeout=2s", "--hc", "okCode=404|200|404"},
       "9000",
       R"({"proto":"TCP","backendPort":9001,"sessionTimeoutSec":0,"proxyOptions":)"
       R"({"failTimeoutMs":2000,"maxFails":5,"nextUpstreamTries":4,"nextUpstreamCond":)"
       R"(["timeout"]},"healthCheck":{"enabled":false,"path":"/ping","httpOkCodes":[200,404]},)"
       R"("backends":null})",
       "41:9000 successfully updated\n"},
      {{"41:9100", "-p", "maxFails=0,color=red", "--hc", "path=/p"},
       "9100",
       R"({"proto":"TCP","backendPort":9100,"sessionTimeoutSec":0,"proxyOptions":)"
       R"({"failTimeoutMs":10000,"maxFails":1,"nextUpstreamTries":3,"nextUpstreamCond":)"
       R"(["error"]},"healthCheck":{"enabled":false,"path":"/p","httpOkCodes":null},)"
       R"("backends":null})",
       "41:9100 successfully updated\n"},
      {{"41:-1"},
       "-1",
       R"({"proto":"TCP","backendPort":-1,"sessionTimeoutSec":0,)" + kNulls + R"("backends":null})",
       "41:-1 successfully updated\n"},
      {{"41:70000"},
       "70000",
       R"({"proto":"TCP","backendPort":70000,"sessionTimeoutSec":0,)" + kNulls +
           R"("backends":null})",
       "41:70000 successfully updated\n"},
      {{"d42.gw.kit.test"},
       "80",
       R"({"proto":"HTTP","backendPort":80,"sessionTimeoutSec":0,)" + kNulls +
           R"("backends":null})",
       "d42.gw.kit.test:80 successfully updated\n"},
      {{"d42.gw.kit.test:0"},
       "80",
       R"({"proto":"HTTP","backendPort":80,"sessionTimeoutSec":0,)" + kNulls +
           R"("backends":null})",
       "d42.gw.kit.test:80 successfully updated\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    cmdkit::Harness h;
    SuffixIs(h, "gw.kit.test");
    auto mock = h.Mock();
    ON_CALL(*mock, GetAp(_, "41")).WillByDefault(Return(Ap41()));
    ON_CALL(*mock, SearchAp(_, "domain", "d42"))
        .WillByDefault(Return(vurnsdk::FullApInfo{.ApID = 42, .Type = "DOMAIN"}));
    // Rows that start with 41 are about that access point; the others name the domain d42, which
    // the search resolves to 42.
    const std::string apid = c.words[0].rfind("41", 0) == 0 ? "41" : "42";
    // Matching on id and port turns a request for the wrong port into an unexpected call, which
    // fails the row. The body is compared inside the action, while the arguments are at hand.
    EXPECT_CALL(*mock, SetApPort(_, apid, c.port, _))
        .WillOnce([&](auto&, auto&, auto&, const vurnsdk::SetApPortArgs& a) {
          EXPECT_EQ(json::Encode(a).value_or(""), c.body);
          return Err();
        });
    auto got = h.Run(CmdMapsSetPort, c.words);
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(CmdMapsSetPortTest, FailuresInTheirOrder) {
  struct Case {
    std::vector<std::string> words;
    std::string lookup;  // the one lookup made, "" for none
    std::string error;
  };
  // A port that is not a number, or a name with too many slashes, fails before the platform is
  // asked. A missing port is judged after the lookup, because a domain may omit it and the type is
  // known only then. a:b:c ends up with an empty name and no port, hence the host .default.
  // Weights, proxy options and health options are parsed after the lookup as well.
  const Case cases[] = {
      {{"41:abc"}, "", "Bad port number specification - abc"},
      {{"41"}, "id 41", "Port cannot be empty for AP types other than domain"},
      {{"a:b:c"}, "host .default", "Port cannot be empty for AP types other than domain"},
      {{"a/b/c:80"}, "", "Bad format of AP Entry: a/b/c cannot be recognized: bad arguments"},
      {{"99:80"}, "id 99", "Failed to get info of network access point with ID 99: E9: none"},
      {{"41:80", "-b", "web@x"}, "id 41", "Bad format of weight specification x"},
      {{"41:80", "-b", "a/b/c"}, "id 41", "a/b/c cannot be recognized: bad arguments"},
      {{"41:80", "-p", "failTimeout=xs"},
       "id 41",
       "Failed to parse proxy options: Bad format of fail timeout specification xs"},
      {{"41:80", "--hc", "okCode=x"},
       "id 41",
       "Failed to parse health check options: Bad format of OK code, should be integer"},
      {{}, "", "too few arguments"},
  };
  for (const auto& c : cases) {
    // The error labels the row because words is empty in the last one, where words[0] would be out
    // of bounds.
    SCOPED_TRACE(c.error);
    cmdkit::Harness h;
    SuffixIs(h, "gw.kit.test");
    auto mock = h.Mock();
    // Lookups are joined with no separator, so a repeated one also breaks the comparison: two of
    // 41 would read "id 41id 41".
    std::string lookups;
    ON_CALL(*mock, GetAp(_, _)).WillByDefault([&](auto&, const std::string& id) {
      lookups += "id " + id;
      // Both arms of the conditional need a common type, so the first is written out as a Result,
      // to which Fail converts.
      return id == "41" ? Result<vurnsdk::FullApInfo>(Ap41()) : Fail(MakeError("E9: none"));
    });
    // Any search finds access point 41, which lets a:b:c get past its lookup to the port check.
    ON_CALL(*mock, SearchAp(_, _, _))
        .WillByDefault([&](auto&, const std::string& mode, const std::string& value) {
          lookups += mode + " " + value;
          return Ap41();
        });
    EXPECT_CALL(*mock, SetApPort(_, _, _, _)).Times(0);
    auto got = h.Run(CmdMapsSetPort, c.words);
    EXPECT_EQ(got.status, 255);
    // A part of the message is enough here, so a prefix in front of it does not fail the row.
    EXPECT_NE(ErrText(got.error).find(c.error), std::string::npos) << ErrText(got.error);
    EXPECT_EQ(lookups, c.lookup);
  }

  cmdkit::Harness h;
  SuffixIs(h, "gw.kit.test");
  auto mock = h.Mock();
  ON_CALL(*mock, GetAp(_, "41")).WillByDefault(Return(Ap41()));
  ON_CALL(*mock, SetApPort(_, _, _, _)).WillByDefault(Return(MakeError("E3: no")));
  auto refused = h.Run(CmdMapsSetPort, "41:80");
  EXPECT_EQ(ErrText(refused.error),
            "Failed to update port description of network access point: E3: no");
  // The success line has to wait for the platform's answer, so a refusal prints nothing.
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace vurn
