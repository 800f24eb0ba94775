// The program's error values.
//
// An error is either absent (a null `Err`: success) or a shared, immutable
// object of some kind that yields a text. Two errors are the same error only
// when they are the same object: recognising a failure compares identity,
// never text. Any number of threads may hold and read the same error.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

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
