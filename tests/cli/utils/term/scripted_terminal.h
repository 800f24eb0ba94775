// A terminal for tests: standard input is a script read by the real reading
// rules, the answers to is-a-terminal and the sizes are set by the test, and
// every mode call is recorded. Safe to use from several threads, like the
// real one.
//
//   auto t = std::make_shared<term::ScriptedTerminal>("acct\n1\n");
//   t->SetTerminal(term::Stream::kInput, true);
//   ... run the handler with v.Term = t ...
//   EXPECT_EQ(t->Modes(), (std::vector<std::string>{"no-echo", "restore"}));
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/utils/term/terminal.h"

namespace vurn::term {

class ScriptedTerminal : public Terminal {
 public:
  // Input is `script`, then the end of input (or `SetReadError`'s error).
  // Neither stream is a terminal until the test says so; the size of a
  // stream that is not a terminal is ErrNotTerminal, of one that is 0 by 0
  // until set.
  explicit ScriptedTerminal(std::string script = "") : script_(std::move(script)) {}

  void SetTerminal(Stream s, bool is_terminal) {
    std::lock_guard<std::mutex> lock(mu_);
    tty_[Index(s)] = is_terminal;
  }
  // The size the stream reports; an error makes Size fail with it.
  void SetSize(Stream s, Result<WindowSize> size) {
    std::lock_guard<std::mutex> lock(mu_);
    size_[Index(s)] = std::move(size);
  }
  // Makes the mode changes fail with `e` (null: succeed), recording nothing.
  void SetModeError(Err e) {
    std::lock_guard<std::mutex> lock(mu_);
    mode_error_ = std::move(e);
  }
  // Given by reads once the script is used up, in place of the end.
  void SetReadError(Err e) {
    std::lock_guard<std::mutex> lock(mu_);
    read_error_ = std::move(e);
  }
  // Sets the output's size and calls every window watcher on this thread.
  void ChangeWindow(WindowSize size) {
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(mu_);
      size_[Index(Stream::kOutput)] = size;
      calls = watchers_;
    }
    for (auto& call : calls) call();
  }

  // The mode calls in order: "no-echo", "raw", "raw exit-on-interrupt",
  // "restore" (every Restore call, also one with nothing to restore).
  std::vector<std::string> Modes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return modes_;
  }
  // Whether a change is held that no Restore has undone.
  bool Held() const {
    std::lock_guard<std::mutex> lock(mu_);
    return held_;
  }
  // The script not read yet.
  std::string Rest() const {
    std::lock_guard<std::mutex> lock(mu_);
    return script_.substr(pos_);
  }
  size_t Watchers() const {
    std::lock_guard<std::mutex> lock(mu_);
    return watchers_.size();
  }

  bool IsTerminal(Stream s) const override {
    std::lock_guard<std::mutex> lock(mu_);
    return tty_[Index(s)];
  }
  Result<WindowSize> Size(Stream s) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!tty_[Index(s)]) return Fail(ErrNotTerminal);
    return size_[Index(s)];
  }
  Err MakeRaw(Interrupt on_interrupt) override {
    return Change(on_interrupt == Interrupt::kExitSuccess ? "raw exit-on-interrupt" : "raw");
  }
  Err Restore() override {
    std::lock_guard<std::mutex> lock(mu_);
    modes_.push_back("restore");
    held_ = false;
    return nullptr;
  }
  Err WatchWindow(std::function<void()> on_change) override {
    std::lock_guard<std::mutex> lock(mu_);
    watchers_.push_back(std::move(on_change));
    return nullptr;
  }

 protected:
  Result<std::optional<char>> ReadByte() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (pos_ < script_.size()) return script_[pos_++];
    if (read_error_) return Fail(read_error_);
    return std::nullopt;
  }
  Err EchoOff() override { return Change("no-echo"); }

 private:
  static size_t Index(Stream s) { return s == Stream::kInput ? 0 : 1; }

  Err Change(const char* mode) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!tty_[0]) return ErrNotTerminal;
    if (mode_error_) return mode_error_;
    modes_.push_back(mode);
    held_ = true;
    return nullptr;
  }

  mutable std::mutex mu_;
  std::string script_;
  size_t pos_ = 0;
  bool tty_[2] = {false, false};
  Result<WindowSize> size_[2] = {WindowSize{}, WindowSize{}};
  Err mode_error_;
  Err read_error_;
  bool held_ = false;
  std::vector<std::string> modes_;
  std::vector<std::function<void()>> watchers_;
};

}  // namespace vurn::term
