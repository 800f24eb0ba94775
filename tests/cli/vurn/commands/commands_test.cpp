/*
 * Checks the command tree first as data and then as a running program. The tree fixture builds the
 * tree for each test and flattens it into a map from space-joined path to command, which the tests
 * compare with tables of names, order, flags, defaults and hidden marks. One test also matches
 * argument records against the flags of the commands that decode them. The run fixture instead
 * hands whole command lines to the program's entry point, with factories that supply empty
 * clients, and reads the captured streams.
 */
#include "cli/vurn/commands/commands.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <typeindex>
#include <vector>

#include "cli/vurn/app/run.h"
#include "cli/vurn/commands/tree.h"
#include "cli/vurn/commands/version/version.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/factory.h"
#include "cli/vurn/frame/invoker.h"
#include "errors/errors.h"

namespace vurn {
namespace {

using cli::FlagKind;

// Every command of the tree under its path ("alert maps set-alert").
void Walk(const std::vector<cli::CommandPtr>& level, const std::string& prefix,
          std::map<std::string, const cli::Command*>& out) {
  for (const auto& c : level) {
    // An empty prefix adds no space, so the walk goes from `alert` to `alert maps` to `alert maps
    // set-alert`, and these paths work as lookup keys just as a user would type them.
    std::string path = prefix.empty() ? c->name : prefix + " " + c->name;
    // The map borrows the command, so the tree that owns it must outlive the map. Two siblings
    // with the same name would leave just the later one here.
    out[path] = c.get();
    Walk(c->subcommands, path, out);
  }
}

class CommandTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = BuildCommandTree(v_);
    Walk(tree_, "", paths_);
  }
  // Members are destroyed in reverse order of declaration: first the borrowed pointers in paths_,
  // then the tree they point into, then the v_ the tree was built from. Keep this order when
  // adding members.
  Vurn v_;
  std::vector<cli::CommandPtr> tree_;
  std::map<std::string, const cli::Command*> paths_;
};

TEST_F(CommandTreeTest, TopLevelCommandsInOrder) {
  struct Row {
    const char* name;
    const char* usage;
    bool hidden;
  };
  const Row rows[] = {
      {"stacks", "list stacks; provide a set of subcommands to manage stacks", false},
      {"services", "list services; manage services", false},
      {"jobs", "list jobs; manage jobs", true},
      {"ssh", "login container", false},
      {"maps",
       "List all network access points of current user; subcommands to manage network access "
       "points",
       false},
      {"env",
       "env scripts to enable some awesome features, e.g. shell autocomplete. (experimental)",
       false},
      {"login", "login with ZARVO account/keys", false},
      {"info", "show current login credential", false},
      {"vpn", "use vpn to visit internal ip/domain not yet exposed", false},
      {"logs", "provide a set of subcommands to query logs", false},
      {"images", "list available images", false},
      {"upgrade", "detect latest version and upgrade binary", false},
      {"version", "show version info", false},
      {"containers", "show containers", false},
      {"ps", "show containers", false},
      {"apps", "list apps; manage apps", false},
      {"logout", "logout current account", false},
      {"alert", "subcommands to manage alert", false},
  };
  // ASSERT ends the test on a size mismatch, before the loop uses the row index on tree_. A new
  // top-level command therefore needs a row here at the position where it is built.
  ASSERT_EQ(tree_.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(tree_[i]->name, rows[i].name);
    EXPECT_EQ(tree_[i]->usage, rows[i].usage);
    EXPECT_EQ(tree_[i]->hidden, rows[i].hidden);
  }
}

