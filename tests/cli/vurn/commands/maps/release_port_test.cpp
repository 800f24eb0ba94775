/*
 * Checks the command that releases single ports, asking before each one. Arguments are handled
 * strictly in turn: split, look up, check the port, ask, release. A later failure therefore leaves
 * earlier releases in place, and the call log shows exactly which were made. Further tests cover a
 * suffix that cannot be read at first, a release the platform refuses, and a question containing a
 * percent sign.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"

namespace vurn {
namespace {

using namespace apskit;
using Calls = std::vector<std::string>;

// The argument appears as typed, without a port added, and no newline ends the question; the next
// message or question follows directly.
std::string Ask(const std::string& arg) {
  return "Confirm to stop listening on " + arg + "? [Y/n]";
}

TEST(CmdMapsReleasePortTest, AsksThenReleases) {
  struct Case {
    const char* name;
    std::string line;
    std::string input;
    Calls calls;
    std::string out;
    std::string error;
  };
  // Followed by the argument being asked about and those after it, joined by commas. Arguments
  // already released or declined are not named.
  const std::string kNoAnswer = "No answer before the end of input; ports not released: ";
  // The calls show the order of the checks. Two colons are refused before any call, but a missing,
  // non-numeric or out of range port is reported only after the lookup: 41:65536 still logs GetAp
  // 41. Each argument is looked up afresh, so 41:80 41:81 logs GetAp 41 twice. A port must match
  // an entry exactly; one that lies within a range does not count.
  const Case cases[] = {
      {"n keeps, y releases",
       "41:80 41:81",
       "n\ny\n",
       {"GetAp 41", "GetAp 41", "DeleteApPort 41 81"},
       Ask("41:80") + Ask("41:81") + "Stopped listening on 41:81\n",
       ""},
      {"an empty line releases; a domain without port is on 80",
       "d42.gw.kit.test",
       "\n",
       {"GetRegion r1", "SearchAp domain d42", "DeleteApPort 42 80"},
       Ask("d42.gw.kit.test") + "Stopped listening on d42.gw.kit.test:80\n",
       ""},
      {"yes is asked again",
       "41:80",
       "yes\nY\n",
       {"GetAp 41", "DeleteApPort 41 80"},
       Ask("41:80") + Ask("41:80") + "Stopped listening on 41:80\n",
       ""},
      {"the end of input releases nothing",
       "41:80",
       "",
       {"GetAp 41"},
       Ask("41:80"),
       kNoAnswer + "41:80"},
      {"an unknown word, then the end, names every argument left",
       "41:80 d42.gw.kit.test",
       "maybe\n",
       {"GetAp 41"},
       Ask("41:80") + Ask("41:80"),
       kNoAnswer + "41:80, d42.gw.kit.test"},
      {"released before the end stay",
       "41:80 41:81 d42.gw.kit.test",
       "y\n",
       {"GetAp 41", "DeleteApPort 41 80", "GetAp 41"},
       Ask("41:80") + "Stopped listening on 41:80\n" + Ask("41:81"),
       kNoAnswer + "41:81, d42.gw.kit.test"},
      {"a range never matches",
       "41:8050",
       "y\n",
       {"GetAp 41"},
       "",
       "Failed to release port of network access point 41:8050, 41 does not listen on 8050"},
      {"nor its first port",
       "41:8000",
       "y\n",
       {"GetAp 41"},
       "",
       "Failed to release port of network access point 41:8000, 41 does not listen on 8000"},
      {"no port after the lookup", "41", "y\n", {"GetAp 41"}, "", "Port number cannot be empty"},
      {"port 0", "41:0", "y\n", {"GetAp 41"}, "", "Invalid port number: 0"},
      {"port 65536", "41:65536", "y\n", {"GetAp 41"}, "", "Invalid port number: 65536"},
      {"port beyond 64 bits",
       "41:99999999999999999999",
       "y\n",
       {"GetAp 41"},
       "",
       "Invalid port number: 99999999999999999999"},
      {"two colons before any call",
       "41:80:90",
       "y\n",
       {},
       "",
       "Bad format of listening port: 41:80:90"},
      {"a service",
       "shop/cart:80",
       "y\n",
       {"SearchAp host cart.shop", "DeleteApPort 41 80"},
       Ask("shop/cart:80") + "Stopped listening on shop/cart:80\n",
       ""},
      {"a bad service",
       "a/b/c:80",
       "y\n",
       {},
       "",
       "Failed to release port of network access point a/b/c:80: a/b/c cannot be recognized: "
       "bad arguments"},
      {"a failed lookup",
       "99:80",
       "y\n",
       {"GetAp 99"},
       "",
       "Failed to release port of network access point 99:80: E30001: not found"},
      // The suffix is read once; a custom domain that ends with nothing of it is searched whole.
      {"the suffix is kept",
       "d42.gw.kit.test:80 shop.example.org:80",
       "y\ny\n",
       {"GetRegion r1", "SearchAp domain d42", "DeleteApPort 42 80",
        "SearchAp domain shop.example.org", "DeleteApPort 42 80"},
       Ask("d42.gw.kit.test:80") + "Stopped listening on d42.gw.kit.test:80\n" +
           Ask("shop.example.org:80") + "Stopped listening on shop.example.org:80\n",
       ""},
      {"nothing to release", "", "y\n", {}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole input is given up front, one line per question; running out of lines is how a case
    // reaches the end of input.
    cmdkit::Harness h(c.input);
    auto w = ServeWorld(h);
    auto got = h.Run(CmdMapsReleasePort, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.status, c.error.empty() ? 0 : 255);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(w->calls, c.calls);
  }
}

TEST(CmdMapsReleasePortTest, SuffixFailuresAndRefusals) {
  // An unreadable suffix is read again at the next domain and searched as typed meanwhile.
  cmdkit::Harness h("y\ny\n");
  auto w = ServeWorld(h);
  // Two answers mean exactly two reads: the failure must not be remembered, and a success must
  // follow at the second domain. This expectation takes the place of the world's own answer, so no
  // GetRegion entry appears in the log below.
  EXPECT_CALL(*w->root, GetRegion(_, "r1"))
      .WillOnce(Return(Fail(MakeError("region down"))))
      .WillOnce(Return(vurnsdk::RegionInfo{
          .Products = std::map<std::string, std::string>{{"gates", "gw.kit.test"}}}));
  auto got = h.Run(CmdMapsReleasePort, "shop.example.org d42.gw.kit.test");
  EXPECT_EQ(ErrText(got.error), "");
  // The first domain is searched whole, as no suffix is known yet; the second is cut to d42. Both
  // end at access point 42, on port 80 because neither names a port.
  EXPECT_EQ(w->calls, (Calls{"SearchAp domain shop.example.org", "DeleteApPort 42 80",
                             "SearchAp domain d42", "DeleteApPort 42 80"}));

  cmdkit::Harness refused("y\n");
  auto world = ServeWorld(refused);
  ON_CALL(*world->mock, DeleteApPort(_, _, _))
      .WillByDefault(Return(cmdkit::PlatformError(500, "E1: busy")));
  // The refusal ends the command, so 41:81 is neither asked about nor released; one line of input
  // is enough.
  got = refused.Run(CmdMapsReleasePort, "41:80 41:81");
  EXPECT_EQ(ErrText(got.error), "Failed to release port of network access point 41:80: E1: busy");
  EXPECT_EQ(got.out, Ask("41:80"));
}

TEST(CmdMapsReleasePortTest, QuestionIsWrittenAsTyped) {
  cmdkit::Harness h("n\n");
  auto w = ServeWorld(h);
  auto custom = WorldAp(42);
  // The lookup has to succeed for the question to be reached. The %d must come through unchanged,
  // which would not hold if the argument were used as a format string.
  ON_CALL(*w->mock, SearchAp(_, "domain", "x%d.example")).WillByDefault(Return(custom));
  auto got = h.Run(CmdMapsReleasePort, "x%d.example:80");
  EXPECT_EQ(got.out, "Confirm to stop listening on x%d.example:80? [Y/n]");
  EXPECT_EQ(got.status, 0);
}

}  // namespace
}  // namespace vurn
