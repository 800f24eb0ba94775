// The one owner of the signals that end the process: every signal whose
// default action ends it and that can come from outside or from a limit
// (EndingSignals); and of the stop signals (kStopSignals, below). The
// faults a process raises itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
// SIGSYS, SIGTRAP) are not among them: after one, no step can be trusted to
// run. SIGXFSZ is ignored at start instead (a write past the file-size limit
// fails and the command ends as an error), as SIGPIPE is.
//
// Its handler of the ending signals is installed once for the process, at
// the first undo step, Deferral or WakeFd, and stays. A signal the process
// ignores then (nohup, a background job) stays ignored and is never caught.
// When a caught signal ends the process, the handler runs every undo step
// registered (restore the terminal, remove the files being made, kill the
// held processes) in the order they were registered, and then ends the
// process by that signal under the disposition it had before the handler
// was installed (SIGQUIT's core dump comes after the steps: the program's
// main sets the soft core-file limit to 0, so the kernel then writes no core
// file with the keys in it; where core files go to a pipe handler, the
// handler is told the limit 0 and decides itself), or with the exit status
// a step asked for.
//
// While a Deferral lives, on any thread, the signals are not acted on but
// recorded (the first one counts) and WakeFd becomes readable; the last
// Deferral to end then ends the process by that signal, after the same
// steps. Code that starts processes holds one, so that a signal never ends
// the process with a process of its own unaccounted for.
//
// The stop signals are caught only while a catch is held (CatchStops), not
// always: a caught stop interrupts the calls under way (EINTR), which code
// that holds nothing to put back need not face, and a background write
// stopped by SIGTTOU would fail instead of going on. While caught, a stop
// runs the stop steps registered (put back what must not stay while
// stopped), stops the process as its default action would, and on resuming
// runs the resume steps (set it again). A stop signal the process ignores at
// the first catch stays ignored; the last release gives every one back its
// former disposition.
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

inline constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// A step before a stop, run in the handler with the stop signal `sig`, so
// async-signal-safe as undo steps are.
using StopStep = void (*)(int sig);
// Stops the process by `sig` as its default action would, and returns once
// it is resumed; given to resume steps only, which may have to wait (for the
// foreground, by stopping again on SIGTTOU). A stop the system discards (a
// group no shell controls) returns at once.
using StopAgain = void (*)(int sig);
// A step after a resume, async-signal-safe; `sig` is the stop it follows.
using ResumeStep = void (*)(int sig, StopAgain stop_again);

// Registers `before` and `after` for the life of the process; a `before`
// registered already, or more than kMaxUndoSteps pairs, is not registered
// twice or at all. Stop steps run in the order registered, resume steps in
// the reverse.
void AddStopSteps(StopStep before, ResumeStep after);

// Catches the stop signals until the matching ReleaseStops (see above);
// catches nest, and the last release ends them.
void CatchStops();
void ReleaseStops();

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
