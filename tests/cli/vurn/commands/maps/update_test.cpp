/*
 * Tests CmdMapsUpdate, which finds an access point by id, IP or domain and sends its new
 * description in a single UpdateAp request. Each row compares the logged calls, including the
 * exact JSON body, with the output and the error.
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

TEST(CmdMapsUpdateTest, SendsEveryKey) {
  struct Case {
    std::vector<std::string> words;
    Calls calls;
    std::string error;
  };
  // The request when no option is given: the keys are all present, holding an empty string, zero
  // or null.
  const std::string kBare = R"({"unitType":"","host":"","title":"","bandwidthMbps":0,)"
                            R"("requireAuth":"","uidWhiteList":null,"uidBlackList":null})";
  // The unit type is upper-cased (bw_10m becomes BW_10M), while Zarvo keeps its case. A blacklist
  // given as an empty string is sent as [], unlike the null of one not given. A service reference
  // is refused before any call.
  const Case cases[] = {
      {{"43", "--unit-type", "bw_10m", "--title", "edge", "--uid-whitelist", "17,19"},
       {"GetAp 43", R"(UpdateAp 43 {"unitType":"BW_10M","host":"","title":"edge",)"
                    R"("bandwidthMbps":0,"requireAuth":"","uidWhiteList":["17","19"],)"
                    R"("uidBlackList":null})"},
       ""},
      {{"203.0.113.43", "--uid-blacklist", "", "--auth", "Zarvo", "--bw", "5"},
       {"SearchAp ip 203.0.113.43",
        R"(UpdateAp 43 {"unitType":"","host":"","title":"","bandwidthMbps":5,)"
        R"("requireAuth":"Zarvo","uidWhiteList":null,"uidBlackList":[]})"},
       ""},
      {{"41"}, {"GetAp 41", "UpdateAp 41 " + kBare}, ""},
      // Only a domain reads the suffix; ends-with, so a custom domain is searched whole.
      {{"d42.gw.kit.test"}, {"GetRegion r1", "SearchAp domain d42", "UpdateAp 42 " + kBare}, ""},
      {{"shop.example.org"},
       {"GetRegion r1", "SearchAp domain shop.example.org", "UpdateAp 42 " + kBare},
       ""},
      {{"shop/cart"}, {}, "Invalid network access point entry"},
      {{"nope.example"},
       {"GetRegion r1", "SearchAp domain nope.example"},
       "Failed to get network access point: E30001: not found"},
      {{"99"}, {"GetAp 99"}, "Failed to get network access point: E30001: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    cmdkit::Harness h;
    auto w = ServeWorld(h);
    auto got = h.Run(CmdMapsUpdate, c.words);
    EXPECT_EQ(ErrText(got.error), c.error);
    // Success names the reference as typed, not the id it led to.
    EXPECT_EQ(got.out,
              c.error.empty() ? "Desciption of " + c.words[0] + " successfully updated\n" : "");
    EXPECT_EQ(w->calls, c.calls);
  }

  cmdkit::Harness h;
  auto w = ServeWorld(h);
  // A refused update has its own prefix, which tells it from a failed lookup.
  ON_CALL(*w->mock, UpdateAp(_, _, _)).WillByDefault(Return(cmdkit::PlatformError(400, "E2: no")));
  EXPECT_EQ(ErrText(h.Run(CmdMapsUpdate, "41").error), "Failed to update AP: E2: no");
}

}  // namespace
}  // namespace vurn
