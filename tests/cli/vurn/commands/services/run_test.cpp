/*
 * Checks how CmdServicesRun turns flags and an option file into client requests. RunLine does the
 * shared work: it runs the command on a fresh mock whose handlers log the stack and service calls
 * in order and keep the encoded service body. The tests then compare that log, the body, the
 * status and the error text, covering accepted input, a missing stack, refusals and option file
 * values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/kit/cmdkit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

using cmdkit::PlatformError;

// What one run sent: the stack calls in order and the service body.
struct Sent {
  std::vector<std::string> calls;
  // Stays empty when no service creation was attempted.
  std::string body;
};

// Everything a test can check after the harness and mock are gone, held by value.
struct Ran {
  int status;
  std::string err;
  Sent sent;
};

// Runs the command once and hands back what it sent. The stack argument is the reply to the
// lookup: by default a successful one, so no stack is created, while a test passes Fail(...) to
// simulate a lookup error. The handlers refer to locals of this function, so the command has to
// run before it returns. Standard output must be empty on success and failure alike.
Ran RunLine(const std::vector<std::string>& words,
            Result<vurnsdk::StackInfo> stack = vurnsdk::StackInfo{}) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  Sent sent;
  ON_CALL(*mock, GetStack(_, _)).WillByDefault([&](auto, const std::string& s) {
    sent.calls.push_back("get " + s);
    return stack;
  });
  ON_CALL(*mock, CreateStack(_, _)).WillByDefault([&](auto, const vurnsdk::CreateStackArgs& a) {
    sent.calls.push_back("create stack " + json::Encode(a).value_or(""));
    return Err();
  });
  ON_CALL(*mock, CreateService(_, _, _))
      .WillByDefault([&](auto, const std::string& s, const vurnsdk::CreateServiceArgs& a) {
        sent.calls.push_back("create service in '" + s + "'");
        sent.body = json::Encode(a).value_or("");
        return Err();
      });
  auto got = h.Run(CmdServicesRun, words);
  EXPECT_EQ(got.out, "");
  return {got.status, got.err, sent};
}

TEST(CmdServicesRunTest, SendsTheRecord) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> calls;
    std::string body;  // empty: not checked
  };
  const std::string kDefault = "create service in ''";
  // A plain name, or a target with one side of the slash empty, goes to the empty stack without a
  // lookup, while a/b/c looks up a and creates the service there. Command and entry point are
  // split into words with quotes honoured, so sh -c 'echo a b' becomes three items. An empty
  // --envs sends an empty list, whereas leaving the flag out drops the key. Volumes are split on
  // semicolons and their fields on commas, with fsType filled in as ext4 and a missing unitType
  // sent as an empty string.
  const Case cases[] = {
      {{"-i", "redis:7", "ember"},
       {kDefault},
       R"({"instanceNum":1,"updateParallelism":1,"metadata":null,"name":"ember","spec":)"
       R"({"autoRestart":"on_failure","image":"redis:7","unitType":"1U1G"},"stateful":false,)"
       R"("volumes":null})"},
      {{"-i", "redis:7", "shop/"}, {kDefault}, ""},
      {{"-i", "redis:7", "/web"}, {kDefault}, ""},
      {{"-i", "redis:7", "a/b/c"}, {"get a", "create service in 'a'"}, ""},
      {{"-i", "redis:7", "-c", "sh -c 'echo a b'", "--envs", "", "--entrypoint", "/bin/x y",
        "--stop-grace-sec", "5", "--stateful", "--gpus", "g1;g2", "ember"},
       {kDefault},
       R"({"instanceNum":1,"updateParallelism":1,"metadata":null,"name":"ember","spec":)"
       R"({"command":["sh","-c","echo a b"],"entryPoint":["/bin/x","y"],"envs":[],)"
       R"("gpuUUIDs":["g1","g2"],"autoRestart":"on_failure","image":"redis:7",)"
       R"("stopGraceSec":5,"unitType":"1U1G"},"stateful":true,"volumes":null})"},
      {{"-i", "redis:7", "--volumes",
        "name=logs,mountPath=/var/log/app;name=db,unitType=SSD1_20G,mountPath=/db",
        "--log-collectors", "directory=/l,patterns=*.log|*.bak", "ember"},
       {kDefault},
       R"({"instanceNum":1,"updateParallelism":1,"metadata":null,"name":"ember","spec":)"
       R"({"logCollectors":[{"directory":"/l","patterns":["*.log","*.bak"]}],)"
       R"("autoRestart":"on_failure","image":"redis:7","unitType":"1U1G"},"stateful":false,)"
       R"("volumes":[{"fsType":"ext4","mountPath":"/var/log/app","name":"logs","unitType":""},)"
       R"({"fsType":"ext4","mountPath":"/db","name":"db","unitType":"SSD1_20G"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back());
    Ran r = RunLine(c.words);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.sent.calls, c.calls);
    if (!c.body.empty()) {
      EXPECT_EQ(r.sent.body, c.body);
    }
  }
}

// A lookup that fails with this not-found error leads to creating the stack first and the service
// second. The 500 error used in Refusals ends the run at the lookup instead.
TEST(CmdServicesRunTest, CreatesAMissingStackByName) {
  Ran r = RunLine({"-i", "redis:7", "-n", "2", "cellar/vat"},
                  Fail(PlatformError(404, "E20001: stack cellar not found")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.sent.calls,
            (std::vector<std::string>{
                "get cellar", R"(create stack {"metadata":null,"name":"cellar","services":null})",
                "create service in 'cellar'"}));
  EXPECT_NE(r.sent.body.find(R"("instanceNum":2)"), std::string::npos);
}

TEST(CmdServicesRunTest, Refusals) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
    std::vector<std::string> calls;
  };
  // Bad flag values are caught before the client is called, hence the empty call lists. The
  // semicolon after mountPath=/db leaves an empty last item, which is refused as a bad format with
  // nothing after the colon.
  const Case cases[] = {
      {{"ember"}, "ERROR fail to run service: image not specified\n", {}},
      {{"-i", "x", "--unit-type", "", "ember"},
       "ERROR fail to run service: unit-type not specified\n",
       {}},
      {{"-i", "x", "--volumes", "name=db", "ember"}, "ERROR missing volume field: mountPath\n", {}},
      {{"-i", "x", "--volumes", "name=db,mountPath=/db;", "ember"},
       "ERROR bad args format: \n",
       {}},
      {{"-i", "x", "--log-collectors", "folder=/x", "ember"},
       "ERROR bad logCollector field: folder\n",
       {}},
      {{"-i", "x", "-c", "echo 'unterminated", "ember"}, "", {}},
      {{"-i", "x", "shop/web"}, "ERROR fail to run service: quota exceeded\n", {"get shop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.err);
    // The lookup is set to fail for every row, but only shop/web names a stack and gets that far.
    Ran r = RunLine(c.words, Fail(PlatformError(500, "quota exceeded")));
    EXPECT_EQ(r.status, 255);
    if (c.err.empty()) {
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the detail after it open.
      EXPECT_EQ(r.err.rfind("ERROR invalid command syntax: ", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.sent.calls, c.calls);
  }
  cmdkit::Harness h;
  h.Mock();
  auto none = h.Run(CmdServicesRun, "");
  EXPECT_NE(none.err.find("ERROR fail to parse args: too few arguments"), std::string::npos)
      << none.err;
}

// The option file fills what the command line leaves out.
TEST(CmdServicesRunTest, OptionFile) {
  // The process id keeps test processes running at the same time from sharing one file.
  std::string path = testing::TempDir() + "opts-" + std::to_string(getpid()) + ".yaml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(path) << "image: busybox:1.36\nenvs: [MODE=demo, LEVEL=2]\ninstance-num: 0\n";
  Ran from_file = RunLine({"-f", path, "ember"});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_NE(from_file.sent.body.find(R"("envs":["MODE=demo","LEVEL=2"])"), std::string::npos)
      << from_file.sent.body;
  // The zero in the file does not reach the request, which carries 1. The comma in the pattern
  // keeps 10 or 12 from matching.
  EXPECT_NE(from_file.sent.body.find(R"("instanceNum":1,)"), std::string::npos);
  EXPECT_NE(from_file.sent.body.find(R"("image":"busybox:1.36")"), std::string::npos);
  // The same file is used again, now with an image on the command line, which must win.
  Ran line_wins = RunLine({"-f", path, "-i", "alpine:3", "ember"});
  EXPECT_NE(line_wins.sent.body.find(R"("image":"alpine:3")"), std::string::npos);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace vurn
