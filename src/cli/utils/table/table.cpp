/*
 * Stores rows as one byte buffer plus the end offset of each cell, and renders them as aligned
 * text. AddRow and AppendViews push one offset per column for each row, which lets Cell find text
 * by arithmetic. Rendering maps the requested keys to slots, computes widths from the stored cells
 * and the terminal, then writes the header and rows through one line writer. It changes no table
 * state, so rows may be added afterwards and the table rendered again.
 */
#include "cli/utils/table/table.h"

#include <algorithm>
#include <optional>

#include "errors/errors.h"
#include "logging/logger.h"

namespace vurn::table {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts the bytes that start a UTF-8 character, so "é" is two bytes but one character.
int CharCount(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += IsContinuation(c) ? 0 : 1;
  return n;
}

// A tab counts as four columns and every other character as one, so a blank and a tab give 5.
int SepWidth(std::string_view sep) {
  int n = 0;
  for (unsigned char c : sep) {
    if (IsContinuation(c)) continue;
    n += c == '\t' ? 4 : 1;
  }
  return n;
}

// Changes ASCII letters only; the bytes of other characters pass through. The length stays the
// same, so widths measured on the keys still hold.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The cell cut to `width` bytes ending in "..", never inside a character,
// then padded with blanks to `width` characters.
void WriteCell(std::string& out, std::string_view cell, int width) {
  std::string cut;
  if (static_cast<int>(cell.size()) > width) {
    // Two bytes go to the dots: at width 6, "abcdefgh" becomes "abcd..". If the byte at the cut
    // continues a character, the cut moves back to that character's start.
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
  for (const std::string& key : Columns) {
    auto it = row.find(key);
    if (it != row.end()) cells_ += it->second;
    // Pushed even for a missing key, as an empty cell: Cell depends on exactly one offset per
    // column in each row.
    ends_.push_back(cells_.size());
  }
  for (auto& [key, cell] : row) {
    if (std::find(Columns.begin(), Columns.end(), key) == Columns.end()) {
      // Filed under rows_ before it is incremented below, which is this row's index.
      extra_[rows_][key] = std::move(cell);
    }
  }
  ++rows_;
  return nullptr;
}

Err table::Append(std::vector<std::string> cells) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  return AppendViews(views);
}

Err table::AppendViews(std::span<const std::string_view> cells) {
  // Checked before anything is stored, so a refused row leaves the buffer and offsets in step.
  if (cells.size() != Columns.size()) return errors::ErrMissingTableColumns;
  for (std::string_view cell : cells) {
    cells_ += cell;
    ends_.push_back(cells_.size());
  }
  ++rows_;
  return nullptr;
}

Result<std::string> table::Format(std::string_view, bool) { return std::string(); }

Result<std::string> table::Render(const TableFormatOption& opt) {
  return RenderWithColumns(Columns, opt);
}

void table::SetHeaderNames(std::map<std::string, std::string> headers) {
  Headers = std::move(headers);
}

std::vector<int> table::Slots(const std::vector<std::string>& keys) const {
  std::vector<int> slots;
  for (const std::string& key : keys) {
    // The last of repeated keys, as a row keyed by column would keep it.
    int slot = -1;
    for (size_t i = 0; i < Columns.size(); ++i) {
      if (Columns[i] == key) slot = static_cast<int>(i);
    }
    slots.push_back(slot);
  }
  return slots;
}

std::string_view table::Cell(size_t row, int slot, const std::string& key) const {
  if (slot >= 0) {
    // With three columns, row 2 and slot 1 give entry 7: its bytes run from ends_[6] to ends_[7].
    // The view points into cells_, so adding a row may invalidate it.
    size_t at = row * Columns.size() + static_cast<size_t>(slot);
    size_t begin = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(cells_).substr(begin, ends_[at] - begin);
  }
  auto r = extra_.find(row);
  if (r == extra_.end()) return {};
  auto it = r->second.find(key);
  return it == r->second.end() ? std::string_view() : std::string_view(it->second);
}

std::vector<int> table::ColumnWidths(const std::vector<std::string>& columns,
                                     const std::vector<int>& slots,
                                     const TableFormatOption& opt) const {
  std::vector<int> width(columns.size(), 0);
  if (rows_ > 0 && !opt.NoHeader) {
    for (size_t c = 0; c < columns.size(); ++c) width[c] = static_cast<int>(columns[c].size());
  }
  for (size_t row = 0; row < rows_; ++row) {
    for (size_t c = 0; c < columns.size(); ++c) {
      width[c] = std::max(width[c], static_cast<int>(Cell(row, slots[c], columns[c]).size()));
    }
  }

  std::string sep = opt.Sep.empty() ? "    " : opt.Sep;
  int64_t predict = int64_t{SepWidth(sep)} * (static_cast<int64_t>(columns.size()) - 1);
  for (int w : width) predict += w;

  std::optional<int> cols = terminal_->InputWidth();
  if (!cols) return width;
  if (logging::Default().Enabled(logging::Level::kDebug)) {
    logging::Default().Debug("term width",
                             {{"predict", static_cast<long long>(predict)}, {"width", *cols}});
  }
  // Keeps ten columns spare: on a terminal of 80, a predicted 70 fits and 85 must give back 15.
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
      size_t c =
          static_cast<size_t>(std::find(columns.begin(), columns.end(), key) - columns.begin());
      for (size_t row = 0; row < rows_; ++row) {
        l.push_back(static_cast<int>(Cell(row, slots[c], key).size()));
      }
      std::sort(l.begin(), l.end());
    }
    // Starts at the longest cell; with no rows this is -1, which the loop below passes over.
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
      // The floor is 3, or the key's length when that is longer and a header is printed, so header
      // text is never cut.
      int floor = opt.NoHeader || key.size() < 4 ? 3 : static_cast<int>(key.size());
      if (at < 0 || l[at] <= floor) continue;
      int k = at - 1;
      while (k >= 0 && l[k] == l[at]) --k;
      // After the step the k + 1 shortest cells still fit, so a larger k cuts fewer. On a tie the
      // earlier candidate stays chosen.
      if (k <= chosen_k) continue;
      chosen = &key;
      chosen_k = k;
      // With sorted lengths 5, 5, 12, 20 and floor 4, the successive steps are 8 (20 to 12), 7 (12
      // to 5) and 1 (5 to 4).
      step = k == -1 || l[k] < floor ? l[at] - floor : l[at] - l[k];
    }
    // Every candidate is at its floor, so the remaining excess is accepted.
    if (!chosen) break;
    pos[*chosen] = chosen_k;
    // The last step takes only what is still needed, so a column may stop between two cell
    // lengths.
    int d = static_cast<int>(std::min<int64_t>(step, to_shrink));
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == *chosen) width[c] -= d;
    }
    to_shrink -= d;
  }
  return width;
}

