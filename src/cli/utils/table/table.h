// The plain column layout of every list command: left-aligned columns
// separated by blanks, an upper-cased header line, and, when the lines would
// not fit the terminal, cells of chosen columns cut short with "..".
//
// A table is owned by the command that builds it: one thread fills and
// renders it, and nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/utils/term/terminal.h"

namespace vurn::table {

struct TableFormatOption {
  // No header line; the keys then do not count towards the widths or floors.
  bool NoHeader = false;
  bool NoWrap = false;  // not read
  // Never shrink columns to the terminal width.
  bool NoTruncate = false;
  bool WithBorder = false;  // not read
  // The keys of the columns that may be shrunk, in order of preference for
  // ties; empty means every rendered column. Keys that are not rendered are
  // passed over.
  std::vector<std::string> TruncateColumns;
  int64_t TermWidth = 0;  // not read: the width always comes from the terminal
  // Written between columns; empty means four blanks.
  std::string Sep;
};

class Table {
 public:
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  virtual ~Table() = default;

  // Appends `row` as the next row, unchecked; a key missing from it is an
  // empty cell. Always succeeds.
  virtual Err AddRow(std::map<std::string, std::string> row) = 0;
  // Appends a row mapping the i-th column key to the i-th cell. Gives
  // errors::ErrMissingTableColumns, adding nothing, unless there are exactly
  // as many cells as columns.
  virtual Err Append(std::vector<std::string> cells) = 0;
  // Append over cells the caller keeps: they are copied, so they may go
  // once this returns.
  virtual Err AppendViews(std::span<const std::string_view> cells) = 0;
  // Gives the empty text.
  virtual Result<std::string> Format(std::string_view format, bool no_header) = 0;
  // RenderWithColumns over all the columns.
  virtual Result<std::string> Render(const TableFormatOption& opt) = 0;
  // The given columns in the given order, one line per row, every line ending
  // in a line break; the header of upper-cased keys comes first unless
  // NoHeader, and only when there is a row (an empty table is ""). When both
  // standard input and standard output are terminals and a line plus 10
  // would be wider than the terminal on standard input, cells of the
  // candidate columns are cut, never splitting a UTF-8 character. Widths
  // count bytes. Always succeeds.
  virtual Result<std::string> RenderWithColumns(const std::vector<std::string>& columns,
                                                const TableFormatOption& opt) = 0;
};

class table : public Table {
 public:
  table(std::vector<std::string> columns, std::shared_ptr<const term::Terminal> terminal);

  Err AddRow(std::map<std::string, std::string> row) override;
  Err Append(std::vector<std::string> cells) override;
  Err AppendViews(std::span<const std::string_view> cells) override;
  Result<std::string> Format(std::string_view format, bool no_header) override;
  Result<std::string> Render(const TableFormatOption& opt) override;
  Result<std::string> RenderWithColumns(const std::vector<std::string>& columns,
                                        const TableFormatOption& opt) override;

  // Stores header names; rendering does not read them (headers are always
  // the upper-cased keys).
  void SetHeaderNames(std::map<std::string, std::string> headers);

  // The rows added so far.
  size_t RowCount() const { return rows_; }

  const std::vector<std::string> Columns;
  std::map<std::string, std::string> Headers;

 private:
  // Where a rendered key's cells are: a column's index, or -1 for a key that
  // only rows added by AddRow may hold.
  std::vector<int> Slots(const std::vector<std::string>& keys) const;
  std::string_view Cell(size_t row, int slot, const std::string& key) const;
  std::vector<int> ColumnWidths(const std::vector<std::string>& columns,
                                const std::vector<int>& slots, const TableFormatOption& opt) const;

  std::shared_ptr<const term::Terminal> terminal_;
  // Every row's cells of the columns one after another in one buffer, and
  // where each ends: a listing of thousands of rows costs its bytes, not a
  // map node per cell.
  std::string cells_;
  std::vector<size_t> ends_;  // Columns.size() a row
  size_t rows_ = 0;
  // AddRow's cells under keys that are not columns, by row; rare.
  std::map<size_t, std::map<std::string, std::string>> extra_;
};

// A table with these columns and no rows, reading the process's terminal.
std::unique_ptr<table> NewTable(std::vector<std::string> columns);
// The same over another terminal (tests).
std::unique_ptr<table> NewTable(std::vector<std::string> columns,
                                std::shared_ptr<const term::Terminal> terminal);

}  // namespace vurn::table
