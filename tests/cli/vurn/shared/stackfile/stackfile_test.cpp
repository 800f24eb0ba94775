/*
 * Checks the stack file in both directions: the exact text WriteStackExport produces, the values
 * and error positions ReadStackExport gives, and that one undoes the other. Later tests turn a
 * service of the file into a create request and platform records into an export. Orchard supplies
 * a sample that is deliberately out of order and full of ambiguous texts, while NestedAliases and
 * AliasLevels build documents that are short in bytes but huge once their aliases are expanded.
 * Reads and writes return either a value or an error, so each result is tested before it is used.
 */
#include "cli/vurn/shared/stackfile/stackfile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/utils/altsrc/yaml.h"
#include "cli/utils/altsrc/yaml_load.h"
#include "json/record.h"

namespace vurn::stackfile {
namespace {

// Runs of digits compare as numbers and the rest as bytes, so "80" comes before "443" and "Web2"
// before "node9". The number after the long x is 2^64, which would wrap to 0 in 64 bits and sort
// before x9.
TEST(StackFileTest, NaturalOrder) {
  std::vector<std::string> keys = {"node10", "8443",  "web1", "node9",
                                   "443",    "web01", "80",   "",
                                   "web10",  "web2",  "Web2", "x18446744073709551616",
                                   "x9"};
  // A stable sort is needed to see the tie: web1 enters before web01 and must leave before it,
  // which std::sort would not promise.
  std::stable_sort(keys.begin(), keys.end(), NaturalLess);
  // web1 and web01 are equal by value and keep their order; a digit run longer
  // than any fixed-width number still compares by value.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"", "80", "443", "8443", "Web2", "node9", "node10", "web1",
                                      "web01", "web2", "web10", "x9", "x18446744073709551616"}));
}

