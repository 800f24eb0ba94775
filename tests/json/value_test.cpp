#include "json/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <sstream>
#include <streambuf>
#include <thread>

#include "json/chunked_buf.h"
#include "json/record.h"

namespace vurn::json {
namespace {

enum class Kind { kOk, kEnd, kSyntax, kType };

Kind KindOf(const Err& e) {
  if (!e) return Kind::kOk;
  if (ErrAs<JsonEndError>(e)) return Kind::kEnd;
  if (ErrAs<JsonSyntaxError>(e)) return Kind::kSyntax;
  if (ErrAs<JsonTypeError>(e)) return Kind::kType;
  ADD_FAILURE() << "error of no JSON kind: " << ErrText(e);
  return Kind::kOk;
}

// The same texts through both readers: a whole text, and the first value of
// a stream (which does not mind what follows), whole or in pieces.
TEST(ParseTest, ErrorKinds) {
  struct Case {
    std::string text;
    Kind whole;
    Kind first;
  };
  const Case cases[] = {
      {"", Kind::kEnd, Kind::kEnd},
      {" \n\t", Kind::kEnd, Kind::kEnd},
      {"{", Kind::kEnd, Kind::kEnd},
      {R"({"a":)", Kind::kEnd, Kind::kEnd},
      {R"({"a")", Kind::kEnd, Kind::kEnd},
      {R"("abc)", Kind::kEnd, Kind::kEnd},
      {R"("\u12)", Kind::kEnd, Kind::kEnd},
      {"[1,", Kind::kEnd, Kind::kEnd},
      {"tru", Kind::kEnd, Kind::kEnd},
      {"1.", Kind::kEnd, Kind::kEnd},
      {"x", Kind::kSyntax, Kind::kSyntax},
      {"[1,]", Kind::kSyntax, Kind::kSyntax},
      {"{'a':1}", Kind::kSyntax, Kind::kSyntax},
      {"\"\xff\"", Kind::kSyntax, Kind::kSyntax},
      {"\"a\x01\"", Kind::kSyntax, Kind::kSyntax},
      {"1 2", Kind::kSyntax, Kind::kOk},
      {R"({"a":1}x)", Kind::kSyntax, Kind::kOk},
      {"1e999", Kind::kType, Kind::kType},
      // A number token is refused past 4096 characters, before it is held.
      {"0." + std::string(4094, '0'), Kind::kOk, Kind::kOk},
      {"0." + std::string(4095, '0'), Kind::kType, Kind::kType},
      {"-0." + std::string(4093, '0'), Kind::kOk, Kind::kOk},
      {"-0." + std::string(4094, '0'), Kind::kType, Kind::kType},
      // A byte-order mark is taken as the library takes it, and the limit holds after it.
      {"\xEF\xBB\xBF[1]", Kind::kOk, Kind::kOk},
      {"\xEF\xBB\xBF"
       "0." +
           std::string(4095, '0'),
       Kind::kType, Kind::kType},
      {"\xEF\xBB[1]", Kind::kSyntax, Kind::kSyntax},
      {" \xEF\xBB\xBF[1]", Kind::kSyntax, Kind::kSyntax},
      {"[1e" + std::string(5000, '1') + "]", Kind::kType, Kind::kType},
      // After a value the program's reader leaves to the library's, the limit holds too.
      {"[18446744073709551616,0." + std::string(4094, '0') + "]", Kind::kOk, Kind::kOk},
      {"[18446744073709551616,0." + std::string(4095, '0') + "]", Kind::kType, Kind::kType},
      {"[18446744073709551616," + std::string(4097, '1') + "]", Kind::kType, Kind::kType},
      {R"({"a":)" + std::string(9000, '7') + "}", Kind::kType, Kind::kType},
      {R"( {"a":[1,2.5,"x",null,true]} )", Kind::kOk, Kind::kOk},
      {"null", Kind::kOk, Kind::kOk},
  };
  for (const Case& c : cases) {
    Result<Value> whole = Parse(c.text);
    EXPECT_EQ(KindOf(whole ? nullptr : whole.error()), c.whole)
        << "Parse [" << c.text << "]: " << (whole ? "ok" : ErrText(whole.error()));
    std::istringstream in(c.text);
    Result<Value> first = ParseFirst(in);
    EXPECT_EQ(KindOf(first ? nullptr : first.error()), c.first)
        << "ParseFirst [" << c.text << "]: " << (first ? "ok" : ErrText(first.error()));
    ChunkedBuf pieces(c.text, 1);
    std::istream chunked(&pieces);
    Result<Value> piecewise = ParseFirst(chunked);
    EXPECT_EQ(KindOf(piecewise ? nullptr : piecewise.error()), c.first)
        << "ParseFirst in pieces [" << c.text << "]";
  }
}

// The program's own reader takes the common case and leaves the rest to
// nlohmann's; either way a value must read exactly as the library reads it,
// whole, in pieces, and across the blocks taken from a stream.
TEST(ParseTest, ReadsValuesAsTheLibraryDoes) {
  std::string long_text(40000, 'a');
  long_text.replace(16383, 2, "\xc3\xa9");  // a character across a 16 KiB block
  long_text.replace(30000, 6, "\\u00e9");
  // Objects open inside objects while the outer ones hold many members, and
  // keys repeated at every level, objects among them.
  std::string wide = "{";
  for (int i = 0; i < 40; ++i) {
    wide += "\"k" + std::to_string(i % 37) + R"(":{"a":[{"x":1,"y":{"z":[1,{"q":2}]}}],"b":)" +
            std::to_string(i) + R"(,"a":{"n":{"m":[]},"n":)" + std::to_string(i) + "}},";
  }
  wide += R"("last":[{"d":1,"d":{"e":2}},{}]})";
  const std::string cases[] = {
      R"({"a":"x\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00","b":"\u0000"})",
      "[\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf\"]",
      // Each edge number alone: one the fast reader gives up on sends its
      // whole text to the library, which would hide a neighbour read wrong.
      "0",
      "-0",
      "7",
      "-7",
      "18446744073709551615",
      "18446744073709551616",
      "9223372036854775807",
      "9223372036854775808",
      "-9223372036854775808",
      "-9223372036854775809",
      "-18446744073709551615",
      "-18446744073709551616",
      "1.5e3",
      "0.1",
      "-0.0",
      "1E+2",
      "2e-3",
      "1e-400",
      "123456789012345678901",
      "[0,-0,7,-7,1.5,-2e1]",
      "\xEF\xBB\xBF{\"bom\":true}",
      R"( { "z" : 1 , "a" : [ [ ] , { } , null , false ] , "z" : 3 })",
      "\"" + long_text + "\"",
      wide,
  };
  for (const std::string& text : cases) {
    const std::string want = Value::parse(text).dump();
    Result<Value> whole = Parse(text);
    ASSERT_TRUE(whole) << text.substr(0, 80) << ": " << ErrText(whole.error());
    EXPECT_EQ(whole->dump(), want) << text.substr(0, 80);
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{16384}, text.size()}) {
      ChunkedBuf pieces(text + " [", chunk);
      std::istream in(&pieces);
      Result<Value> first = ParseFirst(in);
      ASSERT_TRUE(first) << chunk << ": " << text.substr(0, 80) << ": " << ErrText(first.error());
      EXPECT_EQ(first->dump(), want) << chunk << ": " << text.substr(0, 80);
      // A bare number takes the byte that ends it.
      bool bare = text[0] == '-' || (text[0] >= '0' && text[0] <= '9');
      std::string rest(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(rest, bare ? "[" : " [") << chunk << ": " << text.substr(0, 80);
    }
  }
}

// A record whose members send a value down each of the straight reader's
// paths: texts, numbers, trees, and lists of them.
struct Probe {
  std::string s;
  int64_t i = 0;
  double d = 0;
  Value v;
  std::vector<std::string> l;
};
constexpr auto JsonFields(Of<Probe>) {
  return Fields(F("s", &Probe::s), F("i", &Probe::i), F("d", &Probe::d), F("v", &Probe::v),
                F("l", &Probe::l));
}

// What the library refuses, every reader refuses with the same text: the
// fast readers give up on it and the library's error stands, whether the
// value stands alone, in a list, or as a member of each kind.
TEST(ParseTest, RefusesWhatTheLibraryRefuses) {
  const std::string cases[] = {
      // overlong forms, surrogates raw and escaped, bytes no UTF-8 has
      "\"\xc0\xaf\"",
      "\"\xc1\xbf\"",
      "\"\xe0\x80\xaf\"",
      "\"\xe0\x9f\xbf\"",
      "\"\xf0\x80\x80\xaf\"",
      "\"\xf0\x8f\xbf\xbf\"",
      "\"\xed\xa0\x80\"",
      "\"\xed\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\"\xff\"",
      "\"\x80\"",
      "\"\xc3\"",
      "\"\xe2\x82\"",
      "\"\xc3\x28\"",
      R"("\ud800")",
      R"("\udc00")",
      R"("\ud800\u0041")",
      R"("\ud800\ud800")",
      R"("\udbff\udbff")",
      R"("\u12g4")",
      R"("\x")",
      R"("\U0041")",
      // control bytes in strings
      "\"a\x01\"",
      "\"\x1f\"",
      "\"\t\"",
      "\"\n\"",
      std::string("\"\0\"", 3),
      // numbers
      "01",
      "00",
      "-01",
      "-00",
      "+1",
      "-",
      "--1",
      "1.",
      "-1.",
      ".5",
      "1e",
      "1e+",
      "1E-",
      "1.e1",
      "0x1",
      "1_0",
      "- 1",
      "Infinity",
      "-Infinity",
      "NaN",
      "1e999",
      "-1e999",
      // structure and words
      "[1,]",
      "[,1]",
      "[1,,2]",
      "{\"a\":1,}",
      "{,}",
      "{\"a\"}",
      "{\"a\" 1}",
      "{1:2}",
      "{'a':1}",
      "[1 2]",
      "tru",
      "True",
      "nul",
      "nulll",
      "falsey",
      "undefined",
      "x",
      "'a'",
  };
  const std::string wraps[] = {"%",
                               "[%]",
                               "[1,%]",
                               R"({"s":%})",
                               R"({"i":%})",
                               R"({"d":%})",
                               R"({"v":%})",
                               R"({"v":[{"w":%}]})",
                               R"({"l":[%]})",
                               R"({"x":%})"};
  for (const std::string& c : cases) {
    for (std::string text : wraps) {
      text.replace(text.find('%'), 1, c);
      ASSERT_FALSE(Value::accept(text)) << "the library takes [" << text << "]";
      Result<Value> whole = Parse(text);
      ASSERT_FALSE(whole) << "Parse [" << text << "]: " << whole->dump();
      const std::string want = ErrText(whole.error());
      // A stream's first value may end before what the library refuses in
      // a bare number or word ("01" is 0, then 1).
      bool stream_refuses = std::string_view("\"[{").find(text.front()) != std::string_view::npos;
      for (size_t chunk : {size_t{1}, size_t{7}, text.size()}) {
        ChunkedBuf pieces(text, chunk);
        std::istream in(&pieces);
        Result<Value> first = ParseFirst(in);
        if (stream_refuses) {
          ASSERT_FALSE(first) << "ParseFirst " << chunk << " [" << text << "]";
          EXPECT_EQ(ErrText(first.error()), want) << "ParseFirst " << chunk << " [" << text << "]";
        }
        ChunkedBuf record_pieces(text, chunk);
        std::istream record_in(&record_pieces);
        Probe p;
        Err e = DecodeInto(record_in, p);
        if (text.front() == '{') {
          ASSERT_TRUE(e) << "DecodeInto " << chunk << " [" << text << "]";
          EXPECT_EQ(ErrText(e), want) << "DecodeInto " << chunk << " [" << text << "]";
        }
      }
      if (text.front() == '{') {
        Probe p;
        Err e = DecodeInto(std::string_view(text), p);
        ASSERT_TRUE(e) << "DecodeInto text [" << text << "]";
        EXPECT_EQ(ErrText(e), want) << "DecodeInto text [" << text << "]";
      }
    }
  }
}

TEST(ParseTest, KeepsMemberOrderAndLastDuplicate) {
  Result<Value> v = Parse(R"({"z":1,"a":2,"m":{"y":1,"b":2},"z":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->dump(), R"({"z":3,"a":2,"m":{"y":1,"b":2}})");
}

// Past a few members an object finds its keys by hash: a repeated key must
// still keep its first place and take its last value, at every level.
TEST(ParseTest, KeepsTheFirstPlaceOfARepeatedKeyInALargeObject) {
  std::string text = "{";
  std::string want = "{";
  for (int i = 0; i < 40; ++i) {
    std::string k = "\"k" + std::to_string(i) + "\":";
    text += k + (i == 30 ? R"({"a":1,"a":2})" : std::to_string(i)) + ",";
    want += k + (i == 5 ? R"("last")" : i == 30 ? R"({"a":2})" : std::to_string(i)) + ",";
  }
  text += R"("k5":"last"})";
  want.back() = '}';
  for (const std::string& t : {text, "[" + text + "," + text + "]"}) {
    Result<Value> v = Parse(t);
    ASSERT_TRUE(v) << ErrText(v.error());
    EXPECT_EQ(v->dump(), t[0] == '[' ? "[" + want + "," + want + "]" : want);
    EXPECT_EQ(v->dump(), Value::parse(t).dump());
  }
}

// A lowered bound for the tests that reach it, restored when they end.
struct SmallBound {
  explicit SmallBound(size_t bytes) { detail::max_built_bytes = bytes; }
  ~SmallBound() { detail::max_built_bytes = kMaxBuiltBytes; }
};

// Small values cost many times their bytes as a tree: every reader stops at
// the bound of what it builds, short of the answer cap, with its own error.
TEST(ParseTest, BoundsWhatATreeBuilds) {
  SmallBound bound(1 << 20);
  auto repeat = [](std::string_view open, std::string_view item, size_t n, char close) {
    std::string t(open);
    for (size_t i = 0; i < n; ++i) t.append(i ? "," : "").append(item);
    return t + close;
  };
  std::string members = "{";
  for (size_t i = 0; i < 6000; ++i) members += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
  members += "}";
  const std::string deep = std::string(900, '[') + std::string(900, ']');
  // Keys of 100 bytes, each new.
  std::string long_keys = "{";
  for (size_t i = 0; i < 4000; ++i) {
    std::string key = std::to_string(i);
    long_keys += (i ? ",\"" : "\"") + key + std::string(100 - key.size(), 'k') + "\":1";
  }
  long_keys += "}";
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"numbers within", repeat("[", "1", 20000, ']'), true},
      {"numbers past", repeat("[", "1", 40000, ']'), false},
      {"numbers past, in a member", "{\"a\":" + repeat("[", "1", 40000, ']') + "}", false},
      {"members within", repeat("[", R"({"a":1,"b":"two"})", 1500, ']'), true},
      {"members past", members, false},
      {"nested lists past", repeat("[", deep, 20, ']'), false},
      // Every string value is a block of its own, a long one twice its size.
      {"one-byte strings within", repeat("[", R"("a")", 10000, ']'), true},
      {"one-byte strings past", repeat("[", R"("a")", 20000, ']'), false},
      {"a long string within", "\"" + std::string(400000, 'x') + "\"", true},
      {"a long string past", "[\"" + std::string(600000, 'x') + "\"]", false},
      // Each within what is left, past it together.
      {"long strings past", repeat("[", "\"" + std::string(100000, 'x') + "\"", 12, ']'), false},
      {"long keys past", long_keys, false},
  };
  for (const Case& c : cases) {
    Result<Value> whole = Parse(c.text);
    for (size_t chunk : {size_t{7}, c.text.size()}) {
      ChunkedBuf pieces(c.text, chunk);
      std::istream in(&pieces);
      Result<Value> first = ParseFirst(in);
      if (c.fits) {
        EXPECT_TRUE(first) << c.name << ": " << ErrText(first.error());
      } else {
        ASSERT_FALSE(first) << c.name;
        EXPECT_EQ(first.error(), TooLargeError()) << c.name << ": " << ErrText(first.error());
      }
    }
    if (c.fits) {
      EXPECT_TRUE(whole) << c.name << ": " << ErrText(whole.error());
      continue;
    }
    ASSERT_FALSE(whole) << c.name;
    EXPECT_EQ(whole.error(), TooLargeError()) << c.name << ": " << ErrText(whole.error());
  }
  EXPECT_EQ(ErrText(TooLargeError()), "json: the value takes more than 96 MiB of memory");
}

