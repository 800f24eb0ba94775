/*
 * Turns the hits of a log search into printable lines and writes them out in one piece. The text
 * of a hit is either its stored log or a tab-joined access line built first; an optional time goes
 * in front, tab marks are replaced behind it, and coloured extras follow. The extras come from
 * walking the fields of the hit record, so a field's key and tag decide whether it can be shown.
 */
#include "cli/vurn/commands/logs/lines.h"

#include <errno.h>
#include <fmt/format.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include "cli/utils/output/output.h"
#include "ctype/number.h"

namespace vurn {

namespace {

constexpr std::string_view kRed = "\x1b[1;31m";
constexpr std::string_view kBlue = "\x1b[1;34m";
constexpr std::string_view kYellow = "\x1b[1;33m";
constexpr std::string_view kReset = "\x1b[0m";

// The words of --with that name a member by another name, and back.
struct Alias {
  std::string_view word;
  std::string_view key;
};
constexpr Alias kAliases[] = {
    {"time", "collectedAt"}, {"container", "podIp"}, {"service", "podName"}};

// A word outside the table is taken as the key itself, so "time" and "collectedAt" select the same
// field, and ShownName prints either as "time".
std::string_view KeyOf(std::string_view word) {
  for (const Alias& a : kAliases) {
    if (a.word == word) return a.key;
  }
  return word;
}

std::string_view ShownName(std::string_view key) {
  for (const Alias& a : kAliases) {
    if (a.key == key) return a.word;
  }
  return key;
}

// Compares whole comma-separated entries, so "pod" is found in "pod,access" but not in "podx"; an
// empty tag holds nothing, which keeps its field from being shown.
bool TagHolds(std::string_view tag, std::string_view repo) {
  while (!tag.empty()) {
    size_t comma = tag.find(',');
    if (tag.substr(0, comma) == repo) return true;
    if (comma == std::string_view::npos) break;
    tag.remove_prefix(comma + 1);
  }
  return false;
}

// The branch is chosen at compile time, so a member of the hit record that is neither a time nor a
// string must be something std::to_string takes.
template <class M>
std::string ValueText(const M& m) {
  if constexpr (std::is_same_v<M, json::Time>) {
    return m.Format();
  } else if constexpr (std::is_same_v<M, std::string>) {
    return m;
  } else {
    return std::to_string(m);
  }
}

// The extra field of `key`, when the search's repository may show it.
void AddField(const vurnsdk::Hit& hit, std::string_view key, const std::string& repo,
              std::vector<std::string>& fields) {
  json::ForEachField(hit, [&](const json::FieldInfo& info, const auto& member) {
    // The log text is refused even when asked for by name, and a key that no member has adds
    // nothing and raises no error.
    if (info.key != key || key == "log" || !TagHolds(info.tag, repo)) return;
    fields.push_back(
        fmt::format("{}{}{}: {}{}", kRed, ShownName(key), kBlue, ValueText(member), kReset));
  });
}

std::string Extras(const vurnsdk::Hit& hit, const LogsSearchArgs& args) {
  if (!args.With || args.With->empty()) return "";
  std::vector<std::string> fields;
  // "all" counts only as the sole entry; in a longer list it is looked up like an ordinary key.
  // AddField's tag test still leaves out fields that the searched repository may not show.
  if (args.With->size() == 1 && (*args.With)[0] == "all") {
    json::ForEachField(hit, [&](const json::FieldInfo& info, const auto&) {
      AddField(hit, info.key, args.repoType, fields);
    });
  } else {
    for (const std::string& word : *args.With) AddField(hit, KeyOf(word), args.repoType, fields);
  }
  if (fields.empty()) return "";
  std::string out = fmt::format("\n{}>>>{} ", kYellow, kReset);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ", ";
    out += fields[i];
  }
  return out;
}

// Only at or after `from`: what comes before is the time prefix.
void ReplaceTabMarks(std::string& text, size_t from) {
  // The literal is three characters, two backslashes and a "t". Each match shrinks to one tab and
  // the search resumes just behind it.
  constexpr std::string_view kMark = "\\\\t";
  for (size_t at = text.find(kMark, from); at != std::string::npos; at = text.find(kMark, at + 1)) {
    text.replace(at, kMark.size(), 1, '\t');
  }
}

}  // namespace

