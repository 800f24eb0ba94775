#include "cli/utils/altsrc/yaml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/utils/altsrc/yaml_load.h"
#include "fake/run_shell.h"

namespace vurn::altsrc {
namespace {

using Kind = Value::Kind;

const char* PyName(Kind k) {
  switch (k) {
    case Kind::kNull:
      return "NoneType";
    case Kind::kBool:
      return "bool";
    case Kind::kInt:
      return "int";
    case Kind::kFloat:
      return "float";
    case Kind::kString:
      return "str";
    default:
      return "other";
  }
}

// Plain scalars on which a YAML 1.1 reader and ours agree.
const std::vector<std::string> kShared = {
    "yes",   "Yes",    "YES",   "no",    "No",    "NO",  "true",    "True",         "TRUE",
    "false", "False",  "FALSE", "on",    "On",    "ON",  "off",     "Off",          "OFF",
    "yEs",   "tRue",   "oN",    "0",     "12",    "-12", "+12",     "0x1F",         "0x_1f",
    "-0x10", "017",    "0b101", "-0b11", "1_000", "08",  "09.5",    "1.5",          "-1.5",
    "+1.",   "1.5e+3", "1.5e3", "1e5",   ".5",    "-.5", "1_0.2_5", ".inf",         "-.Inf",
    "+.INF", ".nan",   ".NaN",  "inf",   "nan",   "~",   "null",    "Null",         "NULL",
    "nULL",  "",       "abc",   "1.2.3", "0x",    "0xg", "1_",      "nginx:latest", "a;b",
    "12abc",
};

std::string SequenceOf(const std::vector<std::string>& scalars) {
  std::string doc;
  for (const auto& s : scalars) doc += (s.empty() ? "-" : "- " + s) + "\n";
  return doc;
}

TEST(YamlResolveTest, AgreesWithAYaml11Reader) {
  auto doc = SequenceOf(kShared);
  auto got = ReadYamlDocument(doc);
  ASSERT_TRUE(got.has_value()) << ErrText(got.error());
  ASSERT_EQ(got->seq.size(), kShared.size());
  auto py = fake::RunShell(
      "python3 -c 'import sys, yaml\n"
      "for v in yaml.safe_load(sys.stdin.read()): print(type(v).__name__)' <<'EOF'\n" +
      doc + "EOF\n");
  ASSERT_EQ(py.status, 0) << "python3-yaml is needed (scripts/setup installs it)";
  std::vector<std::string> oracle;
  for (size_t at = 0; at < py.out.size();) {
    size_t nl = py.out.find('\n', at);
    oracle.push_back(py.out.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(oracle.size(), kShared.size());
  for (size_t i = 0; i < kShared.size(); ++i) {
    EXPECT_EQ(PyName(got->seq[i].kind), oracle[i]) << "scalar '" << kShared[i] << "'";
  }
}

TEST(YamlResolveTest, ValuesAndWhereWeDepartFromPython) {
  struct Case {
    const char* text;
    Kind kind;
    const char* kind_name;
    double number;  // the integer or float value where it has one
  };
  const Case cases[] = {
      // YAML 1.1 has the one-letter booleans that PyYAML leaves out.
      {"y", Kind::kBool, "bool", 1},
      {"Y", Kind::kBool, "bool", 1},
      {"n", Kind::kBool, "bool", 0},
      {"N", Kind::kBool, "bool", 0},
      // Dates and sexagesimal numbers stay text.
      {"2001-12-14", Kind::kString, "string", 0},
      {"1:30", Kind::kString, "string", 0},
      {"190:20:30.15", Kind::kString, "string", 0},
      // Quoted and tagged scalars are always text.
      {"'12'", Kind::kString, "string", 0},
      {"\"true\"", Kind::kString, "string", 0},
      {"'~'", Kind::kString, "string", 0},
      {"!!str 3", Kind::kString, "string", 0},
      {"0x1F", Kind::kInt, "int", 31},
      {"017", Kind::kInt, "int", 15},
      {"-0b11", Kind::kInt, "int", -3},
      {"1_000", Kind::kInt, "int", 1000},
      {"-9223372036854775808", Kind::kInt, "int", -9223372036854775808.0},
      {"9223372036854775808", Kind::kFloat, "float64", 9223372036854775808.0},
      {"1.5e+3", Kind::kFloat, "float64", 1500},
      {"~", Kind::kNull, "", 0},
      {"[a]", Kind::kSequence, "", 0},
      {"{a: 1}", Kind::kMapping, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ReadYamlDocument(std::string("v: ") + c.text + "\n");
    ASSERT_TRUE(got.has_value()) << ErrText(got.error());
    const Value& v = got->map.at("v");
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(KindName(v), c.kind_name);
    if (c.kind == Kind::kInt) {
      EXPECT_EQ(static_cast<double>(v.i), c.number);
    } else if (c.kind == Kind::kFloat) {
      EXPECT_EQ(v.f, c.number);
    } else if (c.kind == Kind::kBool) {
      EXPECT_EQ(v.b, c.number != 0);
    }
  }
  auto text = ReadYamlDocument("v: '12'\n");
  EXPECT_EQ(text->map.at("v").s, "12");
}

TEST(YamlMappingTest, TopLevel) {
  struct Case {
    const char* doc;
    bool ok;
    size_t keys;
    const char* error;
  };
  const Case cases[] = {
      {"", true, 0, ""},
      {"# only a comment\n", true, 0, ""},
      {"~\n", true, 0, ""},
      {"image: nginx\n1: x\ntrue: y\n", true, 1, ""},  // keys that are no text are dropped
      {"a: 1\na: 2\n", true, 1, ""},
      {"- a\n- b\n", false, 0, "yaml: line 1: the top level is a sequence, not a mapping"},
      {"'text'\n", false, 0, "yaml: line 1: the top level is a scalar, not a mapping"},
      {"a: [1\n", false, 0, "yaml: line 2, column 1: end of sequence flow not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto got = ReadYamlMapping(c.doc);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got->size(), c.keys);
    } else {
      EXPECT_EQ(ErrText(got.error()), c.error);
    }
  }
  EXPECT_EQ(ReadYamlMapping("a: 1\na: 2\n")->at("a").i, 2);
}

// Levels `a` to `last` of `width` items, each level an alias of the one
// before: width^levels values once every alias is copied out.
std::string AliasBomb(int width, char last) {
  std::string doc = "a: &a [x";
  for (int k = 1; k < width; ++k) doc += ", x";
  doc += "]\n";
  for (char level = 'b'; level <= last; ++level) {
    std::string prev = "*" + std::string(1, static_cast<char>(level - 1));
    doc += std::string(1, level) + ": &" + std::string(1, level) + " [";
    for (int k = 0; k < width; ++k) doc += (k ? ", " : "") + prev;
    doc += "]\n";
  }
  return doc;
}

const std::string kTooBig =
    "yaml: document expands to more than " + std::to_string(kMaxYamlValues) + " values (aliases)";

// Just over the limit, a missing or loosened guard is seen at once: the
// reader then copies half a million values and succeeds, instead of running
// for minutes into the far bombs below.
TEST(YamlMappingTest, AliasesJustOverTheLimitFail) {
  const std::string bomb = AliasBomb(77, 'c');  // 77^3 texts
  auto map = ReadYamlMapping(bomb);
  ASSERT_FALSE(map) << "copied out";
  EXPECT_EQ(ErrText(map.error()), kTooBig);
  auto doc = ReadYamlDocument(bomb);
  ASSERT_FALSE(doc) << "copied out";
  EXPECT_EQ(ErrText(doc.error()), kTooBig);
}

// A document's scalars count by their bytes, each alias in full, before a
// node is built: 430 aliases of 512 KiB would copy 215 MiB, and a few long
// scalars within the file's bound cost hundreds of MiB in the reader.
TEST(YamlMappingTest, ScalarsCountByTheirBytes) {
  const std::string over = "yaml: document's scalars expand to more than " +
                           std::to_string(kMaxYamlScalarBytes) + " bytes";
  std::string aliases = "a: &a " + std::string(512 << 10, 'x') + "\nb: [*a";
  for (int i = 1; i < 430; ++i) aliases += ", *a";
  aliases += "]\n";
  auto scalars = [](int n, size_t bytes) {
    std::string doc;
    for (int i = 0; i < n; ++i)
      doc += "k" + std::to_string(i) + ": " + std::string(bytes, 'v') + "\n";
    return doc;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // "": it reads
  };
  const Case cases[] = {
      {"aliases of a long scalar", aliases, over + " (aliases)"},
      {"one scalar past the bound", scalars(1, kMaxYamlScalarBytes + 1), over},
      {"seven of 2 MiB", scalars(7, 2 << 20), ""},
      {"nine of 2 MiB", scalars(9, 2 << 20), over},
  };
  for (const Case& c : cases) {
    auto map = ReadYamlMapping(c.text);
    if (c.err.empty()) {
      EXPECT_TRUE(map) << c.name << ": " << ErrText(map.error());
      continue;
    }
    ASSERT_FALSE(map) << c.name;
    EXPECT_EQ(ErrText(map.error()), c.err) << c.name;
  }
}

// A tag is copied into every node that has it, its %TAG prefix written out:
// a long one is refused at its first node; a short one reads.
TEST(YamlMappingTest, LongTagsFail) {
  const std::string prefix = std::string(64 << 10, 'p');
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // "": it reads
  };
  const Case cases[] = {
      {"a short tag", "a: !!str x\nb: !local [1]\n", ""},
      {"a long prefix", "%TAG !e! " + prefix + "\n---\na: !e!x 1\nb: !e!x 2\n",
       "yaml: line 3, column 4: a tag longer than 256 bytes"},
      {"a long verbatim tag on a list", "a: !<" + std::string(300, 't') + "> [1]\n",
       "yaml: line 1, column 4: a tag longer than 256 bytes"},
  };
  for (const Case& c : cases) {
    auto map = ReadYamlMapping(c.text);
    if (c.err.empty()) {
      EXPECT_TRUE(map) << c.name << ": " << ErrText(map.error());
      continue;
    }
    ASSERT_FALSE(map) << c.name;
    EXPECT_EQ(ErrText(map.error()), c.err) << c.name;
  }
}

// The limit holds for a stream as a whole: two documents of some 280,000
// values each are refused together.
TEST(YamlMappingTest, AliasLimitCountsAllDocuments) {
  const std::string half = AliasBomb(65, 'c');
  const YamlScan all{.all_documents = true};
  Err one = ScanYaml(half, all);
  EXPECT_EQ(one, nullptr) << ErrText(one);
  EXPECT_EQ(ErrText(ScanYaml(half + "---\n" + half, all)), kTooBig);
}

// An anchor names its collection from where it opens, so an alias inside
// it is the collection itself: a nesting without end, refused as too deep
// before any reader recurses into it; so are aliases of nestings as deep as
// the parser allows, nested once more in each other.
TEST(YamlMappingTest, AliasesNestingTooDeepFail) {
  // Keys a, b, c, d of 400 levels each, each holding the one before: 1601
  // levels, and one more key e over the limit.
  auto nested = [](char key, const std::string& inner) {
    return std::string(1, key) + ": &" + key + " " + std::string(400, '[') + inner +
           std::string(400, ']') + "\n";
  };
  std::string deep = nested('a', "x");
  for (char key = 'b'; key <= 'd'; ++key) deep += nested(key, std::string("*") + char(key - 1));
  const std::string kTooDeep = "yaml: document nests deeper than 2000 levels (aliases)";
  for (const std::string& text :
       {std::string("a: &a [*a]\n"), std::string("a: &a {k: *a}\n"),
        std::string("b: [1, &b {c: [*b]}]\n"), deep + nested('e', "*d")}) {
    auto map = ReadYamlMapping(text);
    ASSERT_FALSE(map) << text.substr(0, 40);
    EXPECT_EQ(ErrText(map.error()), kTooDeep) << text.substr(0, 40);
    EXPECT_EQ(ErrText(ReadYamlDocument(text).error()), kTooDeep) << text.substr(0, 40);
  }
  auto within = ReadYamlMapping(deep);
  EXPECT_TRUE(within) << ErrText(within.error());
}

// A text the reader would hand out empty documents for without end.
TEST(YamlMappingTest, DocumentsWithoutEndFail) {
  auto docs = LoadYaml(", \"b\", 'c']\nservices: {web: {image: \"ngse [A=1, \"B=2\"]}}\n[a, b]\n",
                       {.all_documents = true});
  ASSERT_FALSE(docs);
  EXPECT_EQ(ErrText(docs.error()), "yaml: the text reads as documents without end");
}

TEST(YamlMappingTest, AliasesExpandingBeyondTheLimitFail) {
  // Nine levels of nine: under 400 bytes that expand to 9^9 values.
  const std::string bomb = AliasBomb(9, 'i');
  ASSERT_LT(bomb.size(), 400u);
  EXPECT_EQ(ErrText(ReadYamlMapping(bomb).error()), kTooBig);
  EXPECT_EQ(ErrText(ReadYamlDocument(bomb).error()), kTooBig);
  // Aliases within the limit are copied out as usual.
  auto small = ReadYamlMapping("a: &a [p, q]\nb: [*a, *a]\n");
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->at("b").seq.at(1).seq.at(1).s, "q");
}

}  // namespace
}  // namespace vurn::altsrc
