/*
 * Finds the stored logs of a target and prints them with a summary. The handler fixes the time
 * window, builds a query whose range clause leaves one bound open, and tries the meanings of the
 * target in turn; the first match adds its clause through Stage and runs the paging loop, which
 * fills the open bound anew for each request. Pages are formatted as they arrive but held until
 * the last one, so a failing request leaves the output empty. The query and the marker's offset
 * travel together in the argument record, so clauses may only be appended.
 */
#include <algorithm>
#include <limits>

#include "base/echo.h"
#include "cli/utils/logservice/logservice.h"
#include "cli/utils/output/output.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/logs/logs.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdLogsSearch(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "search",
      .usage = "SERVICE|CONTAINER|JOBINSTACE|JOBTASK|DOMAIN|GATEID\n"
               "\n"
               "\t\ttime format accepts:\n"
               "\t\t2006-01-02T15:04:05Z07:00, 2006-01-02T15:04, 2006-01-02T15, 2006-01-02,\n"
               "\t\t01-02T15:04, 01-02T15, 01-02, 02T15, 15:04, 15\n"
               "\t\t\n"
               "\t\tthe access log format (the empty field will be replaced by \"-\"):\n"
               "\t\t<collectedAt>\t<method>\t<url>\t<requestHeader> "
               "\t<requestParams>\t<requestBody>\t<statusCode>\t<responseHeader>\t<responseBody>\t<"
               "elapsedMs>",
      .flags =
          {cli::StringFlag("q, query", "query string"),
           cli::StringFlag("l, log",
                           "search log content of \x1b"
                           "[1;31mSERVICE|CONTAINER|JOBINSTANCE|JOBTASK\x1b"
                           "[0m"),
           cli::IntFlag("n, size", "", 100),
           cli::StringFlag("f, from-time", "search logs since <time> in local timezone", "00:00"),
           cli::StringFlag("t, to-time", "search logs until <time> in local timezone"),
           cli::StringFlag("d, duration", "search logs in <duration> since <fromTime>"),
           cli::StringFlag("s, source",
                           "search logs from <source>, accepts stdout, stderr and file"),
           cli::StringFlag(
               "with",
               "\"<info1>;<info2>\", print extra info, e.g. \"time;container;jobInstace;jobTask\", "
               "set this flag as \"all\" will print all available log fields"),
           cli::BoolFlag("tail",
                         "print the nearest N logs before the to-time instead of those after the "
                         "from-time, the to-time being the current time by default"),
           cli::BoolFlag("a, print-all", "print all logs"),
           cli::BoolFlag("print-time", "print log collect time"),
           cli::BoolFlag("no-summary", "don't print summary")},
      .action = WrapAction(v, LogsSearch),
  });
}

