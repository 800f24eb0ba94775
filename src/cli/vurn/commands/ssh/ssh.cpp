/*
 * Opens a command in a container and joins its streams to the local ones. Ssh creates the exec,
 * StartExec runs its stream in a detached task, and WaitReady tells whether the stream came up or
 * ended first. Two queues tie task and handler together: `ready` holds the stream back until the
 * handler closes it, and `result` brings its final error. Without a command, detectLoginShell
 * first goes the same way with captured output to find the shell. Raw mode and the resize watcher
 * are set up between the ready signal and the close.
 */
#include "cli/vurn/commands/ssh/ssh.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

#include "base/thread.h"
#include "chan/chan.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/refs/container_ips.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "secrets/secrets.h"

namespace vurn {

cli::CommandPtr CmdSsh(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "ssh",
      .usage = "login container",
      .args_usage = "CONTAINER [--] [COMMAND [ARG...]]",
      .action = WrapAction(v, Ssh),
  });
}

namespace {

using vurnsdk::StreamWriter;

// An input that never yields a byte and never ends.
class BlockedReader : public http::Body {
 public:
  // The predicate is constantly false, so even a spurious wakeup goes back to waiting. Local
  // objects are enough because nobody has to notify them; the return only satisfies the signature.
  // The calling thread stays blocked here.
  Result<size_t> Read(char*, size_t) override {
    std::mutex mu;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(mu);
    never.wait(lock, [] { return false; });
    return size_t{0};
  }
};

// Standard input at descriptor level, in raw mode: whatever one read gives.
class DescriptorReader : public http::Body {
 public:
  explicit DescriptorReader(int fd) : fd_(fd) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // A signal that arrives before any byte makes read fail with EINTR, which is no input error,
    // so the read is tried again. A count of 0 is the end of input and is passed on.
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return Fail(MakeError(std::strerror(errno)));
    }
  }

 private:
  int fd_;
};

// Keeps at most `limit` bytes: a write past it fails, which ends the stream.
class BoundedBuffer : public StreamWriter {
 public:
  explicit BoundedBuffer(size_t limit) : limit_(limit) {}
  Result<size_t> Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    // text_ never grows past limit_, so the subtraction cannot wrap, while adding the sizes could.
    // With a limit of 10 and 8 bytes held, 2 more fit; 3 fail and nothing of them is kept.
    if (data.size() > limit_ - text_.size()) return Fail(MakeError("output over its limit"));
    text_.append(data);
    return data.size();
  }
  std::string Text() {
    // The stream's task may still be writing, so the copy is made under the lock.
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  const size_t limit_;
  std::string text_;
};

class StreamOut : public StreamWriter {
 public:
  explicit StreamOut(std::ostream* out) : out_(out) {}
  Result<size_t> Write(std::string_view data) override {
    out_->write(data.data(), static_cast<std::streamsize>(data.size()));
    // Prompts and echoed keys often come without a line feed; without the flush they could stay in
    // the buffer.
    out_->flush();
    if (!*out_) return Fail(MakeError("fail to write output"));
    return data.size();
  }

 private:
  std::ostream* out_;
};

// The stream's task and the two queues the handler waits on.
struct ExecRun {
  // Both queues are shared because the callbacks in the detached task keep using them and may
  // outlive this record.
  std::shared_ptr<chan::Chan<chan::Signal>> ready = std::make_shared<chan::Chan<chan::Signal>>();
  std::shared_ptr<chan::Chan<Err>> result = std::make_shared<chan::Chan<Err>>();
  Err start_error;  // the task could not start: nothing comes on the queues
};

ExecRun StartExec(const std::shared_ptr<vurnsdk::VelkClient>& client, const std::string& ip,
                  const std::string& id, std::shared_ptr<http::Body> in,
                  std::shared_ptr<StreamWriter> out, std::shared_ptr<StreamWriter> err) {
  ExecRun run;
  vurnsdk::StartContainerExecOpts opts{
      .InStream = std::move(in),
      .OutStream = std::move(out),
      .ErrStream = std::move(err),
      // One signal, then nothing moves until the handler closes the queue.
      .Ready =
          [ready = run.ready] {
            ready->Send(chan::Signal{});
            // Recv gives an empty value once the queue is closed, which ends the loop. Until then
            // the callback does not return, and that is what holds the stream.
            while (ready->Recv()) {
            }
            return true;
          },
      .Done = [result = run.result](Err e) { result->Send(std::move(e)); },
  };
  // The task holds its own copies of the client and the strings, since the caller's references may
  // be gone when it runs. `mutable` is needed to move opts out of the closure.
  run.start_error = StartDetached([client, ip, id, opts = std::move(opts)]() mutable {
    client->StartContainerExec(context::Background(), ip, id, {}, std::move(opts));
  });
  return run;
}

