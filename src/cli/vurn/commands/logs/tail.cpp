/*
 * Follows one container's live output until it ends. The handler resolves the target to a single
 * container, then two threads share the work: a detached copier moves bytes from the stream to the
 * output, while the command waits on an error channel that both the stream and the copier can
 * report to. The first report becomes the result, but the command returns only after the copier
 * has signalled its last write.
 */
#include <errno.h>
#include <string.h>

#include <thread>

#include "base/thread.h"
#include "bytes/pipe.h"
#include "chan/chan.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/logs/logs.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdLogsTail(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "tail",
      .usage = "SERVICE|CONTAINER",
      .description =
          "tail <serviceName|containerIp> -s <sinceTime> -n <size>\n"
          "\n"
          "        <time> allows:\n"
          "            2006-01-02T15:04:05Z07:00, 2006-01-02T15:04, 2006-01-02T15, 2006-01-02,\n"
          "            01-02T15:04, 01-02T15, 01-02, 02T15, 15:04, 15\n"
          "\t\t",
      .flags = {cli::StringFlag(
                    "s, since",
                    "print realtime logs since <since> in local timezone or specific timezone",
                    "00:00"),
                cli::IntFlag("n, size", "print nearest <size> logs from <since> timestamp", 10)},
      .action = WrapAction(v, LogsTail),
  });
}

namespace {

// What the command and its copier share; the copier may outlive the command.
struct Tail {
  std::shared_ptr<http::Body> stream;
  // A plain pointer is enough: the copier uses it for the last time before `written` closes, and
  // the command waits for that.
  std::ostream* out;
  std::shared_ptr<chan::Chan<Err>> errors;
  // Closed once the copier has written the last bytes it read.
  chan::Chan<chan::Signal> written;
};

bool IsNormalEnd(const Err& e) {
  // The error may also arrive as mere text, so the system's wording for EPIPE is searched for as
  // well.
  return e == bytes::ErrClosedPipe || ErrText(e).find(strerror(EPIPE)) != std::string::npos;
}

Err Copy(Tail& t) {
  std::string buf(32 * 1024, '\0');
  for (;;) {
    auto n = t.stream->Read(buf.data(), buf.size());
    if (!n) {
      return IsNormalEnd(n.error()) ? nullptr
                                    : errors::Wrap(n.error(), "fail to copy data from Stream");
    }
    if (*n == 0) return nullptr;
    // The stream state does not say why a write failed, so errno is cleared first; otherwise a
    // value left by an earlier call could pass for the cause.
    errno = 0;
    t.out->write(buf.data(), static_cast<std::streamsize>(*n));
    // Flushed per chunk so that followed output appears at once and a failed write is noticed
    // before the next read, which may block for long.
    t.out->flush();
    if (!*t.out) {
      if (errno == EPIPE) return nullptr;
      return errors::Wrap(MakeError(errno != 0 ? strerror(errno) : "write failed"),
                          "fail to copy data from Stream");
    }
  }
}

Err logsTailContainer(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                      const LogsTailArgs& args) {
  vurnsdk::GetContainerLogsRealtimeOpts opts{std::make_shared<chan::Chan<chan::Signal>>(),
                                             std::make_shared<chan::Chan<Err>>()};
  // Whole seconds, rounded down: 10.9 s becomes "10", so the start is never later than asked for.
  std::string since = std::to_string(
      std::chrono::floor<std::chrono::seconds>(args.Since).time_since_epoch().count());
  auto stream = client->GetContainerLogsRealtime(nullptr, args.Target, since,
                                                 std::to_string(args.Size), opts);
  if (!stream) {
    return errors::Wrap(stream.error(), "fail to get ReadCloser from GetContainerLogsRealtime");
  }
  auto t = std::make_shared<Tail>();
  t->stream = std::move(*stream);
  t->out = v.Out;
  t->errors = opts.ErrorCh;
  // Detached: when the stream's own announcement comes first, this one
  // waits for a taker that never comes, until the process ends.
  if (Err e = StartDetached([t] {
        Err e = Copy(*t);
        // Closed before the send, which may block for ever: in the other order the command, having
        // taken the stream's report, would wait for this signal without end.
        t->written.Close();
        t->errors->Send(std::move(e));
      })) {
    t->stream->Close();
    return e;
  }
  Err first = opts.ErrorCh->Recv().value_or(nullptr);
  // The stream ends after the copier's last read, perhaps before its last
  // write; the stream task closes the reader next, which ends the copier.
  t->written.Recv();
  return first;
}

}  // namespace

Err LogsTail(Vurn& v, cli::Context&, std::shared_ptr<vurnsdk::VelkClient> client,
             LogsTailArgs args) {
  const std::string target = args.Target;
  if (auto ref = parseService(target)) {
    auto service = client->GetServiceInspect(nullptr, ref->stack, ref->service);
    if (service) {
      const auto& ips = service->ContainerIps;
      // Exactly one address will do; an absent or empty list is refused with the same error as
      // several.
      if (!ips || ips->size() != 1) {
        return errors::Wrapf(errors::ErrArgsAmbiguous, "multiple containers for '{}'", target);
      }
      args.Target = (*ips)[0];
      return logsTailContainer(v, client, args);
    }
    v.Logger->Debug("try match service", {{"error", ErrText(service.error())}});
  }
  auto container = client->GetContainerInspect(nullptr, target);
  if (!container) {
    v.Logger->Debug("try match container", {{"error", ErrText(container.error())}});
    return errors::Wrapf(errors::ErrNotFound, "{} not recognized", target);
  }
  return logsTailContainer(v, client, args);
}

}  // namespace vurn
