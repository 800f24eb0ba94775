// The query language's reader: tokens, values by field type, and the two
// stacks that give the structure.
#include <time.h>

#include <array>
#include <chrono>
#include <limits>
#include <optional>

#include "cli/utils/logservice/logservice.h"
#include "ctype/number.h"
#include "json/time.h"

namespace vurn::logservice {
namespace {

// The type alone decides how a value is read: parseValue looks for ranges in times and numbers,
// not in text.
struct QueryField {
  std::string_view name;
  ValueType type;
};

// The searchable fields, looked up by exact name.
constexpr std::array<QueryField, 16> kQueryFields = {{
    {"log", ValueType::kText},
    {"path", ValueType::kText},
    {"pattern", ValueType::kText},
    {"requestApp", ValueType::kText},
    {"gateId", ValueType::kText},
    {"startAt", ValueType::kTime},
    {"method", ValueType::kText},
    {"url", ValueType::kText},
    {"reqId", ValueType::kText},
    {"statusCode", ValueType::kNumber},
    {"elapsedNano", ValueType::kNumber},
    {"requestHeader", ValueType::kText},
    {"requestParams", ValueType::kText},
    {"requestBody", ValueType::kText},
    {"responseHeader", ValueType::kText},
    {"responseBody", ValueType::kText},
}};

const QueryField* FindField(std::string_view name) {
  for (const QueryField& f : kQueryFields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool OneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The index of the unescaped `closer` after `open`, or npos. A backslash
// takes the byte after it into the text.
size_t FindCloser(std::string_view text, size_t open, char closer) {
  for (size_t j = open + 1; j < text.size(); ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == closer) {
      return j;
    }
  }
  return std::string_view::npos;
}

// The number reader's text, with the value quoted as the query shows it.
Err NumberError(std::string_view text, bool range) {
  return MakeError("parsing " + Quote(text) +
                   (range ? ": value out of range" : ": invalid syntax"));
}

// The point in time as RFC 3339 at the local offset of that instant.
std::string LocalRfc3339(decode::Time t) {
  // Floor, not a cast, keeps the remainder from going negative before 1970: half a second before
  // the epoch gives second -1 and a remainder of half a second.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto nanos = (t - secs).count();
  time_t unix = static_cast<time_t>(secs.time_since_epoch().count());
  struct tm local {};
  localtime_r(&unix, &local);
  return json::Time::FromUnix(unix, nanos, static_cast<int32_t>(local.tm_gmtoff)).Format();
}

// One item of the query stack.
struct Item {
  std::string text;
  bool group = false;        // the text of one group written in parentheses
  bool placeholder = false;  // pushed with a NOT, standing for its absent left operand
};

}  // namespace

Result<std::string> queryParser::parseValueWithType(std::string_view field, std::string_view value,
                                                    ValueType type, bool defaultMin) const {
  (void)field;
  switch (type) {
    case ValueType::kText:
      if (!logQuery) return std::string(value);
      if (value.find(' ') != std::string_view::npos) return "\"" + std::string(value) + "\"";
      // Escape runs before the stars are added, so a star in the value is matched literally while
      // the outer two stay wildcards: a*b becomes *a\*b*.
      return "*" + Escape(value) + "*";
    case ValueType::kTime: {
      // The clock is read once, so that an open bound and a date filled in by ParseTimeAt come
      // from the same moment, even around midnight.
      decode::Time now = this->now ? this->now() : std::chrono::system_clock::now();
      std::string text(Trim(value));
      // An open lower bound is midnight of the current day, as the missing date comes from now: at
      // 15:30, startAt:[*,*] runs from 00:00 to 15:30 today.
      if (text.empty() || text == "*") text = defaultMin ? "00:00" : LocalRfc3339(now);
      auto t = decode::ParseTimeAt(text, now);
      if (!t) return Fail(t.error());
      return LocalRfc3339(*t);
    }
    case ValueType::kNumber: {
      std::string_view text = Trim(value);
      if (text.empty() || text == "*") {
        // The largest 64-bit value stands for no upper limit: statusCode:[500,] becomes [500 TO
        // 18446744073709551615].
        return defaultMin ? std::string("0") : std::to_string(std::numeric_limits<uint64_t>::max());
      }
      std::string prefix;
      // The comparison is set aside so that the number reader gets only what follows it: >=500 is
      // split into >= and 500, then joined again.
      if (text.front() == '<' || text.front() == '>') {
        size_t k = text.size() > 1 && text[1] == '=' ? 2 : 1;
        prefix = std::string(text.substr(0, k));
        text.remove_prefix(k);
      }
      // An overflow is reported before a later bad byte, as the number
      // reader does.
      auto n = ctype::ParseUint64(text, {.range_first = true});
      if (!n) return Fail(NumberError(text, n.error() == ctype::NumberError::kRange));
      return prefix + std::to_string(*n);
    }
  }
  return Fail(InvalidQueryFormatErr);
}

Result<std::string> queryParser::parseValue(std::string_view field, std::string_view value) const {
  const QueryField* f = FindField(field);
  if (f == nullptr) return Fail(MakeError("invalid query field: " + std::string(field)));
  // A bracket in a text field is plain text, so url:[a,b] is not a range.
  if (f->type == ValueType::kText || value.empty() || value.front() != '[') {
    return parseValueWithType(field, value, f->type, true);
  }
  if (value.size() > 2 && value.back() == ']') {
    std::string_view inner = value.substr(1, value.size() - 2);
    size_t comma = inner.find(',');
    // Exactly one comma must split the range: [5] has none and [1,2,3] has two, and both are
    // refused. Either side may be empty: [,9] gives [0 TO 9] for a number.
    if (comma == std::string_view::npos || inner.find(',', comma + 1) != std::string_view::npos) {
      return Fail(MakeError("invalid field value: " + Quote(value)));
    }
    auto low = parseValueWithType(field, inner.substr(0, comma), f->type, true);
    if (!low) return low;
    auto high = parseValueWithType(field, inner.substr(comma + 1), f->type, false);
    if (!high) return high;
    return "[" + *low + " TO " + *high + "]";
  }
  return parseValueWithType(field, value, f->type, true);
}

// Reads one token. Operators are single bytes; anything else is a term, read as a first part up to
// a stop and then, if a colon or comparison follows, as a field with its value. The term is
// translated here, so a bad field or value fails before the structure after it is looked at.
Result<queryParser::Op> queryParser::getOp(std::string_view text, size_t pos) const {
  const size_t n = text.size();
  size_t i = pos;
  while (i < n && text[i] == ' ') ++i;
  if (i >= n) return Op{kEnd, n, {}};
  switch (text[i]) {
    case ',':
      return Op{kAnd, i + 1, {}};
    case '|':
      return Op{kOr, i + 1, {}};
    case '!':
      return Op{kNot, i + 1, {}};
    case '(':
      return Op{kOpen, i + 1, {}};
    case ')':
      return Op{kClose, i + 1, {}};
    default:
      break;
  }
  // An opening parenthesis or ! is not a stop, so either counts as an operator only where a token
  // begins: a!b is one term.
  constexpr std::string_view kFirstStops = ":,|<>)";
  std::string_view first;  // as written, quotes included
  std::string_view inner;  // between the quotes of a quoted first part
  bool quoted = false;
  size_t stop;
  if (text[i] == '"' || text[i] == '\'') {
    size_t close = FindCloser(text, i, text[i]);
    if (close == std::string_view::npos || close == i + 1) return Fail(InvalidQueryFormatErr);
    quoted = true;
    inner = text.substr(i + 1, close - i - 1);
    first = text.substr(i, close - i + 1);
    stop = close + 1;
    while (stop < n && text[stop] == ' ') ++stop;
    if (stop < n && !OneOf(text[stop], kFirstStops)) return Fail(InvalidQueryFormatErr);
  } else {
    stop = i;
    while (stop < n && !OneOf(text[stop], kFirstStops)) ++stop;
    if (stop == i) return Fail(InvalidQueryFormatErr);
    first = text.substr(i, stop - i);
  }

  std::string_view field;
  std::string_view value;
  size_t next;
  // With no field named, the term searches log: timeout has the field log. Quotes let stops into
  // such a value, as in "a,b".
  if (stop >= n || OneOf(text[stop], ",|)")) {
    field = "log";
    value = quoted ? inner : first;
    next = stop;
  } else {
    field = Trim(first);
    if (field.size() >= 2 && (field.front() == '"' || field.front() == '\'') &&
        field.back() == field.front()) {
      field = Trim(field.substr(1, field.size() - 2));
    }
    if (field.empty()) return Fail(InvalidQueryFormatErr);
    // A colon is dropped, but < and > stay at the head of the value, where parseValueWithType
    // looks for them: statusCode>=500 has the value >=500.
    size_t v = text[stop] == ':' ? stop + 1 : stop;
    while (v < n && text[v] == ' ') ++v;
    if (v >= n) return Fail(InvalidQueryFormatErr);
    char open = text[v];
    if (open == '"' || open == '\'' || open == '[') {
      size_t close = FindCloser(text, v, open == '[' ? ']' : open);
      if (close == std::string_view::npos || close == v + 1) return Fail(InvalidQueryFormatErr);
      value = text.substr(v, close - v + 1);
      next = close + 1;
      // Quotes go; brackets stay, they make a range.
      if (open != '[') value = value.substr(1, value.size() - 2);
    } else {
      // A bare value ends at fewer stops than a first part, so colons stay in it: startAt:10:30
      // has the value 10:30.
      size_t end = v;
      while (end < n && !OneOf(text[end], ",|)")) ++end;
      value = Trim(text.substr(v, end - v));
      if (value.empty()) return Fail(InvalidQueryFormatErr);
      next = end;
    }
  }
  auto translated = parseValue(field, value);
  if (!translated) return Fail(translated.error());
  return Op{kTerm, next, std::string(field) + ":" + *translated};
}

std::string queryParser::makeQuery(Token op, const std::vector<std::string>& operands) const {
  const std::string& right = operands[0];
  const std::string& left = operands[1];
  switch (op) {
    case kAnd:
      return left + " AND " + right;
    case kOr:
      return left + " OR " + right;
    case kNot:
      return "NOT " + right;
    default:
      return right;
  }
}

// Terms go to items and operators to ops; a finished operator replaces its operands with one
// joined text. AND and OR rank equal and join left to right, with no parentheses added: a|b,c
// gives log:a OR log:b AND log:c.
Result<std::string> queryParser::parseQuery(std::string_view text) const {
  std::vector<Token> ops;
  std::vector<Item> items;
  // The query stack's height at each open parenthesis: a group reaches no
  // operand below its own, so "a()" or "(,b)" after a term stay invalid.
  std::vector<size_t> floors;
  auto floor = [&] { return floors.empty() ? size_t{0} : floors.back(); };
  auto reduce = [&](Token op) -> Err {
    if (items.size() < floor() + 2) return InvalidQueryFormatErr;
    Item right = std::move(items.back());
    items.pop_back();
    Item left = std::move(items.back());
    items.pop_back();
    // A NOT has its placeholder on the left; nothing else may stand for an operand.
    if (right.placeholder || left.placeholder != (op == kNot)) return InvalidQueryFormatErr;
    if (op == kNot) {
      items.push_back({makeQuery(op, {right.text, left.text})});
      return nullptr;
    }
    // The left side grows in place: copying it on every reduction made a long
    // chain of terms quadratic.
    left.text += op == kAnd ? " AND " : " OR ";
    left.text += right.text;
    items.push_back({std::move(left.text)});
    return nullptr;
  };
  auto reduce_operators = [&]() -> Err {
    // Stops at an open parenthesis, so a group does not touch the operators outside it: in a|(b,c)
    // the closing one joins b and c while the OR waits.
    while (!ops.empty() && ops.back() <= kNot) {
      Token op = ops.back();
      ops.pop_back();
      if (Err e = reduce(op)) return e;
    }
    return nullptr;
  };
  size_t pos = 0;
  for (;;) {
    auto op = getOp(text, pos);
    if (!op) return Fail(op.error());
    pos = op->next;
    switch (op->code) {
      case kTerm:
        items.push_back({std::move(op->term)});
        break;
      case kNot:
        ops.push_back(kNot);
        // The empty item lets reduce take two operands for a NOT as for the others. For !a the
        // stack holds the placeholder and log:a, which become NOT log:a.
        items.push_back({"", false, true});
        break;
      case kOpen:
        ops.push_back(kOpen);
        floors.push_back(items.size());
        break;
      case kAnd:
      case kOr:
        // Operators already waiting are joined first, which gives the left-to-right order and
        // binds a NOT to its own term: !a,b is NOT log:a AND log:b.
        if (Err e = reduce_operators()) return Fail(e);
        ops.push_back(op->code);
        break;
      case kClose: {
        if (Err e = reduce_operators()) return Fail(e);
        // Without an open parenthesis on top this one closes nothing, as in "a)". Past this test
        // floors is not empty, since both stacks grow together at kOpen.
        if (ops.empty() || ops.back() != kOpen) return Fail(InvalidQueryFormatErr);
        ops.pop_back();
        size_t below = floor();
        floors.pop_back();
        if (items.size() <= below || items.back().placeholder) return Fail(InvalidQueryFormatErr);
        Item top = std::move(items.back());
        items.pop_back();
        // A group that holds just another group keeps one pair: ((a)) gives (log:a). A joined text
        // is a new item with the flag unset, so ((a),b) still gets its own pair.
        if (!top.group) top = Item{"(" + top.text + ")", true};
        items.push_back(std::move(top));
        break;
      }
      case kEnd: {
        // Looked for first because reduce_operators stops at kOpen without an error, and "(a"
        // would otherwise pass as a complete query with one item.
        for (Token t : ops) {
          if (t == kOpen) return Fail(InvalidQueryFormatErr);
        }
        if (Err e = reduce_operators()) return Fail(e);
        // One item must remain. An empty query leaves none, and (a)b leaves two, as a term is
        // pushed without checking that an operator came before it.
        if (items.size() != 1 || items[0].placeholder) return Fail(InvalidQueryFormatErr);
        return std::move(items[0].text);
      }
    }
  }
}

}  // namespace vurn::logservice