std::string FormatCollectTime(const json::Time& t) {
  // The offset is added to the Unix seconds and the sum broken down as if it were UTC, so the
  // machine's own time zone has no part in the result.
  time_t local = static_cast<time_t>(t.Unix() + t.Offset());
  struct tm parts {};
  gmtime_r(&local, &parts);
  std::string offset = "Z";
  if (t.Offset() != 0) {
    // The sign is taken off before dividing: -12600 seconds gives 210 minutes and "-03:30".
    int32_t minutes = std::abs(t.Offset()) / 60;
    offset = fmt::format("{}{:02}:{:02}", t.Offset() < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:06}{}", parts.tm_year + 1900,
                     parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                     t.Nanosecond() / 1000, offset);
}

std::string FormatShortest(double v) {
  char sci[64];
  auto s = std::to_chars(sci, sci + sizeof(sci), v, std::chars_format::scientific);
  std::string_view text(sci, s.ptr - sci);
  int64_t exp = 0;
  size_t e = text.find('e');
  if (e != std::string_view::npos) {
    // The exponent is written with its sign, as in "2e+06", hence the plus option; text without an
    // "e", such as "inf", leaves it at 0 and takes the fixed form.
    exp = ctype::ParseInt64(text.substr(e + 1), {.plus = true}).value_or(0);
  }
  // 1234.5 is "1.2345e+03", so exponent 3 selects the fixed form "1234.5"; 2000000 has exponent 6
  // and stays "2e+06".
  if (v != 0 && (exp < -4 || exp >= 6)) return std::string(text);
  char fixed[400];
  auto f = std::to_chars(fixed, fixed + sizeof(fixed), v, std::chars_format::fixed);
  return std::string(fixed, f.ptr - fixed);
}

std::string formatAccessLogField(const vurnsdk::Hit& hit) {
  auto dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  return fmt::format("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}ms", FormatCollectTime(hit.StartAt),
                     dash(hit.Method), dash(hit.Url), dash(hit.RequestHeader),
                     dash(hit.RequestParams), dash(hit.RequestBody), hit.StatusCode,
                     dash(hit.ResponseHeader), dash(hit.ResponseBody),
                     FormatShortest(static_cast<double>(hit.ElapsedNano) / 1e6));
}

std::vector<std::string> formatLogs(const std::vector<vurnsdk::Hit>& hits,
                                    const LogsSearchArgs& args) {
  std::vector<std::string> lines;
  lines.reserve(hits.size());
  const bool access = args.repoType == "access";
  std::string access_text;
  for (const vurnsdk::Hit& hit : hits) {
    if (access) access_text = formatAccessLogField(hit);
    const std::string& text = access ? access_text : hit.Log;
    // A mark becomes a tab, so only an empty text gives an empty line.
    if (text.empty()) {
      lines.emplace_back();
      continue;
    }
    // One string per line, built in place: the prefix ends in a blank, so
    // no mark starts in it.
    std::string& line = lines.emplace_back();
    if (args.PrintTime) line = FormatCollectTime(hit.CollectedAt) + " ";
    size_t from = line.size();
    line += text;
    ReplaceTabMarks(line, from);
    line += Extras(hit, args);
  }
  return lines;
}

Err printLogs(std::ostream& out, const std::vector<std::string>& lines,
              const LogsSearchArgs& args) {
  std::string text;
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  text.reserve(size);
  auto add = [&](const std::string& line) {
    text += line;
    text += '\n';
  };
  // Only whole entries are reversed, so a hit's extras still follow its own text.
  if (args.Tail) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) add(*it);
  } else {
    for (const std::string& line : lines) add(line);
  }
  return output::Write(out, text);
}

}  // namespace vurn
