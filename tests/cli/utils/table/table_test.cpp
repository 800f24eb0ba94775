/*
 * Checks the text a table renders: padding, the choice and order of columns, and the cut that
 * makes lines fit the terminal. Each table gets a scripted terminal whose input stream carries the
 * width and whose output stream only says whether it is a terminal; a cut needs both. Rows go in
 * by position or by key, and the expected text is compared whole, trailing blanks included. The
 * logging test borrows the shared default logger and must hand it back before it ends.
 */
#include "cli/utils/table/table.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/utils/term/scripted_terminal.h"
#include "errors/errors.h"
#include "logging/logger.h"

namespace vurn::table {
namespace {

// A width of nullopt: standard input is not a terminal.
std::shared_ptr<term::ScriptedTerminal> FakeTerminal(std::optional<int> width, bool out_tty) {
  auto t = std::make_shared<term::ScriptedTerminal>();
  t->SetTerminal(term::Stream::kInput, width.has_value());
  if (width) t->SetSize(term::Stream::kInput, term::WindowSize{.rows = 24, .cols = *width});
  t->SetTerminal(term::Stream::kOutput, out_tty);
  return t;
}

using Rows = std::vector<std::vector<std::string>>;

// Rows go in by position, so each needs one cell for every column; a refused row fails the test,
// but the remaining ones are still added.
std::unique_ptr<table> Make(const std::vector<std::string>& columns, const Rows& rows,
                            std::optional<int> width, bool out_tty = true) {
  auto t = NewTable(columns, FakeTerminal(width, out_tty));
  for (const auto& r : rows) EXPECT_EQ(t->Append(r), nullptr);
  return t;
}

// Natural widths 12, 17 and 9; with four-blank separators a line is 46 wide,
// so it fits a terminal of 56 columns.
const std::vector<std::string> kCols = {"name", "image", "ip"};
const Rows kRows = {
    {"web-frontend", "nginx:1.25-alpine", "10.0.0.1"},
    {"db", "postgres:16", "10.0.0.22"},
    {"cache-server", "redis:7", "10.0.0.3"},
};
// The last column is padded like the others, so the shorter lines end in blanks.
const std::string kWhole =
    "NAME            IMAGE                IP       \n"
    "web-frontend    nginx:1.25-alpine    10.0.0.1 \n"
    "db              postgres:16          10.0.0.22\n"
    "cache-server    redis:7              10.0.0.3 \n";

TEST(TableRenderTest, CutsToTheTerminal) {
  // A line may take the width less ten columns: 56 leaves 46 and nothing is cut, 55 leaves 45 and
  // one character has to go. A cut cell ends in ".." within its column's new width, so image at 16
  // keeps 14 characters. Floors win over the terminal: at width 10 nothing is left, yet the lines
  // stay 4 + 4 + 5 + 4 + 3 = 20 wide.
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    Rows rows;
    // With no TruncateColumns every column may be cut; a list that names no column of the table
    // cuts nothing.
    TableFormatOption opt;
    std::optional<int> width;
    bool out_tty;
    // Column widths count bytes while padding counts characters: "héllo-wörld" has 11 characters
    // in 13 bytes, so its uncut column is 13 wide and the cell gets two blanks.
    std::string want;
  };
  const std::vector<std::string> id_name = {"id", "name"};
  const Rows id_name_rows = {{"1", "alpha"}, {"22", "b"}};
  // clang-format off
  const Case cases[] = {
      {"stdin not a terminal", id_name, id_name_rows, {}, std::nullopt, true,
       "ID    NAME \n"
       "1     alpha\n"
       "22    b    \n"},
      {"fits exactly", kCols, kRows, {}, 56, true, kWhole},
      // The image column's next step (17 to 11) cuts one cell, like ip's
      // (9 to 8); the earlier column wins the tie and loses exactly one.
      {"one character over", kCols, kRows, {}, 55, true,
       "NAME            IMAGE               IP       \n"
       "web-frontend    nginx:1.25-alp..    10.0.0.1 \n"
       "db              postgres:16         10.0.0.22\n"
       "cache-server    redis:7             10.0.0.3 \n"},
      {"tie goes to the first listed", kCols, kRows, {.TruncateColumns = {"ip", "image"}}, 55, true,
       "NAME            IMAGE                IP      \n"
       "web-frontend    nginx:1.25-alpine    10.0.0.1\n"
       "db              postgres:16          10.0.0..\n"
       "cache-server    redis:7              10.0.0.3\n"},
      // Floors: the key's length for keys of 4 or more, else 3.
      {"floors with header", kCols, kRows, {}, 10, true,
       "NAME    IMAGE    IP \n"
       "we..    ngi..    1..\n"
       "db      pos..    1..\n"
       "ca..    red..    1..\n"},
      {"floors without header", kCols, kRows, {.NoHeader = true}, 10, true,
       "w..    n..    1..\n"
       "db     p..    1..\n"
       "c..    r..    1..\n"},
      {"candidate naming no column", kCols, kRows, {.TruncateColumns = {"nope"}}, 10, true, kWhole},
      {"unknown candidate is passed over", kCols, kRows,
       {.TruncateColumns = {"nope", "ip"}}, 55, true,
       "NAME            IMAGE                IP      \n"
       "web-frontend    nginx:1.25-alpine    10.0.0.1\n"
       "db              postgres:16          10.0.0..\n"
       "cache-server    redis:7              10.0.0.3\n"},
      {"no truncate", kCols, kRows, {.NoTruncate = true}, 10, true, kWhole},
      {"stdout not a terminal", kCols, kRows, {}, 10, false, kWhole},
      // A tab counts 4 in the prediction: 4 + 2 + 5 + 10 is one over 20.
      {"tab separator", id_name, id_name_rows, {.Sep = "\t"}, 20, true,
       "ID\tNAME\n"
       "1 \tal..\n"
       "22\tb   \n"},
      {"utf-8 padded by characters", {"name"}, {{"h\u00e9llo-w\u00f6rld"}, {"plain"}}, {},
       std::nullopt, true,
       "NAME         \n"
       "h\u00e9llo-w\u00f6rld  \n"
       "plain        \n"},
      // Width 11 leaves 9 bytes, which end inside the second accented letter.
      {"utf-8 cut moves back", {"name"}, {{"h\u00e9llo-w\u00f6rld"}, {"plain"}}, {}, 21, true,
       "NAME       \n"
       "h\u00e9llo-w..  \n"
       "plain      \n"},
      {"empty table", kCols, {}, {}, 1, true, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto t = Make(c.columns, c.rows, c.width, c.out_tty);
    Result<std::string> got = t->Render(c.opt);
    // Stops here on an error, since there would be no string to read from the result below.
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(TableRenderTest, ChosenColumnsMissingCellsAndFormat) {
  auto t = Make({"id", "name"}, {{"1", "alpha"}}, std::nullopt);
  // The row has no id, which renders as blanks, and a key that is no column is accepted without an
  // error.
  EXPECT_EQ(t->AddRow({{"name", "beta"}, {"extra", "x"}}), nullptr);
  EXPECT_EQ(*t->RenderWithColumns({"name", "id"}, {}),
            "NAME     ID\n"
            "alpha    1 \n"
            "beta       \n");
  // The separator goes between columns only, so with a single column it does not show.
  EXPECT_EQ(*t->RenderWithColumns({"name"}, {.Sep = " | "}), "NAME \nalpha\nbeta \n");
  EXPECT_EQ(*t->Format("{{.ID}}", false), "");

  // A candidate that is a column but not rendered must not use up the cut.
  auto narrow = Make(kCols, kRows, 34);
  // Width 34 leaves 24, and name and ip need 12 + 4 + 9 = 25. Taking the one character from image
  // would leave the lines too wide, so ip has to give it.
  EXPECT_EQ(*narrow->RenderWithColumns({"name", "ip"}, {.TruncateColumns = {"image", "ip"}}),
            "NAME            IP      \n"
            "web-frontend    10.0.0.1\n"
            "db              10.0.0..\n"
            "cache-server    10.0.0.3\n");
}

// Rows share one buffer of cells: empty cells at a row's either end, rows
// added by key beside rows added in order, keys that are not columns and a
// repeated column must each keep to their own row and column.
TEST(TableAppendTest, CellsStayInTheirRowAndColumn) {
  // Each fill starts from an empty table, and render may name columns in another order or keys
  // outside columns.
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    std::function<void(table&)> fill;
    std::vector<std::string> render;
    std::string want;
  };
  const Case cases[] = {
      {"empty cells at the edges",
       {"a", "b", "c"},
       [](table& t) {
         EXPECT_EQ(t.Append({"", "x", ""}), nullptr);
         EXPECT_EQ(t.Append({"1", "", "3"}), nullptr);
         const std::string_view views[] = {"", "", "z"};
         EXPECT_EQ(t.AppendViews(views), nullptr);
       },
       {"c", "a", "b"},
       "C    A    B\n"
       "          x\n"
       "3    1     \n"
       "z          \n"},
      {"by key between rows in order, a key that is no column",
       {"id", "name"},
       [](table& t) {
         EXPECT_EQ(t.Append({"1", "alpha"}), nullptr);
         // The value for "note" stays with its row and shows once that key is asked for by name;
         // the rows added by position are blank there.
         EXPECT_EQ(t.AddRow({{"name", "beta"}, {"note", "n2"}}), nullptr);
         EXPECT_EQ(t.Append({"3", "gamma"}), nullptr);
         EXPECT_EQ(t.AddRow({{"id", "4"}, {"note", "n4"}}), nullptr);
       },
       {"note", "id", "name"},
       "NOTE    ID    NAME \n"
       "        1     alpha\n"
       "n2            beta \n"
       "        3     gamma\n"
       "n4      4          \n"},
      // Keyed by column, the later of two equal keys is the cell.
      {"a repeated column shows its last cell",
       {"k", "v", "k"},
       [](table& t) {
         EXPECT_EQ(t.Append({"first", "1", "second"}), nullptr);
         // One value given by key fills both of the k columns.
         EXPECT_EQ(t.AddRow({{"k", "by-key"}, {"v", "2"}}), nullptr);
       },
       {"k", "v", "k"},
       "K         V    K     \n"
       "second    1    second\n"
       "by-key    2    by-key\n"},
  };
  for (const Case& c : cases) {
    auto t = NewTable(c.columns, FakeTerminal(std::nullopt, false));
    c.fill(*t);
    EXPECT_EQ(*t->RenderWithColumns(c.render, {}), c.want) << c.name;
  }
}

TEST(TableAppendTest, WrongCountChangesNothing) {
  auto t = Make({"id", "name"}, {{"1", "alpha"}}, std::nullopt);
  const std::string before = *t->Render({});
  // Too few cells, too many and none at all: an empty row is refused too, not stored as a blank
  // one.
  for (const std::vector<std::string>& cells :
       {std::vector<std::string>{"2"}, std::vector<std::string>{"2", "b", "c"},
        std::vector<std::string>{}}) {
    EXPECT_EQ(t->Append(cells), errors::ErrMissingTableColumns) << cells.size() << " cells";
  }
  EXPECT_EQ(t->RowCount(), 1u);
  EXPECT_EQ(*t->Render({}), before);

  t->SetHeaderNames({{"id", "Identifier"}});
  EXPECT_EQ(*t->Render({}), before) << "header names are not rendered";
}

TEST(TableRenderTest, DebugLinesOnlyWithDebugOn) {
  std::ostringstream log;
  // The logger keeps a pointer to this local stream, so its output must be set back before the
  // test returns.
  logging::Default().SetOutput(&log);

  logging::Default().SetLevel(logging::Level::kInfo);
  Make(kCols, kRows, 55)->Render({});
  EXPECT_EQ(log.str(), "");

  logging::Default().SetLevel(logging::Level::kDebug);
  // Width 55 is one short for these rows, so the cut runs and has column widths to log.
  Make(kCols, kRows, 55)->Render({});
  const std::string out = log.str();
  // The logged width is the terminal's own, before the ten free columns are taken off, which is
  // why 46 against 55 still leads to a cut. These checks do not stop the test, so the logger is
  // put back even when one fails.
  EXPECT_NE(out.find("msg=\"term width\" predict=46 width=55"), std::string::npos) << out;
  EXPECT_NE(out.find("msg=\"column width\" name=\"[2 12 12]\""), std::string::npos) << out;
  // The list holds the cell lengths in ascending order without the header: 7 for "redis:7", 11 for
  // "postgres:16" and 17 for "nginx:1.25-alpine". Going from 17 down to 11 touches one cell, while
  // name's step from 12 to 2 would touch two.
  EXPECT_NE(out.find("msg=\"column width\" image=\"[7 11 17]\""), std::string::npos) << out;

  logging::Default().SetLevel(logging::Level::kInfo);
  logging::Default().SetOutput(&std::cerr);
}

}  // namespace
}  // namespace vurn::table
