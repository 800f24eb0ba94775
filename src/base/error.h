// The program's error values.
//
// An error is either absent (a null `Err`: success) or a shared, immutable
// object of some kind that yields a text. Two errors are the same error only
// when they are the same object: recognising a failure compares identity,
// never text. Any number of threads may hold and read the same error.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <source_location>
#include <string>
#include <tl/expected.hpp>
#include <utility>

namespace vurn {

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;
  // The text a user reads.
  virtual std::string Text() const = 0;
  // The kind's public fields as one JSON object text; "{}" when it has none.
  virtual std::string FieldsJson() const { return "{}"; }
};

using Err = std::shared_ptr<const ErrorValue>;

// A value or an error; the error of a failed Result is never null.
template <class T>
using Result = tl::expected<T, Err>;

inline tl::unexpected<Err> Fail(Err e) { return tl::unexpected<Err>(std::move(e)); }

// A plain error that is only its text (the kind most libraries return).
class TextError : public ErrorValue {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

inline Err MakeError(std::string text) { return std::make_shared<TextError>(std::move(text)); }

// A named error at namespace scope, written
//   constinit const NamedErr ErrNoBody("no body");
// It is built at compile time, so it costs nothing when the program starts;
// its error value is made by `make` on first use (once, whichever thread comes
// first; `at` is where the name was defined) and stays the same object ever
// after, so the name has one identity and converts to that Err wherever an
// Err is taken. It is never copied, which would make a second identity.
class NamedErr {
 public:
  using Maker = Err (*)(const char* text, const std::source_location& at);

  constexpr explicit NamedErr(const char* text, Maker make = &MakeText,
                              std::source_location at = std::source_location::current())
      : text_(text), make_(make), at_(at) {}
  NamedErr(const NamedErr&) = delete;
  NamedErr& operator=(const NamedErr&) = delete;

  // Ends the program when memory runs out, as the start-up code it replaces did.
  const Err& Get() const noexcept {
    if (state_.load(std::memory_order_acquire) != kReady) Make();
    return *std::launder(reinterpret_cast<const Err*>(slot_));
  }
  operator const Err&() const noexcept { return Get(); }
  const ErrorValue* get() const noexcept { return Get().get(); }
  const ErrorValue* operator->() const noexcept { return Get().get(); }
  const ErrorValue& operator*() const noexcept { return *Get(); }
  explicit operator bool() const noexcept { return true; }

  friend bool operator==(const NamedErr& a, const Err& b) noexcept { return a.Get() == b; }
  friend bool operator==(const NamedErr& a, const NamedErr& b) noexcept { return &a == &b; }

 private:
  static constexpr int kEmpty = 0, kMaking = 1, kReady = 2;

  static Err MakeText(const char* text, const std::source_location&) {
    return std::make_shared<TextError>(text);
  }

  void Make() const noexcept {
    int seen = kEmpty;
    if (state_.compare_exchange_strong(seen, kMaking, std::memory_order_acquire)) {
      new (slot_) Err(make_(text_, at_));
      state_.store(kReady, std::memory_order_release);
      state_.notify_all();
      return;
    }
    while (seen != kReady) {
      state_.wait(seen, std::memory_order_acquire);
      seen = state_.load(std::memory_order_acquire);
    }
  }

  const char* text_;
  Maker make_;
  std::source_location at_;
  mutable std::atomic<int> state_{kEmpty};
  // Never destroyed: other start-up and exit code may still use the error.
  alignas(Err) mutable unsigned char slot_[sizeof(Err)] = {};
};

inline std::string ErrText(const Err& e) { return e ? e->Text() : std::string(); }

// The error's kind when it is T, else null.
template <class T>
const T* ErrAs(const Err& e) {
  return dynamic_cast<const T*>(e.get());
}

// JSON decoding failures. A record's reader returns JsonTypeError when a JSON
// value has another kind than the member expects (or a number does not fit
// it), JsonSyntaxError for text that is not JSON, and JsonEndError for input
// that ends before a value is complete. Wrapping a JsonTypeError with the
// frame's Wrap turns it into "unexpected response from server".
class JsonTypeError : public TextError {
  using TextError::TextError;
};
class JsonSyntaxError : public TextError {
  using TextError::TextError;
};
class JsonEndError : public TextError {
  using TextError::TextError;
};

}  // namespace vurn
