// The choices the account and app commands ask for at a prompt: a region
// out of the account's regions, an app out of the stored ones, a position in
// a shown list; and the full URI of an app named by its short name.
//
// Prompts and tables go to *v.Out, each in one write; answers come from
// v.Term, the one reader of standard input, which takes nothing beyond the
// answer, so answers piped one per line reach the prompts in order. Texts
// (descriptions, names) are written as they are, never read as formats.
// Not thread-safe: a command asks on its own task.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/vurn.h"
#include "cli/vurn/shared/output/output.h"
#include "vurnsdk/account_records.h"

namespace vurn::choose {

extern const NamedErr ErrNothingToChoose;  // "nothing to choose from"
extern const NamedErr ErrNoAnswer;         // "no answer: input ended"

// Writes "[0-<n-1>]: " and reads one integer until it is a position below
// `n`; before each repeated prompt writes `again` (may be empty). n == 0:
// ErrNothingToChoose, nothing written. The end of input or a read error
// ends the asking with ErrNoAnswer (the read error wrapped inside it).
Result<size_t> AskPosition(Vurn& v, size_t n, std::string_view again = {});

// Shows `rows` under the column `keys` once and asks for a row with
// AskPosition. No rows: ErrNothingToChoose at once. A render error is
// wrapped as `render_error`.
Result<size_t> ChooseRow(Vurn& v, std::vector<std::string> keys,
                         const std::vector<std::vector<std::string>>& rows,
                         const char* render_error);

// Shows the regions in the given order (columns "", "region",
// "description") once and returns the chosen one whole, Products included.
// An empty list: ErrNothingToChoose at once. A render error is wrapped as
// "fail to show regions".
Result<vurnsdk::RegionInfo> chooseRegion(Vurn& v, const std::vector<vurnsdk::RegionInfo>& regions);

// Shows the apps' URIs in byte order (columns "", "appUri", "region"), "* "
// before `currentApp`, once, and returns the chosen URI without the mark.
// An empty map: ErrNothingToChoose at once. A render error is wrapped as
// "fail to show apps".
Result<std::string> chooseApp(Vurn& v, const std::string& currentApp,
                              const std::map<std::string, AccessInfo>& apps);

// "<rootApp>.<subApp>" for a bare name; an empty name, or one holding a
// ".", unchanged.
std::string parseSubAppName(const std::string& rootApp, const std::string& subApp);

}  // namespace vurn::choose