// A shared budget of 1 MiB: readings of some 527 KiB each fit one after
// another, each giving its charge back once, and two at once do not, nor
// one beside what an earlier one kept.
TEST(BudgetTest, ScopesShareTheBudgetAndGiveTheirChargeBack) {
  SharedBudget budget(1 << 20);
  const std::string text = "[\"" + std::string(270000, 'x') + "\"]";
  for (int i = 0; i < 20; ++i) {
    BudgetScope scope(budget);
    Result<Value> v = Parse(text);
    ASSERT_TRUE(v) << "reading " << i << ": " << ErrText(v.error());
  }
  std::promise<void> read, done;
  std::thread first([&] {
    BudgetScope scope(budget);
    Result<Value> v = Parse(text);
    EXPECT_TRUE(v) << "the first: " << ErrText(v.error());
    read.set_value();
    done.get_future().wait();
  });
  read.get_future().wait();
  {
    BudgetScope scope(budget);
    Result<Value> v = Parse(text);
    EXPECT_FALSE(v) << "beside the first";
    if (!v) {
      EXPECT_EQ(v.error(), TooLargeError()) << ErrText(v.error());
    }
  }
  done.set_value();
  first.join();
  {
    BudgetScope scope(budget);
    Result<Value> v = Parse(text);
    EXPECT_TRUE(v) << "after the first: " << ErrText(v.error());
  }
  // What a scope keeps stays charged until it is given back.
  size_t kept = 0;
  {
    BudgetScope scope(budget);
    ASSERT_TRUE(Parse(text));
    kept = scope.Keep();
  }
  EXPECT_GT(kept, text.size());
  {
    BudgetScope scope(budget);
    Result<Value> v = Parse(text);
    EXPECT_FALSE(v) << "beside what is kept";
  }
  budget.Give(kept);
  {
    BudgetScope scope(budget);
    Result<Value> v = Parse(text);
    EXPECT_TRUE(v) << "once it is given back: " << ErrText(v.error());
  }
  // A scope takes its charge in steps; one that keeps what it built gives
  // back the rest of its step.
  for (int i = 0; i < 20; ++i) {
    BudgetScope scope(budget);
    ASSERT_TRUE(Parse("[1]")) << "kept scope " << i;
    scope.Keep();
  }
  BudgetScope scope(budget);
  Result<Value> v = Parse(text);
  EXPECT_TRUE(v) << "beside 20 small kept scopes: " << ErrText(v.error());
}

