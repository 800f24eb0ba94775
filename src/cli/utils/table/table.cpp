#include "cli/utils/table/table.h"

#include <algorithm>

#include "errors/errors.h"
#include "logging/logger.h"

namespace vurn::table {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int CharCount(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
  return n;
}

int SepWidth(std::string_view sep) {
  int n = 0;
  for (unsigned char c : sep) {
    if (IsContinuation(c)) continue;
    n += c == '\t' ? 4 : 1;
  }
  return n;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

const std::string& Cell(const std::map<std::string, std::string>& row, const std::string& key) {
  static const std::string kEmpty;
  auto it = row.find(key);
  return it == row.end() ? kEmpty : it->second;
}

// The cell cut to `width` bytes ending in "..", never inside a character,
// then padded with blanks to `width` characters.
void WriteCell(std::string& out, std::string_view cell, int width) {
  std::string cut;
  if (static_cast<int>(cell.size()) > width) {
    size_t keep = width > 2 ? static_cast<size_t>(width - 2) : 0;
    while (keep > 0 && IsContinuation(static_cast<unsigned char>(cell[keep]))) --keep;
    cut = std::string(cell.substr(0, keep)) + "..";
    cell = cut;
  }
  out += cell;
  int chars = CharCount(cell);
  if (chars < width) out.append(static_cast<size_t>(width - chars), ' ');
}

std::string ListText(const std::vector<int>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0) s += ' ';
    s += std::to_string(v[i]);
  }
  return s + "]";
}

}  // namespace

table::table(std::vector<std::string> columns, std::shared_ptr<const term::Terminal> terminal)
    : Columns(std::move(columns)), terminal_(std::move(terminal)) {}

Err table::AddRow(std::map<std::string, std::string> row) {
  Rows.push_back(std::move(row));
  return nullptr;
}

Err table::Append(std::vector<std::string> cells) {
  if (cells.size() != Columns.size()) return errors::ErrMissingTableColumns;
  std::map<std::string, std::string> row;
  for (size_t i = 0; i < cells.size(); ++i) row[Columns[i]] = std::move(cells[i]);
  Rows.push_back(std::move(row));
  return nullptr;
}

Result<std::string> table::Format(std::string_view, bool) { return std::string(); }

Result<std::string> table::Render(const TableFormatOption& opt) {
  return RenderWithColumns(Columns, opt);
}

void table::SetHeaderNames(std::map<std::string, std::string> headers) {
  Headers = std::move(headers);
}

std::map<std::string, int> table::ColumnWidths(const std::vector<std::string>& columns,
                                               const TableFormatOption& opt) const {
  std::map<std::string, int> width;
  for (const std::string& key : columns) width[key] = 0;
  for (const auto& row : Rows) {
    for (const std::string& key : columns) {
      int& w = width[key];
      if (!opt.NoHeader) w = std::max(w, static_cast<int>(key.size()));
      w = std::max(w, static_cast<int>(Cell(row, key).size()));
    }
  }

  std::string sep = opt.Sep.empty() ? "    " : opt.Sep;
  int64_t predict = int64_t{SepWidth(sep)} * (static_cast<int64_t>(columns.size()) - 1);
  for (const std::string& key : columns) predict += width[key];

  std::optional<int> cols = terminal_->InputWidth();
  if (!cols) return width;
  if (logging::Default().Enabled(logging::Level::kDebug)) {
    logging::Default().Debug("term width",
                             {{"predict", static_cast<long long>(predict)}, {"width", *cols}});
  }
  int64_t to_shrink = predict + 10 - *cols;
  // A table written into a pipe or file is read by a program: keep it whole.
  if (to_shrink <= 0 || opt.NoTruncate || !terminal_->IsTerminal(term::Stream::kOutput)) {
    return width;
  }

  std::vector<std::string> candidates;
  for (const std::string& key : opt.TruncateColumns.empty() ? columns : opt.TruncateColumns) {
    // A key that is not rendered has nothing to give back to the line.
    if (std::find(columns.begin(), columns.end(), key) != columns.end()) {
      candidates.push_back(key);
    }
  }
  std::map<std::string, std::vector<int>> lengths;
  std::map<std::string, int> pos;
  for (const std::string& key : candidates) {
    std::vector<int>& l = lengths[key];
    if (l.empty()) {
      for (const auto& row : Rows) l.push_back(static_cast<int>(Cell(row, key).size()));
      std::sort(l.begin(), l.end());
    }
    pos[key] = static_cast<int>(l.size()) - 1;
    if (logging::Default().Enabled(logging::Level::kDebug))
      logging::Default().Debug("column width", {{key, ListText(l)}});
  }

  // Each pass shrinks the column whose next distinct cell length cuts the
  // fewest cells, down to that length or to its floor.
  while (to_shrink > 0) {
    const std::string* chosen = nullptr;
    int chosen_k = -2;
    int step = 0;
    for (const std::string& key : candidates) {
      const std::vector<int>& l = lengths[key];
      int at = pos[key];
      int floor = opt.NoHeader || key.size() < 4 ? 3 : static_cast<int>(key.size());
      if (at < 0 || l[at] <= floor) continue;
      int k = at - 1;
      while (k >= 0 && l[k] == l[at]) --k;
      if (k <= chosen_k) continue;
      chosen = &key;
      chosen_k = k;
      step = k == -1 || l[k] < floor ? l[at] - floor : l[at] - l[k];
    }
    if (!chosen) break;
    pos[*chosen] = chosen_k;
    int d = static_cast<int>(std::min<int64_t>(step, to_shrink));
    width[*chosen] -= d;
    to_shrink -= d;
  }
  return width;
}

Result<std::string> table::RenderWithColumns(const std::vector<std::string>& columns,
                                             const TableFormatOption& opt) {
  const std::string sep = opt.Sep.empty() ? "    " : opt.Sep;
  std::map<std::string, int> width = ColumnWidths(columns, opt);
  std::string out;
  auto line = [&](auto&& cell_of) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += sep;
      WriteCell(out, cell_of(columns[i]), width[columns[i]]);
    }
    out += '\n';
  };
  if (!opt.NoHeader && !Rows.empty()) line([](const std::string& key) { return Upper(key); });
  for (const auto& row : Rows) {
    line([&](const std::string& key) -> std::string_view { return Cell(row, key); });
  }
  return out;
}

std::unique_ptr<table> NewTable(std::vector<std::string> columns) {
  return NewTable(std::move(columns), term::SystemTerminal());
}

std::unique_ptr<table> NewTable(std::vector<std::string> columns,
                                std::shared_ptr<const term::Terminal> terminal) {
  return std::make_unique<table>(std::move(columns), std::move(terminal));
}

}  // namespace vurn::table
