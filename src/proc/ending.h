// The one owner of the signals that end the process: SIGINT, SIGTERM, SIGHUP
// and, while a QuitCatch lives, SIGQUIT.
//
// Its handler is installed once for the process, at the first registration
// of anything below, and stays. A signal the process ignores then (nohup, a
// background job) stays ignored and is never caught. When a caught signal
// ends the process, the handler runs every undo step registered (restore
// the terminal, remove the files being made, kill the held processes) in
// the order they were registered, and then ends the process by that signal
// under the disposition it had before the handler was installed, or with
// the exit status a step asked for. SIGQUIT while no QuitCatch lives takes
// that former course at once, with no step run.
//
// While a Deferral lives, on any thread, the signals are not acted on but
// recorded (the first one counts) and WakeFd becomes readable; the last
// Deferral to end then ends the process by that signal, after the same
// steps. Code that starts processes holds one, so that a signal never ends
// the process with a process of its own unaccounted for.
//
// Everything here may be called from any thread.
#pragma once

namespace vurn::proc {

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

// Makes SIGQUIT an ending signal like the others while it lives (a held
// terminal mode, a run nothing may outlive). May nest.
class QuitCatch {
 public:
  QuitCatch();
  ~QuitCatch();
  QuitCatch(const QuitCatch&) = delete;
  QuitCatch& operator=(const QuitCatch&) = delete;
};

}  // namespace vurn::proc
