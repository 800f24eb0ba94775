// Starting a program and reading what it prints: the one way this program
// runs another.
//
// What it promises:
// - Threads: Run may be called from several threads at once. A run in a
//   group of its own (`own_group`) takes every new child of this process for
//   its own, so it waits for the other runs to end and holds new ones off
//   until it ends; processes started meanwhile by other means would be
//   taken too. Nothing of a run outlives the call but what it started
//   outside a group of its own.
// - Signals: from before the program starts until all of it is reaped,
//   the ending signals are deferred (proc/ending.h). One that comes ends the run as the limit does,
//   and then the process by that signal: Run does not return. SIGPIPE,
//   from a program that stops reading its input, is kept from this thread
//   during the run and dropped; the program starts with the calling
//   thread's signal mask as it was before, and with SIGPIPE and SIGXFSZ at
//   their default whatever this process does with them.
// - Started: every program the same way, forked and then exec'd, with
//   SIGKILL as its parent-death signal (it fires when the run's thread
//   ends, so a SIGKILL to this process takes the program with it), the
//   calling thread's signal mask as it was before the run, and the soft
//   core-file limit this process has (0: the program's main sets it so,
//   harmless for the helpers we run). The kernel clears the parent-death
//   signal when a set-user-ID, set-group-ID or file-capability program is
//   exec'd: such a program outlives a SIGKILL to this process.
// - Killed outright (SIGKILL to this process, where no handler runs): the
//   program ends with the thread that ran it; what it started is beyond
//   reach then (an agent a credential helper starts escapes by its own
//   fork, as it must; a caller that needs all of it gone marks it, as
//   upgrade's check does with an environment variable, and sweeps it later,
//   and a descendant that left the check's session, its folder and that
//   environment is beyond the sweep).
// - Standard error: /dev/null, or this process's own with `keep_stderr`
//   (the credential helper's: the text of a program the user configured,
//   which may prompt there), which then does not pass the scrubbing stream.
// - Killed when (always SIGKILL): the program, when it runs past `limit` or
//   an ending signal comes. In a group of its own, besides: its group, and
//   every process it started, wherever it went (a new session, a group of
//   its own, a parent that ended), at the end of the run however it ended;
//   this process is a child subreaper meanwhile, and whatever is still
//   running `grace` after the program ended counts as left running.
//   Without a group nothing the program started is touched: a helper may
//   start an agent that outlives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace vurn::proc {

struct Program {
  // With a "/" the file itself; otherwise looked up on this process's PATH.
  std::string path;
  std::vector<std::string> args;  // after the program's name
  // The name the program is given (its argv[0]); "" for `path`.
  std::string name;
  // The whole environment; nullopt for this process's.
  std::optional<std::vector<std::string>> env;
  // Written to its standard input, which is then closed; nullopt for
  // /dev/null. What it does not read is dropped.
  std::optional<std::string> input;
  // Standard error: this process's, or /dev/null.
  bool keep_stderr = false;
  // Bytes of standard output kept; the rest is read and dropped.
  size_t output_limit = 64 * 1024;
  // Killed at this limit from its start; none: it may run for ever.
  std::optional<std::chrono::milliseconds> limit;
  // In a process group of its own, out of reach of the terminal's signals,
  // and nothing it starts may outlive the run (see above).
  bool own_group = false;
  // With `own_group`: how long what it started may still run, and its
  // output stay open, after the program ended.
  std::chrono::milliseconds grace{1000};
};

struct Ran {
  // The program's wait status (WIFEXITED, WEXITSTATUS, WTERMSIG); SIGKILL
  // when it was killed at the limit.
  int status = 0;
  bool in_time = true;        // false: killed at the limit
  bool left_running = false;  // own_group: something it started outlived the grace
  std::string output;         // standard output, at most output_limit bytes
};

// Runs `program` to its end. Fails only when it cannot be started, with
// the system's text ("No such file or directory"); whatever it did after,
// the outcome says.
Result<Ran> Run(const Program& program);

}  // namespace vurn::proc
