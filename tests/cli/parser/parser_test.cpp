#include "cli/parser/parser.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vurn::cli {
namespace {

// What the last action saw.
struct Seen {
  std::string level;
  std::vector<std::string> args;
  std::map<std::string, std::string> flags;  // name -> current value, for flags that are set
};

struct Tree {
  App app;
  std::ostringstream out;
  Seen seen;

  Action Record(std::string level) {
    return [this, level](Context& ctx) -> Err {
      seen.level = level;
      seen.args = ctx.Args();
      for (auto& f : ctx.Flags()) {
        auto name = f->LongName();
        if (ctx.IsSet(name)) seen.flags[name] = ctx.String(name);
      }
      return nullptr;
    };
  }

  Tree() {
    auto help = BoolFlag("h, help", "show help text");
    auto logout = std::make_shared<Command>();
    logout->name = "logout";
    logout->usage = "logout current account";
    logout->flags = {BoolFlag("all", "all accounts"), help};
    logout->action = Record("logout");

    auto cmd = std::make_shared<Command>();
    cmd->name = "cmd";
    cmd->usage = "a leaf";
    cmd->flags = {BoolFlag("x"), StringFlag("n, name"), IntFlag("count", "", 1), help};
    cmd->action = Record("cmd");

    auto run = std::make_shared<Command>();
    run->name = "run";
    run->usage = "run a service";
    run->flags = {StringFlag("i, image"), help};
    run->action = Record("run");

    auto services = std::make_shared<Command>();
    services->name = "services";
    services->usage = "list services; manage services";
    services->subcommands = {run};
    services->flags = {help};
    services->action = Record("services");

    app.name = app.help_name = "vurn";
    app.usage = "vurn command line tool";
    app.commands = {logout, cmd, services};
    app.flags = {help};
    app.action = Record("app");
    app.out = &out;
  }

