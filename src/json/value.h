// JSON values and the program's strict reading rules at the text level.
//
// Every function here returns an error value instead of throwing; none lets
// an exception out (running out of memory included). All are safe to call
// from several threads at once.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/budget.h"

namespace vurn::json {

// A JSON value that keeps its object members in the order they were read or
// added; also the type of "any JSON value" members of records.
using Value = nlohmann::ordered_json;

// Objects and arrays nested deeper than this are refused as a syntax error,
// so that no input can exhaust the stack of the code that copies or writes it.
inline constexpr size_t kMaxDepth = 1000;

// kMaxBuiltBytes, the most one reading builds, is in budget.h.

// The longest number token read. No answer holds a longer one, and past it
// the library's lexer holds the token twice and takes ever longer.
inline constexpr size_t kMaxNumberChars = 4096;

// Reads `text` as exactly one JSON value; blanks around it are allowed.
// Empty input, or input that ends inside a value, is a JsonEndError; any
// other malformed text (trailing data, invalid UTF-8, a control character in
// a string, nesting beyond kMaxDepth) is a JsonSyntaxError; a number too
// large for a 64-bit float, or longer than kMaxNumberChars (refused before
// it is held), is a JsonTypeError; a tree past kMaxBuiltBytes is
// TooLargeError. Error texts give the byte position but never quote the
// input.
Result<Value> Parse(std::string_view text);

// Reads one JSON value from `in`, consuming it as the bytes arrive; whatever
// follows the value stays in the stream (a bare number takes one more byte
// to see its end). Errors as for Parse; an input that ends before the value
// is complete is a JsonEndError.
Result<Value> ParseFirst(std::istream& in);

// How Dump writes: compact when `indent` is negative, else one member per
// line indented by `indent` blanks per level with a blank after each colon;
// with `escape_html`, "<", ">" and "&" in texts as \u003c, \u003e, \u0026.
struct DumpOptions {
  int indent = -1;
  bool escape_html = false;
};

// The text of `v`. Invalid UTF-8 in strings is written as U+FFFD; non-ASCII
// text is written as is. A float takes the shortest form that reads back to
// the same number, without ".0" on integral values (1, 0.6, 0.001).
Result<std::string> Dump(const Value& v, const DumpOptions& opt);
Result<std::string> Dump(const Value& v, int indent = -1);

// The error returned when memory ran out inside this library.
Err OutOfMemoryError();

// The error of a reading that would build more than kMaxBuiltBytes
// ("json: the value takes more than 96 MiB of memory"); compare by identity.
Err TooLargeError();

// The error of a stream's value longer than kMaxKeptBytes ("json: the
// value is longer than 64 MiB"); compare by identity.
Err TooLongError();

// The error of a number token longer than kMaxNumberChars, a JsonTypeError
// ("json: a number of more than 4096 characters"); compare by identity.
Err LongNumberError();

namespace detail {
// The error value of the exception being handled; call only inside a catch
// block.
Err CaughtError();

// The bound every reading starts with: kMaxBuiltBytes, which tests lower to
// reach it cheaply (the error text stays). Not to be changed while any
// thread reads.
inline size_t max_built_bytes = kMaxBuiltBytes;
// The same for kMaxKeptBytes.
inline size_t max_kept_bytes = kMaxKeptBytes;
}  // namespace detail

}  // namespace vurn::json