// A run naming a top-level command builds that command alone: the same
// subtree with the same flags; any other word builds every command.
TEST_F(CommandTreeTest, RunOfOneCommandBuildsItsWholeSubtreeAlone) {
  // Maps a path to its flag names in declared order. An entry appears only when a flag is pushed,
  // so commands without flags are absent from both sides of the comparison.
  auto flag_names = [](const std::map<std::string, const cli::Command*>& paths) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [path, c] : paths) {
      for (const auto& f : c->flags) out[path].push_back(f->name);
    }
    return out;
  };
  for (const auto& top : tree_) {
    SCOPED_TRACE(top->name);
    // The single-command build looks at the name alone, so an alias or short name on a top-level
    // command would be a second spelling that it does not cover.
    EXPECT_TRUE(top->aliases.empty() && top->short_name.empty()) << "found by its name alone";
    auto alone = BuildCommandTreeFor(v_, top->name);
    ASSERT_EQ(alone.size(), 1u);
    std::map<std::string, const cli::Command*> got, want;
    Walk(alone, "", got);
    // Wrapping the command in a one-element list lets Walk start with no prefix, as it does for
    // the tree built alone, so both maps use the same keys.
    Walk({top}, "", want);
    EXPECT_EQ(flag_names(got), flag_names(want));
  }
  // A help word, an unknown name and a flag all fall back to the full tree. `Stacks` does too,
  // which shows that the match is case-sensitive.
  for (const char* word : {"", "help", "nosuch", "-h", "Stacks"}) {
    EXPECT_EQ(BuildCommandTreeFor(v_, word).size(), tree_.size()) << word;
  }
}

TEST_F(CommandTreeTest, SubcommandsInOrderAndOnlyWhereExpected) {
  using Names = std::vector<std::string>;
  // The keys are full paths and the lists are in build order. Only commands that have subcommands
  // are entered.
  const std::map<std::string, Names> groups = {
      {"stacks", {"rm", "export", "run", "inspect", "start", "stop"}},
      {"services",
       {"run", "inspect", "rm", "scale", "export", "extend-volume", "rm-volume", "start", "stop",
        "update", "deploy", "expose", "unexpose", "set-nat", "get-nat"}},
      {"jobs", {"instances"}},
      {"jobs instances", {"list", "inspect"}},
      {"maps",
       {"create", "inspect", "update", "health-check", "set-port", "ip-providers",
        "set-weight-ratio", "release-port", "rm", "bind-domain", "unbind-domain", "set-port-range",
        "release-port-range"}},
      {"vpn", {"req"}},
      {"logs", {"search", "tail"}},
      {"images", {"rm", "push", "pull", "login-docker-registry"}},
      {"containers", {"inspect", "scp", "commit", "stop", "start", "restart"}},
      {"apps", {"create", "rm", "switch", "grant", "revoke", "listgrants"}},
      {"alert", {"methods", "maps", "services", "containers"}},
      {"alert methods", {"add-method", "update-method", "remove-method"}},
      {"alert maps",
       {"set-alert", "del-alert", "append-method", "subtract-method", "update-threshold"}},
      {"alert services",
       {"set-alert", "del-alert", "append-method", "subtract-method", "update-threshold"}},
      {"alert containers",
       {"set-alert", "del-alert", "append-method", "subtract-method", "update-threshold"}},
  };
  for (const auto& [path, cmd] : paths_) {
    SCOPED_TRACE(path);
    Names got;
    for (const auto& s : cmd->subcommands) got.push_back(s->name);
    auto it = groups.find(path);
    // A path with no entry in the table must be a leaf: `ps`, for example, is compared with an
    // empty list. A subcommand added to such a command fails here until the table gets a row for
    // it.
    EXPECT_EQ(got, it == groups.end() ? Names{} : it->second);
    // Only `jobs instances` is a bare holder of subcommands.
    EXPECT_EQ(static_cast<bool>(cmd->action), path != "jobs instances");
    // Only `services run` reads options from elsewhere before it runs.
    EXPECT_EQ(static_cast<bool>(cmd->before), path == "services run");
  }
  // The loop above visits just the paths that exist in the tree. This reverse check catches a
  // table key whose command was renamed or removed, which would otherwise never be compared.
  for (const auto& [path, names] : groups) EXPECT_TRUE(paths_.count(path)) << path;
}

