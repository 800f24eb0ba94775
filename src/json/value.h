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

namespace vurn::json {

// A JSON value that keeps its object members in the order they were read or
// added; also the type of "any JSON value" members of records.
using Value = nlohmann::ordered_json;

// Objects and arrays nested deeper than this are refused as a syntax error,
// so that no input can exhaust the stack of the code that copies or writes it.
inline constexpr size_t kMaxDepth = 1000;

// Reads `text` as exactly one JSON value; blanks around it are allowed.
// Empty input, or input that ends inside a value, is a JsonEndError; any
// other malformed text (trailing data, invalid UTF-8, a control character in
// a string, nesting beyond kMaxDepth) is a JsonSyntaxError; a number too
// large for a 64-bit float is a JsonTypeError. Error texts give the byte
// position but never quote the input.
Result<Value> Parse(std::string_view text);

// Reads one JSON value from `in`, consuming it as the bytes arrive; whatever
// follows the value stays in the stream (a bare number takes one more byte
// to see its end). Errors as for Parse; an input that ends before the value
// is complete is a JsonEndError.
Result<Value> ParseFirst(std::istream& in);

// A pull reader of JSON text, for decoders that fill their records straight
// from the bytes instead of through a Value (see DecodeInto in record.h).
// It accepts only what ParseFirst reads the same way, and every call
// returns false to give up: at anything malformed or unusual, at the end of
// the input, at a nesting of kMaxDepth. Its user then gives up too, and the
// value is read again from its first byte through ParseFirst, whose values
// and errors stay the reference. One thread at a time.
class Reader {
 public:
  struct Number {
    enum Kind : uint8_t { kUnsigned, kInteger, kFloat } kind = kUnsigned;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
  };

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader() = default;
  // The first byte of the next value, blanks skipped but the byte not
  // consumed; -1 at the end.
  virtual int Peek() = 0;
  // A whole value of its kind; String replaces `out`.
  virtual bool String(std::string& out) = 0;
  virtual bool Num(Number& out) = 0;
  // "true", "false" or "null", as `word` says.
  virtual bool Literal(std::string_view word) = 0;
  // An object: Begin consumes "{", then each NextKey gives a member's key
  // (valid until the next call; its value is read next) or `done` at "}".
  virtual bool BeginObject() = 0;
  virtual bool NextKey(std::string_view& key, bool& done) = 0;
  // An array: the same with an element's value next.
  virtual bool BeginArray() = 0;
  virtual bool NextElement(bool& done) = 0;
  // One value, checked and dropped; one value as a tree (replacing `out`).
  virtual bool Skip() = 0;
  virtual bool Tree(Value& out) = 0;

  std::string scratch;  // for a decoder's texts that do not stay
};

// Reads one JSON value from `in` as ParseFirst does, offering the bytes to
// `straight(reader, arg)` first. True when `straight` took the value; false
// when it gave up, with the value in `tree`; errors as ParseFirst.
Result<bool> ParseFirstStraight(std::istream& in, bool (*straight)(Reader&, void*), void* arg,
                                Value& tree);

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

namespace detail {
// The error value of the exception being handled; call only inside a catch
// block.
Err CaughtError();
}  // namespace detail

}  // namespace vurn::json