// Waits for the ready signal or the result; true when ready came first.
bool WaitReady(ExecRun& run, Err* result) {
  // Without a task nobody sends on either queue, and the select below would wait forever.
  if (run.start_error) {
    *result = run.start_error;
    return false;
  }
  std::optional<chan::Signal> ready;
  std::optional<Err> got;
  chan::RecvCase<chan::Signal> on_ready(*run.ready, &ready);
  chan::RecvCase<Err> on_result(*run.result, &got);
  // Select gives the position of the case that fired: 0 is on_ready, the first argument. Waiting
  // on both matters because a stream that fails early sends a result and no ready signal.
  if (chan::Select(on_ready, on_result) == 0) return true;
  *result = got.value_or(nullptr);
  return false;
}

// 1 << 20 is 1048576 bytes, allowed separately for standard output and standard error.
constexpr size_t kLookupLimit = size_t{1} << 20;

// Finds the shell by running whoami and printing the password file in one exec: the first line is
// the user, the rest are entries. Output "root", then "root:x:0:0:root:/root:/bin/bash", gives
// /bin/bash. Every failure gives /bin/sh instead of an error, so the login is still tried.
std::string detectLoginShell(const std::shared_ptr<vurnsdk::VelkClient>& client,
                             const std::string& podip) {
  const std::string fallback = "/bin/sh";
  auto exec = client->ExecContainer(context::Background(), podip,
                                    {{"/bin/sh", "-c", "whoami && cat /etc/passwd"}});
  if (!exec) return fallback;
  auto out = std::make_shared<BoundedBuffer>(kLookupLimit);
  ExecRun run = StartExec(client, podip, exec->ExecId, std::make_shared<BlockedReader>(), out,
                          std::make_shared<BoundedBuffer>(kLookupLimit));
  Err result;
  if (WaitReady(run, &result)) {
    // Nothing has to be prepared here, so the stream is released at once. When the result came
    // first, WaitReady has already taken it, and a second Recv would wait for a value that is not
    // sent again.
    run.ready->Close();
    result = run.result->Recv().value_or(nullptr);
  }
  // An error also covers output over the limit, where the text may be cut off in the middle of an
  // entry.
  if (result) return fallback;
  const std::string text = out->Text();
  auto trim = [](std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    size_t a = s.find_first_not_of(ws);
    // For an all-blank text the position is npos, and substr would throw on it.
    if (a == std::string_view::npos) return std::string();
    return std::string(s.substr(a, s.find_last_not_of(ws) - a + 1));
  };
  size_t eol = text.find('\n');
  if (eol == std::string::npos) return fallback;
  const std::string user = trim(std::string_view(text).substr(0, eol));
  // `eol` is searched anew for each line, so only lines ended by a line feed are looked at.
  for (size_t start = eol + 1; (eol = text.find('\n', start)) != std::string::npos;
       start = eol + 1) {
    const std::string line = trim(std::string_view(text).substr(start, eol - start));
    std::vector<std::string> fields;
    // Empty fields are kept, so positions stay fixed: "app:x:1:1:::" gives seven fields with an
    // empty last one. After the last colon the length is npos, which takes the rest of the line.
    for (size_t i = 0;;) {
      size_t colon = line.find(':', i);
      fields.push_back(line.substr(i, colon == std::string::npos ? colon : colon - i));
      if (colon == std::string::npos) break;
      i = colon + 1;
    }
    // The first entry with exactly seven fields and this user name decides. An empty shell field
    // means /bin/sh.
    if (fields.size() == 7 && fields[0] == user) return fields[6].empty() ? fallback : fields[6];
  }
  return fallback;
}

