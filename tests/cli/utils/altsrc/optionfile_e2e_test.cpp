// The option file of `services run` through the real program: failures of
// the hook end the command before any login is looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/utils/altsrc/yaml_load.h"
#include "fake/run_shell.h"
#include "main/dirs.h"

namespace vurn {
namespace {

using fake::ShellQuote;

const std::string kVurn = testdirs::Binary() + "/src/cli/vurn/vurn/vurn";

class OptionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-optfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(mkdir((root_ + "/home").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/work").c_str(), 0755), 0);
  }
  void TearDown() override { std::system(("rm -rf " + ShellQuote(root_)).c_str()); }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ + "/work/" + name) << text;
  }
  // Bounded, so that a command that hangs fails the test (status 124).
  fake::ShellResult Run(const std::string& args, const std::string& env = "") {
    return fake::RunShell(
        "cd " + ShellQuote(root_ + "/work") +
        " && env -u VELKDEBUG HTTPS_PROXY=http://127.0.0.1:9 HOME=" + ShellQuote(root_ + "/home") +
        " " + env + " timeout 30 " + kVurn + " " + args + " 2>" + ShellQuote(root_ + "/err"));
  }
  std::string Stderr() {
    std::ifstream in(root_ + "/err");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root_;
};

TEST_F(OptionFileTest, HookFailuresShowTextAndHelp) {
  Write("on.yml", "image: on\n");
  Write("seq.yml", "- image: nginx\n");
  const std::string kCreate = "Unable to create input source with context: inner error: \n'";
  auto load = [&](const std::string& f, const std::string& inner) {
    return kCreate + "Unable to load Yaml file '" + f + "': inner error: \n'" + inner + "''";
  };
  struct Case {
    const char* file;
    std::string text;
  };
  const Case cases[] = {
      {"opts.json", kCreate + "unsupport file type .json: opts.json'"},
      {"missing.yml",
       load("missing.yml", "Cannot read from file: 'missing.yml' because it does not exist.")},
      {"on.yml", "Mismatched type for flag 'i, image'. Expected 'string' but actual is 'bool'"},
      {"seq.yml", load("seq.yml", "yaml: line 1: the top level is a sequence, not a mapping")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = Run(std::string("services run -f ") + c.file + " web");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.substr(0, c.text.size() + 2), c.text + "\n\n");
    EXPECT_NE(r.out.find("USAGE:\n    vurn services run [OPTIONS] SERVICE"), std::string::npos);
    EXPECT_EQ(Stderr(), "ERROR " + c.text + "\n");
  }
}

TEST_F(OptionFileTest, HelpComesBeforeTheHookAndAGoodFileReachesTheLogin) {
  auto r = Run("services run -h -f opts.json");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Unable to"), std::string::npos);
  EXPECT_NE(r.out.find("USAGE:"), std::string::npos);

  Write("ok.yaml", "image: nginx\ninstance-num: 2\n");
  r = Run("services run -f ok.yaml web");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(Stderr(), "ERROR user not login\n");
}

TEST_F(OptionFileTest, HostileFilesAndAddressesEndAtOnce) {
  // Nine levels of nine aliases: 9^9 values once every alias is copied out.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    bomb += std::string(1, level) + ": &" + level + " [";
    for (int k = 0; k < 9; ++k) bomb += std::string(k ? ", *" : "*") + char(level - 1);
    bomb += "]\n";
  }
  Write("bomb.yml", bomb);
  ASSERT_EQ(mkfifo((root_ + "/work/fifo.yml").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (root_ + "/work/zero.yml").c_str()), 0);
  const std::string kCreate = "Unable to create input source with context: inner error: \n'";
  struct Case {
    const char* file;
    std::string inner;
  } cases[] = {
      {"bomb.yml", "yaml: document expands to more than " + std::to_string(altsrc::kMaxYamlValues) +
                       " values (aliases)"},
      {"fifo.yml", "read fifo.yml: not a regular file"},
      {"zero.yml", "read zero.yml: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = Run(std::string("services run -f ") + c.file + " web");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(Stderr(), "ERROR " + kCreate + "Unable to load Yaml file '" + c.file +
                            "': inner error: \n'" + c.inner + "''\n");
  }

  // Port 1 of the loopback refuses at once.
  auto r = Run("services run -f http://user:s3cretpw@127.0.0.1:1/x.yml web",
               "VELKDEBUG=1 VELKAPPHOST=https://user:s3cretpw@127.0.0.1:1");
  EXPECT_EQ(r.status, 255);
  const std::string err = Stderr();
  EXPECT_EQ(r.out.find("s3cretpw"), std::string::npos) << r.out;
  EXPECT_EQ(err.find("s3cretpw"), std::string::npos) << err;
  EXPECT_NE(r.out.find("Unable to load Yaml file 'http://user:xxxxx@127.0.0.1:1/x.yml'"),
            std::string::npos)
      << r.out;
  EXPECT_NE(err.find("ERROR Unable to create input source"), std::string::npos) << err;
}

// A password holding "/", "?" or "#" makes the address no URL: the errors
// that name it still show none of it, with or without debug lines.
TEST_F(OptionFileTest, PasswordsThatBreakTheAddressStayHidden) {
  struct Case {
    const char* file;
    const char* shown;  // the address as the error names it
  } cases[] = {
      {"http://u:Zq9/Xk7@127.0.0.1:1/x.yml", "http://u:xxxxx@127.0.0.1:1/x.yml"},
      {"http://u:Zq9#Xk7@127.0.0.1:1/x.yml", "http://u:xxxxx@127.0.0.1:1/x.yml"},
      {"http://u:Zq9?Xk7@127.0.0.1:1/x.yml", "http://u:xxxxx@127.0.0.1:1/x.yml"},
      {"http://u:Zq9%zz/Xk7@127.0.0.1:1/x.yml", "http://u:xxxxx@127.0.0.1:1/x.yml"},
      {"http://Zq9Xk7@127.0.0.1:1/x.yml", "http://xxxxx@127.0.0.1:1/x.yml"},
  };
  for (const auto& c : cases) {
    for (const char* debug : {"", "VELKDEBUG=1", "VELKDEBUG=verbose"}) {
      SCOPED_TRACE(std::string(c.file) + " " + debug);
      auto r = Run(std::string("services run -f '") + c.file + "' web", debug);
      EXPECT_EQ(r.status, 255);
      const std::string err = Stderr();
      for (const char* piece : {"Zq9", "Xk7"}) {
        EXPECT_EQ(r.out.find(piece), std::string::npos) << r.out;
        EXPECT_EQ(err.find(piece), std::string::npos) << err;
      }
      EXPECT_NE(err.find(std::string("Unable to load Yaml file '") + c.shown + "'"),
                std::string::npos)
          << err;
    }
  }
}

}  // namespace
}  // namespace vurn
