/*
 * Tests of the numbered prompts for picking a region or an app, and of the helper that completes
 * an app name. A scripted terminal supplies the answers and a string stream collects the output,
 * so each test can compare the exact table and count the prompts.
 */
#include "cli/vurn/shared/choose/choose.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/utils/term/scripted_terminal.h"

namespace vurn::choose {
namespace {

// v.Out points at the member `out`, so an instance must stay where it was built.
struct Prompted {
  Vurn v;
  std::ostringstream out;
  std::shared_ptr<term::ScriptedTerminal> term;
  explicit Prompted(std::string input) : term(std::make_shared<term::ScriptedTerminal>(input)) {
    v.Out = &out;
    v.Term = term;
  }
};

// The "%s%d" shows that a description is printed as plain text and not used as a format.
const std::vector<vurnsdk::RegionInfo> kRegions = {
    {.Name = "r0", .Desc = "zero"},
    {.Name = "r1", .Desc = "one %s%d", .Products = {{"api", "h1"}}},
    {.Name = "r2", .Desc = "two"},
};
const char kRegionTable[] =
    "     REGION    DESCRIPTION\n0    r0        zero       \n1    r1        one %s%d   \n"
    "2    r2        two        \n";

TEST(ChooseRegionTest, AsksUntilAPositionAndShowsTheTableOnce) {
  // Four refused answers, 7 (out of range), -1, x and an empty line, then 1: five prompts in all.
  // "rest" must stay unread.
  Prompted p("7\n-1\nx\n\n1\nrest\n");
  auto got = chooseRegion(p.v, kRegions);
  ASSERT_TRUE(got) << ErrText(got.error());
  EXPECT_EQ(got->Name, "r1");
  EXPECT_EQ(got->Products.at("api"), "h1");
  std::string prompts;
  for (int i = 0; i < 5; ++i) prompts += "[0-2]: ";
  EXPECT_EQ(p.out.str(), kRegionTable + prompts);
  EXPECT_EQ(p.term->Rest(), "rest\n") << "nothing read beyond the answer";
}

TEST(ChooseRegionTest, EndsAtTheEndOfInputAndOnNothingToChoose) {
  Prompted ended("");
  auto got = chooseRegion(ended.v, kRegions);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrNoAnswer);
  EXPECT_EQ(ended.out.str(), std::string(kRegionTable) + "[0-2]: ");

  // The script holds an answer, yet an empty list is refused before anything is printed.
  Prompted empty("0\n");
  auto none = chooseRegion(empty.v, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ErrNothingToChoose);
  EXPECT_EQ(empty.out.str(), "");
  EXPECT_EQ(chooseApp(empty.v, "", {}).error(), ErrNothingToChoose);
}

TEST(ChooseAppTest, ByteOrderAndTheMark) {
  const std::map<std::string, AccessInfo> apps = {
      {"b.x", {.Region = "z2"}}, {"a.y", {.Region = "z1"}}, {"a.x", {}}};
  struct Case {
    const char* current;
    const char* answer;
    std::string out, want;
  };
  // Positions follow the sorted names, so answer 1 is a.y. The mark widens the name column by two;
  // a current app that is not in the list marks no row.
  const Case cases[] = {
      {"a.y", "1\n",
       "     APPURI    REGION\n0    a.x             \n1    * a.y     z1    \n"
       "2    b.x       z2    \n[0-2]: ",
       "a.y"},
      {"gone.app", "2\n",
       "     APPURI    REGION\n0    a.x             \n1    a.y       z1    \n"
       "2    b.x       z2    \n[0-2]: ",
       "b.x"},
  };
  for (const Case& c : cases) {
    Prompted p(c.answer);
    auto got = chooseApp(p.v, c.current, apps);
    ASSERT_TRUE(got) << c.current;
    EXPECT_EQ(*got, c.want) << c.current;
    EXPECT_EQ(p.out.str(), c.out) << c.current;
  }
}

TEST(AskPositionTest, RepeatsTheGivenTextBeforeEachNewPrompt) {
  // 5 is outside 0-1, so the text is printed ahead of the second prompt; the first prompt comes
  // without it.
  Prompted p("5\n0\n");
  auto got = AskPosition(p.v, 2, "TABLE\n");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);
  EXPECT_EQ(p.out.str(), "[0-1]: TABLE\n[0-1]: ");
}

TEST(ParseSubAppNameTest, Names) {
  // A name with a dot is kept whole, and an empty one stays empty instead of becoming "acct.".
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"acct", "web", "acct.web"},
      {"acct", "other.web", "other.web"},
      {"acct", "", ""},
      {"", "web", ".web"},
  };
  for (const auto& [root, sub, want] : cases) EXPECT_EQ(parseSubAppName(root, sub), want) << sub;
}

}  // namespace
}  // namespace vurn::choose
