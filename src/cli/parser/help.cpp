// The program's three help layouts.
#include <sstream>

#include "cli/parser/parser.h"

namespace vurn::cli {
namespace {

// Also starts every option and command row, ahead of the first column that AlignTabs measures.
constexpr const char* kIndent = "    ";

// Builds one tab-separated help row. A string flag named "i, image" with usage "Image" and default
// "x" becomes "-i value, --image value", a tab and "Image (default: x)"; AlignTabs later turns the
// tab into blanks.
std::string OptionLine(const Flag& f) {
  std::string forms;
  bool takes_value = f.kind != FlagKind::kBool;
  for (auto& n : f.Names()) {
    if (!forms.empty()) forms += ", ";
    forms += (n.size() == 1 ? "-" : "--") + n;
    if (takes_value) forms += " value";
  }
  std::string usage = f.usage;
  // A boolean never shows a default, and an empty default is left out. IntFlag stores 0 as the
  // text "0", so its flags show one even when the caller gave none.
  if (takes_value && !f.value.empty()) {
    usage += (usage.empty() ? "" : " ") + std::string("(default: ") + f.value + ")";
  }
  return kIndent + forms + "\t" + usage + "\n";
}

// Gives an empty text when there are no visible flags, which the callers test to drop the whole
// options heading.
std::string OptionLines(const std::vector<FlagPtr>& flags) {
  std::string out;
  for (auto& f : flags) {
    if (!f->hidden) out += OptionLine(*f);
  }
  return out;
}

std::string CommandLines(const std::vector<CommandPtr>& commands) {
  std::string out;
  for (auto& c : commands) {
    if (c->hidden) continue;
    std::string names = c->name;
    // Aliases are listed, but short_name is not, although HasName accepts it.
    for (auto& a : c->aliases) names += ", " + a;
    out += kIndent + names + "\t" + c->usage + "\n";
  }
  return out;
}

std::string Description(const Command& c) {
  return c.description.empty() ? c.usage : c.description;
}

}  // namespace

// Splits the text into lines, then measures each run of tabbed lines before writing it. With "a"
// and "bbb" as first cells the column width is 3, so "a" gets 3 + 2 - 1 = 4 blanks and "bbb" gets
// 2. Widths count bytes, not displayed characters.
std::string AlignTabs(std::string_view text) {
  std::vector<std::string> lines;
  {
    size_t from = 0;
    // The bound includes text.size(), so a text ending in a newline yields a last empty line, and
    // joining the lines restores that newline.
    while (from <= text.size()) {
      size_t nl = text.find('\n', from);
      if (nl == std::string_view::npos) {
        lines.emplace_back(text.substr(from));
        break;
      }
      lines.emplace_back(text.substr(from, nl - from));
      from = nl + 1;
    }
  }
  auto cells_of = [](const std::string& line) {
    std::vector<std::string> cells;
    size_t from = 0;
    while (true) {
      size_t tab = line.find('\t', from);
      cells.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    return cells;
  };
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    if (lines[i].find('\t') == std::string::npos) {
      out += lines[i];
      if (++i < lines.size()) out += '\n';
      continue;
    }
    size_t end = i;
    std::vector<std::vector<std::string>> block;
    std::vector<size_t> widths;
    while (end < lines.size() && lines[end].find('\t') != std::string::npos) {
      block.push_back(cells_of(lines[end]));
      auto& cells = block.back();
      if (widths.size() < cells.size()) widths.resize(cells.size(), 0);
      // The last cell of a line does not widen its column, so a long usage text leaves the other
      // rows alone.
      for (size_t c = 0; c + 1 < cells.size(); ++c)
        widths[c] = std::max(widths[c], cells[c].size());
      ++end;
    }
    for (auto& cells : block) {
      for (size_t c = 0; c < cells.size(); ++c) {
        out += cells[c];
        if (c + 1 < cells.size()) out += std::string(widths[c] + 2 - cells[c].size(), ' ');
      }
      out += '\n';
    }
    i = end;
    // Each row of the block ended in a newline; when the block closes the text, the last of them
    // has no counterpart in the input.
    if (i == lines.size()) out.pop_back();
  }
  return out;
}

std::string AppHelp(const App& app) {
  std::string name = app.help_name.empty() ? app.name : app.help_name;
  std::string t = "\nUSAGE:\n" + std::string(kIndent) + name +
                  " <command> [subcommand] [arguments...] [OPTIONS]\n";
  if (!app.version.empty()) t += "\nVERSION:\n" + std::string(kIndent) + app.version + "\n";
  std::string commands = CommandLines(app.commands);
  if (!app.commands.empty()) t += "\nCOMMANDS:\n\n" + commands;
  std::string options = OptionLines(app.flags);
  if (!options.empty()) t += "\nGLOBAL OPTIONS:\n" + options;
  t += "\n";
  // Headings and empty lines hold no tab, so commands and options form separate blocks with their
  // own column widths.
  return AlignTabs(t);
}

std::string CommandHelp(const Command& cmd, const std::string& help_name) {
  std::string t = "\nUSAGE:\n" + std::string(kIndent) + help_name + " [OPTIONS]";
  if (!cmd.args_usage.empty()) t += " " + cmd.args_usage;
  t += "\n\nDESCRIPTION:\n" + std::string(kIndent) + Description(cmd) + "\n\n";
  std::string options = OptionLines(cmd.flags);
  if (!options.empty()) t += "OPTIONS:\n" + options + "\n";
  return AlignTabs(t);
}

std::string SubcommandHelp(const Context& ctx) {
  const Command* cmd = ctx.command();
  const auto& flags = ctx.Flags();
  const auto& subs = ctx.Subcommands();
  std::string options = OptionLines(flags);
  std::string t = "\nUSAGE:\n" + std::string(kIndent);
  if (!options.empty()) t += ctx.help_name() + " [OPTIONS]";
  t += "\n" + std::string(kIndent) + ctx.help_name();
  if (!subs.empty()) t += " <subcommand> [arguments...] [OPTIONS]";
  // The program's level has no Command, so its description comes from the App's usage.
  t += "\n\nDESCRIPTION:\n" + std::string(kIndent) + (cmd ? Description(*cmd) : ctx.app().usage) +
       "\n\nCOMMANDS:\n\n" + CommandLines(subs);
  if (!options.empty()) t += "\nOPTIONS:\n" + options;
  t += "\n";
  return AlignTabs(t);
}

void ShowAppHelp(const Context& ctx) { ctx.out() << AppHelp(ctx.app()); }

void ShowCommandHelp(const Context& ctx) {
  ctx.out() << CommandHelp(*ctx.command(), ctx.help_name());
}

void ShowSubcommandHelp(const Context& ctx) { ctx.out() << SubcommandHelp(ctx); }

void ShowHelp(const Context& ctx) {
  // IsGroup is true when there is no command, so ShowCommandHelp, which dereferences the command,
  // is reached only with one.
  if (ctx.IsGroup()) {
    ShowSubcommandHelp(ctx);
  } else {
    ShowCommandHelp(ctx);
  }
}

}  // namespace vurn::cli
