// The pull reader of JSON text behind straight decoding (see DecodeInto in
// record.h). Parse and ParseFirst (value.h) are built on the same readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/budget.h"
#include "json/value.h"

namespace vurn::json {

namespace detail {

// What a built string costs beyond its place, by its size (not capacity, so
// that every reader meets the bound at the same value whatever pieces the
// text came in): a text past the inline 15 bytes takes a block of twice its
// size at worst, as the string grew, with the allocator's header and
// rounding to 16 bytes.
constexpr size_t HeapCost(size_t size) {
  return size > 15 ? std::max<size_t>(32, (2 * size + 1 + 8 + 15) & ~size_t{15}) : 0;
}

// What one reading may still build, and why it stopped for good: past the
// bound, at a number token longer than kMaxNumberChars, or at a stream's
// value longer than max_kept_bytes. Either is the
// reading's outcome whichever of the readers met it, without a second
// reading of the text. A reading inside a BudgetScope charges its shared
// budget too (budget.h).
struct Allowance {
  enum Stop : uint8_t { kGoing, kTooLarge, kLongNumber, kTooLong };
  size_t left = max_built_bytes;
  Stop stop = kGoing;
  bool Charge(size_t bytes) {
    if (bytes > left || !ChargeShared(bytes)) {
      stop = kTooLarge;
      return false;
    }
    left -= bytes;
    return true;
  }
  // The error of the stop; null while going.
  Err StopError() const;
};

}  // namespace detail

// A pull reader of JSON text, for decoders that fill their records straight
// from the bytes instead of through a Value (see DecodeInto in record.h).
// It accepts only what ParseFirst reads the same way, and every call
// returns false to give up: at anything malformed or unusual, at the end of
// the input, at a nesting of kMaxDepth, at the bound of what it builds. Its
// user then gives up too, and the value is read again from its first byte
// through ParseFirst, whose values and errors stay the reference. One thread
// at a time.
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

  // Counts `bytes` that a decoder builds (its list and map elements, its
  // texts) against kMaxBuiltBytes; false past it, and the decoder gives up.
  // The trees the reader builds on the way count against the same bound.
  bool Charge(size_t bytes) { return allowance_.Charge(bytes); }
  // Why the reading stopped for good (see ParseFirstStraight); null while it
  // may go on.
  Err StopError() const { return allowance_.StopError(); }

  std::string scratch;  // for a decoder's texts that do not stay

 protected:
  detail::Allowance allowance_;
};

// Reads one JSON value from `in` as ParseFirst does, offering the bytes to
// `straight(reader, arg)` first. True when `straight` took the value; false
// when it gave up, with the value in `tree`; errors as ParseFirst. A reading
// that met the bound (TooLargeError) or a number token past kMaxNumberChars
// ends there, without the tree.
Result<bool> ParseFirstStraight(std::istream& in, bool (*straight)(Reader&, void*), void* arg,
                                Value& tree);

}  // namespace vurn::json
