#include "cli/vurn/shared/output/output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/utils/term/scripted_terminal.h"
#include "cli/vurn/shared/output/confirm.h"

namespace vurn {
namespace {

// The answer, how often the question was asked, and what the next reader
// still finds: nothing past the answer's word and the one character after it.
TEST(OutputTest, YesNoQuestion) {
  struct Case {
    std::string script;
    Answer answer;
    int asked;
    std::string left;
  };
  const Case cases[] = {
      {"\nrest\n", Answer::kYes, 1, "rest\n"},
      {"y\n", Answer::kYes, 1, ""},
      {"Y", Answer::kYes, 1, ""},
      {"  n  \n", Answer::kNo, 1, " \n"},
      {"N\nY\n", Answer::kNo, 1, "Y\n"},
      {"yes\nYes\ny\n", Answer::kYes, 3, ""},
      {"maybe\n", Answer::kEndOfInput, 2, ""},
      {"maybe", Answer::kEndOfInput, 2, ""},
      {"", Answer::kEndOfInput, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.script + "'");
    std::ostringstream out;
    auto t = std::make_shared<term::ScriptedTerminal>(c.script);
    Vurn v{.Out = &out, .Term = t};
    auto got = AskYesNo(v, "Stop 1%d? [Y/n]");
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(*got, c.answer);
    std::string asked;
    for (int i = 0; i < c.asked; ++i) asked += "Stop 1%d? [Y/n]";
    EXPECT_EQ(out.str(), asked);
    std::string left;
    while (auto line = t->ReadLine()) left += *line + "\n";
    EXPECT_EQ(left, c.left);
  }

  std::ostringstream out;
  auto broken = std::make_shared<term::ScriptedTerminal>("maybe\n");
  broken->SetReadError(MakeError("input/output error"));
  Vurn v{.Out = &out, .Term = broken};
  EXPECT_EQ(AskYesNo(v, "?").value_or(Answer::kYes), Answer::kEndOfInput);
  EXPECT_EQ(out.str(), "??");
}

// The typed name against the one asked for, and what the next reader finds;
// a prompt that cannot be written is the write's error and reads nothing.
TEST(OutputTest, ConfirmByRetyping) {
  struct Case {
    std::string script;
    bool matched;
    std::string left;
  };
  const Case cases[] = {
      {"shop\nrest\n", true, "rest\n"},
      {"shop2\n", false, ""},
      {"sho\n", false, ""},
      {"\nshop\n", false, "shop\n"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.script + "'");
    std::ostringstream out;
    auto t = std::make_shared<term::ScriptedTerminal>(c.script);
    Vurn v{.Out = &out, .Term = t};
    auto got = ConfirmByRetyping(v, "type 'shop': ", "shop");
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(*got, c.matched);
    EXPECT_EQ(out.str(), "type 'shop': ");
    EXPECT_EQ(t->Rest(), c.left);
  }

  std::ostringstream closed;
  closed.setstate(std::ios::badbit);
  auto t = std::make_shared<term::ScriptedTerminal>("shop\n");
  Vurn v{.Out = &closed, .Term = t};
  auto got = ConfirmByRetyping(v, "type 'shop': ", "shop");
  ASSERT_FALSE(got);
  EXPECT_EQ(ErrText(got.error()), "write standard output: input/output error");
  EXPECT_EQ(t->Rest(), "shop\n");

  std::ostringstream out;
  Vurn no_terminal{.Out = &out};
  EXPECT_EQ(ConfirmByRetyping(no_terminal, "?", "shop").value_or(true), false);
}

}  // namespace
}  // namespace vurn
