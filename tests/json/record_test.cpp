/*
 * Checks how records described by JsonFields tables are written as JSON and read back. Small
 * records with differing omit rules pin the exact text of Encode; Service, whose defaults are not
 * all zero, shows what decoding sets, keeps and refuses. A stream is decoded both straight and
 * through a Value tree, and both ways must agree on record, error and leftover input. Two tests
 * change global state, the registered secrets and the bound on built bytes, and each undoes it in
 * the destructor of a local object.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

#include "json/chunked_buf.h"
#include "secrets/secrets.h"

namespace vurn::json {
namespace {

// The defaulted comparison is needed by Service below, whose own defaulted one compares lists and
// optionals of volumes.
struct Volume {
  std::string Name;
  std::string MountPath;
  bool operator==(const Volume&) const = default;
};
// The unnamed parameter carries no value; its type alone picks the table that belongs to the
// record.
constexpr auto JsonFields(Of<Volume>) {
  return Fields(F("name", &Volume::Name), F("mountPath", &Volume::MountPath));
}

// Every member always written.
struct Plain {
  int64_t Num = 0;
  std::optional<std::vector<std::string>> List;
  std::optional<std::map<std::string, int64_t>> Map;
  std::optional<Volume> Inner;
  std::optional<int64_t> Opt;
  Time At;
  Value Any;
  // A plain list or map has no absent state, so an untouched one is written as [] or {}, where the
  // optional ones above give null.
  std::vector<std::string> Items;
  std::map<std::string, int32_t> Counts;
};
constexpr auto JsonFields(Of<Plain>) {
  return Fields(F("num", &Plain::Num), F("list", &Plain::List), F("map", &Plain::Map),
                F("inner", &Plain::Inner), F("opt", &Plain::Opt), F("at", &Plain::At),
                F("any", &Plain::Any), F("items", &Plain::Items), F("counts", &Plain::Counts));
}

// Every member left out when empty.
struct Sparse {
  std::string Text;
  int64_t Num = 0;
  uint16_t Port = 0;
  bool Flag = false;
  double Ratio = 0;
  std::optional<std::vector<std::string>> List;
  std::vector<std::string> Items;
  std::map<std::string, std::string> Labels;
  std::optional<int64_t> Opt;
  std::optional<std::string> OptText;
  std::optional<Volume> Inner;
  Time At;
  Value Any;
  std::optional<std::map<std::string, int64_t>> OptMap;
};
// Omit-empty asks two different questions. An optional list or map is left out when absent or when
// it holds nothing; an optional number, text or record is left out only when absent.
constexpr auto JsonFields(Of<Sparse>) {
  return Fields(F("text", &Sparse::Text, kOmitEmpty), F("num", &Sparse::Num, kOmitEmpty),
                F("port", &Sparse::Port, kOmitEmpty), F("flag", &Sparse::Flag, kOmitEmpty),
                F("ratio", &Sparse::Ratio, kOmitEmpty), F("list", &Sparse::List, kOmitEmpty),
                F("items", &Sparse::Items, kOmitEmpty), F("labels", &Sparse::Labels, kOmitEmpty),
                F("opt", &Sparse::Opt, kOmitEmpty), F("optText", &Sparse::OptText, kOmitEmpty),
                F("inner", &Sparse::Inner, kOmitEmpty), F("at", &Sparse::At, kOmitEmpty),
                F("any", &Sparse::Any, kOmitEmpty), F("optMap", &Sparse::OptMap, kOmitEmpty));
}

// The list rule next to omit-empty scalars, keys in no sorted order.
struct Spec {
  std::optional<std::vector<std::string>> Command;
  std::optional<std::vector<Volume>> Volumes;
  std::string Image;
  int64_t StopGraceSec = 0;
  std::optional<int64_t> Timeout;
};
// Omit-absent looks only at whether the optional holds something, so a present but empty Command
// is still written. StopGraceSec is no optional and goes by its value: 0 drops the key.
constexpr auto JsonFields(Of<Spec>) {
  return Fields(F("command", &Spec::Command, kOmitAbsent),
                F("volumes", &Spec::Volumes, kOmitAbsent), F("image", &Spec::Image, kOmitEmpty),
                F("stopGraceSec", &Spec::StopGraceSec, kOmitEmpty),
                F("timeout", &Spec::Timeout, kOmitAbsent));
}

// The members stand as z, a, m so that a writer sorting its keys would give itself away.
struct Order {
  std::string Z, A, M;
  std::map<std::string, int64_t> Map;
};
constexpr auto JsonFields(Of<Order>) {
  return Fields(F("z", &Order::Z), F("a", &Order::A), F("m", &Order::M), F("map", &Order::Map));
}

// Puts a failure into the returned text, so a comparison shows the error in its output and no
// empty result is dereferenced. The default indent of -1 gives the compact form on one line.
template <class T>
std::string Enc(const T& v, int indent = -1) {
  Result<std::string> text = Encode(v, indent);
  return text ? *text : "<error: " + ErrText(text.error()) + ">";
}

TEST(EncodeTest, WriteRules) {
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    std::string want;
  };
  // Each row builds its record inside a lambda, which lets records of different types share one
  // table. The wanted texts are compared byte for byte, so key order and spacing count.
  const Case cases[] = {
      {"always: absent optionals as null, plain lists and maps empty, zero time",
       [] { return Enc(Plain{}); },
       R"({"num":0,"list":null,"map":null,"inner":null,"opt":null,)"
       R"("at":"0001-01-01T00:00:00Z","any":null,"items":[],"counts":{}})"},
      {"always: present empty optionals",
       [] {
         // emplace() makes an optional present with an empty content. Compared with the row
         // before, each null of a member touched here turns into [], {}, 0 or a record with empty
         // texts.
         Plain p;
         p.List.emplace();
         p.Map.emplace();
         p.Inner.emplace();
         p.Opt = 0;
         p.Any = Value::array();
         return Enc(p);
       },
       R"({"num":0,"list":[],"map":{},"inner":{"name":"","mountPath":""},"opt":0,)"
       R"("at":"0001-01-01T00:00:00Z","any":[],"items":[],"counts":{}})"},
      {"omit-empty: all empty", [] { return Enc(Sparse{}); }, "{}"},
      {"omit-empty: present but empty lists and maps count as empty",
       [] {
         Sparse s;
         s.List.emplace();
         s.OptMap.emplace();
         return Enc(s);
       },
       "{}"},
      {"omit-empty: optionals other than lists are written whenever present",
       [] {
         // The zero and the empty text are kept because the optionals hold them; the plain Num and
         // Text of the same record, just as empty, are dropped.
         Sparse s;
         s.Opt = 0;
         s.OptText = "";
         s.Inner.emplace();
         return Enc(s);
       },
       R"({"opt":0,"optText":"","inner":{"name":"","mountPath":""}})"},
      {"omit-empty: every member set",
       [] {
         // The values follow the order in which Sparse declares its members, so a member added in
         // the middle needs its value here at the same place. FromUnix(1, 0, 3600) is one second
         // past the epoch at an offset of one hour, hence 01:00:01+01:00.
         Sparse s{"t",
                  -1,
                  8080,
                  true,
                  0.5,
                  std::vector<std::string>{"x"},
                  {"y"},
                  {{"k", "v"}},
                  3,
                  "o",
                  Volume{"v", "/m"},
                  Time::FromUnix(1, 0, 3600),
                  Value(7),
                  std::map<std::string, int64_t>{{"n", 0}}};
         return Enc(s);
       },
       R"({"text":"t","num":-1,"port":8080,"flag":true,"ratio":0.5,"list":["x"],)"
       R"("items":["y"],"labels":{"k":"v"},"opt":3,"optText":"o",)"
       R"("inner":{"name":"v","mountPath":"/m"},"at":"1970-01-01T01:00:01+01:00","any":7,)"
       R"("optMap":{"n":0}})"},
      {"list rule: absent lists left out, zero scalars left out", [] { return Enc(Spec{}); }, "{}"},
      {"list rule: present empty lists as []",
       [] {
         Spec s;
         s.Command.emplace();
         s.Volumes.emplace();
         return Enc(s);
       },
       R"({"command":[],"volumes":[]})"},
      {"list rule: full lists, optional number present at zero",
       [] {
         // The last 0 fills the optional Timeout and is written; a 0 in place of the 30 would make
         // "stopGraceSec" vanish.
         Spec s{std::vector<std::string>{"sh", "-c"}, std::vector<Volume>{{"a", "/a"}}, "img", 30,
                0};
         return Enc(s);
       },
       R"({"command":["sh","-c"],"volumes":[{"name":"a","mountPath":"/a"}],"image":"img",)"
       R"("stopGraceSec":30,"timeout":0})"},
      {"key order: table order, map keys in byte order",
       [] {
         // By bytes "B" (0x42) comes before "_" (0x5f), then "a" and "b", and the two-byte letter
         // starting with 0xc3 comes last. A comparison that ignored case or took bytes as signed
         // would give another order.
         Order o{"1", "2", "3", {{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}, {"_", 5}}};
         return Enc(o);
       },
       "{\"z\":\"1\",\"a\":\"2\",\"m\":\"3\",\"map\":{\"B\":3,\"_\":5,\"a\":2,\"b\":1,\"\xc3\xa9\":"
       "4}}"},
      {"invalid UTF-8 in texts, keys and any values becomes U+FFFD",
       [] {
         // Four kinds of broken text: a byte that never occurs in UTF-8, a lead byte alone, a
         // three-byte character cut after two, and a stray continuation byte. The cut character
         // gives one U+FFFD, not one for each of its bytes.
         Sparse s;
         s.Text = "a\xff";
         s.Labels = {{"\xc3", "\xe2\x82"}};
         s.Any = Value::array({std::string("\x80")});
         return Enc(s);
       },
       "{\"text\":\"a\xef\xbf\xbd\",\"labels\":{\"\xef\xbf\xbd\":\"\xef\xbf\xbd\"},"
       "\"any\":[\"\xef\xbf\xbd\"]}"},
      {"a NaN has no JSON form but null",
       [] {
         Sparse s;
         // A NaN is not equal to zero, so omit-empty does not drop the member even though its
         // written value is null.
         s.Ratio = std::numeric_limits<double>::quiet_NaN();
         return Enc(s);
       },
       R"({"ratio":null})"},
      {"indented by four",
       [] {
         Spec s;
         s.Command = std::vector<std::string>{"a"};
         // Present but empty, to show that [] stays on one line even when the output is indented.
         s.Volumes.emplace();
         return Enc(s, 4);
       },
       "{\n    \"command\": [\n        \"a\"\n    ],\n    \"volumes\": []\n}"},
      {"top-level values",
       [] {
         // Four texts joined without a separator: a list, an absent optional, a string and an
         // empty map. The table of Volume is used here though no record encloses the list.
         return Enc(std::vector<Volume>{{"a", "/"}}) + Enc(std::optional<Volume>{}) +
                Enc(std::string("s")) + Enc(std::map<std::string, std::string>{});
       },
       R"([{"name":"a","mountPath":"/"}]null"s"{})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encode(), c.want) << c.name;
}

// A record whose defaults are not the zero values, to see what reading keeps.
struct Service {
  int64_t InstanceNum = 7;
  std::string Name = "keep";
  std::optional<std::vector<std::string>> Metadata;
  std::optional<std::vector<Volume>> Volumes;
  bool Stateful = true;
  // Id and Small are narrower than 64 bits, so a number that does not fit must be refused and not
  // wrapped: 300 would otherwise end up in Small as 44.
  uint32_t Id = 0;
  uint8_t Small = 0;
  double Ratio = 0;
  Time CreatedAt;
  std::map<std::string, std::string> Labels;
  std::optional<int64_t> Port;
  std::optional<Volume> Main;
  Value Extra;
  // Compares every member, so one EXPECT_EQ against Service{} proves that nothing at all was
  // changed.
  bool operator==(const Service&) const = default;
};
constexpr auto JsonFields(Of<Service>) {
  return Fields(F("instanceNum", &Service::InstanceNum), F("name", &Service::Name),
                F("metadata", &Service::Metadata), F("volumes", &Service::Volumes),
                F("stateful", &Service::Stateful), F("id", &Service::Id),
                F("small", &Service::Small), F("ratio", &Service::Ratio),
                F("createdAt", &Service::CreatedAt), F("labels", &Service::Labels),
                F("port", &Service::Port, kOmitEmpty), F("main", &Service::Main),
                F("extra", &Service::Extra, kOmitEmpty));
}

TEST(DecodeTest, Values) {
  struct Case {
    const char* input;
    std::function<void(const Service&)> check;
  };
  // The first two rows expect an untouched record: a null acts as a missing key, so InstanceNum
  // stays 7 and does not become 0. Keys match by exact case, and unknown ones are skipped with all
  // that is nested in them.
  const Case cases[] = {
      {"{}", [](const Service& s) { EXPECT_EQ(s, Service{}); }},
      {R"({"instanceNum":null,"name":null,"metadata":null,"stateful":null,"main":null,)"
       R"("port":null,"createdAt":null,"labels":null,"extra":null})",
       [](const Service& s) { EXPECT_EQ(s, Service{}); }},
      {R"({"metadata":[],"volumes":[]})",
       [](const Service& s) {
         // An empty list in the text makes the optional present, unlike a null. ASSERT leaves only
         // this lambda, but that is enough to keep the next line from reading an absent optional.
         ASSERT_TRUE(s.Metadata);
         EXPECT_TRUE(s.Metadata->empty());
         ASSERT_TRUE(s.Volumes);
         EXPECT_TRUE(s.Volumes->empty());
       }},
      {R"({"metadata":["a","b"],"volumes":[{"name":"v","mountPath":"/d"},null]})",
       [](const Service& s) {
         EXPECT_EQ(s.Metadata, (std::vector<std::string>{"a", "b"}));
         // A null in a list still takes up its place, as a default Volume; dropping it would shift
         // the elements after it.
         EXPECT_EQ(s.Volumes, (std::vector<Volume>{{"v", "/d"}, {}}));
       }},
      {R"({"unknown":{"deep":[1,{"x":"y"}]},"name":"n","Name":"case matters","other":[]})",
       [](const Service& s) { EXPECT_EQ(s.Name, "n"); }},
      {R"({"stateful":false,"name":"n","instanceNum":3,"id":1,"instanceNum":4})",
       [](const Service& s) {  // any order; the last of a repeated key wins
         EXPECT_FALSE(s.Stateful);
         EXPECT_EQ(s.Name, "n");
         EXPECT_EQ(s.InstanceNum, 4);
         EXPECT_EQ(s.Id, 1u);
       }},
      {R"({"instanceNum":-9223372036854775808,"id":4294967295,"small":255,"ratio":2})",
       [](const Service& s) {
         // These are the ends of the ranges, the lowest int64 and the highest uint32 and uint8.
         // The whole number 2 is accepted for a double, though the reverse, 1.0 for an integer, is
         // an error.
         EXPECT_EQ(s.InstanceNum, INT64_MIN);
         EXPECT_EQ(s.Id, 4294967295u);
         EXPECT_EQ(s.Small, 255);
         EXPECT_EQ(s.Ratio, 2.0);
       }},
      {R"({"port":0,"main":{"name":"m"},"labels":{"a":null,"b":"x"}})",
       [](const Service& s) {
         // This holds only if Port is present and zero, since an absent optional is not equal to
         // 0.
         EXPECT_EQ(s.Port, 0);
         EXPECT_EQ(s.Main, (Volume{"m", ""}));
         // A null value still creates its key, with an empty text.
         EXPECT_EQ(s.Labels, (std::map<std::string, std::string>{{"a", ""}, {"b", "x"}}));
       }},
      {R"({"extra":{"b":1,"a":[true,null]},"createdAt":"2024-03-05T10:20:30.5+08:00"})",
       [](const Service& s) {
         // The dump keeps "b" before "a", as the text had them, so a Value does not sort its keys
         // the way a std::map member does.
         EXPECT_EQ(s.Extra.dump(), R"({"b":1,"a":[true,null]})");
         EXPECT_EQ(s.CreatedAt.Format(), "2024-03-05T10:20:30.5+08:00");
       }},
  };
  for (const Case& c : cases) {
    // The checks inside the lambdas do not know their input, so the trace names it when one fails.
    SCOPED_TRACE(c.input);
    Result<Service> s = Decode<Service>(c.input);
    ASSERT_TRUE(s) << ErrText(s.error());
    c.check(*s);
  }
}

TEST(DecodeTest, Errors) {
  // Registered so that one row below can show the text masked as xxxxx in an error. Forget clears
  // it even when an ASSERT leaves the test early, so it cannot change what later tests see.
  secrets::Register("Zq9Vx2Lm7Tr4");
  struct Forget {
    ~Forget() { secrets::ClearForTest(); }
  } forget;
  // A text that stops too soon is told apart from one with a wrong character: {"name":"x" gives
  // kEnd, {"name":x} gives kSyntax. Input after the value, as in "{} {}", is a syntax error as
  // well.
  enum Kind { kType, kSyntax, kEnd };
  struct Case {
    const char* input;
    Kind kind;
    const char* text;  // checked for type mismatches
  };
  // The error names the way to the member: an index for a list, as in "metadata[1]", a key for a
  // map, as in "labels.k", and both joined for "volumes[1].name". Numbers are quoted as they were
  // written, so 1.0 stays "1.0"; it is refused for its form, although its value is whole.
  const Case cases[] = {
      {R"({"instanceNum":"3"})", kType,
       R"(json: cannot unmarshal string into field "instanceNum" of type int64)"},
      {R"({"instanceNum":1.5})", kType,
       R"(json: cannot unmarshal number 1.5 into field "instanceNum" of type int64)"},
      {R"({"instanceNum":1.0})", kType,
       R"(json: cannot unmarshal number 1.0 into field "instanceNum" of type int64)"},
      {R"({"instanceNum":9223372036854775808})", kType,
       R"(json: cannot unmarshal number 9223372036854775808 into field "instanceNum" of type int64)"},
      {R"({"id":-1})", kType, R"(json: cannot unmarshal number -1 into field "id" of type uint32)"},
      {R"({"id":4294967296})", kType,
       R"(json: cannot unmarshal number 4294967296 into field "id" of type uint32)"},
      {R"({"small":300})", kType,
       R"(json: cannot unmarshal number 300 into field "small" of type uint8)"},
      {R"({"ratio":"1"})", kType,
       R"(json: cannot unmarshal string into field "ratio" of type float64)"},
      {R"({"stateful":"true"})", kType,
       R"(json: cannot unmarshal string into field "stateful" of type bool)"},
      {R"({"name":5})", kType,
       R"(json: cannot unmarshal number 5 into field "name" of type string)"},
      {R"({"name":{}})", kType,
       R"(json: cannot unmarshal object into field "name" of type string)"},
      {R"({"metadata":"a"})", kType,
       R"(json: cannot unmarshal string into field "metadata" of type []string)"},
      {R"({"metadata":["a",false]})", kType,
       R"(json: cannot unmarshal bool into field "metadata[1]" of type string)"},
      {R"({"volumes":[{"name":"a"},{"name":[]}]})", kType,
       R"(json: cannot unmarshal array into field "volumes[1].name" of type string)"},
      {R"({"labels":{"k":1}})", kType,
       R"(json: cannot unmarshal number 1 into field "labels.k" of type string)"},
      {R"({"labels":[]})", kType,
       R"(json: cannot unmarshal array into field "labels" of type map[string]string)"},
      {R"({"main":"x"})", kType,
       R"(json: cannot unmarshal string into field "main" of type object)"},
      {R"({"createdAt":"yesterday"})", kType,
       R"(json: cannot unmarshal string "yesterday" into field "createdAt" of type time (RFC 3339))"},
      // A secret at the quote's cut shows in no part.
      {R"({"createdAt":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa Zq9Vx2Lm7Tr4 z"})", kType,
       R"(json: cannot unmarshal string "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa xxxxx ..." into field "createdAt" of type time (RFC 3339))"},
      {R"({"createdAt":5})", kType,
       R"(json: cannot unmarshal number 5 into field "createdAt" of type time)"},
      {"[]", kType, "json: cannot unmarshal array into value of type object"},
      {"1e999", kType, nullptr},
      {"", kEnd, nullptr},
      {"  ", kEnd, nullptr},
      {R"({"name":"x")", kEnd, nullptr},
      {R"({"name":"x)", kEnd, nullptr},
      {R"({"name":x})", kSyntax, nullptr},
      {"{} {}", kSyntax, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result<Service> s = Decode<Service>(c.input);
    ASSERT_FALSE(s);
    const Err& e = s.error();
    switch (c.kind) {
      case kType:
        EXPECT_TRUE(ErrAs<JsonTypeError>(e)) << ErrText(e);
        // The 1e999 row expects a type error but gives no text, and a null pointer must not reach
        // the comparison.
        if (c.text) {
          EXPECT_EQ(ErrText(e), c.text);
        }
        break;
      case kSyntax:
        EXPECT_TRUE(ErrAs<JsonSyntaxError>(e)) << ErrText(e);
        break;
      case kEnd:
        EXPECT_TRUE(ErrAs<JsonEndError>(e)) << ErrText(e);
        break;
    }
  }
}

// A number token's limit counts its sign on every path: a text's and a
// stream's decoding, the stream's own reader, the tree it falls back to
// (after a number too large for it), and the skipper of an unknown member.
TEST(DecodeTest, LongNumbersOnEveryPath) {
  // The three characters of "-0." and 4,093 zeros make 4,096, the longest number accepted; `over`
  // has 4,097. If the sign were not counted, `over` would pass.
  const std::string fits = "-0." + std::string(4093, '0');
  const std::string over = fits + "0";
  struct Case {
    const char* path;
    std::string input;
    bool ok;
  };
  // 18446744073709551616 is 2 to the 64th, one more than the largest unsigned 64-bit integer. It
  // stands before "ratio", so the long number is met only after the fallback.
  const Case cases[] = {
      {"the record's reader", R"({"ratio":)" + fits + "}", true},
      {"the record's reader", R"({"ratio":)" + over + "}", false},
      {"the tree", R"({"extra":18446744073709551616,"ratio":)" + fits + "}", true},
      {"the tree", R"({"extra":18446744073709551616,"ratio":)" + over + "}", false},
      {"the skipper", R"({"unknown":)" + fits + "}", true},
      {"the skipper", R"({"unknown":)" + over + "}", false},
  };
  for (const Case& c : cases) {
    Service from_text;
    std::istringstream in(c.input);
    Service from_stream;
    // The text and the stream each fill a record of their own, and both have finished before the
    // first check, so the outcome of one cannot touch the other.
    for (Err e : {DecodeInto(std::string_view(c.input), from_text), DecodeInto(in, from_stream)}) {
      if (c.ok) {
        EXPECT_EQ(e, nullptr) << c.path << ": " << ErrText(e);
        continue;
      }
      EXPECT_NE(e, nullptr) << c.path;
      if (e) {
        EXPECT_EQ(ErrText(e), "json: a number of more than 4096 characters") << c.path;
      }
    }
  }
}

TEST(DecodeTest, TopLevelValues) {
  // A plain list has no absent state, so a top-level null succeeds and leaves it empty.
  Result<std::vector<Service>> none = Decode<std::vector<Service>>("null");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  Result<std::optional<std::vector<std::string>>> absent =
      Decode<std::optional<std::vector<std::string>>>("null");
  ASSERT_TRUE(absent);
  // Two layers are asked in turn: the Result says that decoding worked, the optional inside it
  // says that no list was there.
  EXPECT_FALSE(*absent);

  Result<std::string> text = Decode<std::string>(R"("10.0.0.1")");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "10.0.0.1");

  // With no member around the list, the path in the error starts at the index itself.
  Result<std::vector<Service>> bad = Decode<std::vector<Service>>(R"([{}, {"instanceNum":"x"}])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(ErrText(bad.error()),
            R"(json: cannot unmarshal string into field "[1].instanceNum" of type int64)");
}

TEST(DecodeTest, IntoExistingRecord) {
  // Each member set here meets a different case below: a key that is missing, a list, a map and a
  // nested record.
  Service s;
  s.Name = "old";
  s.Metadata = std::vector<std::string>{"x", "y"};
  s.Labels = {{"old", "1"}};
  s.Main = Volume{"keep", "/keep"};
  ASSERT_EQ(DecodeInto(R"({"metadata":["z"],"labels":{"new":"2"},"main":{"name":"n"}})", s),
            nullptr);
  EXPECT_EQ(s.Name, "old");                                                 // missing key
  EXPECT_EQ(s.Metadata, std::vector<std::string>{"z"});                     // a list is replaced
  EXPECT_EQ(s.Labels, (std::map<std::string, std::string>{{"new", "2"}}));  // so is a map
  EXPECT_EQ(s.Main, (Volume{"n", "/keep"}));                                // a record is filled in

  // A null does not reset an optional that is already filled, so a caller cannot clear a member by
  // sending null.
  ASSERT_EQ(DecodeInto(R"({"metadata":null,"main":null})", s), nullptr);
  EXPECT_EQ(s.Metadata, std::vector<std::string>{"z"});
  EXPECT_TRUE(s.Main);

  const Service before = s;
  // The member "name" is complete before the faulty comma is met. A decoder that stored members
  // while reading would have changed Name by then; on a syntax error the record must stay as it
  // was.
  EXPECT_TRUE(ErrAs<JsonSyntaxError>(DecodeInto(R"({"name":"new",})", s)));
  EXPECT_EQ(s, before);
}

TEST(DecodeTest, FromStreamReadsOneValue) {
  std::istringstream in(R"({"name":"first"} {"name":"second"})");
  Service s;
  // Decoding stops behind the first closing brace and leaves the second object in the stream for
  // the next call. The third call finds nothing more and reports the end, which lets a caller loop
  // until JsonEndError.
  ASSERT_EQ(DecodeInto(in, s), nullptr);
  EXPECT_EQ(s.Name, "first");
  ASSERT_EQ(DecodeInto(in, s), nullptr);
  EXPECT_EQ(s.Name, "second");
  EXPECT_TRUE(ErrAs<JsonEndError>(DecodeInto(in, s)));
}

TEST(RecordTest, RoundTrip) {
  Service s;
  s.InstanceNum = -3;
  s.Name = "web";
  s.Metadata.emplace();
  s.Volumes = std::vector<Volume>{{"data", "/data"}};
  s.Stateful = false;
  // Above the highest signed 32-bit number, 2147483647, so a detour through a signed type would
  // show.
  s.Id = 4000000000u;
  s.Small = 9;
  s.Ratio = 0.25;
  s.CreatedAt = *Time::Parse("2024-03-05T10:20:30.123+08:00");
  s.Labels = {{"b", "2"}, {"a", "1"}};
  // The table marks "port" as omit-empty, yet a present zero has to survive the trip.
  s.Port = 0;
  s.Main = Volume{"m", "/m"};
  s.Extra = Value::parse(R"({"z":[1,"two",{"three":3.5}],"a":null})");
  Result<std::string> text = Encode(s);
  ASSERT_TRUE(text);
  Result<Service> back = Decode<Service>(*text);
  ASSERT_TRUE(back) << ErrText(back.error());
  EXPECT_EQ(*back, s) << *text;

  // The same through a value rather than a text.
  Result<Value> v = ToValue(s);
  ASSERT_TRUE(v);
  Service again;
  ASSERT_EQ(FromValue(*v, again), nullptr);
  EXPECT_EQ(again, s);
  EXPECT_EQ(v->dump(), *text) << "FromValue(const Value&) must not move out of its argument";
}

// Members of an embedded record stand at the outer record's level, in the
// place of the embedding, and embedding nests.
struct Stamp {
  Time Created;
};
constexpr auto JsonFields(Of<Stamp>) { return Fields(F("ctime", &Stamp::Created, kOmitEmpty)); }

struct Extended {
  std::string Spec;
  uint32_t SpecVer = 0;
  Stamp Stamps;
};
constexpr auto JsonFields(Of<Extended>) {
  return Fields(F("spec", &Extended::Spec), F("specVer", &Extended::SpecVer, kOmitEmpty),
                Embed(&Extended::Stamps));
}

// Ext embeds Stamp in turn, so "ctime" comes from two levels down and still stands in the same
// object as "id", before "region".
struct App {
  uint32_t Id = 0;
  std::string Uri;
  Extended Ext;
  std::string Region;
};
// The last argument of the "uri" field is a tag. Encode writes no trace of it; ForEachField hands
// it to its callback.
constexpr auto JsonFields(Of<App>) {
  return Fields(F("id", &App::Id), F("uri", &App::Uri, kAlways, "shown"), Embed(&App::Ext),
                F("region", &App::Region));
}

TEST(RecordTest, Embedding) {
  // SpecVer 0 and the untouched Created are empty under their own tables, so neither key is
  // written: embedding keeps the omit rules of the inner record.
  App a{1, "acct.app", {"s", 0, {}}, "r"};
  EXPECT_EQ(Enc(a), R"({"id":1,"uri":"acct.app","spec":"s","region":"r"})");
  a.Ext.SpecVer = 2;
  // The epoch is not the empty time. An untouched Time reads as the year 1, so
  // 1970-01-01T00:00:00Z counts as set and is written.
  a.Ext.Stamps.Created = Time::FromUnix(0);
  EXPECT_EQ(Enc(a),
            R"({"id":1,"uri":"acct.app","spec":"s","specVer":2,"ctime":"1970-01-01T00:00:00Z",)"
            R"("region":"r"})");

  // The keys come in no table order, and those of the embedded records are mixed with the outer
  // ones.
  Result<App> back =
      Decode<App>(R"({"region":"r2","ctime":"2024-01-01T00:00:00Z","specVer":3,"id":9})");
  ASSERT_TRUE(back) << ErrText(back.error());
  EXPECT_EQ(back->Id, 9u);
  EXPECT_EQ(back->Region, "r2");
  EXPECT_EQ(back->Ext.SpecVer, 3u);
  EXPECT_EQ(back->Ext.Stamps.Created.Format(), "2024-01-01T00:00:00Z");

  Result<App> bad = Decode<App>(R"({"specVer":"3"})");
  ASSERT_FALSE(bad);
  // The path is "specVer" alone, since the embedding adds no step to it.
  EXPECT_EQ(ErrText(bad.error()),
            R"(json: cannot unmarshal string into field "specVer" of type uint32)");
}

// What a stream's decoding gave: the error's kind and text, the record, and
// what the stream kept.
struct Outcome {
  std::string error, record, rest;
  bool operator==(const Outcome&) const = default;
};
// Lets gtest print both outcomes in readable form when they differ.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "error: " << o.error << "\nrecord: " << o.record << "\nrest: " << o.rest;
}

// Puts the kind of error before its text, so two errors that read alike but differ in type do not
// compare equal. The record is compared as its encoded text, and the rest is read from the buffer
// byte by byte, spaces included.
template <class T>
Outcome Finish(const Err& e, const T& rec, std::istream& in) {
  std::string kind = !e                          ? ""
                     : ErrAs<JsonTypeError>(e)   ? "type: "
                     : ErrAs<JsonSyntaxError>(e) ? "syntax: "
                     : ErrAs<JsonEndError>(e)    ? "end: "
                                                 : "other: ";
  in.clear();
  return {kind + ErrText(e), Enc(rec), std::string(std::istreambuf_iterator<char>(in), {})};
}

// The stream read into `start` through its tree, as before straight reading.
template <class T>
Outcome ThroughTree(const std::string& text, T start, size_t chunk) {
  // The stream keeps only a pointer to the buffer, so the buffer is declared first and outlives
  // it.
  ChunkedBuf buf(text, chunk);
  std::istream in(&buf);
  // One whole value is parsed before `start` is touched, so a syntax error or an early end leaves
  // it as passed in. A type error comes later, from FromValue, when the text is already consumed.
  // Straight reading has to match both.
  Result<Value> v = ParseFirst(in);
  Err e = v ? FromValue(std::move(*v), start) : v.error();
  return Finish(e, start, in);
}

// Takes `start` by value, as ThroughTree does, so both begin from equal copies and neither run
// sees what the other wrote.
template <class T>
Outcome Straight(const std::string& text, T start, size_t chunk) {
  ChunkedBuf buf(text, chunk);
  std::istream in(&buf);
  Err e = DecodeInto(in, start);
  return Finish(e, start, in);
}

// A stream decodes straight from its text when it can; whatever the text,
// the record, the error and what is left of the stream must be those of the
// tree, into a fresh record and into one already filled.
TEST(DecodeTest, StraightReadsAsTheTree) {
  // With the object around them, 999 lists nest 1,000 deep and 1,000 lists nest 1,001 deep. The
  // third text puts the deep part under an unknown key, where it is skipped and not stored,
  // followed by a member that may or may not be reached.
  const std::string deep_ok = R"({"extra":)" + std::string(999, '[') + std::string(999, ']') + "}";
  const std::string too_deep =
      R"({"extra":)" + std::string(1000, '[') + std::string(1000, ']') + "}";
  const std::string skip_deep =
      R"({"other":)" + std::string(1000, '[') + std::string(1000, ']') + R"(,"name":"n"})";
  // No row states a result, because ThroughTree supplies it. Repeated keys are the hard ones: in
  // {"labels":{"a":1,"a":"2"}} a straight reader meets the mismatched 1 before the "2" that
  // repeats its key, and must still end as the tree does.
  const std::string cases[] = {
      "{}",
      R"({"instanceNum":null,"name":null,"metadata":null,"stateful":null,"main":null,)"
      R"("port":null,"createdAt":null,"labels":null,"extra":null})",
      R"({"metadata":["a",null,"b"],"volumes":[null,{"name":"v","mountPath":"/d"}]})",
      R"({"unknown":{"deep":[1,{"x":"y"}],"s":"\u00e9"},"name":"n","Name":"case","o":[]})",
      R"({"stateful":false,"name":"n","instanceNum":3,"id":1,"instanceNum":4})",
      R"({"main":{"name":"a"},"main":{"mountPath":"/b"}})",
      R"({"name":"a","name":null})",
      R"({"labels":{"a":"1","a":"2"}})",
      R"({"labels":{"a":1,"a":"2"}})",
      R"({"labels":{"a":"1","a":2}})",
      R"({"instanceNum":-9223372036854775808,"id":4294967295,"small":255,"ratio":2})",
      R"({"ratio":-0.0,"small":-0,"instanceNum":0})",
      R"({"ratio":1.5e3,"port":-7})",
      R"({"ratio":1e-400})",
      R"({"ratio":1e400})",
      R"({"instanceNum":18446744073709551616})",
      R"({"instanceNum":18446744073709551615})",
      R"({"instanceNum":1.0})",
      R"({"id":-1})",
      R"({"small":300})",
      R"({"id":01})",
      R"({"name":"x\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00","main":{"name":"\u0000"}})",
      "{\"name\":\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"}",
      "{\"name\":\"\xff\"}",
      "{\"name\":\"a\tb\"}",
      R"({"name":"\ud800"})",
      "\xEF\xBB\xBF{\"name\":\"bom\"}",
      R"({"extra":{"b":1,"a":[true,null]},"createdAt":"2024-03-05T10:20:30.5+08:00"})",
      R"({"createdAt":"yesterday"})",
      R"({"createdAt":5})",
      R"({"stateful":"true"})",
      R"({"stateful":tru})",
      R"({"name":5})",
      R"({"name":{}})",
      R"({"metadata":"a"})",
      R"({"metadata":["a",false]})",
      R"({"metadata":["a",]})",
      R"({"volumes":[{"name":"a"},{"name":[]}]})",
      R"({"labels":[]})",
      R"({"main":"x"})",
      R"({"name":"a",})",
      R"({"name":"a" "id":1})",
      R"({,})",
      R"({"name" "a"})",
      R"({"name":"x")",
      R"({"name":"x)",
      "",
      "  ",
      "[]",
      "null",
      "1e999",
      "7",
      deep_ok,
      too_deep,
      skip_deep,
  };
  // Values already present show what a null, a missing key or a failed decode leaves behind, which
  // a fresh record could hide behind its defaults.
  Service filled;
  filled.Name = "old";
  filled.Metadata = std::vector<std::string>{"x"};
  filled.Labels = {{"old", "1"}};
  filled.Main = Volume{"keep", "/keep"};
  for (const std::string& c : cases) {
    // The second form has another value after the first, so `rest` shows whether decoding took
    // more of the stream than its own value.
    for (const std::string& text : {c, c + " [1]"}) {
      // Pieces of one byte put a break inside every token, escape and multi-byte character; seven
      // puts breaks at uneven places; the last size hands over the whole text at once.
      for (size_t chunk : {size_t{1}, size_t{7}, text.size() + 1}) {
        // Cut to 80 characters, since the deeply nested rows run to some 2,000.
        SCOPED_TRACE(text.substr(0, 80) + " in pieces of " + std::to_string(chunk));
        EXPECT_EQ(Straight(text, Service{}, chunk), ThroughTree(text, Service{}, chunk));
        EXPECT_EQ(Straight(text, filled, chunk), ThroughTree(text, filled, chunk));
      }
    }
  }
  // Lists of records, and the members of embedded records.
  const std::string lists[] = {R"([{}, {"instanceNum":"x"}])", R"([{"name":"a"},null,{"id":2}])",
                               R"([{"name":"a"} {"id":2}])", "[", R"({"name":"a"})"};
  for (const std::string& text : lists) {
    SCOPED_TRACE(text);
    // The starting list holds one default record, so it shows whether a failed or successful read
    // replaces what was there.
    EXPECT_EQ(Straight(text, std::vector<Service>{{}}, 1),
              ThroughTree(text, std::vector<Service>{{}}, 1));
  }
  const std::string apps[] = {
      R"({"region":"r2","ctime":"2024-01-01T00:00:00Z","specVer":3,"id":9,"spec":"s"})",
      R"({"specVer":1,"specVer":2})", R"({"ctime":"bad"})", R"({"specVer":"3"})",
      R"({"uri":"u","ctime":null,"spec":null})"};
  for (const std::string& text : apps) {
    SCOPED_TRACE(text);
    // No text member starts empty and SpecVer starts at 5, so a null that cleared a member would
    // be seen.
    App start{1, "keep", {"s", 5, {}}, "r"};
    EXPECT_EQ(Straight(text, start, 3), ThroughTree(text, start, 3));
  }
}

// A record's list elements count against the bound too, read from the text
// or from the tree: a list of small records costs far more than its tree.
TEST(DecodeTest, BoundsTheRecordsBuilt) {
  // One MiB, 1,048,576 bytes, keeps the inputs small. The bound is global, so Restore puts the
  // usual one back however the test ends.
  detail::max_built_bytes = 1 << 20;
  struct Restore {
    ~Restore() { detail::max_built_bytes = kMaxBuiltBytes; }
  } restore;
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  // Joins n copies of the item with commas: list("{}", 3) gives [{},{},{}].
  auto list = [](std::string_view item, size_t n) {
    std::string t = "[";
    for (size_t i = 0; i < n; ++i) t.append(i ? "," : "").append(item);
    return t + "]";
  };
  // 1,000 keys of 2,000 bytes, each a block of its own.
  std::string labels = R"([{"labels":{)";
  // Every key starts with its own number and is filled up with 'k', so no two are equal and none
  // replaces another. Together they hold 2,000,000 bytes, well past the bound.
  for (int i = 0; i < 1000; ++i) {
    std::string key = std::to_string(i);
    labels += (i ? ",\"" : "\"") + key + std::string(2000 - key.size(), 'k') + "\":\"v\"";
  }
  labels += "}}]";
  // Each list element is counted at twice its size. Were a Service 300 bytes, 1048576 / 600 would
  // give 1,747 elements that fit, and `over` would be 1,748, the first count past the bound.
  const size_t per_item = 2 * sizeof(Service);
  const size_t over = detail::max_built_bytes / per_item + 1;
  // The single text and the single key of 600,000 bytes are each shorter than the bound and must
  // still be refused, so a text counts for more than its length. Nulls in a list cost as much as
  // {}, since each builds a default record.
  const Case cases[] = {
      {"records within", list("{}", over - 1), true},
      {"records past", list("{}", over), false},
      {"records past, all null", list("null", over), false},
      {"records past, in a member",
       R"([{"volumes":)" + list("{}", detail::max_built_bytes / (2 * sizeof(Volume)) + 1) + "}]",
       false},
      // Texts past the inline 15 bytes are blocks of their own, in a list,
      // alone, or as a map's keys.
      {"texts past, in a list",
       R"([{"metadata":)" + list(R"("twenty-bytes-of-text")", 12000) + "}]", false},
      {"a long text past", R"([{"name":")" + std::string(600000, 'x') + R"("}])", false},
      {"a long key past", R"([{"labels":{")" + std::string(600000, 'k') + R"(":"v"}}])", false},
      {"many long keys past", labels, false},
  };
  for (const Case& c : cases) {
    // The same text is decoded from a stream and from a string into separate lists, and both must
    // stop at the same bound with the same error.
    std::vector<Service> from_text;
    std::istringstream in(c.text);
    Err straight = DecodeInto(in, from_text);
    std::vector<Service> from_tree;
    Err tree = DecodeInto(std::string_view(c.text), from_tree);
    if (c.fits) {
      EXPECT_EQ(straight, nullptr) << c.name << ": " << ErrText(straight);
      EXPECT_EQ(tree, nullptr) << c.name << ": " << ErrText(tree);
      // Exactly the number of items given, so the bound did not cut the list short without an
      // error.
      EXPECT_EQ(from_text.size(), over - 1) << c.name;
      continue;
    }
    EXPECT_EQ(straight, TooLargeError()) << c.name << ": " << ErrText(straight);
    EXPECT_EQ(tree, TooLargeError()) << c.name << ": " << ErrText(tree);
  }
}

TEST(RecordTest, ForEachFieldWalksTheTableWithTags) {
  App a{1, "acct.app", {"s", 2, {}}, "r"};
  std::vector<std::string> seen;
  // The callback is generic because each member arrives with its own type. decay_t strips the
  // const reference, without which the comparison with std::string would not hold. The branch must
  // be chosen at compile time: for an integer, "=" + member would be pointer arithmetic on the
  // literal.
  ForEachField(a, [&](FieldInfo info, const auto& member) {
    std::string line = std::string(info.key) + "[" + std::string(info.tag) + "]";
    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::string>) line += "=" + member;
    seen.push_back(line);
  });
  // Embedded records get no entry of their own; their members appear in their place. Omit rules
  // play no part in the walk, so "ctime" is visited although its time is empty.
  EXPECT_EQ(seen, (std::vector<std::string>{"id[]", "uri[shown]=acct.app", "spec[]=s", "specVer[]",
                                            "ctime[]", "region[]=r"}));
}

}  // namespace
}  // namespace vurn::json
