// The log commands' handlers: the `logs` group, `logs search` (its record
// is in logs/logs.h) and `logs tail`.
#pragma once

#include <memory>
#include <tuple>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/commands/logs/lines.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct LogsArgs {
  static constexpr std::tuple<> kFields{};
};

struct LogsTailArgs {
  std::string Target;
  decode::Time Since;
  int64_t Size = 0;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Target", &LogsTailArgs::Target, "@args:0"},
      decode::Field{"Since", &LogsTailArgs::Since},
      decode::Field{"Size", &LogsTailArgs::Size},
  };
};

// Shows the group's subcommands. Asks for the platform client first, so
// that without a login the factory's error comes instead.
Err Logs(Vurn& v, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient> client, LogsArgs args);

// Searches the stored logs of the target (a 40-character job id, a
// service, a container address or a gate, tried in that order) in the
// window and prints one line per hit, then the summary. Errors: "fail to
// parse query: <text>: ..." and "fail to parse log query: <text>: ...";
// "<target> not recognized: not found"; "fail to search log: ..." (nothing
// printed then); output::Write's.
Err LogsSearch(Vurn& v, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient> client,
               LogsSearchArgs args);

// Follows the output of one container (a service with exactly one, or an
// address) and copies it to *v.Out unchanged until the stream ends.
// Errors: "multiple containers for '<target>': args ambiguous"; "<target>
// not recognized: not found"; "fail to get ReadCloser from
// GetContainerLogsRealtime: ..."; "fail to copy data from Stream: ..."; the
// stream's "copy data from conn: ...".
Err LogsTail(Vurn& v, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient> client,
             LogsTailArgs args);

}  // namespace vurn