// The text a stream's reading keeps for a second reader has a bound of its
// own, a value's length, apart from what the reading builds: a value of
// blanks builds nearly nothing, and one just within it reads whole, with or
// without a shared budget, which counts the kept text twice.
TEST(ParseTest, BoundsTheKeptTextOfAStream) {
  detail::max_kept_bytes = 1 << 20;
  struct Restore {
    ~Restore() { detail::max_kept_bytes = kMaxKeptBytes; }
  } restore;
  const size_t bound = detail::max_kept_bytes;
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  const Case cases[] = {
      {"blanks inside a value, just within", "[" + std::string(bound - 3, ' ') + "1]", true},
      {"blanks inside a value, just past", "[" + std::string(bound - 2, ' ') + "1]", false},
      {"a string just within", "\"" + std::string(bound - 2, 's') + "\"", true},
      {"a string just past", "\"" + std::string(bound - 1, 's') + "\"", false},
      {"blanks before a value, past", std::string(bound, ' ') + "1 ", false},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{7}, c.text.size()}) {
      for (bool shared : {false, true}) {
        SharedBudget budget(8 * bound);
        std::optional<BudgetScope> scope;
        if (shared) scope.emplace(budget);
        ChunkedBuf pieces(c.text, chunk);
        std::istream in(&pieces);
        Result<Value> v = ParseFirst(in);
        const std::string where = std::string(c.name) + ", in pieces of " + std::to_string(chunk) +
                                  (shared ? ", in a shared budget" : "");
        if (c.fits) {
          EXPECT_TRUE(v) << where << ": " << ErrText(v.error());
          continue;
        }
        ASSERT_FALSE(v) << where;
        EXPECT_EQ(v.error(), TooLongError()) << where << ": " << ErrText(v.error());
      }
    }
  }
  EXPECT_EQ(ErrText(TooLongError()), "json: the value is longer than 64 MiB");
}

