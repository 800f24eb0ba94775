// The program's run as a whole, in-process, with the real command tree.
#include "cli/vurn/app/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/utils/release/release.h"
#include "cli/vurn/app/update_hint.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/tree.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/factory.h"
#include "cli/vurn/frame/vurn.h"
#include "errors/errors.h"
#include "secrets/secrets.h"

namespace vurn {
namespace {

struct Outcome {
  Err err;
  std::string out, err_text;
};

// What a hint that must come is given: only a lookup that never ends
// reaches it.
constexpr auto kHintWait = std::chrono::seconds(60);

Outcome RunWith(std::vector<std::string> args, LatestVersionLookup lookup = nullptr,
                std::chrono::milliseconds hint_limit = kHintWait) {
  std::ostringstream out, err, log;
  Vurn v;
  v.Logger = std::make_shared<logging::Logger>(&log);
  v.Factories = {std::make_shared<LoggerFactory>(v.Logger), std::make_shared<DecodeArgsFactory>()};
  v.Out = &out;
  v.Err = &err;
  v.latest_version = std::move(lookup);
  v.hint_limit = hint_limit;
  Err e = Run(v, args, BuildCommandTreeFor);
  return {e, out.str(), err.str()};
}

TEST(RunTest, ApplicationHelpForNoWordHelpAndUnknownWords) {
  std::string help;
  for (auto args : {std::vector<std::string>{"vurn"}, {"vurn", "help"}, {"vurn", "nosuch", "-h"}}) {
    auto r = RunWith(args);
    EXPECT_EQ(r.err, nullptr) << args.back();
    EXPECT_EQ(r.err_text, "") << args.back();
    if (help.empty()) help = r.out;
    EXPECT_EQ(r.out, help) << args.back();
  }
  EXPECT_EQ(help.rfind("\nUSAGE:\n    vurn <command> [subcommand] [arguments...] [OPTIONS]\n\n"
                       "VERSION:\n    " +
                           VersionText() + "\n\nCOMMANDS:\n\n    stacks      list stacks",
                       0),
            0u)
      << help;
  EXPECT_EQ(help.find("jobs"), std::string::npos) << "hidden";
  EXPECT_NE(help.find("\n    alert       subcommands to manage alert\n\nGLOBAL OPTIONS:\n"
                      "    -h, --help  show help text\n\n"),
            std::string::npos);
  EXPECT_EQ(help.find("generate-bash-completion"), std::string::npos);
}

// Runs "vurn cmd", a tree of that one command doing `action`, its standard
// error going to `err`.
Err RunOne(std::ostream& err, std::function<Err(cli::Context&)> action) {
  std::ostringstream out, log;
  Vurn v;
  v.Logger = std::make_shared<logging::Logger>(&log);
  v.Out = &out;
  v.Err = &err;
  auto tree = [&](Vurn&, std::string_view) {
    auto cmd = std::make_shared<cli::Command>();
    cmd->name = "cmd";
    cmd->action = action;
    return std::vector<cli::CommandPtr>{cmd};
  };
  return vurn::Run(v, {"vurn", "cmd"}, tree);
}

TEST(RunTest, AllocationFailureIsOneErrorLine) {
  std::ostringstream err;
  EXPECT_NE(RunOne(err, [](cli::Context&) -> Err { throw std::bad_alloc(); }), nullptr);
  EXPECT_EQ(err.str(), "ERROR out of memory\n");
}

// Each piece a stream is handed, as another thread writing to the same
// standard error would find the gaps between them.
class Pieces : public std::streambuf {
 public:
  std::vector<std::string> pieces;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pieces.emplace_back(1, traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pieces.emplace_back(s, static_cast<size_t>(n));
    return n;
  }
};

// The error line goes whole, in one write, with a secret the program holds
// blanked.
TEST(RunTest, TheErrorLineIsOneWriteAndShowsNoSecret) {
  secrets::Register("SK-held-31f0");
  Pieces pieces;
  std::ostream err(&pieces);
  EXPECT_NE(RunOne(err, [](cli::Context&) { return errors::New("bad key SK-held-31f0"); }),
            nullptr);
  secrets::ClearForTest();
  EXPECT_EQ(pieces.pieces, std::vector<std::string>{"ERROR bad key xxxxx\n"});
}

TEST(RunTest, DashHShowsTheProgramsSubcommandHelp) {
  auto r = RunWith({"vurn", "--help"});
  EXPECT_EQ(r.err, nullptr);
  EXPECT_EQ(
      r.out.rfind("\nUSAGE:\n    vurn [OPTIONS]\n    vurn <subcommand> [arguments...] [OPTIONS]\n\n"
                  "DESCRIPTION:\n    vurn command line tool\n",
                  0),
      0u);
}

TEST(RunTest, UsageErrorOfTheProgram) {
  auto r = RunWith({"vurn", "--version"});
  EXPECT_NE(r.err, nullptr);
  EXPECT_EQ(r.out.rfind("Incorrect Usage.\n\n\nUSAGE:\n    vurn <command>", 0), 0u);
  EXPECT_EQ(r.err_text, "ERROR flag provided but not defined: -version\n");
}

TEST(RunTest, GroupWithAWrongWord) {
  auto r = RunWith({"vurn", "services", "extra"});
  EXPECT_NE(r.err, nullptr);
  EXPECT_EQ(r.out.rfind("\nUSAGE:\n    vurn services [OPTIONS]\n    vurn services <subcommand>", 0),
            0u);
  EXPECT_EQ(r.err_text, "ERROR too many arguments\n");
}

TEST(RunTest, HiddenJobsStillDispatches) {
  auto r = RunWith({"vurn", "jobs", "-h"});
  EXPECT_EQ(r.err, nullptr);
  EXPECT_EQ(r.out.rfind("\nUSAGE:\n    vurn jobs [OPTIONS]\n", 0), 0u) << r.out;
}

TEST(RunTest, VersionUnderTheNameItWasStartedWith) {
  auto r = RunWith({"/opt/bin/vk", "--", "version"});
  EXPECT_EQ(r.err, nullptr);
  EXPECT_EQ(r.out, "vk version " + VersionText() + "\n");
  EXPECT_EQ(RunWith({}).out.rfind("\nUSAGE:\n    vurn <command>", 0), 0u) << "no arguments at all";
}

TEST(RunTest, UpdateHint) {
  // The lookup that is late is held until the table is done, and the run
  // keeps the program's own limit for it.
  const std::chrono::milliseconds kProgramsLimit = Vurn{}.hint_limit;
  std::promise<void> release;
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> late_ended = ended->get_future();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    LatestVersionLookup lookup;
    std::string err_text;
    std::chrono::milliseconds limit = kHintWait;
  };
  auto newest = [](std::string v) -> LatestVersionLookup {
    return [v] { return ParseCliVersion(v); };
  };
  const std::string hint060 =
      "vurn 0.6.0 is now available (current: 0.5.6). Use 'vk upgrade' to upgrade to latest "
      "version.\n";
  const Case cases[] = {
      {"newer minor", {"/opt/bin/vk", "version"}, newest("0.6.0"), hint060},
      {"numbers compare as numbers",
       {"vurn", "version"},
       newest("0.5.10"),
       "vurn 0.5.10 is now available (current: 0.5.6). Use 'vurn upgrade' to upgrade to latest "
       "version.\n"},
      {"same", {"vurn", "version"}, newest("0.5.6"), ""},
      {"older", {"vurn", "version"}, newest("0.4.9"), ""},
      {"failing lookup",
       {"vurn", "version"},
       [] { return Result<CliVersion>(Fail(MakeError("down"))); },
       ""},
      {"slow lookup",
       {"vurn", "version"},
       [go = release.get_future().share(), ended] {
         go.wait();
         auto version = ParseCliVersion("9.0.0");
         ended->set_value();
         return version;
       },
       "",
       kProgramsLimit},
      {"never after upgrade",
       {"/opt/bin/vk", "upgrade", "--bad-flag"},
       newest("0.6.0"),
       "ERROR flag provided but not defined: -bad-flag\n"},
      {"after a failure too",
       {"/opt/bin/vk", "services", "x"},
       newest("0.6.0"),
       "ERROR too many arguments\n" + hint060},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = RunWith(c.args, c.lookup, c.limit);
    EXPECT_EQ(r.err_text, c.err_text) << c.name;
    if (c.limit == kProgramsLimit) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, kProgramsLimit) << c.name;
    }
  }
  release.set_value();
  // The abandoned lookup must be over before the test process ends under it.
  late_ended.wait();
}

