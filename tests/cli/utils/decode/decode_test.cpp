#include "cli/utils/decode/decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/vurn/env/env.h"
#include "errors/errors.h"

namespace vurn::decode {
namespace {

using cli::BoolFlag;
using cli::FlagPtr;
using cli::FloatFlag;
using cli::IntFlag;
using cli::StringFlag;
using cli::StringSliceFlag;
using Strings = std::vector<std::string>;

// Runs `vurn x WORDS...` with the real parser, `x` being a command without
// subcommands that defines `flags`, and hands its context to `body`.
Err RunCommand(std::vector<FlagPtr> flags, Strings words,
               const std::function<Err(cli::Context&)>& body) {
  std::ostringstream out;
  cli::App app;
  app.name = "vurn";
  app.help_name = "vurn";
  app.out = &out;
  auto cmd = std::make_shared<cli::Command>();
  cmd->name = "x";
  cmd->flags = std::move(flags);
  cmd->action = body;
  app.commands = {cmd};
  Strings args = {"vurn", "x"};
  args.insert(args.end(), words.begin(), words.end());
  return cli::Run(app, args);
}

// Decodes one field of kind V with annotation `cli` into `target`.
template <class V>
Err DecodeOne(std::string_view name, std::string_view cli, V& target, std::vector<FlagPtr> flags,
              Strings words) {
  FieldRef f{name, cli, false, detail::KindOf<V>(), &target};
  return RunCommand(std::move(flags), std::move(words), [&](cli::Context& ctx) {
    return detail::DecodeFields(ctx, {&f, 1});
  });
}

std::string Show(const List& l) {
  if (!l) return "<absent>";
  std::string out = "[";
  for (size_t i = 0; i < l->size(); ++i) out += (i ? "|" : "") + (*l)[i];
  return out + "]";
}

TEST(SplitTest, Table) {
  struct Case {
    std::string text;
    std::string sep;
    Strings want;
    bool unbalanced;
  };
  const Case cases[] = {
      {"", ";", {}, false},
      {"a;b;", ";", {"a", "b", ""}, false},
      {";;", ";", {"", "", ""}, false},
      {"a;[b;c]", ";", {"a", "[b;c]"}, false},
      {"x;\"y;z\"", ";", {"x", "\"y;z\""}, false},
      {"f(a,b),g", ",", {"f(a,b)", "g"}, false},
      {"'a;b';c", ";", {"'a;b'", "c"}, false},
      {"[a;(b];c", ";", {"[a;(b]", "c"}, false},  // blocks do not nest
      {"sh -c \"echo hi\"", " ", {"sh", "-c", "\"echo hi\""}, false},
      {"sh -c \"echo hi\"", "", {"sh", "-c", "\"echo hi\""}, false},
      {" a ", " ", {"", "a", ""}, false},
      {"a::b::", "::", {"a", "b", ""}, false},
      {"ab", "abc", {"ab"}, false},
      {"a;\"b", ";", {}, true},
      {"(a;b", ";", {}, true},
      {"a]", ";", {"a]"}, false},
  };
  for (const Case& c : cases) {
    auto got = Split(c.text, c.sep);
    if (c.unbalanced) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_TRUE(errors::Is(got.error(), errors::ErrBlockSeparatorNotBalanced)) << c.text;
      EXPECT_EQ(ErrText(got.error()), "bad args '" + c.text + "': block separator not balanced");
      continue;
    }
    ASSERT_TRUE(got) << c.text << ": " << ErrText(got.error());
    EXPECT_EQ(*got, c.want) << c.text << " at '" << c.sep << "'";
  }
}

TEST(NamesTest, ToArgNameAndSecrets) {
  struct Case {
    std::string field;
    std::string arg;
    bool secret;
  };
  const Case cases[] = {
      {"NoHeader", "no-header", false},
      {"StopGraceSec", "stop-grace-sec", false},
      {"UidWhitelist", "uid-whitelist", false},
      {"FromTime", "from-time", false},
      {"V2", "v2", false},
      {"WithGpuUUID", "with-gpu-u-u-i-d", false},
      {"Image", "image", false},
      {"image", "image", false},
      {"Sk", "sk", true},
      {"NewSk", "new-sk", true},
      {"Password", "password", true},
      {"OldPassword", "old-password", true},
      {"AccessToken", "access-token", true},
      {"SecretKey", "secret-key", true},
      {"SkipTls", "skip-tls", false},
      {"Tokens", "tokens", false},
      {"Passwords", "passwords", false},
      {"Ask", "ask", false},
      {"SK", "s-k", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toArgName(c.field), c.arg) << c.field;
    EXPECT_EQ(IsSecretName(c.field), c.secret) << c.field;
  }
}

TEST(ArgsMethodTest, Table) {
  struct Case {
    std::string cli;
    Strings args;
    bool list;          // decode into a list field, else a text field preset "unset"
    std::string text;   // the text field afterwards
    std::string shown;  // the list field afterwards (Show)
    Err is;             // the error's catalogue entry; null for success
    std::string err;    // the error's text, when checked
  };
  const Err kFew = errors::ErrTooFewArguments;
  const Err kSpec = errors::ErrBadCliArgsSpec;
  const Err kKind = errors::ErrCliSpecNotSupported;
  const std::string few = "fail to parse args: too few arguments";
  const Case cases[] = {
      {"@args:0", {"a", "b", "c"}, false, "a", "", nullptr, ""},
      {"@args:2", {"a", "b"}, false, "", "", kFew, few},
      {"@args:1", {"a", "b"}, false, "b", "", nullptr, ""},
      {"@args:0?", {}, false, "unset", "", nullptr, ""},
      {"@args:1?", {"a", "b"}, false, "b", "", nullptr, ""},
      {"@args:0+", {}, true, "", "<absent>", kFew, few},
      {"@args:0+", {"a"}, true, "", "[a]", nullptr, ""},
      {"@args:1*", {"a"}, true, "", "<absent>", nullptr, ""},
      {"@args:1*", {"a", "b", "c"}, true, "", "[b|c]", nullptr, ""},
      {"@args:0*", {}, true, "", "<absent>", nullptr, ""},
      {"@args", {}, true, "", "[]", nullptr, ""},
      {"@args", {"a", "b"}, true, "", "[a|b]", nullptr, ""},
      {"@args", {"a", "b"}, false, "a b", "", nullptr, ""},
      {"@args", {}, false, "", "", nullptr, ""},
      {"@args:0/0", {"web"}, false, "web", "", nullptr, ""},
      {"@args:0/0", {"prod/web"}, false, "prod", "", nullptr, ""},
      {"@args:0/0", {}, false, "", "", kFew, few},
      {"@args:0/1?", {"web"}, false, "unset", "", nullptr, ""},
      {"@args:0/1?", {"prod/web"}, false, "web", "", nullptr, ""},
      {"@args:0/1?", {"a/b/c"}, false, "b", "", nullptr, ""},
      {"@args:0/1?", {"prod/"}, false, "", "", nullptr, ""},
      {"@args:0[=:]1", {"x:y"}, false, "y", "", nullptr, ""},
      {"@args:0[=:]1", {"x=y"}, false, "y", "", nullptr, ""},
      {"@args:0[:=]0", {"a=b:c"}, false, "a=b", "", nullptr, ""},
      {"@args:0[=:]1", {"x"}, false, "", "", kFew, few},
      {"@args:0/1*", {"a/b/c"}, true, "", "[b|c]", nullptr, ""},
      {"name@args:0", {"a"}, false, "a", "", nullptr, ""},
      {"@other:1", {"a"}, false, "unset", "", nullptr, ""},
      // faulty declarations
      {"@args:x",
       {"a"},
       false,
       "",
       "",
       kSpec,
       "fail to parse args: fail to parse args: x: "
       "bad cli args spec"},
      {"@args:0/",
       {"a"},
       false,
       "",
       "",
       kSpec,
       "fail to parse args: fail to parse args /: "
       "bad cli args spec"},
      {"@args:0*1", {"a"}, true, "", "", kSpec, ""},
      // the annotation's own split sees the open block first
      {"@args:0[ab",
       {"a"},
       false,
       "",
       "",
       errors::ErrBlockSeparatorNotBalanced,
       "fail to parse args: fail to decode args: bad args '@args:0[ab': "},
      {"@args:0*", {"a"}, false, "", "", kKind, ""},
      {"@args:0", {"a"}, true, "", "", kKind, ""},
  };
  for (const Case& c : cases) {
    std::string text = "unset";
    List list;
    Err e = c.list ? DecodeOne("Image", c.cli, list, {}, c.args)
                   : DecodeOne("Image", c.cli, text, {}, c.args);
    SCOPED_TRACE(c.cli + " on " + ::testing::PrintToString(c.args));
    if (c.is) {
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(errors::Is(e, c.is)) << ErrText(e);
      if (!c.err.empty()) {
        EXPECT_THAT(ErrText(e), ::testing::StartsWith(c.err.substr(0, c.err.rfind(": "))));
      }
      continue;
    }
    ASSERT_EQ(e, nullptr) << ErrText(e);
    if (c.list) {
      EXPECT_EQ(Show(list), c.shown);
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(SplitMethodTest, ListsAndMaps) {
  struct Case {
    std::string cli;
    Strings words;     // the command line after `vurn x`
    std::string def;   // the flag's default
    int kind;          // 0 list, 1 text map, 2 int map
    std::string want;  // Show() of the list or "k=v,..." of the map, "<absent>"
    Err is;
    std::string err;  // the whole error text, when checked
  };
  const Err kKv = errors::ErrParseArgs;
  const Case cases[] = {
      {"@split:';'", {"--envs", "a;b;"}, "", 0, "[a|b|]", nullptr, ""},
      {"@split:';'", {"--envs="}, "", 0, "[]", nullptr, ""},
      {"@split:';'", {}, "", 0, "<absent>", nullptr, ""},
      {"@split:';'", {}, "d1;d2", 0, "[d1|d2]", nullptr, ""},
      {"@split:';'", {"--envs", "a;[b;c]"}, "", 0, "[a|[b;c]]", nullptr, ""},
      {"@split:';'", {"--envs", "x;\"y;z\""}, "", 0, "[x|\"y;z\"]", nullptr, ""},
      {"@split:' '", {"--envs", "sh -c 'a b'"}, "", 0, "[sh|-c|'a b']", nullptr, ""},
      {"@split:','", {"--envs", "1,2"}, "", 0, "[1|2]", nullptr, ""},
      {"envs@split:'|'", {"--envs", "a|b"}, "", 0, "[a|b]", nullptr, ""},
      {"@split:';'",
       {"--envs", "a;\"b"},
       "",
       0,
       "",
       errors::ErrBlockSeparatorNotBalanced,
       "fail to parse args: fail to split args: bad args 'a;\"b': block separator not balanced"},
      {"@split:'=;'", {"--envs", "a=1;b=2"}, "", 2, "a=1,b=2", nullptr, ""},
      {"@split:'=;'", {"--envs", "a=1;a=-2"}, "", 2, "a=-2", nullptr, ""},
      {"@split:'=;'", {"--envs", "a=x;b=c"}, "", 1, "a=x,b=c", nullptr, ""},
      {"@split:'=;'", {"--envs", ""}, "", 1, "", nullptr, ""},
      {"@split:'=;'", {}, "", 1, "<absent>", nullptr, ""},
      {"@split:'=;'",
       {"--envs", "a=1;"},
       "",
       2,
       "",
       kKv,
       "fail to parse args: fail to parse key/value: parse args error"},
      {"@split:'=;'", {"--envs", "a=1=2"}, "", 1, "", kKv, ""},
      {"@split:'=;'",
       {"--envs", "a=x"},
       "",
       2,
       "",
       nullptr,
       "fail to parse args: fail to parse value of type int: invalid integer 'x'"},
      {"@split:'=;'", {"--envs", "a=1"}, "", 0, "", errors::ErrValueTypeNotSupported, ""},
      {"@split:';'", {"--envs", "a"}, "", 1, "", errors::ErrValueTypeNotSupported, ""},
      {"@split:'abc'", {"--envs", "a"}, "", 0, "", errors::ErrBadCliArgsSpec, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cli + " on " + ::testing::PrintToString(c.words));
    List list;
    TextMap texts;
    IntMap ints;
    std::vector<FlagPtr> flags = {StringFlag("envs", "", c.def)};
    Err e = c.kind == 0   ? DecodeOne("Envs", c.cli, list, flags, c.words)
            : c.kind == 1 ? DecodeOne("Envs", c.cli, texts, flags, c.words)
                          : DecodeOne("Envs", c.cli, ints, flags, c.words);
    if (c.is || !c.err.empty()) {
      ASSERT_NE(e, nullptr);
      if (c.is) {
        EXPECT_TRUE(errors::Is(e, c.is)) << ErrText(e);
      }
      if (!c.err.empty()) {
        std::string want = c.err;
        if (c.is) want.resize(want.rfind(": "));
        EXPECT_THAT(ErrText(e), ::testing::StartsWith(want));
      }
      continue;
    }
    ASSERT_EQ(e, nullptr) << ErrText(e);
    std::string got;
    if (c.kind == 0) {
      got = Show(list);
    } else if (c.kind == 1) {
      got = texts ? "" : "<absent>";
      if (texts) {
        for (auto& [k, v] : *texts) got += (got.empty() ? "" : ",") + k + "=" + v;
      }
    } else {
      got = ints ? "" : "<absent>";
      if (ints) {
        for (auto& [k, v] : *ints) got += (got.empty() ? "" : ",") + k + "=" + std::to_string(v);
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

// A record covering every flag-filled kind.
struct FlagsArgs {
  bool NoHeader = false;
  int64_t InstanceNum = -1;
  double Ratio = -1;
  std::string Image = "preset";
  Duration Timeout{-1};
  Time FromTime{};
  List Ports;
  std::optional<int64_t> Limit;
  std::optional<std::string> Name;
  std::optional<bool> Stateful;
  std::string Missing = "preset";
  std::string Skipped = "preset";
  static constexpr auto kFields = std::tuple{
      Field{"NoHeader", &FlagsArgs::NoHeader}, Field{"InstanceNum", &FlagsArgs::InstanceNum},
      Field{"Ratio", &FlagsArgs::Ratio},       Field{"Image", &FlagsArgs::Image},
      Field{"Timeout", &FlagsArgs::Timeout},   Field{"FromTime", &FlagsArgs::FromTime},
      Field{"Ports", &FlagsArgs::Ports},       Field{"Limit", &FlagsArgs::Limit},
      Field{"Name", &FlagsArgs::Name},         Field{"Stateful", &FlagsArgs::Stateful},
      Field{"Missing", &FlagsArgs::Missing},   Field{"Skipped", &FlagsArgs::Skipped, "-"},
  };
};

std::vector<FlagPtr> FlagsOfFlagsArgs() {
  return {BoolFlag("no-header"),    IntFlag("n, instance-num", "", 1),
          FloatFlag("ratio"),       StringFlag("i, image"),
          StringFlag("timeout"),    StringFlag("from-time"),
          StringSliceFlag("ports"), IntFlag("limit"),
          StringFlag("name"),       BoolFlag("stateful"),
          StringFlag("skipped")};
}

Result<FlagsArgs> DecodeFlagsArgs(Strings words, FlagsArgs preset = {}) {
  FlagsArgs got = preset;
  Err e = RunCommand(FlagsOfFlagsArgs(), std::move(words),
                     [&](cli::Context& ctx) { return DecodeArgs(ctx, got); });
  if (e) return Fail(e);
  return got;
}

TEST(FlagFillingTest, GivenValuesAndDefaults) {
  auto got = DecodeFlagsArgs({"--no-header", "-n", "0x10", "--ratio", "0.5", "--i", "nginx",
                              "--timeout", "1h30m", "--ports", "80", "--ports", "", "--limit", "5",
                              "--name", "", "--skipped", "x"});
  ASSERT_TRUE(got) << ErrText(got.error());
  EXPECT_TRUE(got->NoHeader);
  EXPECT_EQ(got->InstanceNum, 16);
  EXPECT_EQ(got->Ratio, 0.5);
  EXPECT_EQ(got->Image, "nginx");  // read under its short name
  EXPECT_EQ(got->Timeout, std::chrono::minutes(90));
  EXPECT_EQ(got->FromTime, Time{});
  EXPECT_EQ(Show(got->Ports), "[80|]");
  EXPECT_EQ(got->Limit, 5);
  EXPECT_EQ(got->Name, std::string());  // given empty: present
  EXPECT_EQ(got->Stateful, std::nullopt);
  EXPECT_EQ(got->Missing, "preset");  // no such flag
  EXPECT_EQ(got->Skipped, "preset");

  auto defaults = DecodeFlagsArgs({});
  ASSERT_TRUE(defaults) << ErrText(defaults.error());
  EXPECT_FALSE(defaults->NoHeader);
  EXPECT_EQ(defaults->InstanceNum, 1);         // the flag's default
  EXPECT_EQ(defaults->Image, "");              // defined, not given: its empty default
  EXPECT_EQ(defaults->Timeout, Duration{-1});  // empty text leaves it
  EXPECT_EQ(defaults->Ports, std::nullopt);
  EXPECT_EQ(defaults->Limit, std::nullopt);
  EXPECT_EQ(defaults->Name, std::nullopt);
  EXPECT_EQ(defaults->Missing, "preset");
}

// Three fields reading one flag.
struct NumbersArgs {
  bool B = true;
  int64_t I = 7;
  double F = 7;
  static constexpr auto kFields = std::tuple{
      Field{"B", &NumbersArgs::B, "v"},
      Field{"I", &NumbersArgs::I, "v"},
      Field{"F", &NumbersArgs::F, "v"},
  };
};

TEST(FlagFillingTest, TextFlagsReadAsNumbersOrBooleans) {
  struct Case {
    std::string text;
    bool b;
    int64_t i;
    double f;
  };
  const Case cases[] = {
      {"abc", false, 0, 0},  {"", false, 0, 0},          {"true", true, 0, 0},   {"1", true, 1, 1},
      {"010", false, 8, 10}, {"-0x1f", false, -31, -31}, {"2.5", false, 0, 2.5},
  };
  for (const Case& c : cases) {
    NumbersArgs r;
    Err e = RunCommand({StringFlag("v")}, {"--v", c.text},
                       [&](cli::Context& ctx) { return DecodeArgs(ctx, r); });
    ASSERT_EQ(e, nullptr) << c.text << ": " << ErrText(e);
    EXPECT_EQ(r.B, c.b) << c.text;
    EXPECT_EQ(r.I, c.i) << c.text;
    EXPECT_EQ(r.F, c.f) << c.text;
  }
}

struct ImageArgs {
  std::string Image = "preset";
  static constexpr auto kFields = std::tuple{Field{"Image", &ImageArgs::Image}};
};

TEST(FlagFillingTest, FlagsOfParentCommandsAreNotRead) {
  std::ostringstream out;
  cli::App app;
  app.name = "vurn";
  app.out = &out;
  app.flags = {StringFlag("image")};
  auto leaf = std::make_shared<cli::Command>();
  leaf->name = "run";
  auto group = std::make_shared<cli::Command>();
  group->name = "services";
  group->flags = {StringFlag("image")};
  group->subcommands = {leaf};
  app.commands = {group};
  ImageArgs r;
  leaf->action = [&](cli::Context& ctx) { return DecodeArgs(ctx, r); };
  ASSERT_EQ(cli::Run(app, {"vurn", "--image", "a", "services", "--image", "b", "run"}), nullptr);
  EXPECT_EQ(r.Image, "preset");
}

TEST(FlagFillingTest, ErrorChains) {
  struct Case {
    Strings words;
    std::string err;
    Err is;
  };
  const Case cases[] = {
      {{"--timeout", "soon"},
       "fail to parse args: fail to parse into field: fail to parse time field: "
       "bad duration 'soon'",
       nullptr},
      {{"--from-time", "2017-03-05 10:30"},
       "fail to parse args: fail to parse into field: fail to parse time field: "
       "fail to parse time: ",
       errors::ErrBadTimeFormat},
  };
  for (const Case& c : cases) {
    auto got = DecodeFlagsArgs(c.words);
    ASSERT_FALSE(got) << c.words[0];
    EXPECT_THAT(ErrText(got.error()), ::testing::StartsWith(c.err));
    if (c.is) {
      EXPECT_TRUE(errors::Is(got.error(), c.is));
    }
  }
  // An annotated field adds an empty wrap where the plain one says
  // "fail to parse into field".
  Time t{};
  Err e = DecodeOne("When", "from-time", t, {StringFlag("from-time")}, {"--from-time", "24"});
  EXPECT_THAT(ErrText(e), ::testing::StartsWith("fail to parse args: fail to parse time field: "
                                                "fail to parse time: "));
}

TEST(RecordTest, FirstFailureStopsLaterFields) {
  FlagsArgs preset;
  preset.Missing = "kept";
  FlagsArgs got = preset;
  Err e = RunCommand(FlagsOfFlagsArgs(), {"--timeout", "x", "--i", "nginx", "--limit", "3"},
                     [&](cli::Context& ctx) { return DecodeArgs(ctx, got); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(got.Image, "nginx");       // before the failing field
  EXPECT_EQ(got.Limit, std::nullopt);  // after it
}

struct RunArgs {
  std::string Stack;
  std::string Service;
  std::string Image;
  bool Force = false;
  static constexpr auto kFields = std::tuple{
      Field{"Stack", &RunArgs::Stack, "@args:0/0"},
      Field{"Service", &RunArgs::Service, "@args:0/1?"},
      Field{"Image", &RunArgs::Image, "image,required"},
      Field{"Force", &RunArgs::Force, "force"},
  };
};

TEST(RecordTest, PositionalAndRequired) {
  struct Case {
    Strings words;
    std::string stack;
    std::string service;
    std::string err;
  };
  const Case cases[] = {
      {{"web", "--image", "n"}, "web", "", ""},
      {{"prod/web", "-image", "n"}, "prod", "web", ""},
      {{"a/b/c", "extra", "--image", "n"}, "a", "b", ""},
      {{"--image", "n"}, "", "", "fail to parse args: too few arguments"},
      {{"web"}, "", "", "fail to parse args: 'image' not specified: too few arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Result<RunArgs> got = Fail(nullptr);
    Err e =
        RunCommand({StringFlag("image"), BoolFlag("f, force")}, c.words, [&](cli::Context& ctx) {
          got = ParseArgs<RunArgs>(ctx);
          return got ? nullptr : got.error();
        });
    if (!c.err.empty()) {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(ErrText(e), c.err);
      EXPECT_TRUE(errors::Is(e, errors::ErrTooFewArguments));
      continue;
    }
    ASSERT_EQ(e, nullptr) << ErrText(e);
    EXPECT_EQ(got->Stack, c.stack);
    // ParseArgs starts from a fresh record: untouched means empty.
    EXPECT_EQ(got->Service, c.service);
    EXPECT_EQ(got->Image, "n");
  }
}

struct LoginArgs {
  std::string Ak;
  std::string Sk;
  std::string Password;
  bool SkipTls = false;
  std::string Pin;
  List Apps;
  static constexpr auto kFields = std::tuple{
      Field{"Ak", &LoginArgs::Ak, "ak"},          Field{"Sk", &LoginArgs::Sk, "sk"},
      Field{"Password", &LoginArgs::Password},    Field{"SkipTls", &LoginArgs::SkipTls},
      Field{"Pin", &LoginArgs::Pin, "", kSecret}, Field{"Apps", &LoginArgs::Apps, "@args:0*"},
  };
};

class DebugEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = VELKDEBUG;
    VELKDEBUG = "1";
    logging::Default().SetLevel(logging::Level::kDebug);
    logging::Default().SetOutput(&log_);
  }
  void TearDown() override {
    VELKDEBUG = saved_;
    logging::Default().SetLevel(logging::Level::kInfo);
    logging::Default().SetOutput(&std::cerr);
  }
  std::string saved_;
  std::ostringstream log_;
};

TEST_F(DebugEntryTest, SecretsAreMasked) {
  std::vector<FlagPtr> flags = {StringFlag("ak"), StringFlag("sk"), StringFlag("password"),
                                BoolFlag("skip-tls"), StringFlag("pin")};
  LoginArgs r;
  Err e = RunCommand(flags,
                     {"--ak", "AK1", "--sk", "SK-VALUE", "--password", "PW-VALUE", "--skip-tls",
                      "--pin", "PIN-VALUE", "a", "b"},
                     [&](cli::Context& ctx) { return DecodeArgs(ctx, r); });
  ASSERT_EQ(e, nullptr) << ErrText(e);
  std::string line = log_.str();
  EXPECT_THAT(line, ::testing::HasSubstr("decode procedure"));
  EXPECT_THAT(line, ::testing::HasSubstr(
                        "{Ak:AK1 Sk:****** Password:****** SkipTls:true Pin:****** Apps:[a b]}"));
  for (const char* secret : {"SK-VALUE", "PW-VALUE", "PIN-VALUE"}) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(secret)));
  }
}

TEST_F(DebugEntryTest, AddressesInTextsAreMasked) {
  std::vector<FlagPtr> flags = {StringFlag("ak"), StringFlag("sk"), StringFlag("password"),
                                BoolFlag("skip-tls"), StringFlag("pin")};
  LoginArgs r;
  Err e = RunCommand(flags,
                     {"--ak", "https://u:PW1@h/x?X-Amz-Signature=SIG1&a=1", "h/p?token=TOK1", "b"},
                     [&](cli::Context& ctx) { return DecodeArgs(ctx, r); });
  ASSERT_EQ(e, nullptr) << ErrText(e);
  EXPECT_THAT(log_.str(), ::testing::HasSubstr("{Ak:https://u:xxxxx@h/x?X-Amz-Signature=&a=1 "
                                               "Sk:****** Password:****** SkipTls:false Pin:****** "
                                               "Apps:[h/p?token= b]}"));
  for (const char* secret : {"PW1", "SIG1", "TOK1"}) {
    EXPECT_THAT(log_.str(), ::testing::Not(::testing::HasSubstr(secret)));
  }
}

// A form or JSON text (a request's data) and a URL inside a longer text.
TEST_F(DebugEntryTest, FormsJsonAndInnerUrlsAreMasked) {
  std::vector<FlagPtr> flags = {StringFlag("ak"), StringFlag("sk"), StringFlag("password"),
                                BoolFlag("skip-tls"), StringFlag("pin")};
  LoginArgs r;
  Err e = RunCommand(flags,
                     {"--ak", "password=FORMPW&a=1", R"({"token":"JSONTOK","n":1})",
                      "DSN=postgres://app:URLPW@db.example/x"},
                     [&](cli::Context& ctx) { return DecodeArgs(ctx, r); });
  ASSERT_EQ(e, nullptr) << ErrText(e);
  EXPECT_THAT(log_.str(), ::testing::HasSubstr("{Ak:password=&a=1 "));
  EXPECT_THAT(log_.str(), ::testing::HasSubstr("DSN=postgres://app:xxxxx@db.example/x]}"));
  for (const char* secret : {"FORMPW", "JSONTOK", "URLPW"}) {
    EXPECT_THAT(log_.str(), ::testing::Not(::testing::HasSubstr(secret)));
  }
}

TEST_F(DebugEntryTest, NoEntryAfterFailure) {
  RunArgs r;
  Err e = RunCommand({StringFlag("image")}, {"web"},
                     [&](cli::Context& ctx) { return DecodeArgs(ctx, r); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(log_.str(), "");
}

TEST(CheckFieldsTest, FaultyDeclarations) {
  struct Case {
    std::string cli;
    Kind kind;
    bool ok;
  };
  const Case cases[] = {
      {"", Kind::kText, true},
      {"-", Kind::kTextMap, true},
      {"@args:0", Kind::kText, true},
      {"@args:0", Kind::kList, false},
      {"@args:0?", Kind::kOptText, true},
      {"@args:0*", Kind::kList, true},
      {"@args:0*", Kind::kText, false},
      {"@args:0*1", Kind::kList, false},
      {"@args:x", Kind::kText, false},
      {"@args:0[ab", Kind::kText, false},
      {"@args:0/", Kind::kText, false},
      {"@args:0/0", Kind::kText, true},
      {"@args:0/1?", Kind::kText, true},
      {"@args:0[=:]1", Kind::kText, true},
      {"@args", Kind::kBool, false},
      {"@args", Kind::kList, true},
      {"@split:';'", Kind::kList, true},
      {"@split:'=;'", Kind::kIntMap, true},
      {"@split:'=;'", Kind::kList, false},
      {"@split:';'", Kind::kText, false},
      {"@split:'abc'", Kind::kList, false},
      {"@split:';", Kind::kList, false},
      {"name,required", Kind::kText, true},
      {"name,requird", Kind::kText, false},
      {"", Kind::kTextMap, false},
      {"@other", Kind::kTextMap, true},
  };
  for (const Case& c : cases) {
    // The kinds only need storage of the right shape; nothing is written.
    FieldRef f{"Field", c.cli, false, c.kind, nullptr};
    Err e = detail::CheckFields({&f, 1});
    EXPECT_EQ(e == nullptr, c.ok) << "'" << c.cli << "' kind " << static_cast<int>(c.kind) << ": "
                                  << ErrText(e);
  }
}

struct FaultyArgs {
  std::string Name;
  static constexpr auto kFields = std::tuple{Field{"Name", &FaultyArgs::Name, "@args:0*"}};
};

TEST(RegistryTest, DecodedRecordsRegisterThemselves) {
  auto records = Records();
  auto find = [&](std::string_view suffix) -> const RecordInfo* {
    for (const RecordInfo& r : records) {
      if (r.name.ends_with(suffix)) return &r;
    }
    return nullptr;
  };
  const RecordInfo* login = find("::LoginArgs");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->check(), nullptr);
  // FaultyArgs is decoded nowhere: instantiating its DecodeArgs registers it.
  Err (*decode)(cli::Context&, FaultyArgs&) = &DecodeArgs<FaultyArgs>;
  (void)decode;
  const RecordInfo* faulty = find("::FaultyArgs");
  ASSERT_NE(faulty, nullptr);
  EXPECT_TRUE(errors::Is(faulty->check(), errors::ErrCliSpecNotSupported));
}

}  // namespace
}  // namespace vurn::decode