// Owns what it uses: it outlives the handler, until the process ends.
// The window is watched before the first report: a resize while that report
// is on its way is reported after it, not lost. The reports run one at a
// time, each with the size of its own moment, so the last the platform gets
// is the window's latest.
void monitorResize(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                   const std::string& ip, const std::string& execId) {
  // The terminal keeps its watchers: a weak hold avoids a cycle through it.
  auto step = [weak = std::weak_ptr(v.Term), log = v.Logger, client, ip, execId,
               one_at_a_time = std::make_shared<std::mutex>()] {
    // Locking the weak hold keeps the terminal alive for this report; if it is already gone there
    // is nothing to measure.
    auto terminal = weak.lock();
    if (!terminal) return;
    // The size is read inside the lock. Read before it, one step could wait with 80 columns and
    // send them after another had sent 120.
    std::lock_guard<std::mutex> lock(*one_at_a_time);
    Result<term::WindowSize> size = terminal->Size(term::Stream::kOutput);
    if (!size) {
      log->Debug("Error getting size: " + ErrText(size.error()));
      size = term::WindowSize{};
    }
    // A failed size query was turned into 0 by 0 above, so it ends here too and no empty window is
    // reported.
    if (size->rows == 0 && size->cols == 0) return;
    if (Err e = client->ResizeContainerExecTerm(context::Background(), ip, execId,
                                                {size->rows, size->cols})) {
      log->Debug("pod exec resize: " + ErrText(e));
    }
  };
  // Failures around the window size are only logged at debug level; the session goes on without
  // them.
  if (Err e = v.Term->WatchWindow(step)) v.Logger->Debug("pod exec resize: " + ErrText(e));
  // Its first report may overlap the first bytes of the stream.
  if (Err started = StartDetached(step)) {
    v.Logger->Debug("pod exec resize: " + ErrText(started));
  }
}

// For the debug log only: "ls" and "-l" give "[ls -l]", an empty list gives "[]".
std::string Joined(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out + "]";
}

}  // namespace

Err Ssh(Vurn& v, cli::Context&, std::shared_ptr<vurnsdk::VelkClient> client, SshArgs args) {
  Result<std::string> ip = parseContainer(ContainerIpsOf(client), args.Container);
  if (!ip) return ip.error();
  std::vector<std::string> command = args.CmdArgs.value_or(std::vector<std::string>{});
  if (command.empty()) {
    std::string shell = detectLoginShell(client, *ip);
    v.Logger->Debug("loginShell", {{"loginShell", shell}});
    command = {shell};
  } else if (command.front() == "--") {
    // Only the first "--" is dropped; a later one belongs to the command, so `-- sh -- x` runs `sh
    // -- x`.
    command.erase(command.begin());
  }
  v.Logger->Debug("command", {{"command", Joined(command)}});
  auto exec = client->ExecContainer(context::Background(), *ip, {command});
  if (!exec) return errors::Wrap(exec.error(), "fail to login");

  // Asked once, so that the choice of input, raw mode and the restore at the end all follow the
  // same answer.
  const bool terminal = v.Term->IsTerminal(term::Stream::kInput);
  std::shared_ptr<http::Body> in;
  if (terminal) {
    in = std::make_shared<DescriptorReader>(STDIN_FILENO);
  } else {
    v.Logger->Debug("setting input stream", {{"is terminal", false}});
    in = std::make_shared<BlockedReader>();
  }
  std::ostream* err_stream = v.Err ? v.Err : &secrets::StandardError();
  ExecRun run =
      StartExec(client, *ip, exec->ExecId, std::move(in), std::make_shared<StreamOut>(v.Out),
                std::make_shared<StreamOut>(err_stream));
  Err result;
  // Raw mode is not set yet, so there is nothing to restore. The result may be null when the
  // stream ended without an error.
  if (!WaitReady(run, &result)) return result;
  v.Logger->Debug("checking terminal", {{"is terminal", terminal}});
  if (terminal) {
    // The stream is still held at this point, so the terminal is raw before the session's bytes
    // begin to move.
    if (Err e = v.Term->MakeRaw(term::Interrupt::kExitSuccess)) {
      return errors::Wrap(e, "fail to set terminal");
    }
    monitorResize(v, client, *ip, exec->ExecId);
  }
  // Closing lets the stream's task go on; without it the Recv below would have nothing to wait for
  // but a held stream.
  run.ready->Close();
  result = run.result->Recv().value_or(nullptr);
  // The restore's own error is dropped so that the stream's result is what the caller gets.
  if (terminal) (void)v.Term->Restore();
  return result;
}

}  // namespace vurn