TEST(RunTest, LookupTimeoutText) {
  Vurn v;
  // The lookup outlasts the timeout: it waits until the test has its outcome.
  std::promise<void> answered;
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> lookup_ended = ended->get_future();
  v.latest_version = [go = answered.get_future().share(), ended] {
    go.wait();
    auto version = ParseCliVersion("1.0.0");
    ended->set_value();
    return version;
  };
  auto got = GetLatestVersionWithTimeout(v, std::chrono::milliseconds(20));
  answered.set_value();
  // The abandoned lookup must be over before the test process ends under it.
  lookup_ended.wait();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error()->Text(), "timeout for 20ms");
}

// Without a release index the lookup is answered on the caller's thread; its
// outcome must stay the one the threaded lookup gave, whatever the limit.
// Only a run that lists no commands beyond the one it names may build that
// one alone: help and completion, in every spelling, get the whole tree.
TEST(RunTest, CommandWordPassedToTheTreeBuilder) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"vurn", "stacks", "rm", "s1"}, "stacks"},
      {{"vurn", "nosuch"}, "nosuch"},
      {{"vurn", "ps", "--", "-h"}, "ps"},
      {{"vurn", "ps", "--helper"}, "ps"},
      {{"vurn"}, ""},
      {{"vurn", "-h", "stacks"}, ""},
      {{"vurn", "stacks", "--help"}, ""},
      {{"vurn", "stacks", "rm", "-h"}, ""},
      {{"vurn", "stacks", "-help=true"}, ""},
      {{"vurn", "stacks", "--generate-bash-completion"}, ""},
      {{"vurn", "stacks", "-generate-bash-completion"}, ""},
      {{"vurn", "stacks", "--generate-bash-completion-cword", "x"}, ""},
  };
  for (const auto& [args, want] : cases) {
    std::ostringstream out, err;
    Vurn v;
    v.Logger = std::make_shared<logging::Logger>(&err);
    v.Out = &out;
    v.Err = &err;
    std::optional<std::string> word;
    // No commands: no handler runs, whatever the words ask.
    vurn::Run(v, args, [&](Vurn&, std::string_view w) {
      word = std::string(w);
      return std::vector<cli::CommandPtr>{};
    });
    EXPECT_EQ(word, want) << args.back();
  }
}

TEST(RunTest, LookupWithoutIndexFailsAtOnce) {
  Vurn v;
  v.latest_version = MakeReleaseLookup("", nullptr);
  auto got = GetLatestVersionWithTimeout(v, std::chrono::milliseconds(0));
  ASSERT_FALSE(got);
  EXPECT_TRUE(errors::Is(got.error(), release::ErrNoReleaseIndex));
  EXPECT_EQ(got.error()->Text(),
            "fail to get latest version: " + release::ErrNoReleaseIndex->Text());
}

}  // namespace
}  // namespace vurn