TEST_F(CommandTreeTest, ServicesRunFlags) {
  struct Row {
    const char* name;
    FlagKind kind;
    // Defaults are compared as text whatever the kind, so the int flag `n, instance-num` has "1"
    // here and not the number 1.
    const char* value;
    bool source_aware;
    bool hidden;
  };
  // The rows follow the declared order. All but the last two are source-aware: `f, from-file`,
  // which names the file that options are read from, and the hidden `gpus` are not.
  const Row rows[] = {
      {"i, image", FlagKind::kString, "", true, false},
      {"c, cmd", FlagKind::kString, "", true, false},
      {"entrypoint", FlagKind::kString, "", true, false},
      {"w, workdir", FlagKind::kString, "", true, false},
      {"e, envs", FlagKind::kString, "", true, false},
      {"hosts", FlagKind::kString, "", true, false},
      {"n, instance-num", FlagKind::kInt, "1", true, false},
      {"stateful", FlagKind::kBool, "", true, false},
      {"volumes", FlagKind::kString, "", true, false},
      {"auto-restart", FlagKind::kString, "on_failure", true, false},
      {"stop-grace-sec", FlagKind::kInt, "0", true, false},
      {"unit-type", FlagKind::kString, "1U1G", true, false},
      {"update-parallelism", FlagKind::kInt, "1", true, false},
      {"metadata", FlagKind::kString, "", true, false},
      {"log-collectors", FlagKind::kString, "", true, false},
      {"f, from-file", FlagKind::kString, "", false, false},
      {"gpus", FlagKind::kString, "", false, true},
  };
  // at() throws when the path is missing, so the test stops here instead of following a null
  // pointer.
  const cli::Command* run = paths_.at("services run");
  EXPECT_EQ(run->args_usage, "SERVICE");
  ASSERT_EQ(run->flags.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const cli::Flag& f = *run->flags[i];
    EXPECT_EQ(f.name, rows[i].name);
    EXPECT_EQ(f.kind, rows[i].kind);
    EXPECT_EQ(f.value, rows[i].value);
    EXPECT_EQ(f.source_aware, rows[i].source_aware);
    EXPECT_EQ(f.hidden, rows[i].hidden);
    EXPECT_FALSE(f.usage.empty());
  }
  // Index 15 counts from zero and is `f, from-file`, the sixteenth row. A flag inserted before it
  // moves this index as well as the table.
  EXPECT_EQ(run->flags[15]->usage,
            "read all OPTIONS from .yaml/.yml file (only support long option names, e.g. image, "
            "workdir)");
}

// A few commands whose flags are easy to get subtly wrong: long/short forms,
// kinds, defaults and hidden marks.
TEST_F(CommandTreeTest, SelectedFlagShapes) {
  struct Row {
    const char* path;
    const char* flag;
    FlagKind kind;
    const char* value;
    bool hidden;
  };
  const Row rows[] = {
      {"login", "a, account", FlagKind::kString, "", true},
      {"login", "p, password", FlagKind::kString, "", true},
      {"login", "s, switch", FlagKind::kBool, "", false},
      {"containers", "v2", FlagKind::kBool, "", true},
      {"containers", "with-gpu-uuid", FlagKind::kBool, "", true},
      {"services update", "gpus", FlagKind::kString, "", true},
      {"services deploy", "partial", FlagKind::kString, "", false},
      {"logs search", "f, from-time", FlagKind::kString, "00:00", false},
      {"logs tail", "s, since", FlagKind::kString, "00:00", false},
      {"alert containers set-alert", "cpu", FlagKind::kFloat, "0", false},
      {"alert maps set-alert", "uplink", FlagKind::kString, "", false},
      {"maps set-port", "bport, backend-port", FlagKind::kInt, "0", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " --" + r.flag);
    const cli::Command* cmd = paths_.at(r.path);
    const cli::Flag* found = nullptr;
    for (const auto& f : cmd->flags) {
      // The whole declared name is compared, short and long form together. If `a, account` lost
      // its short form, the lookup would find nothing and the row would fail.
      if (f->name == r.flag) found = f.get();
    }
    // A missing flag ends the whole test and not just this row, because the lines below
    // dereference `found`. Rows after it go unchecked until it is fixed.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, r.kind);
    EXPECT_EQ(found->value, r.value);
    EXPECT_EQ(found->hidden, r.hidden);
  }
}

