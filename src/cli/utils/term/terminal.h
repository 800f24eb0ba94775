// The process's terminal: whether standard input and output are terminals
// and how large they are, the one reader of standard input, the modes a
// command switches standard input to (no echo, raw) and their restore, and
// the window-change signal. The one real implementation talks to the
// operating system; tests use a scripted terminal in its place.
//
// Reading. Standard input has one reader per process and it reads at
// descriptor level one byte at a time, so nothing beyond an answer is taken
// from the descriptor: a child process, or the next prompt, sees the rest.
// The one exception is a carriage return that ends a word and is not
// followed by a line feed: the byte after it is read to tell, and kept for
// the next read of this terminal. A line ends at "\n" or "\r\n" (the line end
// is consumed, never part of the answer). Every read reports the end of
// input as ErrEndOfInput, which no answer is: an empty line is the empty
// answer. What the end means is the caller's to decide. A descriptor that
// cannot be read gives the system's error, never the end, and loses the
// answer read so far.
//
// Modes. A mode change saves the mode standard input had and holds it until
// Restore. While a mode is held, an ending signal (proc/ending.h) puts the
// saved mode back as one of the undo steps, and the process ends by the
// signal (with status 0 for SIGINT under Interrupt::kExitSuccess); a signal
// the process ignored stays ignored. A stop (SIGTSTP, SIGTTIN, SIGTTOU) puts
// the saved mode back, stops the process, and on resuming sets the held
// mode again on the terminal as it then is, before anything more is read
// (resumed in the background, it first waits to be in the foreground);
// what was typed is kept. Outside a held mode the stop signals keep their
// course. Only one terminal of a process holds a mode at a time: a change
// on another one fails meanwhile. A terminal that goes away restores its
// mode.
//
// Every method may be called from several threads; reads are served one at
// a time. A Terminal is not copied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

namespace vurn::term {

extern const NamedErr ErrEndOfInput;   // "end of input"
extern const NamedErr ErrNotTerminal;  // "not a terminal"

enum class Stream { kInput, kOutput };  // standard input, standard output
enum class Echo { kOn, kOff };

// What an interrupt does while raw mode is held: restore and end by the
// signal like the others, or restore and exit with status 0 at once.
enum class Interrupt { kEndBySignal, kExitSuccess };

struct WindowSize {
  int rows = 0;
  int cols = 0;
};

class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  virtual ~Terminal() = default;

  virtual bool IsTerminal(Stream s) const = 0;
  // The window size of the stream's terminal; the system's error when it is
  // not a terminal or the size cannot be read. A size may be 0 by 0.
  virtual Result<WindowSize> Size(Stream s) const = 0;
  // Columns of the terminal on standard input; nullopt when it is not a
  // terminal or reports 0 columns (an unknown width, not a width to fit).
  std::optional<int> InputWidth() const;

  // One word: leading blanks are skipped; the word runs to the next blank
  // or line end, and that one character is consumed with it. A line end met
  // before any word gives the empty answer. With Echo::kOff the typed
  // characters are not shown (ErrNotTerminal, nothing read, when standard
  // input is not a terminal); the mode is restored before returning.
  Result<std::string> ReadWord(Echo echo = Echo::kOn);
  // One decimal integer, read as one word: an optional sign and digits.
  // Other text gives `parsing "<word>": invalid syntax`, a number beyond 64
  // bits `parsing "<word>": value out of range`; the word is consumed either
  // way.
  Result<int64_t> ReadInt();
  // The rest of the line without its line end; at the end of input a
  // partial last line is the answer, and the next read gives the end. Echo
  // as for ReadWord.
  Result<std::string> ReadLine(Echo echo = Echo::kOn);
  // As above, with `prompt` called after the mode is set (or failed to be)
  // and before the first byte is read: what is typed once the prompt shows
  // is never echoed. An error of `prompt` is the answer, nothing read.
  using Prompt = std::function<Err()>;
  Result<std::string> ReadWord(Echo echo, const Prompt& prompt);
  Result<std::string> ReadLine(Echo echo, const Prompt& prompt);

  // Raw mode on standard input (no echo, no line editing, no signal
  // characters, no flow control, no translation, eight-bit characters).
  // ErrNotTerminal or the system's error leave the mode as it was.
  virtual Err MakeRaw(Interrupt on_interrupt = Interrupt::kEndBySignal) = 0;
  // Puts back the mode saved by the first change since the last Restore.
  // Without a saved mode it does nothing and succeeds.
  virtual Err Restore() = 0;

  // Calls `on_change` on a thread of its own after window-change signals
  // until the process ends; signals that arrive while it runs collapse into
  // one further call. Gives an error, registering nothing, when the watcher
  // cannot be set up.
  virtual Err WatchWindow(std::function<void()> on_change) = 0;

 protected:
  // The next byte of standard input; nullopt at its end.
  virtual Result<std::optional<char>> ReadByte() = 0;
  // Turns echo off on standard input, saving the mode as a mode change does.
  virtual Err EchoOff() = 0;

 private:
  Result<std::string> Read(Echo echo, const Prompt& prompt,
                           Result<std::string> (Terminal::*read)());
  Result<std::optional<char>> NextByte();
  Result<std::string> Word();
  Result<std::string> Line();

  std::mutex read_mu_;
  std::optional<char> pending_;  // guarded by read_mu_
};

// Puts back the mode a terminal of this process holds, if any, without
// releasing it: for a process about to end at once. Async-signal-safe.
void RestoreHeldMode();

// The terminal of this process: standard input and standard output.
std::shared_ptr<Terminal> SystemTerminal();
// A terminal over other descriptors, which stay the caller's (tests, and a
// pseudo-terminal's side). The descriptors must outlive it.
std::shared_ptr<Terminal> NewTerminal(int in_fd, int out_fd);

}  // namespace vurn::term