Result<std::string> table::RenderWithColumns(const std::vector<std::string>& columns,
                                             const TableFormatOption& opt) {
  const std::string sep = opt.Sep.empty() ? "    " : opt.Sep;
  const std::vector<int> slots = Slots(columns);
  const std::vector<int> width = ColumnWidths(columns, slots, opt);
  // Every line takes at least its widths in bytes (exactly, for ASCII): one
  // allocation for the text instead of a doubling chain of copies.
  size_t line_size = 1 + sep.size() * (columns.size() - (columns.empty() ? 0 : 1));
  for (int w : width) line_size += static_cast<size_t>(std::max(w, 0));
  std::string out;
  if (rows_ == 0) return out;
  out.reserve(line_size * (rows_ + (opt.NoHeader ? 0 : 1)));
  auto line = [&](auto&& cell_of) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += sep;
      // For the header, cell_of returns a temporary string; it lives until WriteCell returns, and
      // by then its bytes are copied into out.
      WriteCell(out, cell_of(i), width[i]);
    }
    out += '\n';
  };
  if (!opt.NoHeader) {
    line([&](size_t i) { return Upper(columns[i]); });
  }
  for (size_t row = 0; row < rows_; ++row) {
    line([&](size_t i) { return Cell(row, slots[i], columns[i]); });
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
