// Log operations of VelkClient: the real-time stream (dials the host) and the log search.
#include <errno.h>

#include <thread>

#include "base/thread.h"
#include "bytes/pipe.h"
#include "vurnsdk/call.h"
#include "vurnsdk/upgrade.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

// Only arguments that are set enter the query, so an empty or zero one is left to the platform.
// With RepoType "access", Size 50 and Sort "x" the path becomes
// "/v3/logs/search/access?size=50&sort=x". An empty RepoType fails before any call, since it is a
// segment of the path.
Result<LogsSearchResult> velkClientImp::SearchContainerLogs(const context::Ctx& ctx,
                                                            const SearchContainerLogsArgs& args) {
  if (args.RepoType.empty()) return Fail(MakeError("RepoType could not be empty"));
  std::string query;
  auto add = [&](std::string part) {
    // Whether the query is still empty picks the separator, so the parts may be added in any
    // combination; with none the path ends without a "?".
    query += query.empty() ? "?" : "&";
    query += part;
  };
  if (!args.Query.empty()) add("q=" + http::EscapeForm(args.Query));
  if (args.From != 0) add("from=" + std::to_string(args.From));
  if (args.Size != 0) add("size=" + std::to_string(args.Size));
  if (!args.Sort.empty()) add("sort=" + http::EscapeQueryValue(args.Sort));
  LogsSearchResult out;
  if (Err e = rpc_.Call(ctx, &out, "GET",
                        Url("/v3/logs/search/" + http::EscapePathSegment(args.RepoType) + query)))
    return Fail(std::move(e));
  return out;
}

namespace {

// What the stream task and its copier share; the last of them to end frees it.
struct LogStream {
  std::shared_ptr<http::RawConn> conn;
  bytes::Pipe pipe;
  GetContainerLogsRealtimeOpts opts;
  // The copier's outcome: room for one, so the copier never waits on it.
  chan::Chan<Err> outcome{1};
};

// Compares texts, not error identities: the EPIPE message counts anywhere in the text, so an error
// that wraps it matches too.
bool IsBrokenPipe(const Err& e) {
  const std::string text = ErrText(e);
  return text == ErrText(bytes::ErrClosedPipe) || text.find(strerror(EPIPE)) != std::string::npos;
}

// Copies the connection into the pipe until either ends.
Err CopyConn(LogStream& s) {
  std::string buf(32 * 1024, '\0');
  for (;;) {
    auto n = s.conn->Read(buf.data(), buf.size());
    if (!n)
      return IsBrokenPipe(n.error()) ? nullptr
                                     : MakeError("copy data from conn: " + ErrText(n.error()));
    // Zero bytes mark the end of the connection, which is a normal outcome with no error.
    if (*n == 0) return nullptr;
    if (Err e = s.pipe.writer->Write(std::string_view(buf.data(), *n))) {
      return e == bytes::ErrClosedPipe || IsBrokenPipe(e)
                 ? nullptr
                 : MakeError("copy data from conn: " + ErrText(e));
    }
  }
}

// Runs the copier as a second task and waits for its outcome or for ExitCh, whichever comes first.
// If the copier cannot start, the start error takes the place of its outcome.
void RunStream(std::shared_ptr<LogStream> s) {
  if (Err e = StartDetached([s] { s->outcome.Send(CopyConn(*s)); })) s->outcome.Send(e);
  std::optional<Err> outcome;
  std::optional<chan::Signal> exit;
  chan::RecvCase<Err> got(s->outcome, &outcome);
  chan::RecvCase<chan::Signal> stop(*s->opts.ExitCh, &exit);
  // Only a copier that ended first has an outcome to hand over; after an exit signal nothing is
  // sent to ErrorCh.
  if (chan::Select(got, stop) == 0 && s->opts.ErrorCh) {
    bool sent = false;
    chan::SendCase<Err> hand(*s->opts.ErrorCh, outcome.value_or(nullptr), &sent);
    // The hand-over waits on ExitCh as well, so a caller who no longer receives from ErrorCh can
    // still end this task.
    chan::RecvCase<chan::Signal> stop_again(*s->opts.ExitCh, &exit);
    chan::Select(hand, stop_again);
  }
  // Reached on both paths. After a stop the copier may still be reading or writing, and closing
  // its connection and pipe is what ends its loop.
  s->conn->Close();
  s->pipe.reader->Close();
  s->pipe.writer->Close();
}

}  // namespace

Result<std::shared_ptr<http::Body>> velkClientImp::GetContainerLogsRealtime(
    const context::Ctx&, const std::string& ip, const std::string& since, const std::string& tail,
    GetContainerLogsRealtimeOpts opts) {
  auto req = NewUpgradeRequest("GET",
                               Url("/v3/logs/containers/" + http::EscapePathSegment(ip) +
                                   "/realtime?since=" + http::EscapeQueryValue(since) +
                                   "&tail=" + http::EscapeQueryValue(tail)),
                               kmac_);
  if (!req) return Fail(req.error());
  auto conn = DialUpgrade(*req, "get container logs realtime failed");
  if (!conn) return Fail(conn.error());
  auto s = std::make_shared<LogStream>();
  s->conn = std::move(*conn);
  s->pipe = bytes::NewPipe();
  s->opts = std::move(opts);
  // A stream nobody can stop ends with its connection.
  if (!s->opts.ExitCh) s->opts.ExitCh = std::make_shared<chan::Chan<chan::Signal>>();
  // Without the task nobody else would close the connection, so it is closed here.
  if (Err e = StartDetached([s] { RunStream(s); })) {
    s->conn->Close();
    return Fail(e);
  }
  return std::static_pointer_cast<http::Body>(s->pipe.reader);
}

}  // namespace vurn::vurnsdk
