// The one owner of the signals that end the process: every signal whose
// default action ends it and that can come from outside or from a limit
// (EndingSignals). The faults a process raises itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP) are not among them: after one,
// no step can be trusted to run. SIGXFSZ is ignored at start instead (a
// write past the file-size limit fails and the command ends as an error),
// as SIGPIPE is.
//
// Its handler is installed once for the process, at the first registration
// of anything below, and stays. A signal the process ignores then (nohup, a
// background job) stays ignored and is never caught. When a caught signal
// ends the process, the handler runs every undo step registered (restore
// the terminal, remove the files being made, kill the held processes) in
// the order they were registered, and then ends the process by that signal
// under the disposition it had before the handler was installed (SIGQUIT's
// core dump comes after the steps), or with the exit status a step asked
// for.
//
// While a Deferral lives, on any thread, the signals are not acted on but
// recorded (the first one counts) and WakeFd becomes readable; the last
// Deferral to end then ends the process by that signal, after the same
// steps. Code that starts processes holds one, so that a signal never ends
// the process with a process of its own unaccounted for.
//
// Everything here may be called from any thread.
#pragma once

#include <signal.h>

#include <vector>

namespace vurn::proc {

// The owned signals of fixed number; EndingSignals adds SIGRTMIN..SIGRTMAX
// as the C library gives them at run time (it keeps the first few for
// itself).
inline constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                         SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                         SIGIO,   SIGPWR,  SIGSTKFLT};

// Every owned signal: kEndingSignals, then the real-time ones.
std::vector<int> EndingSignals();

// An undo step. It runs in a signal handler, so it may only make
// async-signal-safe calls (no lock, no allocation). `sig` is the ending
// signal, or 0 when the process ends at once without one (RunUndoSteps).
// Returns -1, or an exit status for the process to end with in place of
// the signal (the first such status of the steps counts).
using UndoStep = int (*)(int sig);

inline constexpr int kMaxUndoSteps = 8;

// Registers `step` for the life of the process; the same step again, or
// more than kMaxUndoSteps steps, is not registered twice or at all.
void AddUndoStep(UndoStep step);

// Runs every step now, for a process about to end without a signal (a
// library that cannot load). Async-signal-safe.
void RunUndoSteps();

// Defers the ending signals while it lives (see above). May nest and
// overlap across threads.
class Deferral {
 public:
  Deferral();
  ~Deferral();
  Deferral(const Deferral&) = delete;
  Deferral& operator=(const Deferral&) = delete;

  // The signal deferred so far; 0 when none.
  static int Pending();
  // A descriptor that is readable once a signal is pending: poll it
  // beside what the holder waits for. Never read it.
  static int WakeFd();
};

}  // namespace vurn::proc
