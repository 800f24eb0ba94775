/*
 * Tests CmdMapsRm, which deletes access points after the user retypes each reference at a prompt.
 * A run builds a harness from scripted standard input, mocks the platform's lookups and DeleteAp,
 * and then compares the ids deleted, the text printed, the error and the input left unread. The
 * later tests cover how often the domain suffix is read, failures before and after the prompt, and
 * an output stream that refuses writes. Mocks have to be set up before Run, since the command
 * calls them while it runs.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using namespace apskit;

// The prompt quotes the reference as typed, not the id it resolves to, so d42.gw.kit.test is asked
// for although 42 is deleted.
std::string Prompt(const std::string& ref) {
  return "type your AP entry '" + ref + "' again for confirmation: ";
}

TEST(CmdMapsRmTest, DeletesAfterConfirmation) {
  struct Case {
    const char* name;
    std::string line;
    std::string input;
    std::vector<std::string> deleted;  // apids, in order
    std::string out;
    std::string error;
    std::string rest;  // standard input left for whatever reads next
  };
  const std::string kNoMatch = "fail to delete network access point: confirmation not match";
  // Each reference has its own confirmation and deletion, so in the third row 41 is gone although
  // the second answer is refused. There the first prompt takes "41" and its blank, the second
  // takes "and" and its blank, and "more" stays unread. A number loses its leading zeros on the
  // way to DeleteAp (007 becomes 7), while the answer must equal the text as typed.
  const Case cases[] = {
      {"one answer per line",
       "41 d42.gw.kit.test",
       "41\nd42.gw.kit.test\n",
       {"41", "42"},
       Prompt("41") + Prompt("d42.gw.kit.test"),
       "",
       ""},
      {"only the word and its end are read",
       "43",
       "43\nleft\n",
       {"43"},
       Prompt("43"),
       "",
       "left\n"},
      // The word ends at the blank; the next prompt reads the next word.
      {"a second word answers the next prompt",
       "41 d42.gw.kit.test",
       "41 and more\nd42.gw.kit.test\n",
       {"41"},
       Prompt("41") + Prompt("d42.gw.kit.test"),
       kNoMatch,
       "more\nd42.gw.kit.test\n"},
      {"007 deletes 7", "007", "007\n", {"7"}, Prompt("007"), "", ""},
      {"wrong word", "41", "42\n", {}, Prompt("41"), kNoMatch, ""},
      {"empty line", "41", "\n41\n", {}, Prompt("41"), kNoMatch, "41\n"},
      {"end of input", "41", "", {}, Prompt("41"), kNoMatch, ""},
      {"a prefix is no match", "41", "4\n", {}, Prompt("41"), kNoMatch, ""},
      {"force asks nothing", "-f 044 10.77.0.45", "", {"44", "45"}, "", "", ""},
      {"nothing to delete", "", "x\n", {}, "", "", "x\n"},
      {"a service is refused before any prompt",
       "shop/cart",
       "shop/cart\n",
       {},
       "",
       "Failed to delete network access point, cannot get AP entry",
       "shop/cart\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmdkit::Harness h(c.input);
    SuffixIs(h, "gw.kit.test");
    auto mock = h.Mock();
    ON_CALL(*mock, SearchAp(_, "domain", "d42"))
        .WillByDefault(Return(vurnsdk::FullApInfo{.ApID = 42}));
    ON_CALL(*mock, SearchAp(_, "ip", "10.77.0.45"))
        .WillByDefault(Return(vurnsdk::FullApInfo{.ApID = 45}));
    std::vector<std::string> deleted;
    // Recording the ids in call order shows what a refused run had already deleted.
    ON_CALL(*mock, DeleteAp(_, _)).WillByDefault([&](auto&, const std::string& id) {
      deleted.push_back(id);
      return Err();
    });
    auto got = h.Run(CmdMapsRm, c.line);
    EXPECT_EQ(ErrText(got.error), c.error);
    EXPECT_EQ(got.status, c.error.empty() ? 0 : 255);
    EXPECT_EQ(deleted, c.deleted);
    EXPECT_EQ(got.out, c.out);
    // Input read ahead of the confirmed word would be missing here, so this pins that the command
    // takes no more than it needs.
    EXPECT_EQ(h.term->Rest(), c.rest);
  }
}

TEST(CmdMapsRmTest, SuffixAndLookupFailures) {
  // Read at the first domain reference and again while it is empty.
  for (const auto& [gates, reads] : {std::pair<std::string, int>{"gw.kit.test", 1}, {"", 2}}) {
    SCOPED_TRACE(gates);
    cmdkit::Harness h;
    h.Mock();
    auto app = h.AppMock();
    EXPECT_CALL(*app, GetAppInfo(_))
        .Times(reads)
        .WillRepeatedly(Return(vurnsdk::AppInfo{.Region = "r1"}));
    vurnsdk::RegionInfo region;
    region.Products = std::map<std::string, std::string>{{"gates", gates}};
    // The suffix is the gates entry of the app's region, so both calls happen equally often.
    EXPECT_CALL(*h.RootAppMock(), GetRegion(_, "r1")).Times(reads).WillRepeatedly(Return(region));
    auto got = h.Run(CmdMapsRm, "-f 41 a.example b.example");
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
  }

  // Without the suffix the domain cannot be resolved, so the command must stop before it prompts
  // or deletes.
  cmdkit::Harness h("d42.gw.kit.test\n");
  SuffixIs(h, "gw.kit.test", /*fail=*/true);
  EXPECT_CALL(*h.Mock(), DeleteAp(_, _)).Times(0);
  auto down = h.Run(CmdMapsRm, "d42.gw.kit.test");
  EXPECT_EQ(ErrText(down.error), "Failed to delete network access point: region down");
  EXPECT_EQ(down.out, "");

  cmdkit::Harness h2("10.9.9.9\n");
  SuffixIs(h2, "gw.kit.test");
  auto mock = h2.Mock();
  EXPECT_CALL(*mock, SearchAp(_, "ip", "10.9.9.9")).WillOnce(Return(Fail(MakeError("E4: gone"))));
  EXPECT_CALL(*mock, DeleteAp(_, _)).Times(0);
  auto gone = h2.Run(CmdMapsRm, "10.9.9.9");
  EXPECT_EQ(ErrText(gone.error), "Failed to delete network access point: E4: gone");
  EXPECT_EQ(gone.out, "") << "no prompt before the lookup";

  // Here the confirmation succeeds and DeleteAp itself fails; its error gets the same prefix as a
  // failed lookup.
  cmdkit::Harness h3("41\n");
  SuffixIs(h3, "gw.kit.test");
  EXPECT_CALL(*h3.Mock(), DeleteAp(_, "41")).WillOnce(Return(MakeError("E5: busy")));
  EXPECT_EQ(ErrText(h3.Run(CmdMapsRm, "41").error),
            "Failed to delete network access point: E5: busy");
}

// A prompt that cannot be written ends the command with the write's error,
// not as a refused confirmation, and reads nothing.
TEST(CmdMapsRmTest, UnwritablePrompt) {
  cmdkit::Harness h("41\n");
  SuffixIs(h, "gw.kit.test");
  EXPECT_CALL(*h.Mock(), DeleteAp(_, _)).Times(0);
  std::ostringstream closed;
  // With badbit set an ostream writes nothing, which makes the prompt fail without closing a real
  // descriptor.
  closed.setstate(std::ios::badbit);
  h.v.Out = &closed;
  auto got = h.Run(CmdMapsRm, "41");
  EXPECT_EQ(ErrText(got.error),
            "fail to delete network access point: write standard output: input/output error");
  EXPECT_EQ(h.term->Rest(), "41\n");
}

}  // namespace
}  // namespace vurn
