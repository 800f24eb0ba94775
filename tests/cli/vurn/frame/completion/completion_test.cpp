// Completion requests against the real program, the way the shell makes
// them: in a scratch working directory with a scratch HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake/run_shell.h"
#include "main/dirs.h"

namespace vurn {
namespace {

using fake::ShellQuote;

const std::string kVurn = testdirs::Binary() + "/src/cli/vurn/vurn/vurn";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own root directory with a home and a work directory, and runs the program
// through a shell inside work. Standard error goes to a file directly under the root, outside
// both, so it can neither turn up as a file candidate nor make the home look used.
class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-completion-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // mkdtemp has replaced the X's in place, so the array now holds the real path.
    root_ = tmpl;
    home_ = root_ + "/home";
    work_ = root_ + "/work";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
  }
  void TearDown() override { std::system(("rm -rf " + ShellQuote(root_)).c_str()); }

  void Touch(const std::string& name) { std::ofstream(work_ + "/" + name) << "x"; }

  // Runs `vurn words... --generate-bash-completion ...` for word `index`.
  fake::ShellResult Complete(const std::vector<std::string>& before, int index,
                             const std::string& word) {
    // `index` counts the program as word 0, so it has to be one more than the size of `before`:
    // for {"services", "run"} the word being completed is number 3.
    std::string line = kVurn;
    for (const auto& w : before) line += " " + ShellQuote(w);
    line += " --generate-bash-completion --generate-bash-completion-index " +
            std::to_string(index) + " --generate-bash-completion-cword " + ShellQuote(word);
    return Shell(line);
  }
  fake::ShellResult Shell(const std::string& line) {
    // The cd is joined with && so the program does not run in the wrong directory if it fails. The
    // proxy is a loopback port, so an HTTPS request that honours it goes there and not to a real
    // server, and VELKDEBUG is removed so the caller's setting has no effect on the output.
    return fake::RunShell("cd " + ShellQuote(work_) +
                          " && env -u VELKDEBUG HTTPS_PROXY=http://127.0.0.1:9 HOME=" +
                          ShellQuote(home_) + " " + line + " 2>" + ShellQuote(root_ + "/err"));
  }
  std::string Stderr() { return ReadFile(root_ + "/err"); }
  // The -A makes ls show dot entries too, so a hidden configuration directory would count as
  // content.
  bool HomeEmpty() { return fake::RunShell("ls -A " + ShellQuote(home_)).out.empty(); }

  std::string root_, home_, work_;
};

TEST_F(CompletionTest, TopLevelListsEveryCommandAndHelp) {
  Touch("setup.sh");  // an empty word offers no files
  auto r = Complete({}, 1, "");
  EXPECT_EQ(r.status, 0);
  // With several candidates the names are padded to the longest, here 10 characters for
  // "containers" and "-h, --help", followed by two spaces and the dashes.
  EXPECT_EQ(r.out,
            "stacks      --  list stacks; provide a set of subcommands to manage stacks\n"
            "services    --  list services; manage services\n"
            "jobs        --  list jobs; manage jobs\n"
            "ssh         --  login container\n"
            "maps        --  List all network access points of current user; subcommands to "
            "manage network access points\n"
            "env         --  env scripts to enable some awesome features, e.g. shell "
            "autocomplete. (experimental)\n"
            "login       --  login with ZARVO account/keys\n"
            "info        --  show current login credential\n"
            "vpn         --  use vpn to visit internal ip/domain not yet exposed\n"
            "logs        --  provide a set of subcommands to query logs\n"
            "images      --  list available images\n"
            "upgrade     --  detect latest version and upgrade binary\n"
            "version     --  show version info\n"
            "containers  --  show containers\n"
            "ps          --  show containers\n"
            "apps        --  list apps; manage apps\n"
            "logout      --  logout current account\n"
            "alert       --  subcommands to manage alert\n"
            "-h, --help  --  show help text\n");
  EXPECT_EQ(Stderr(), "");   // no update hint, no error
  EXPECT_TRUE(HomeEmpty());  // the configuration is neither read into being nor written
}

TEST_F(CompletionTest, WordsFilesAndFlags) {
  Touch("setup.sh");
  Touch(".env");
  ASSERT_EQ(mkdir((work_ + "/src").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((work_ + "/.git").c_str(), 0755), 0);
  // The target is relative to the link's own directory, so slink leads to work/src.
  ASSERT_EQ(symlink("src", (work_ + "/slink").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> before;
    int index;
    const char* word;
    const char* want;
  };
  // A single match is printed as the bare name, without its description. Among several, a file has
  // no description and is filled up with blanks to the same column: 8 for the longest name plus 6,
  // so "setup.sh" gets 6 blanks and "slink" 9. The directories src and .git are left out although
  // they begin with the word, while the link to src is listed. In the -i row the index is still 5,
  // since dropped options count as words. No match is empty output with status 0.
  const Case cases[] = {
      {"one command begins with the word", {}, 1, "ve", "version\n"},
      {"hidden command alone", {}, 1, "jo", "jobs\n"},
      {"files, a link to a directory counting as one",
       {},
       1,
       "s",
       "stacks    --  list stacks; provide a set of subcommands to manage stacks\n"
       "services  --  list services; manage services\n"
       "ssh       --  login container\n"
       "setup.sh      \n"
       "slink         \n"},
      {"dot files for a dot word", {}, 1, ".", ".env\n"},
      {"a subcommand", {"services"}, 2, "ru", "run\n"},
      {"a flag of services run", {"services", "run"}, 3, "--ima", "--image\n"},
      {"options before the cursor are dropped",
       {"services", "run", "-i", "nginx"},
       5,
       "--from",
       "--from-file\n"},
      {"nothing matches", {"services", "run"}, 3, "zz", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Complete(c.before, c.index, c.word);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.want);
    EXPECT_EQ(Stderr(), "");
  }
  // Checked once after the loop, as the rows share one home and a write by any of them would
  // remain there.
  EXPECT_TRUE(HomeEmpty());
}

}  // namespace
}  // namespace vurn