// A text needs quotes when a YAML 1.1 reader would take it, unquoted, for something other than a
// string.
TEST(StackFileTest, QuotesWhatAYaml11ReaderResolves) {
  struct Case {
    std::string s;
    bool quoted;
  };
  // YAML 1.1 resolves more than later versions: y and on are booleans, 1_000 is an integer, 1:30
  // is the base-60 number 90, and = and << have types of their own. The whole text has to match,
  // so 1U1G, 80/tcp and 2024-01-31x stay plain although they begin like a number or a date, and
  // noon although it begins with no.
  const Case cases[] = {
      {"no", true},    {"on", true},        {"Yes", true},        {"y", true},
      {"1234", true},  {"0x1F", true},      {"1_000", true},      {"-3", true},
      {"3.5", true},   {".5", true},        {".inf", true},       {"null", true},
      {"~", true},     {"", true},          {"2024-01-31", true}, {"2024-1-3 10:00:00", true},
      {"1:30", true},  {"=", true},         {"<<", true},         {"web", false},
      {"1U1G", false}, {"SSD1_40G", false}, {"a=b", false},       {"2024-01-31x", false},
      {"noon", false}, {"80/tcp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsQuotes(c.s), c.quoted) << "'" << c.s << "'";
}

// Services and ports are listed out of natural order on purpose, so the writer has to sort them.
// The texts "no", "on", "1234", "null", "~" and "" would change type if written plain, and apple
// sets just two fields to show that unset ones are left out.
StackExport Orchard() {
  return {
      .Metadata = std::vector<std::string>{"team=fruit", "2024-01-31"},
      .Services =
          Entries<ServiceExport>{{"pear",
                                  {.Image = "pear:1",
                                   .InstanceNum = 2,
                                   .AutoRestart = "no",
                                   .Cmd = "sh -c run",
                                   .Envs = std::vector<std::string>{"on", "1234"},
                                   .Volumes =
                                       std::vector<std::string>{
                                           "name=cache,unitType=SSD1_10G,fsType=ext4,mountPath=/c"},
                                   .Metadata = std::vector<std::string>{"null", "~", ""},
                                   .Stateful = true,
                                   .StopGraceSec = 5,
                                   .UnitType = "1U1G",
                                   .UpdateParallelism = 1}},
                                 {"apple", {.Image = "apple:2", .InstanceNum = 1}}},
      .Aps = {{.Type = "PUBLIC_IP",
               .Provider = "bgp",
               .UnitType = "BW_20M",
               .Ports = {{"8443", {.BackendPort = 8443, .Proto = "HTTPS"}},
                         {"80",
                          {.BackendPort = 8080,
                           .Proto = "HTTP",
                           .Backends = {{"pear", 25}, {"apple", 0}}}},
                         {"443", {.BackendPort = 443, .Proto = "TCP"}}}}},
  };
}

TEST(StackFileTest, WritesKeysInOrderAndQuotesAmbiguousTexts) {
  // Only keyed entries are sorted: apple moves before pear among the services, and the ports
  // become 80, 443, 8443. The backends are a list and keep pear before apple. A weight of 0 is
  // written out, unlike an unset number in a service.
  auto text = WriteStackExport(Orchard());
  ASSERT_TRUE(text) << ErrText(text.error());
  EXPECT_EQ(*text, R"(metadata:
  - team=fruit
  - "2024-01-31"
services:
  apple:
    image: apple:2
    instance-num: 1
  pear:
    image: pear:1
    instance-num: 2
    auto-restart: "no"
    cmd: sh -c run
    envs:
      - "on"
      - "1234"
    volumes:
      - name=cache,unitType=SSD1_10G,fsType=ext4,mountPath=/c
    metadata:
      - "null"
      - "~"
      - ""
    stateful: true
    stop-grace-sec: 5
    unit-type: 1U1G
    update-parallelism: 1
aps:
  - type: PUBLIC_IP
    provider: bgp
    unit-type: BW_20M
    ports:
      "80":
        backend-port: 8080
        proto: HTTP
        backends:
          - service: pear
            weight: 25
          - service: apple
            weight: 0
      "443":
        backend-port: 443
        proto: TCP
      "8443":
        backend-port: 8443
        proto: HTTPS
)");
  // A services map that is present but empty gets no key. With nothing else to write, the document
  // is an empty mapping, not an empty text.
  auto empty = WriteStackExport({.Services = Entries<ServiceExport>{}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "{}\n");
}

// Characters a YAML reader would treat as a line break or refuse as unprintable must be escaped,
// since a raw one would be folded, lost or rejected on the way back.
TEST(StackFileTest, WritesControlsAsEscapesInDoubleQuotes) {
  struct Case {
    std::string value;
    std::string written;
  };
  // The literals are split because a C++ hex escape takes every hex digit that follows: "\x7fb"
  // would be one oversized escape, not DEL and a b. The escapes written name code points, not
  // bytes, so the two bytes c2 85 become \x85, and U+2028 and U+2029 have the short forms \L and
  // \P.
  const Case cases[] = {
      {"a\rb", "\"a\\rb\""},
      {"a\x7f"
       "b",
       "\"a\\x7fb\""},
      {"a\xc2\x85"
       "b",
       "\"a\\x85b\""},
      {"a\xe2\x80\xa8"
       "b",
       "\"a\\Lb\""},
      {"a\xe2\x80\xa9"
       "b",
       "\"a\\Pb\""},
      {"a\x01"
       "b",
       "\"a\\x01b\""},
      {"a\x1b"
       "b",
       "\"a\\x1bb\""},
      {"\x7f", "\"\\x7f\""},
  };
  for (const Case& c : cases) {
    // WriteServiceExport gives the fields of one service with no name above them and no
    // indentation.
    auto text = WriteServiceExport({.Image = c.value});
    ASSERT_TRUE(text) << c.written;
    EXPECT_EQ(*text, "image: " + c.written + "\n") << c.written;
    // The prefix ends in four spaces, which puts the line under service s. This works because the
    // written text is a single line; a second one would start at column 1.
    auto back = ReadStackExport("services:\n  s:\n    " + *text);
    ASSERT_TRUE(back) << c.written << ": " << ErrText(back.error());
    EXPECT_EQ(back->Services->at(0).second.Image, c.value) << c.written;
  }
}

TEST(StackFileTest, ReadsBackWhatItWrites) {
  StackExport stack = Orchard();
  // Both the name and the image would change type if left unquoted. The entry is added last but is
  // written first, as 123 sorts before the letters.
  stack.Services->emplace_back("123", ServiceExport{.Image = "yes"});
  // Taken only after the emplace_back above, which may move the entries and leave an earlier
  // reference dangling.
  ServiceExport& odd = stack.Services->front().second;
  // Each text holds something YAML gives a meaning to, such as a mapping colon, a comment sign, a
  // leading space, a line break, quotes, a list dash or flow brackets. The last one is plain
  // non-ASCII text.
  odd.Envs = std::vector<std::string>{"a: b", "#x",  " lead", "two\nlines", "'q'", "\"dq\"",
                                      "-",    "[x]", "{y}",   "tab\there",  "é"};
  odd.Hosts = std::vector<std::string>{};  // left out: reads back absent
  auto text = WriteStackExport(stack);
  ASSERT_TRUE(text) << ErrText(text.error());
  auto back = ReadStackExport(*text);
  ASSERT_TRUE(back) << ErrText(back.error()) << *text;
  // Must come before the sort below, after which the front entry is another service and this
  // reference would clear the wrong hosts.
  odd.Hosts.reset();
  // Written in natural order, read in file order.
  std::stable_sort(stack.Services->begin(), stack.Services->end(),
                   [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
  std::stable_sort(stack.Aps[0].Ports.begin(), stack.Aps[0].Ports.end(),
                   [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
  // Compares whole structures, so a field that is lost or invented anywhere in the stack fails
  // here.
  EXPECT_TRUE(*back == stack) << *text;
}

// What is written reads back as written and writes the same again: keys
// whose escaped form passes the bound on a simple key take the long form,
// and invalid UTF-8 is U+FFFD in plain texts as in quoted ones.
TEST(StackFileTest, WrittenTextReadsBackTheSame) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string name, image;
    std::string want_name, want_image;  // as read back
  };
  // Each \x0f is written as four characters, so 255 of them and two quotes make 1,022 and 256 make
  // 1,026, on either side of the 1,024 bound. In invalid UTF-8 each longest valid beginning
  // becomes one U+FFFD: the cut-off f0 9f 98 gives one, while e0 80 gives two because 80 cannot
  // follow e0. The surrogate ed a0 80 gives three, and f4 90 80 80, beyond U+10FFFF, gives four.
  const Case cases[] = {
      {std::string(300, '\x0f'), "x", std::string(300, '\x0f'), "x"},
      {std::string(255, '\x0f'), "x", std::string(255, '\x0f'), "x"},  // 1,022 bytes quoted
      {std::string(256, '\x0f'), "x", std::string(256, '\x0f'), "x"},  // 1,026
      {std::string(1024, 'a'), "x", std::string(1024, 'a'), "x"},
      {std::string(1025, 'a'), "x", std::string(1025, 'a'), "x"},
      {"a\xff", "i\xfej", "a" + fffd, "i" + fffd + "j"},
      {"b\xc3", "\xe0\x80", "b" + fffd, fffd + fffd},
      {"\xed\xa0\x80z", "\xf4\x90\x80\x80", fffd + fffd + fffd + "z", fffd + fffd + fffd + fffd},
      {"\xf0\x9f\x98", "\xc3\xa9\x01", fffd, "\xc3\xa9\x01"},
  };
  for (const Case& c : cases) {
    // The names run to 1,025 bytes, so a failure shows just the first 20.
    SCOPED_TRACE(testing::PrintToString(c.name.substr(0, 20)));
    StackExport stack{.Services = Entries<ServiceExport>{{c.name, {.Image = c.image}}}};
    auto text = WriteStackExport(stack);
    ASSERT_TRUE(text) << ErrText(text.error());
    auto back = ReadStackExport(*text);
    ASSERT_TRUE(back) << ErrText(back.error());
    ASSERT_EQ(back->Services->size(), 1u);
    EXPECT_EQ(back->Services->at(0).first, c.want_name);
    EXPECT_EQ(back->Services->at(0).second.Image, c.want_image);
    // Compares bytes after a second write, which also catches a change in quoting or key form that
    // reading hides. A failed write becomes "?" and so a mismatch.
    EXPECT_EQ(WriteStackExport(*back).value_or("?"), *text);
  }
  // Names alike but for invalid UTF-8 are one name once read: the later one
  // is written, in the earlier's place, as the reader would take them.
  StackExport two{.Services = Entries<ServiceExport>{
                      {"a\xff", {.Image = "one"}}, {"0", {}}, {"a\xfe", {.Image = "two"}}}};
  auto text = WriteStackExport(two);
  ASSERT_TRUE(text);
  // The service without fields is written as {}, since a bare key would read as null.
  EXPECT_EQ(*text, "services:\n  \"0\":\n    {}\n  a" + fffd + ":\n    image: two\n");
}

// Seven levels of ten aliases: a few hundred bytes that walk into 10^7 values.
std::string NestedAliases() {
  // Joins ten copies of an item with commas, ready for the inside of a flow list or mapping.
  auto ten = [](const std::string& item) {
    std::string out = item;
    for (int i = 1; i < 10; ++i) out += ", " + item;
    return out;
  };
  // The levels follow the shape of the aps section, so the reader meets keys it knows all the way
  // down: a list of aps, their ports, each port's backends and a service name. The repeated keys
  // inside one mapping are intended, as each occurrence is a value of its own.
  std::string text = "l0: &l0 {" + ten("service: s") + "}\n";
  text += "l1: &l1 [" + ten("*l0") + "]\n";
  text += "l2: &l2 {" + ten("backends: *l1") + "}\n";
  text += "l3: &l3 {" + ten("80: *l2") + "}\n";
  text += "l4: &l4 {" + ten("ports: *l3") + "}\n";
  text += "l5: &l5 [" + ten("*l4") + "]\n";
  // The seventh factor of ten: l5 stands for 10^6 texts, and the key is repeated ten times.
  for (int i = 0; i < 10; ++i) text += "aps: *l5\n";
  return text;
}

TEST(StackFileTest, ReadingRules) {
  using TL = std::vector<std::string>;
  struct Case {
    std::string name;
    std::string text;
    // Fields not named here keep their defaults, so the comparison also proves that nothing else
    // was set. It is not looked at when an error is expected.
    StackExport want;
    std::string err;  // the error's start; empty: the read succeeds
  };
  // The target field decides how a scalar is read: 1234 and yes stay texts in image and workdir,
  // while 0x10 gives 16 and yes gives true in typed fields. For a list, null means absent, []
  // means present and empty, and [~] holds one empty text. Quotes make a scalar a text, so "3" is
  // refused as an integer at column 19, where the quote stands after four spaces, the 13
  // characters of the key with its colon, and a space. 9223372036854775808 is 2^63, one more than
  // a signed 64-bit integer holds.
  const Case cases[] = {
      {"empty", "", {}},
      {"comments", "# nothing\n", {}},
      {"unknown keys everywhere",
       "extra: 1\nservices:\n  hub:\n    image: h\n    colour: red\naps:\n  - type: T\n"
       "    x: [1]\n    ports:\n      80:\n        backend-port: 8\n        y: z\n"
       "        backends:\n          - service: hub\n            weight: 3\n            z: 0\n",
       {.Services = Entries<ServiceExport>{{"hub", {.Image = "h"}}},
        .Aps = {{.Type = "T", .Ports = {{"80", {.BackendPort = 8, .Backends = {{"hub", 3}}}}}}}}},
      {"scalars as text, null as empty",
       "services:\n  s:\n    image: 1234\n    workdir: yes\n    cmd: ~\n    unit-type:\n",
       {.Services = Entries<ServiceExport>{{"s", {.Image = "1234", .Workdir = "yes"}}}}},
      {"integers and booleans",
       "services:\n  s:\n    instance-num: 0x10\n    stop-grace-sec: 1_000\n    stateful: yes\n",
       {.Services =
            Entries<ServiceExport>{
                {"s", {.InstanceNum = 16, .Stateful = true, .StopGraceSec = 1000}}}}},
      {"lists: missing, null, empty",
       "metadata: []\nservices:\n  s:\n    envs: ~\n    hosts: []\n    volumes:\n    metadata: "
       "[~]\n",
       {.Metadata = TL{},
        .Services = Entries<ServiceExport>{{"s", {.Hosts = TL{}, .Metadata = TL{""}}}}}},
      {"duplicate keys: the last wins in place",
       "services:\n  a:\n    image: one\n  b:\n    image: b\n  a:\n    image: two\n",
       {.Services = Entries<ServiceExport>{{"a", {.Image = "two"}}, {"b", {.Image = "b"}}}}},
      {"port keys are texts, backends missing",
       "aps:\n  - ports:\n      \"443\":\n        proto: TCP\n      80: {}\n      yes: ~\n",
       {.Aps = {{.Ports = {{"443", {.Proto = "TCP"}}, {"80", {}}, {"yes", {}}}}}}},
      {"quoted integer",
       "services:\n  s:\n    instance-num: \"3\"\n",
       {},
       "yaml: line 3, column 19: "},
      {"word for an integer", "services:\n  s:\n    instance-num: three\n", {}, "yaml: line 3"},
      {"integer beyond 64 bits",
       "services:\n  s:\n    instance-num: 9223372036854775808\n",
       {},
       "yaml: line 3"},
      {"float for an integer", "services:\n  s:\n    instance-num: 3.0\n", {}, "yaml: line 3"},
      {"quoted boolean", "services:\n  s:\n    stateful: \"yes\"\n", {}, "yaml: line 3"},
      {"list for a text", "services:\n  s:\n    image: [a]\n", {}, "yaml: line 3"},
      {"text for a list", "services:\n  s:\n    envs: A=1\n", {}, "yaml: line 3"},
      {"text for the services", "services: web\n", {}, "yaml: line 1"},
      {"text for a backend",
       "aps:\n  - ports:\n      80:\n        backends: [x]\n",
       {},
       "yaml: line 4"},
      {"sequence at the top", "- a\n", {}, "yaml: line 1"},
      {"mapping as a key", "services:\n  ? [a]\n  : {}\n", {}, "yaml: line 2"},
      {"tab indentation", "services:\n\thub:\n\t\timage: x\n", {}, "yaml: line "},
      {"nested aliases", NestedAliases(), {}, "yaml: document expands to more than "},
      {"quote left open at the end", "services:\n  s:\n    image: \"web\n\n", {}, "yaml: line 3"},
      {"single quote left open at the end",
       "services:\n  s:\n    image: 'web\n",
       {},
       "yaml: line 3"},
      {"second document", "services:\n  a: {}\n---\nservices:\n  b: {}\n", {}, "yaml: line 4"},
      {"empty second document",
       "services:\n  a: {}\n---\n",
       {.Services = Entries<ServiceExport>{{"a", {}}}}},
      {"closed quote, blank lines after",
       "services:\n  s:\n    image: \"web\"\n\n\n",
       {.Services = Entries<ServiceExport>{{"s", {.Image = "web"}}}}},
  };
  for (const Case& c : cases) {
    auto got = ReadStackExport(c.text);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(ErrText(got.error()).rfind(c.err, 0), 0u) << c.name << ": " << ErrText(got.error());
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << ErrText(got.error());
    EXPECT_TRUE(*got == c.want) << c.name << "\n" << WriteStackExport(*got).value_or("?");
  }
  // Nested past the reader's own bound, which names no reason itself.
  auto deep = ReadStackExport("services:\n  s:\n    envs: " + std::string(600, '[') +
                              std::string(600, ']') + "\n");
  ASSERT_FALSE(deep);
  const std::string why = ErrText(deep.error());
  // The line is fixed but the column is left open, because it depends on how many of the 600
  // brackets the reader takes before it stops.
  EXPECT_TRUE(why.starts_with("yaml: line 3, column ") &&
              why.ends_with(": document nests too deep"))
      << why;
}

// Keys a0 to a<levels-1> the stack file skips, each a list of `width`
// aliases of the one before: width^levels values once copied out.
std::string AliasLevels(int width, int levels) {
  // Level 0 holds plain texts and no alias. With width 2 and 2 levels the result is "a0: &a0 [x,
  // x]" and "a1: &a1 [*a0, *a0]", which stands for 2^2 = 4 texts.
  std::string doc = "a0: &a0 [x";
  for (int i = 1; i < width; ++i) doc += ", x";
  doc += "]\n";
  // Starts at 1 and goes upwards because an alias may refer only to an anchor that came earlier in
  // the document.
  for (int level = 1; level < levels; ++level) {
    std::string prev = "*a" + std::to_string(level - 1);
    std::string items = prev;
    for (int i = 1; i < width; ++i) items += ", " + prev;
    doc += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [" + items + "]\n";
  }
  return doc;
}

// The full message, with the number taken from the reader's own constant. It carries no line or
// column, so the tests below can compare it for equality.
const std::string kTooBig = "yaml: document expands to more than " +
                            std::to_string(altsrc::kMaxYamlValues) + " values (aliases)";

// Just over the limit (77^3 texts), so that a missing guard fails here at
// once instead of running for minutes into the far bomb below: skipped keys,
// one the reader walks, and empty documents beside one within the limit
// that are over it only together.
TEST(StackFileTest, AliasesJustOverTheLimitFail) {
  // The two widths enclose the limit: 75^3 is 421,875 texts and passes, 77^3 is 456,533 and fails.
  // A change to kMaxYamlValues may call for new widths here.
  const std::string bomb = AliasLevels(77, 3);
  const std::string most = AliasLevels(75, 3);
  ASSERT_TRUE(ReadStackExport(most)) << "75^3 texts are within the limit";
  std::string empties;
  // Each marker opens another empty document. The count has to run on across documents, for one
  // that restarted at every marker would let this text through.
  for (int i = 0; i < 20000; ++i) empties += "---\n";
  // The first text uses the aliases only under keys the stack file skips, so the limit must hold
  // for values that are never turned into fields.
  for (const std::string& text : {bomb, bomb + "metadata: *a2\n", most + empties}) {
    auto stack = ReadStackExport(text);
    ASSERT_FALSE(stack) << text.substr(0, 80);
    EXPECT_EQ(ErrText(stack.error()), kTooBig) << text.substr(0, 80);
  }
}

// Seven levels of ten aliases, under keys the stack file knows and under
// ones it skips: both readers refuse it alike, before copying any of it.
TEST(StackFileTest, AliasBombThroughBothReaders) {
  // 10^7 texts once expanded, from seven short lines.
  const std::string doc = AliasLevels(10, 7);
  for (const std::string& text : {doc, doc + "metadata: *a6\n"}) {
    auto stack = ReadStackExport(text);
    ASSERT_FALSE(stack) << text;
    EXPECT_EQ(ErrText(stack.error()), kTooBig);
    // The general options reader gets the same text and must give the same message, so the limit
    // cannot belong to the stack file's reader alone.
    auto options = altsrc::ReadYamlMapping(text);
    ASSERT_FALSE(options) << text;
    EXPECT_EQ(ErrText(options.error()), kTooBig);
  }
}

// CreateServiceFromExport fills in the placeholders, splits the command texts into words and
// parses the volume and log collector texts. A failure in any of these gives an error instead of a
// request.
TEST(StackFileTest, ServiceRequestsFromTheFile) {
  struct Case {
    std::string stack;
    ServiceExport in;
    std::string want;  // the request as JSON, or the error
  };
  // {{service}} becomes grove/hub, or just hub when the stack name is empty, and an unclosed
  // {{stack stays as it is. Absent metadata and volumes are null in the request, while an absent
  // command or entrypoint is []. Splitting keeps a quoted or bracketed block as one word with its
  // marks, so sh -c 'echo a b' gives three words, the last still in quotes. A volume without a
  // file system type gets ext4.
  const Case cases[] = {
      {"grove",
       {.Envs = std::vector<std::string>{"REGION={{stack}}", "SELF={{service}}",
                                         "PAIR={{stack}}-{{stack}}", "{{stack"}},
       R"({"instanceNum":0,"updateParallelism":0,"metadata":null,"name":"hub","spec":)"
       R"({"command":[],"entryPoint":[],"envs":["REGION=grove","SELF=grove/hub","PAIR=grove-grove","{{stack"]},)"
       R"("stateful":false,"volumes":null})"},
      {"",
       {.Envs = std::vector<std::string>{"REGION={{stack}}", "SELF={{service}}"}},
       R"({"instanceNum":0,"updateParallelism":0,"metadata":null,"name":"hub","spec":)"
       R"({"command":[],"entryPoint":[],"envs":["REGION=","SELF=hub"]},"stateful":false,"volumes":null})"},
      {"grove",
       {.Image = "i",
        .InstanceNum = 3,
        .AutoRestart = "always",
        .Cmd = "sh -c 'echo a b'",
        .Entrypoint = "/init [a b]",
        .Envs = std::vector<std::string>{},
        .Volumes = std::vector<std::string>{"name=d,mountPath=/d"},
        .Metadata = std::vector<std::string>{"k=v"},
        .LogCollectors = std::vector<std::string>{"directory=/l,patterns=*.log"},
        .Stateful = true},
       R"({"instanceNum":3,"updateParallelism":0,"metadata":["k=v"],"name":"hub","spec":)"
       R"({"command":["sh","-c","'echo a b'"],"entryPoint":["/init","[a b]"],"envs":[],)"
       R"("logCollectors":[{"directory":"/l","patterns":["*.log"]}],"autoRestart":"always",)"
       R"("image":"i"},"stateful":true,"volumes":[{"fsType":"ext4","mountPath":"/d",)"
       R"("name":"d","unitType":""}]})"},
      {"grove", {.Cmd = "run (x"}, "bad args 'run (x': block separator not balanced"},
      {"grove", {.Entrypoint = "'x"}, "bad args ''x': block separator not balanced"},
      {"grove", {.Volumes = std::vector<std::string>{"name=d"}}, "missing volume field: mountPath"},
      {"grove",
       {.LogCollectors = std::vector<std::string>{"folder=/x"}},
       "bad logCollector field: folder"},
  };
  for (const Case& c : cases) {
    auto got = CreateServiceFromExport(c.stack, "hub", c.in);
    // The JSON is compared as text, so the order of its fields counts as well as their values.
    EXPECT_EQ(got ? json::Encode(*got).value_or("?") : ErrText(got.error()), c.want) << c.want;
  }
}

TEST(StackFileTest, ExportOfPlatformRecords) {
  // The name pear occurs twice with different instance counts, and apple mixes filled lists with
  // an empty one, to show what the export merges and what it leaves out.
  vurnsdk::CreateStackArgs stack{
      .Metadata = std::vector<std::string>{"m"},
      .Name = "orchard",
      .Services =
          std::vector<vurnsdk::CreateServiceArgs>{
              {.InstanceNum = 1, .Name = "pear", .Spec = {.Command = std::vector<std::string>{}}},
              {.Name = "apple",
               .Spec = {.Command = std::vector<std::string>{"a b", "c"},
                        .EntryPoint = std::vector<std::string>{"/e"},
                        .LogCollectors =
                            std::vector<vurnsdk::LogCollectorSpec>{
                                {.Directory = "/l",
                                 .Patterns = std::vector<std::string>{"a", "b"}}},
                        .GpuUUIDs = std::vector<std::string>{"g"}},
               .Volumes = std::vector<vurnsdk::VolumeSpec>{}},
              {.InstanceNum = 2, .Name = "pear"}}};
  StackExport got = generateStackExport(stack, {});
  ASSERT_TRUE(got.Services);
  // Three records give two services: the second pear replaces the first but keeps its place, so
  // pear is at 0 with the count 2.
  ASSERT_EQ(got.Services->size(), 2u);
  EXPECT_EQ(got.Services->at(0).first, "pear");
  EXPECT_EQ(got.Services->at(0).second.InstanceNum, 2);
  const ServiceExport& apple = got.Services->at(1).second;
  // The words of the command are joined by single spaces.
  EXPECT_EQ(apple.Cmd, "a b c");
  EXPECT_EQ(apple.Entrypoint, "/e");
  // The patterns are joined by a bar, because a comma already separates the fields of the text.
  EXPECT_EQ(apple.LogCollectors, (TextList{{"directory=/l,patterns=a|b"}}));
  auto text = WriteStackExport(got);
  ASSERT_TRUE(text);
  // apple comes first here although pear is first in the structure, since the writer sorts. Its
  // zero instance count and empty volumes give no line, and neither do its GPU ids or the name of
  // the stack.
  EXPECT_EQ(*text,
            "metadata:\n  - m\nservices:\n  apple:\n    cmd: a b c\n    entrypoint: /e\n"
            "    log-collectors:\n      - directory=/l,patterns=a|b\n  pear:\n"
            "    instance-num: 2\n");
}

}  // namespace
}  // namespace vurn::stackfile
