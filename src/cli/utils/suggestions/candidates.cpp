/*
 * Turns the word being completed into the text a shell reads. DefaultCompletion gathers matching
 * commands, files and flags, then decides on their total: a single match is printed bare, anything
 * else becomes a list of Candidate rows that FormatCandidates pads into columns. The matches point
 * into the caller's commands and flags, which must stay unchanged during the call.
 */
#include "cli/utils/suggestions/candidates.h"

#include <algorithm>

namespace vurn {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as one.
size_t CharCount(std::string_view s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

std::string Fill(const std::string& name, size_t width) {
  size_t n = CharCount(name);
  return n >= width ? name : name + std::string(width - n, ' ');
}

bool CommandMatches(const cli::Command& c, std::string_view word) {
  if (c.name.starts_with(word)) return true;
  if (!c.short_name.empty() && c.short_name.starts_with(word)) return true;
  return std::any_of(c.aliases.begin(), c.aliases.end(),
                     [&](const std::string& a) { return a.starts_with(word); });
}

// The flag's forms that begin with `word`, in declared order.
std::vector<std::string> MatchingForms(const cli::Flag& f, std::string_view word) {
  std::vector<std::string> forms;
  // Hidden flags of other kinds, integer ones for instance, go on to the matching below.
  if (f.hidden && (f.kind == cli::FlagKind::kBool || f.kind == cli::FlagKind::kString)) {
    return forms;
  }
  for (const auto& part : f.Names()) {
    if (part.starts_with("generate-bash-completion")) continue;
    std::string form = (part.size() == 1 ? "-" : "--") + part;
    if (form.starts_with(word)) forms.push_back(std::move(form));
  }
  return forms;
}

bool Described(cli::FlagKind kind) {
  return kind == cli::FlagKind::kBool || kind == cli::FlagKind::kString ||
         kind == cli::FlagKind::kInt;
}

}  // namespace

void sortByLen(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
}

// With "add" and "install" w is 7: a described "add" gets 4 blanks before the separator, an
// undescribed one is filled to 13, the column where descriptions start. The extra 6 is the length
// of "  --  ".
std::string FormatCandidates(const std::vector<Candidate>& candidates) {
  size_t w = 0;
  for (const auto& c : candidates) w = std::max(w, c.Name.size());
  std::string out;
  for (const auto& c : candidates) {
    if (c.Description.empty()) {
      out += Fill(c.Name, w + 6) + "\n";
    } else {
      out += Fill(c.Name, w) + "  --  " + c.Description + "\n";
    }
  }
  return out;
}

std::string DefaultCompletion(const std::vector<cli::CommandPtr>& commands,
                              const std::vector<cli::FlagPtr>& flags, std::string_view word,
                              const std::vector<DirEntry>& cwd) {
  std::vector<const cli::Command*> cmds;
  for (const auto& c : commands) {
    if (CommandMatches(*c, word)) cmds.push_back(c.get());
  }
  std::vector<std::string> files;
  // Every name begins with the empty word, so without this test the whole directory would be
  // offered.
  if (!word.empty()) {
    for (const auto& e : cwd) {
      // Each output line is one candidate, so a name with a line break cannot be one.
      bool one_line = e.name.find('\n') == std::string::npos;
      if (!e.is_dir && one_line && e.name.starts_with(word)) files.push_back(e.name);
    }
  }
  struct FlagMatch {
    const cli::Flag* flag;
    std::vector<std::string> forms;
  };
  std::vector<FlagMatch> matched;
  for (const auto& f : flags) {
    auto forms = MatchingForms(*f, word);
    // One entry per flag however many forms match, so a flag matching as both "-h" and "--help"
    // still counts as a single match below.
    if (!forms.empty()) matched.push_back({f.get(), std::move(forms)});
  }

  if (cmds.size() + files.size() + matched.size() == 1) {
    if (!cmds.empty()) return cmds[0]->name + "\n";
    if (!files.empty()) return files[0] + "\n";
    const auto& forms = matched[0].forms;
    auto longest = forms.begin();
    for (auto it = forms.begin(); it != forms.end(); ++it) {
      // Strictly greater, so the first of equally long forms wins. The forms are still in declared
      // order here; sorting happens only for the list.
      if (it->size() > longest->size()) longest = it;
    }
    return *longest + "\n";
  }

  std::vector<Candidate> list;
  for (const auto* c : cmds) list.push_back({c->name, c->usage});
  for (const auto& f : files) list.push_back({f, ""});
  for (auto& m : matched) {
    sortByLen(m.forms);
    std::string name;
    for (size_t i = 0; i < m.forms.size(); ++i) name += (i ? ", " : "") + m.forms[i];
    list.push_back({name, Described(m.flag->kind) ? m.flag->usage : ""});
  }
  // With no match the list is empty and so is the result.
  return FormatCandidates(list);
}

}  // namespace vurn