namespace {

using VelkClientPtr = std::shared_ptr<vurnsdk::VelkClient>;

constexpr int64_t kMaxPage = 10000;
// The most the lines found may take while they wait for the last page (and
// as much again joined for printing): a server that keeps answering pages
// would otherwise grow the search without end.
constexpr size_t kMaxHeldBytes = size_t{64} << 20;

// The bytes `lines` hold, each with its line end.
size_t HeldBytes(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.size() + 1;
  return n;
}

Err TooManyLines() {
  static const Err e = MakeError("the lines found take more than 64 MiB");
  return e;
}
// Where the paging puts each page's bound into the query: the range clause
// comes first, so the marker's place is known when the text is built and
// never searched for in what the user wrote.
constexpr std::string_view kMarker = "%d";

int64_t Nanos(decode::Time t) { return t.time_since_epoch().count(); }

std::string addClause(const std::string& query, const std::string& clause) {
  if (query.empty()) return clause;
  if (clause.empty()) return query;
  return query + " AND " + clause;
}

// User text joins a query that is later filled like a format: each "%"
// is doubled here and reduced again by Fill.
std::string DoublePercent(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Undoes DoublePercent: skipping the second of a pair turns "50%%" back into "50%", while a lone
// "%" is kept.
std::string ReducePercent(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

// The query of one page: the bound at the marker, "%%" made "%".
std::string Fill(const LogsSearchArgs& args, int64_t bound) {
  // With "collectedAtNano:[%d TO 900]", marker 17 and bound 500 the result is
  // "collectedAtNano:[500 TO 900]". args.Query itself stays unfilled, so the next page can start
  // from it again.
  std::string_view q = args.Query;
  return ReducePercent(q.substr(0, args.queryMarker)) + std::to_string(bound) +
         ReducePercent(q.substr(args.queryMarker + kMarker.size()));
}

bool AllOf(std::string_view s, size_t len) {
  return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

Err searchContainerLogs(Vurn& v, const VelkClientPtr& client, const LogsSearchArgs& args) {
  vurnsdk::SearchContainerLogsArgs req{
      .RepoType = args.repoType == "pod" ? "container" : "access",
      .Sort = args.Tail ? "collectedAtNano:desc" : "collectedAtNano:asc"};
  // With PrintAll the limit is the largest integer, so Size is ignored and the reported total
  // decides how far the loop goes.
  const int64_t wanted = args.PrintAll ? std::numeric_limits<int64_t>::max() : args.Size;
  req.Size = std::min(wanted, kMaxPage);
  // Paging moves only one end of the window: backwards from the upper end with Tail, forwards from
  // the lower end otherwise, in line with the sort order set above.
  req.Query = Fill(args, Nanos(args.Tail ? args.ToTime : args.FromTime));
  auto page = client->SearchContainerLogs(nullptr, req);
  if (!page) return errors::Wrap(page.error(), "fail to search log");
  std::vector<std::string> lines = formatLogs(page->Data, args);
  size_t held = HeldBytes(lines);
  if (held > kMaxHeldBytes) return errors::Wrap(TooManyLines(), "fail to search log");
  const int64_t total = page->Total;
  // A total of 25000 with PrintAll leaves 15000 after a first page of 10000, and the loop then
  // asks for 10000 and 5000. A total below the wanted count caps the work: 40 hits for a size of
  // 100 leave 0.
  int64_t remaining = std::min(total, wanted) - static_cast<int64_t>(page->Data.size());
  std::vector<vurnsdk::Hit> last = std::move(page->Data);
  while (remaining > 0 && !last.empty()) {
    req.Size = std::min(remaining, kMaxPage);
    // One nanosecond past the last hit received, in the direction of the sort; with the same bound
    // an inclusive range would return that hit again.
    req.Query = Fill(args, last.back().CollectedAtNano + (args.Tail ? -1 : 1));
    page = client->SearchContainerLogs(nullptr, req);
    if (!page) return errors::Wrap(page.error(), "fail to search log");
    // An empty page ends the search normally even if the total promised more, since it offers no
    // last hit to continue from.
    if (page->Data.empty()) break;
    std::vector<std::string> more = formatLogs(page->Data, args);
    // The limit counts formatted text, time prefix and extras included; a page that crosses it
    // ends the search without printing what was found before.
    held += HeldBytes(more);
    if (held > kMaxHeldBytes) return errors::Wrap(TooManyLines(), "fail to search log");
    lines.insert(lines.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    remaining -= static_cast<int64_t>(page->Data.size());
    last = std::move(page->Data);
  }
  if (Err e = printLogs(*v.Out, lines, args)) return e;
  if (args.NoSummary) return nullptr;
  return output::Write(*v.Out, "\nSummary: " + std::to_string(lines.size()) + "/" +
                                   std::to_string(total) + "\nLogs: use -n <N> to show more\n");
}

// A stage: the repository and the target's clause, last.
Err Stage(Vurn& v, const VelkClientPtr& client, LogsSearchArgs args, std::string repo,
          const std::string& clause) {
  // The record came by value, so repository and clause change this copy only; appending the clause
  // leaves the marker's offset valid.
  args.repoType = std::move(repo);
  args.Query = addClause(args.Query, clause);
  return searchContainerLogs(v, client, args);
}

Err logsSearchJob(Vurn& v, const VelkClientPtr& client, const LogsSearchArgs& args) {
  // The parentheses keep the OR together, so that the window and the other clauses apply to both
  // halves.
  return Stage(v, client, args, "pod",
               "(jobInstance:" + args.Target + " OR jobTask:" + args.Target + ")");
}
Err logsSearchService(Vurn& v, const VelkClientPtr& client, const LogsSearchArgs& args) {
  return Stage(v, client, args, "pod", "podName:" + logservice::Escape(args.Target));
}
Err logsSearchContainer(Vurn& v, const VelkClientPtr& client, const LogsSearchArgs& args) {
  return Stage(v, client, args, "pod", "podIp:" + args.Target);
}
Err logsSearchAp(Vurn& v, const VelkClientPtr& client, const LogsSearchArgs& args) {
  return Stage(v, client, args, "access", "gateId:" + args.Target);
}

}  // namespace

Err LogsSearch(Vurn& v, cli::Context&, std::shared_ptr<vurnsdk::VelkClient> client,
               LogsSearchArgs args) {
  if (args.ToTime == decode::Time{}) {
    // A to-time given by the user wins over a duration; without either the window ends now. From
    // 08:00 with a duration of 2h the end is 10:00.
    args.ToTime = args.Duration.count() != 0
                      ? args.FromTime + args.Duration
                      : std::chrono::time_point_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now());
  }
  std::string query;
  // Tail fixes the lower end and leaves the upper one open, so with a from-time of 1000
  // nanoseconds the marker sits at 25; otherwise it sits at 17, right after the bracket.
  if (args.Tail) {
    query = "collectedAtNano:[" + std::to_string(Nanos(args.FromTime)) + " TO ";
    args.queryMarker = query.size();
    query += std::string(kMarker) + "]";
  } else {
    query = "collectedAtNano:[";
    args.queryMarker = query.size();
    query += std::string(kMarker) + " TO " + std::to_string(Nanos(args.ToTime)) + "]";
  }
  if (!args.Source.empty()) query = addClause(query, DoublePercent("source:" + args.Source));
  if (!args.Query.empty()) {
    // Parsed before its percent signs are doubled, so the parser sees what the user typed, as one
    // parenthesised group.
    auto q = logservice::queryParser{false}.parseQuery("(" + args.Query + ")");
    if (!q) return errors::Wrap(q.error(), "fail to parse query: " + Echo(args.Query));
    query = addClause(query, DoublePercent(*q));
  }
  if (!args.Log.empty()) {
    auto q = logservice::queryParser{true}.parseQuery("(" + args.Log + ")");
    if (!q) return errors::Wrap(q.error(), "fail to parse log query: " + Echo(args.Log));
    query = addClause(query, DoublePercent(*q));
  }
  // Up to here args.Query holds the user's own text, which the parse error echoes; from now on it
  // is the assembled query that Stage extends and Fill reads.
  args.Query = std::move(query);

  // Decided by shape alone, without a call: 40 digits or lowercase letters are searched as a job,
  // and no other meaning is tried.
  if (AllOf(args.Target, 40)) return logsSearchJob(v, client, args);
  if (auto ref = parseService(args.Target)) {
    std::string stack = ref->stack.empty() ? "default" : ref->stack;
    auto exported = client->GetServiceExport(nullptr, stack, ref->service);
    if (exported) {
      args.Target = stack + "/" + ref->service;
      return logsSearchService(v, client, args);
    }
    // Any failure of the lookup, not just a missing service, leads on to the container attempt;
    // its reason goes to the debug log only.
    v.Logger->Debug("try match service", {{"error", ErrText(exported.error())}});
  }
  auto container = client->GetContainerInspect(nullptr, args.Target);
  if (container) return logsSearchContainer(v, client, args);
  v.Logger->Debug("try match container", {{"error", ErrText(container.error())}});
  // A gate may be given with a domain behind it: "ab12cd34.foo" is cut to "ab12cd34", whose 8
  // characters pass the test below. No call confirms here that the gate exists.
  size_t dot = args.Target.find('.');
  if (dot != std::string::npos && dot > 0) args.Target.resize(dot);
  if (AllOf(args.Target, 8)) return logsSearchAp(v, client, args);
  return errors::Wrapf(errors::ErrNotFound, "{} not recognized", args.Target);
}

}  // namespace vurn