// Commands whose flags are partly shared sets: the order is the help's order.
TEST_F(CommandTreeTest, SharedFlagSetsKeepTheirOrder) {
  using Names = std::vector<std::string>;
  // The lists also pin where related commands differ: `ps` lacks `with-gpu-uuid`, and `maps
  // update` lacks the ports, provider and host flags of `maps create`. A flag added to a shared
  // set has to be added to each list that uses the set.
  const std::map<std::string, Names> want = {
      {"containers", {"a, all", "s, service", "no-header", "no-truncate", "v2", "with-gpu-uuid"}},
      {"ps", {"a, all", "s, service", "no-header", "no-truncate", "v2"}},
      {"maps create",
       {"p, ports", "provider", "unit-type", "host", "title", "bw, bandwidth", "auth, require-auth",
        "uid-whitelist", "uid-blacklist"}},
      {"maps update",
       {"unit-type", "title", "bw, bandwidth", "auth, require-auth", "uid-whitelist",
        "uid-blacklist"}},
      {"alert containers set-alert", {"cpu", "mem", "rootfs", "volume", "netrx", "nettx", "via"}},
      {"alert services update-threshold",
       {"cpu", "mem", "rootfs", "volume", "netrx", "nettx", "total-update"}},
  };
  for (const auto& [path, names] : want) {
    Names got;
    for (const auto& f : paths_.at(path)->flags) got.push_back(f->name);
    EXPECT_EQ(got, names) << path;
  }
}

// Serves every client type with an empty client, as if everyone were logged
// in, so the placeholders themselves are reached.
class AnyClientFactory : public Factory {
 public:
  // The any must hold exactly the requested type, since std::any_cast does no conversion between
  // pointer types. The shared pointers inside are null, so this factory suits runs that end before
  // they use a client. A type not listed here yields an any with no value.
  Result<std::any> Get(cli::Context&, std::type_index type) override {
    if (type == typeid(VelkClientPtr)) return std::any(VelkClientPtr());
    if (type == typeid(std::shared_ptr<AppAPI>)) return std::any(std::shared_ptr<AppAPI>());
    if (type == typeid(std::shared_ptr<RootAppAPI>)) return std::any(std::shared_ptr<RootAppAPI>());
    if (type == typeid(std::shared_ptr<IndexdAPI>)) return std::any(std::shared_ptr<IndexdAPI>());
    if (type == typeid(std::shared_ptr<ConfigAPI>)) return std::any(std::shared_ptr<ConfigAPI>());
    return std::any();
  }
};

// Every flag an argument record reads is defined by a command that decodes
// it: over the real tree, and a test-only tree with one misspelt field, one
// record shared by two commands, and one positional field.
struct SharedArgs {
  bool All = false;
  std::string Format;
  // The flag a field reads follows from the field's name, in lower case and with a hyphen before a
  // later capital: `All` reads --all, and `NoHeadr` in the next record reads --no-headr.
  static constexpr auto kFields = std::tuple{decode::Field{"All", &SharedArgs::All, ""},
                                             decode::Field{"Format", &SharedArgs::Format, ""}};
};
struct MisspeltArgs {
  std::string Name;
  bool NoHeadr = false;
  // `@args:0` ties Name to the first positional argument, so the check must not ask for a --name
  // flag. NoHeadr has to stay misspelt, because the test needs a field that `no-header` does not
  // satisfy.
  static constexpr auto kFields = std::tuple{decode::Field{"Name", &MisspeltArgs::Name, "@args:0"},
                                             decode::Field{"NoHeadr", &MisspeltArgs::NoHeadr, ""}};
};
Err TakesShared(Vurn&, SharedArgs) { return nullptr; }
Err TakesMisspelt(Vurn&, cli::Context&, MisspeltArgs) { return nullptr; }