TEST(ParseTest, FirstValueLeavesTheRestInTheStream) {
  std::istringstream in(R"({"a":[1]}{"b":2})");
  Result<Value> first = ParseFirst(in);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dump(), R"({"a":[1]})");
  std::string rest(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(rest, R"({"b":2})");

  // Values that end inside a piece, at its end, and past several pieces.
  const std::string text = R"({"a":"xyzw","b":[1,2,3]}  [7]12 x)";
  for (size_t chunk : {1, 2, 5, 7, 64}) {
    ChunkedBuf pieces(text, chunk);
    std::istream chunked(&pieces);
    std::string got;
    for (int k = 0; k < 3; ++k) {
      Result<Value> v = ParseFirst(chunked);
      ASSERT_TRUE(v) << chunk << ": value " << k;
      got += v->dump() + ";";
    }
    EXPECT_EQ(got, R"({"a":"xyzw","b":[1,2,3]};[7];12;)") << chunk;
    EXPECT_FALSE(chunked.eof()) << chunk;
    std::string left(std::istreambuf_iterator<char>(chunked), {});
    EXPECT_EQ(left, "x") << chunk << ": the blank after 12 went with it";
  }
}

// A failed body may carry a credential; the error text must not repeat it.
TEST(ParseTest, SyntaxErrorsDoNotQuoteTheInput) {
  const char* cases[] = {
      R"({"token":"s3cr3t-value"x)",
      R"({"password":s3cr3t-value})",
      R"(["s3cr3t-value" "s3cr3t-value"])",
  };
  for (const char* c : cases) {
    Result<Value> v = Parse(c);
    ASSERT_FALSE(v) << c;
    ASSERT_TRUE(ErrAs<JsonSyntaxError>(v.error())) << c;
    const std::string text = ErrText(v.error());
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_NE(text.find("byte"), std::string::npos) << text;
  }
}

