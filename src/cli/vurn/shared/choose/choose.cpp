/*
 * Lets the user pick one item from a numbered table. chooseRegion and chooseApp build rows whose
 * first cell is the row's index, ChooseRow prints them, and AskPosition reads the answer, which is
 * then used as an index into the same list. Rows and source list must therefore stay in the same
 * order.
 */
#include "cli/vurn/shared/choose/choose.h"

#include <fmt/core.h>

#include "cli/utils/table/table.h"
#include "cli/vurn/shared/output/output.h"
#include "ctype/number.h"
#include "errors/errors.h"

namespace vurn::choose {

constinit const NamedErr ErrNothingToChoose("nothing to choose from", &errors::NewNamed);
constinit const NamedErr ErrNoAnswer("no answer: input ended", &errors::NewNamed);

// Asks until a valid position is typed or reading or writing fails. For n = 3 the prompt is
// "[0-2]: "; "3" or "x" asks again, and "+1" gives 1. `again` is printed before each repeated
// prompt, not before the first.
Result<size_t> AskPosition(Vurn& v, size_t n, std::string_view again) {
  // Must precede the prompt, since n - 1 would wrap around for zero.
  if (n == 0) return Fail(ErrNothingToChoose);
  const std::string prompt = fmt::format("[0-{}]: ", n - 1);
  for (bool first = true;; first = false) {
    if (!first && !again.empty()) {
      if (Err e = AskOut(v, again)) return Fail(e);
    }
    if (Err e = AskOut(v, prompt)) return Fail(e);
    auto word = v.Term->ReadWord();
    if (!word) {
      // The end of input is reported as ErrNoAnswer itself; other read failures keep their cause,
      // wrapped in its text.
      if (word.error() == term::ErrEndOfInput) return Fail(ErrNoAnswer);
      return Fail(errors::Wrap(word.error(), ErrText(ErrNoAnswer)));
    }
    auto at = ctype::ParseInt64(*word, {.plus = true});
    // The sign is tested before the cast, because a negative number would become a huge unsigned
    // one.
    if (at && *at >= 0 && static_cast<uint64_t>(*at) < n) return static_cast<size_t>(*at);
  }
}

Result<size_t> ChooseRow(Vurn& v, std::vector<std::string> keys,
                         const std::vector<std::vector<std::string>>& rows,
                         const char* render_error) {
  if (rows.empty()) return Fail(ErrNothingToChoose);
  auto t = table::NewTable(std::move(keys), v.Term);
  for (const auto& row : rows) {
    if (Err e = t->Append(row)) return Fail(errors::Wrap(e, render_error));
  }
  auto text = t->Render({});
  if (!text) return Fail(errors::Wrap(text.error(), render_error));
  if (Err e = AskOut(v, *text)) return Fail(e);
  return AskPosition(v, rows.size());
}

Result<vurnsdk::RegionInfo> chooseRegion(Vurn& v, const std::vector<vurnsdk::RegionInfo>& regions) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < regions.size(); ++i) {
    rows.push_back({std::to_string(i), regions[i].Name, regions[i].Desc});
  }
  auto at = ChooseRow(v, {"", "region", "description"}, rows, "fail to show regions");
  if (!at) return Fail(at.error());
  return regions[*at];
}

Result<std::string> chooseApp(Vurn& v, const std::string& currentApp,
                              const std::map<std::string, AccessInfo>& apps) {
  std::vector<std::string> uris;  // a std::map's keys come in byte order
  std::vector<std::vector<std::string>> rows;
  for (const auto& [uri, info] : apps) {
    // uris.size() is read before the push below, so it equals this row's index. The "* " marks the
    // current app in the table only; the returned uri goes without it.
    rows.push_back(
        {std::to_string(uris.size()), (uri == currentApp ? "* " : "") + uri, info.Region});
    uris.push_back(uri);
  }
  auto at = ChooseRow(v, {"", "appUri", "region"}, rows, "fail to show apps");
  if (!at) return Fail(at.error());
  return uris[*at];
}

// With the root "acme", "web" becomes "acme.web"; an empty name or one that already holds a dot is
// returned unchanged.
std::string parseSubAppName(const std::string& rootApp, const std::string& subApp) {
  if (subApp.empty() || subApp.find('.') != std::string::npos) return subApp;
  return rootApp + "." + subApp;
}

}  // namespace vurn::choose