TEST_F(CommandTreeTest, RecordFieldsReadFlagsTheirCommandsDefine) {
  // The real tree is checked before the made-up ones, so a record field that no command's flag
  // matches fails here, and the failure prints the message that names it.
  EXPECT_EQ(ErrText(CheckRecordFlags(tree_)), "");

  auto cmd = [&](std::string name, std::vector<cli::FlagPtr> flags, cli::Action action) {
    return std::make_shared<cli::Command>(
        cli::Command{.name = name, .flags = std::move(flags), .action = std::move(action)});
  };
  // `list` declares `a, all` and `ls` plain `all`. The long name is what the field All is matched
  // with, so the short form does not get in the way.
  auto list = cmd("list", {cli::BoolFlag("a, all"), cli::StringFlag("format")},
                  WrapAction(v_, &TakesShared));
  auto ls = cmd("ls", {cli::BoolFlag("all")}, WrapAction(v_, &TakesShared));
  // WrapAction keeps the type of the record its function takes, and ActionRecords reads it back
  // from the action. That is the link by which the check gets from a command to the fields it
  // decodes.
  EXPECT_EQ(ActionRecords(ls->action), std::vector<std::type_index>{typeid(SharedArgs)});
  // One definition among the commands sharing a record is enough. `list` has --format, so `ls` may
  // lack it; with `ls` alone the same field has no flag left and the check fails.
  EXPECT_EQ(CheckRecordFlags({list, ls}), nullptr) << "one of the two defines --format";
  EXPECT_NE(CheckRecordFlags({ls}), nullptr) << "none defines --format";

  auto show = cmd("show", {cli::BoolFlag("no-header")}, WrapAction(v_, &TakesMisspelt));
  // `show` is hung below `list` rather than passed in beside it, so the error can only appear if
  // the check descends into subcommands. SharedArgs still passes in this tree, which leaves
  // MisspeltArgs as the one record at fault.
  list->subcommands = {show};
  Err e = CheckRecordFlags({list, ls});
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->Text().find("MisspeltArgs reads --no-headr, which none of its commands (show)"),
            std::string::npos)
      << e->Text();
  EXPECT_EQ(e->Text().find("--name"), std::string::npos) << "positional fields read no flag";
  // A plain lambda carries no record type, so a command with such an action gives the check no
  // fields to look at.
  EXPECT_TRUE(ActionRecords(cli::Action([](cli::Context&) -> Err { return nullptr; })).empty());
}

// The actions as the frame runs them: positional-argument checks, the
// placeholder and the real `version`.
class CommandRunTest : public ::testing::Test {
 protected:
  // Runs one command line, given without the program name. The output streams are emptied first,
  // so a test that calls this in a loop sees only the latest run's text; log_ is left to grow. The
  // Vurn is local, so settings do not carry over from one run to the next.
  Err RunArgs(std::vector<std::string> words) {
    out_.str("");
    err_.str("");
    Vurn v;
    v.Logger = std::make_shared<logging::Logger>(&log_);
    v.Factories = {std::make_shared<DecodeArgsFactory>(), std::make_shared<AnyClientFactory>()};
    // The Vurn borrows the fixture's streams, and they outlive it because it ends with this call.
    v.Out = &out_;
    v.Err = &err_;
    // Run expects the words as a program receives them, with the program path first. Without this
    // line the command itself would be taken for the path.
    words.insert(words.begin(), "/opt/bin/vurn");
    // The builder is passed rather than a finished tree, so these runs also go through the
    // one-command build that the tree tests compare with the full one.
    return vurn::Run(v, words, BuildCommandTreeFor);
  }
  std::ostringstream out_, err_, log_;
};

TEST_F(CommandRunTest, ListActionsTakeNoPositionalArgument) {
  for (const char* path : {"services", "jobs", "maps", "maps ip-providers"}) {
    SCOPED_TRACE(path);
    std::vector<std::string> words;
    std::istringstream split(path);
    // Splits at spaces, so `maps ip-providers` becomes two words that select the subcommand, and
    // `extra` is then its single positional argument.
    for (std::string w; split >> w;) words.push_back(w);
    words.push_back("extra");
    Err e = RunArgs(words);
    EXPECT_EQ(e, errors::ErrTooManyArguments);
    EXPECT_NE(out_.str().find("USAGE:"), std::string::npos) << "help is shown first";
    EXPECT_NE(err_.str().find("ERROR too many arguments"), std::string::npos);
  }
}

TEST_F(CommandRunTest, UnbuiltCommandsSayNotImplemented) {
  const std::vector<std::vector<std::string>> cases = {};
  for (const auto& words : cases) {
    SCOPED_TRACE(words[0]);
    Err e = RunArgs(words);
    EXPECT_EQ(ErrText(e), "not implemented yet");
    EXPECT_EQ(err_.str().rfind("ERROR not implemented yet\n", 0), 0u) << err_.str();
  }
}

TEST_F(CommandRunTest, VersionShowsNameAndVersionText) {
  Err e = RunArgs({"version"});
  EXPECT_EQ(e, nullptr);
  // The expected text calls VersionText() itself, so a new version needs no change here. What is
  // pinned is the `vurn version ` prefix, the closing newline and the use of standard output.
  EXPECT_EQ(out_.str(), "vurn version " + VersionText() + "\n");
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace vurn
