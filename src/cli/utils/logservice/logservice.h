// The log query language of `logs search`: a short text of terms
// (field:value, field<value, field>value or a value alone) joined by ","
// (and), "|" (or), "!" (not) and parentheses, translated into the query text
// of the platform's log search service. Field names are checked against a
// fixed table, values are checked and normalised by the field's type.
//
// The translation is pure except for the clock of an open upper time bound,
// which the parser is given; times are written at the local offset (TZ).
// A parser holds no state between calls: one value may serve several
// threads at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/utils/decode/times.h"

namespace vurn::logservice {

// Every structural fault of a query, compared by identity: "invalid query
// format".
extern const NamedErr InvalidQueryFormatErr;

// The text with a backslash before each of + - = & | > < ! ( ) { } [ ] ^ " ~
// * ? : / and the backslash; every other byte unchanged.
std::string Escape(std::string_view text);

// Go-like "%q" text: between double quotes, with \" \\ \a \b \f \n \r \t \v,
// and \xNN (lower-case hex) for other control bytes and for bytes that are
// not valid UTF-8. For error texts.
std::string Quote(std::string_view text);

// Token codes; reductions rely on AND, OR and NOT lying below kOpen.
enum Token { kAnd = 0, kOr = 1, kNot = 2, kOpen = 3, kClose = 4, kTerm = 5, kEnd = 6 };

enum class ValueType { kText, kTime, kNumber };

struct queryParser {
  // false: values of text fields pass as written; true (the `log` flag):
  // each becomes a contains match, or a phrase when it holds a blank.
  bool logQuery = false;
  // The current time, for an open upper time bound and the date a short
  // time form lacks; null: the system clock.
  std::function<decode::Time()> now;

  // The translated query. Errors: InvalidQueryFormatErr; "invalid query
  // field: <name>"; "invalid field value: <%q of the range>"; the number
  // reader's `parsing "<text>": invalid syntax` or `...: value out of
  // range`; ParseTime's error.
  Result<std::string> parseQuery(std::string_view text) const;

  struct Op {
    Token code = kEnd;
    size_t next = 0;   // where the next token may begin
    std::string term;  // for kTerm: field, ":" and the translated value
  };
  // The token at `pos` (after blanks, which are U+0020 only).
  Result<Op> getOp(std::string_view text, size_t pos) const;

  // The operands come right operand first: AND gives "left AND right", OR
  // "left OR right", NOT "NOT right".
  std::string makeQuery(Token op, const std::vector<std::string>& operands) const;

  // The value as the field's type wants it; "invalid query field: <name>"
  // for a field missing from the table (names are exact).
  Result<std::string> parseValue(std::string_view field, std::string_view value) const;
  // `defaultMin`: a single value or the lower end of a range.
  Result<std::string> parseValueWithType(std::string_view field, std::string_view value,
                                         ValueType type, bool defaultMin) const;
};

}  // namespace vurn::logservice
