/*
 * Checks how a YAML file becomes platform calls: one to create the stack, then each ap followed by
 * its own ports. Record installs mock handlers that log every request as JSON in a Calls value and
 * can fail a chosen ap or port. The tests cover the order and content of the requests, the stop at
 * the first failure, and files refused before anything is created.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/stacks/stacks.h"
#include "cli/vurn/config/testutil.h"
#include "cli/vurn/kit/cmdkit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;

// Both the log and the failure switches. The handlers refer to it, so it must live as long as the
// runs do.
struct Calls {
  std::vector<std::string> seen;
  int fail_ap = 0;  // the n-th CreateAp fails
  std::string fail_port;
};

void Record(vurnsdk::MockVelkClient& mock, Calls& c) {
  ON_CALL(mock, CreateStack(_, _)).WillByDefault([&c](auto, const vurnsdk::CreateStackArgs& a) {
    c.seen.push_back("stack " + json::Encode(a).value_or("?"));
    return Err();
  });
  ON_CALL(mock, CreateAp(_, _))
      .WillByDefault([&c](auto, const vurnsdk::CreateApArgs& a) -> Result<vurnsdk::ListApInfo> {
        c.seen.push_back("ap " + json::Encode(a).value_or("?"));
        // Counts down to the failing call: 2 becomes 1 at the first ap and 0 at the second, which
        // fails. A start of 0 goes to -1 and below, so no ap fails.
        if (--c.fail_ap == 0) return Fail(PlatformError(500, "ap limit"));
        // The id depends on the calls logged so far, this one included. The first ap is the second
        // call, so it gets 42, and its ports must be set under that id.
        return vurnsdk::ListApInfo{.ApID = std::to_string(40 + c.seen.size())};
      });
  ON_CALL(mock, SetApPort(_, _, _, _))
      .WillByDefault([&c](auto, const std::string& id, const std::string& port,
                          const vurnsdk::SetApPortArgs& a) -> Err {
        c.seen.push_back("port " + id + "/" + port + " " + json::Encode(a).value_or("?"));
        // The port is logged before it is refused, so failed calls count in seen as well.
        return port == c.fail_port ? PlatformError(500, "port taken") : nullptr;
      });
}

// Port 80 is an unquoted key and 443 a quoted one; both are accepted. The service bare has no
// settings, which shows what is sent by default.
const char kFile[] = R"(metadata: [team=fruit]
services:
  hub:
    image: hub:1
    cmd: sh -c 'echo a b'
    envs: ["REGION={{stack}}", "SELF={{service}}", "PAIR={{stack}}-{{stack}}"]
  bare: {}
aps:
  - type: PUBLIC_IP
    provider: bgp
    unit-type: BW_20M
    ports:
      "443":
        backend-port: 8443
        proto: TCP
        backends:
          - service: hub
            weight: 5
      80:
        backend-port: 8080
        proto: HTTP
  - type: INTERNAL_IP
    unit-type: TRAFFIC
    host: hub.grove
)";

TEST(CmdStacksRunTest, CreatesInOrder) {
  testing::TempDir dir;
  // The .txt name shows that the file need not end in .yml.
  testing::WriteFile(dir / "s.txt", kFile);
  Calls c;
  cmdkit::Harness h;
  Record(*h.Mock(), c);
  auto got = h.Run(CmdStacksRun, {"grove", "-f", dir / "s.txt"});
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(got.out, "");
  // Services stay in file order, hub before bare. The quoted part of cmd stays one word and keeps
  // its quote marks. Every placeholder is filled in, even two in one value: PAIR becomes
  // grove-grove.
  const std::string kStack =
      R"(stack {"metadata":["team=fruit"],"name":"grove","services":[)"
      R"({"instanceNum":0,"updateParallelism":0,"metadata":null,"name":"hub","spec":)"
      R"({"command":["sh","-c","'echo a b'"],"entryPoint":[],"envs":["REGION=grove","SELF=grove/hub",)"
      R"("PAIR=grove-grove"],"image":"hub:1"},"stateful":false,"volumes":null},)"
      R"({"instanceNum":0,"updateParallelism":0,"metadata":null,"name":"bare",)"
      R"("spec":{"command":[],"entryPoint":[]},)"
      R"("stateful":false,"volumes":null}]})";
  // Both ports of the first ap are set before the second ap is created, in file order, 443 before
  // 80. The file names only the service of a backend; the stack, grove, is added from the command
  // line.
  EXPECT_EQ(c.seen, (std::vector<std::string>{
                        kStack,
                        R"(ap {"type":"PUBLIC_IP","provider":"bgp","bandwidthMbps":0,)"
                        R"("unitType":"BW_20M","host":"","title":"","requireAuth":"",)"
                        R"("uidWhiteList":null,"uidBlackList":null})",
                        R"(port 42/443 {"proto":"TCP","backendPort":8443,"sessionTimeoutSec":0,)"
                        R"("proxyOptions":null,"healthCheck":null,"backends":[{"stack":"grove",)"
                        R"("service":"hub","weight":5}]})",
                        R"(port 42/80 {"proto":"HTTP","backendPort":8080,"sessionTimeoutSec":0,)"
                        R"("proxyOptions":null,"healthCheck":null,"backends":[]})",
                        R"(ap {"type":"INTERNAL_IP","provider":"","bandwidthMbps":0,)"
                        R"("unitType":"TRAFFIC","host":"hub.grove","title":"","requireAuth":"",)"
                        R"("uidWhiteList":null,"uidBlackList":null})",
                    }));

  c.seen.clear();
  got = h.Run(CmdStacksRun, {"", "-f", dir / "s.txt"});
  ASSERT_FALSE(c.seen.empty());
  // With an empty stack name the service stands alone without a slash, and PAIR shrinks to its
  // dash.
  EXPECT_NE(c.seen[0].find(R"("envs":["REGION=","SELF=hub","PAIR=-"])"), std::string::npos)
      << c.seen[0];
}

TEST(CmdStacksRunTest, StopsAtTheFirstFailure) {
  testing::TempDir dir;
  testing::WriteFile(dir / "s.yml", kFile);
  struct Case {
    int fail_ap;
    std::string fail_port;
    size_t calls;
    std::string err;
  };
  // The failing call is the last one counted. Failing the second ap takes five calls: the stack,
  // the first ap, its two ports and that ap. Failing port 443 takes three: the stack, the ap and
  // the port.
  const Case cases[] = {
      {2, "", 5, "ERROR fail to create ap for stack: ap limit\n"},
      {0, "443", 3, "ERROR fail to set ap port for stack: port taken\n"},
  };
  for (const Case& k : cases) {
    Calls c{.fail_ap = k.fail_ap, .fail_port = k.fail_port};
    cmdkit::Harness h;
    Record(*h.Mock(), c);
    auto got = h.Run(CmdStacksRun, {"grove", "-f", dir / "s.yml"});
    EXPECT_EQ(got.err, k.err);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(c.seen.size(), k.calls) << k.err;
  }
}

TEST(CmdStacksRunTest, RefusesBeforeAnyCall) {
  struct Case {
    std::string file;
    std::string err;  // its start
  };
  // The whole file is checked before the first call: in the third row the valid service a comes
  // before the bad one, and still nothing is sent. A quoted "3" is refused as a number just like
  // the word three.
  const Case cases[] = {
      {"services:\n  s:\n    cmd: \"run (x\"\n",
       "ERROR fail to run stack: bad args 'run (x': block separator not balanced\n"},
      {"services:\n  s:\n    entrypoint: \"'x\"\n", "ERROR fail to run stack: bad args"},
      {"services:\n  a: {}\n  s:\n    volumes: [name=d]\n",
       "ERROR fail to run stack: missing volume field: mountPath\n"},
      {"services:\n  s:\n    log-collectors: [folder=/x]\n",
       "ERROR fail to run stack: bad logCollector field: folder\n"},
      {"services:\n\ts:\n", "ERROR fail to read stack spec: yaml: line "},
      {"services:\n  s:\n    instance-num: three\n", "ERROR fail to read stack spec: yaml: line 3"},
      {"services:\n  s:\n    instance-num: \"3\"\n", "ERROR fail to read stack spec: yaml: line 3"},
  };
  testing::TempDir dir;
  for (const Case& k : cases) {
    testing::WriteFile(dir / "s.yml", k.file);
    Calls c;
    cmdkit::Harness h;
    Record(*h.Mock(), c);
    auto got = h.Run(CmdStacksRun, {"grove", "-f", dir / "s.yml"});
    EXPECT_EQ(got.err.rfind(k.err, 0), 0u) << k.file << got.err;
    EXPECT_TRUE(c.seen.empty()) << k.file;
  }
  Calls c;
  cmdkit::Harness h;
  Record(*h.Mock(), c);
  // Without -f the path is empty, so the error comes from opening it and shows no file name.
  auto got = h.Run(CmdStacksRun, "grove");
  EXPECT_EQ(got.err, "ERROR fail to run stack: open : No such file or directory\n");
  EXPECT_TRUE(c.seen.empty());

  // An empty file is no error: the stack is created with null metadata and null services.
  testing::WriteFile(dir / "empty.yml", "");
  got = h.Run(CmdStacksRun, {"grove", "-f", dir / "empty.yml"});
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(c.seen,
            std::vector<std::string>{R"(stack {"metadata":null,"name":"grove","services":null})"});
}

}  // namespace
}  // namespace vurn