TEST(ParseTest, BoundsNesting) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Parse(nested(kMaxDepth)));
  Result<Value> deep = Parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(ErrAs<JsonSyntaxError>(deep.error())) << ErrText(deep.error());
  // Deep input that would also be truncated is still refused for its depth.
  EXPECT_TRUE(ErrAs<JsonSyntaxError>(Parse(std::string(100000, '[')).error()));
}

TEST(DumpTest, ReplacesInvalidUtf8AndIndents) {
  Value v = Value::object();
  v["name"] = std::string(
      "a\xff"
      "b");
  v["list"] = Value::array();
  v["empty"] = Value::object();
  v["text"] = "é<&>";
  Result<std::string> compact = Dump(v);
  ASSERT_TRUE(compact);
  EXPECT_EQ(*compact,
            "{\"name\":\"a\xef\xbf\xbd"
            "b\",\"list\":[],\"empty\":{},\"text\":\"é<&>\"}");
  Result<std::string> indented = Dump(v, 4);
  ASSERT_TRUE(indented);
  EXPECT_EQ(*indented,
            "{\n    \"name\": \"a\xef\xbf\xbd"
            "b\",\n    \"list\": [],\n    \"empty\": {},\n"
            "    \"text\": \"é<&>\"\n}");
}

// Floats read back to the same number in their shortest form, integral ones
// without ".0"; the HTML option escapes only inside texts, keys included.
TEST(DumpTest, FloatsAndHtmlEscapes) {
  struct Case {
    Value v;
    DumpOptions opt;
    std::string want;
  };
  const Case cases[] = {
      {Value::array({0.6, 1.0, 2.0, 0.001, -0.5, 1e20, 12}), {}, "[0.6,1,2,0.001,-0.5,1e+20,12]"},
      {Value{{"<k>", "a&b"}}, {.escape_html = true}, R"({"\u003ck\u003e":"a\u0026b"})"},
      {Value{{"t", "a&b"}, {"n", Value::array({1.5})}},
       {.indent = 4},
       "{\n    \"t\": \"a&b\",\n    \"n\": [\n        1.5\n    ]\n}"},
  };
  for (const auto& c : cases) {
    Result<std::string> got = Dump(c.v, c.opt);
    ASSERT_TRUE(got) << c.want;
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
}  // namespace vurn::json