  Err Go(std::vector<std::string> words) {
    words.insert(words.begin(), "vurn");
    return Run(app, words);
  }
};

struct DispatchCase {
  std::string name;
  std::vector<std::string> words;
  std::string level;
  std::vector<std::string> args;
  std::map<std::string, std::string> flags;
};

TEST(ParserTest, Dispatch) {
  const DispatchCase cases[] = {
      {"nothing runs the program's action", {}, "app", {}, {}},
      {"unknown word runs the program's action", {"nosuch", "-h"}, "app", {"nosuch", "-h"}, {}},
      {"-- ends the program's options", {"--", "cmd", "a"}, "cmd", {"a"}, {}},
      {"options follow positionals in a leaf",
       {"logout", "a", "--all", "b"},
       "logout",
       {"b", "a"},
       {{"all", "true"}}},
      {"-- keeps its place after positionals",
       {"cmd", "a", "-x", "--", "b"},
       "cmd",
       {"a", "--", "b"},
       {{"x", "true"}}},
      {"-- right after options is dropped",
       {"cmd", "-x", "--", "b"},
       "cmd",
       {"b"},
       {{"x", "true"}}},
      {"a value flag takes the next word", {"cmd", "-n", "--"}, "cmd", {}, {{"name", "--"}}},
      {"a value flag takes a dash word", {"cmd", "--name", "--a"}, "cmd", {}, {{"name", "--a"}}},
      {"a value flag after a positional takes it",
       {"cmd", "web", "-n"},
       "cmd",
       {},
       {{"name", "web"}}},
      {"a lone dash is positional", {"cmd", "a", "-", "-x"}, "cmd", {"a", "-"}, {{"x", "true"}}},
      {"one or two dashes",
       {"cmd", "-name=v", "--count", "7"},
       "cmd",
       {},
       {{"name", "v"}, {"count", "7"}}},
      {"boolean with explicit false", {"cmd", "--x=false"}, "cmd", {}, {{"x", "false"}}},
      {"short name",
       {"services", "run", "-i", "nginx", "extra"},
       "run",
       {"extra"},
       {{"image", "nginx"}}},
      {"group runs its own action for unknown words",
       {"services", "extra"},
       "services",
       {"extra"},
       {}},
      {"group options stop at the first word", {"services", "-h", "run"}, "run", {}, {}},
  };
  for (const auto& c : cases) {
    Tree t;
    Err e = t.Go(c.words);
    EXPECT_EQ(e, nullptr) << c.name << ": " << ErrText(e);
    EXPECT_EQ(t.seen.level, c.level) << c.name;
    EXPECT_EQ(t.seen.args, c.args) << c.name;
    EXPECT_EQ(t.seen.flags, c.flags) << c.name;
  }
}

struct UsageCase {
  std::vector<std::string> words;
  std::string error;
  std::string help_begins;  // the first line of the help after "Incorrect Usage.\n\n"
};

TEST(ParserTest, UsageErrors) {
  // A word of the user's is shown up to 200 characters, UTF-8 kept whole.
  const std::string x200(200, 'x'), e201 = [] {
    std::string s;
    for (int k = 0; k < 201; ++k) s += "\u00e9";
    return s;
  }();
  const std::string cut = "\u2026";
  const UsageCase cases[] = {
      {{"cmd", "--count", x200},
       "invalid value \"" + x200 + "\" for flag -count: parse error",
       "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"cmd", "--count", x200 + "y"},
       "invalid value \"" + x200 + cut + "\" for flag -count: parse error",
       "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"cmd", "--" + e201},
       "flag provided but not defined: -" + e201.substr(0, 400) + cut,
       "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"cmd", "---" + x200},
       "bad flag syntax: ---" + x200.substr(0, 197) + cut,
       "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"--version"},
       "flag provided but not defined: -version",
       "\nUSAGE:\n    vurn <command> [subcommand] [arguments...] [OPTIONS]\n"},
      {{"cmd", "--count", "abc"},
       "invalid value \"abc\" for flag -count: parse error",
       "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"cmd", "--x=yes"},
       "invalid boolean value \"yes\" for -x: parse error",
       "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"cmd", "-n"}, "flag needs an argument: -n", "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
      {{"services", "--bad"},
       "flag provided but not defined: -bad",
       "\nUSAGE:\n    vurn services [OPTIONS]\n    vurn services <subcommand>"},
      {{"cmd", "---x"}, "bad flag syntax: ---x", "\nUSAGE:\n    vurn cmd [OPTIONS]\n"},
  };
  for (const auto& c : cases) {
    Tree t;
    Err e = t.Go(c.words);
    ASSERT_NE(e, nullptr) << c.error;
    EXPECT_EQ(e->Text(), c.error);
    EXPECT_EQ(t.seen.level, "") << c.error << ": no action runs";
    std::string out = t.out.str();
    EXPECT_EQ(out.rfind("Incorrect Usage.\n\n" + c.help_begins, 0), 0u) << c.error << "\n" << out;
  }
}

TEST(ParserTest, LeafHelpComesBeforeTheHookAndTheAction) {
  Tree t;
  bool hook_ran = false;
  auto& run = *t.app.commands[2]->subcommands[0];
  run.before = [&](Context&) -> Err {
    hook_ran = true;
    return nullptr;
  };
  EXPECT_EQ(t.Go({"services", "run", "-h"}), nullptr);
  EXPECT_FALSE(hook_ran);
  EXPECT_EQ(t.seen.level, "");
  EXPECT_EQ(t.out.str().rfind("\nUSAGE:\n    vurn services run [OPTIONS]\n", 0), 0u);
}

TEST(ParserTest, FailingHookShowsItsTextAndTheHelp) {
  Tree t;
  auto& run = *t.app.commands[2]->subcommands[0];
  Err boom = MakeError("boom");
  run.before = [&](Context&) { return boom; };
  EXPECT_EQ(t.Go({"services", "run"}), boom);
  EXPECT_EQ(t.seen.level, "");
  EXPECT_EQ(t.out.str().rfind("boom\n\n\nUSAGE:\n    vurn services run [OPTIONS]\n", 0), 0u);
}

TEST(ParserTest, SetMakesTheValueCurrentUnderEveryName) {
  Tree t;
  auto& run = *t.app.commands[2]->subcommands[0];
  run.before = [](Context& ctx) { return ctx.Set("image", "nginx"); };
  ASSERT_EQ(t.Go({"services", "run"}), nullptr);
  EXPECT_EQ(t.seen.flags, (std::map<std::string, std::string>{{"image", "nginx"}}));

  Context ctx(&t.app, t.app.commands[1].get(), nullptr, "vurn cmd");
  ASSERT_EQ(ctx.Parse({}), nullptr);
  EXPECT_FALSE(ctx.IsSet("n"));
  EXPECT_EQ(ctx.Int("count"), 1) << "the default";
  EXPECT_NE(ctx.Set("count", "many"), nullptr);
  EXPECT_FALSE(ctx.IsSet("count")) << "a refused text changes nothing";
  EXPECT_NE(ctx.Set("nosuch", "1"), nullptr);
  EXPECT_EQ(ctx.Set("name", "web"), nullptr);
  EXPECT_TRUE(ctx.IsSet("n"));
  EXPECT_EQ(ctx.String("n"), "web");
  // Reading a text flag as a number or a boolean never fails.
  EXPECT_EQ(ctx.Int("name"), 0);
  EXPECT_FALSE(ctx.Bool("name"));
}

TEST(ParserTest, ValueReaders) {
  const std::pair<const char*, std::optional<int64_t>> ints[] = {
      {"10", 10},
      {"-10", -10},
      {"+7", 7},
      {"0x1f", 31},
      {"0X1F", 31},
      {"010", 8},
      {"0", 0},
      {"08", {}},
      {"", {}},
      {"0x", {}},
      {"1e3", {}},
      {" 1", {}},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
  };
  for (auto& [text, want] : ints) EXPECT_EQ(ParseInt(text), want) << text;
  const std::pair<const char*, std::optional<bool>> bools[] = {
      {"1", true},      {"t", true},      {"T", true},  {"true", true}, {"TRUE", true},
      {"True", true},   {"0", false},     {"f", false}, {"F", false},   {"false", false},
      {"FALSE", false}, {"False", false}, {"yes", {}},  {"tRUE", {}},   {"", {}},
  };
  for (auto& [text, want] : bools) EXPECT_EQ(ParseBool(text), want) << text;
  EXPECT_EQ(ParseFloat("1.5"), 1.5);
  EXPECT_EQ(ParseFloat("x"), std::nullopt);
  EXPECT_EQ(IntOr("x"), 0);
  EXPECT_FALSE(BoolOr("yes"));
}

TEST(HelpTest, Layouts) {
  App app;
  app.name = app.help_name = "vurn";
  app.usage = "vurn command line tool";
  app.version = "BETA 0.5.6 (Build: 141)";
  auto help = BoolFlag("h, help", "show help text");
  auto hidden = StringFlag("generate-bash-completion-cword", "", "", true);
  auto stacks = std::make_shared<Command>();
  stacks->name = "stacks";
  stacks->usage = "list stacks";
  auto jobs = std::make_shared<Command>();
  jobs->name = "jobs";
  jobs->usage = "list jobs";
  jobs->hidden = true;
  auto ssh = std::make_shared<Command>();
  ssh->name = "ssh";
  ssh->usage = "login container";
  ssh->args_usage = "CONTAINER [--] [COMMAND [ARG...]]";
  ssh->flags = {StringFlag("u, user", "user name", "root"), hidden, help};
  stacks->subcommands = {ssh, jobs};
  stacks->flags = {hidden, help};
  app.commands = {stacks, jobs, ssh};
  app.flags = {hidden, help};

  EXPECT_EQ(AppHelp(app),
            "\nUSAGE:\n"
            "    vurn <command> [subcommand] [arguments...] [OPTIONS]\n"
            "\nVERSION:\n"
            "    BETA 0.5.6 (Build: 141)\n"
            "\nCOMMANDS:\n\n"
            "    stacks  list stacks\n"
            "    ssh     login container\n"
            "\nGLOBAL OPTIONS:\n"
            "    -h, --help  show help text\n"
            "\n");

  EXPECT_EQ(CommandHelp(*ssh, "vurn ssh"),
            "\nUSAGE:\n"
            "    vurn ssh [OPTIONS] CONTAINER [--] [COMMAND [ARG...]]\n"
            "\nDESCRIPTION:\n"
            "    login container\n"
            "\nOPTIONS:\n"
            "    -u value, --user value  user name (default: root)\n"
            "    -h, --help              show help text\n"
            "\n");

  Context ctx(&app, stacks.get(), nullptr, "vurn stacks");
  EXPECT_EQ(SubcommandHelp(ctx),
            "\nUSAGE:\n"
            "    vurn stacks [OPTIONS]\n"
            "    vurn stacks <subcommand> [arguments...] [OPTIONS]\n"
            "\nDESCRIPTION:\n"
            "    list stacks\n"
            "\nCOMMANDS:\n\n"
            "    ssh  login container\n"
            "\nOPTIONS:\n"
            "    -h, --help  show help text\n"
            "\n");

  Context root(&app, nullptr, nullptr, "vurn");
  EXPECT_EQ(SubcommandHelp(root).rfind("\nUSAGE:\n"
                                       "    vurn [OPTIONS]\n"
                                       "    vurn <subcommand> [arguments...] [OPTIONS]\n"
                                       "\nDESCRIPTION:\n"
                                       "    vurn command line tool\n"
                                       "\nCOMMANDS:\n\n"
                                       "    stacks  list stacks\n",
                                       0),
            0u);

  app.version.clear();
  app.flags = {hidden};
  EXPECT_EQ(AppHelp(app).find("VERSION"), std::string::npos);
  EXPECT_EQ(AppHelp(app).find("GLOBAL OPTIONS"), std::string::npos);
}

TEST(HelpTest, DescriptionIsTheCommandsDescriptionElseItsUsage) {
  struct Case {
    const char* name;
    bool group;  // subcommand help, else command help
    const char* description;
    const char* want;
  };
  const Case cases[] = {
      {"command help, described", false, "RATIO in [0, 1]", "RATIO in [0, 1]"},
      {"command help, usage only", false, "", "set the ratio"},
      {"subcommand help, described", true, "AP is the access point", "AP is the access point"},
      {"subcommand help, usage only", true, "", "set the ratio"},
  };
  for (const Case& c : cases) {
    App app;
    app.name = app.help_name = "vurn";
    app.usage = "vurn command line tool";
    auto leaf = std::make_shared<Command>();
    leaf->name = "leaf";
    leaf->usage = "a leaf";
    Command cmd;
    cmd.name = "set";
    cmd.usage = "set the ratio";
    cmd.description = c.description;
    if (c.group) cmd.subcommands = {leaf};
    Context ctx(&app, &cmd, nullptr, "vurn set");
    std::string help = c.group ? SubcommandHelp(ctx) : CommandHelp(cmd, "vurn set");
    EXPECT_NE(help.find("\nDESCRIPTION:\n    " + std::string(c.want) + "\n\n"), std::string::npos)
        << c.name << ":\n"
        << help;
  }
}

TEST(HelpTest, AlignTabsMeasuresEachBlockOnItsOwn) {
  EXPECT_EQ(AlignTabs("a\tx\nlong\ty\tz\n\nq\tr\n"), "a     x\nlong  y  z\n\nq  r\n");
  EXPECT_EQ(AlignTabs("no tabs\n"), "no tabs\n");
}

}  // namespace
}  // namespace vurn::cli
