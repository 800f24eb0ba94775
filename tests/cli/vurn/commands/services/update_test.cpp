/*
 * Runs the service update command against a mocked client and compares the encoded request with
 * the flags given. The table covers an update with no flags, empty and zero values, nearly every
 * flag at once, words refused before any call, and a refusal by the platform. One variable holds
 * what the mock received, so a refused command line shows as an empty string.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(CmdServicesUpdateTest, SendsOnlyWhatWasGiven) {
  struct Case {
    std::vector<std::string> words;
    std::string sent;  // "<stack>/<service> <body>", empty: nothing sent
    std::string out;
    std::string err;
  };
  // Expected only when a manual update succeeds: the orchard/ghost row also passes -m, but its
  // call fails and nothing is printed.
  const std::string kHint =
      "Attention: this is manual update, you need to run `vurn services deploy [OPTIONS] "
      "orchard/pear` to update, complete or rollback containers.\n";
  // Absent and empty differ in the body. A grace time of 0 leaves no field in the spec, whereas an
  // empty --hosts is sent as an empty list.
  const Case cases[] = {
      {{"orchard/pear"},
       R"(orchard/pear {"manualUpdate":false,"metadata":null,"spec":{},"updateParallelism":0})"},
      {{"--stop-grace-sec", "0", "--hosts", "", "pear"},
       R"(/pear {"manualUpdate":false,"metadata":null,"spec":{"hosts":[]},"updateParallelism":0})"},
      {{"-m",
        "--metadata",
        "a=1;b=2",
        "--update-parallelism",
        "3",
        "-i",
        "img:2",
        "-c",
        "sh -c 'echo a b'",
        "--entrypoint",
        "/e x",
        "-e",
        "A=1",
        "-w",
        "/w",
        "--unit-type",
        "2U4G",
        "--log-collectors",
        "directory=/l,patterns=*.log",
        "--gpus",
        "g1",
        "--stop-grace-sec",
        "9",
        "orchard/pear"},
       R"(orchard/pear {"manualUpdate":true,"metadata":["a=1","b=2"],"spec":{"command":["sh","-c",)"
       R"("echo a b"],"entryPoint":["/e","x"],"envs":["A=1"],"logCollectors":[{"directory":"/l",)"
       R"("patterns":["*.log"]}],"gpuUUIDs":["g1"],"image":"img:2","stopGraceSec":9,"workDir":"/w",)"
       R"("unitType":"2U4G"},"updateParallelism":3})",
       kHint},
      {{"--log-collectors", "folder=/x", "orchard/pear"},
       "",
       "",
       "ERROR bad logCollector field: folder\n"},
      {{"-c", "echo 'open", "orchard/pear"}, "", "", "ERROR invalid command syntax: "},
      {{"a/b/c"},
       "",
       "",
       "ERROR fail to update service: a/b/c cannot be recognized: bad arguments\n"},
      {{"-m", "orchard/ghost"},
       "orchard/ghost",
       "",
       "ERROR fail to update service: no such service\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.sent);
    cmdkit::Harness h;
    auto mock = h.Mock();
    std::string sent;
    ON_CALL(*mock, UpdateService(_, _, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& service,
                           const vurnsdk::UpdateServiceArgs& a) -> Err {
          // Recorded in two steps: the name before the answer, the body only on success. So
          // orchard/ghost alone means the call was made and refused.
          sent = stack + "/" + service;
          if (service == "ghost") return cmdkit::PlatformError(404, "no such service");
          sent += " " + json::Encode(a).value_or("?");
          return nullptr;
        });
    auto got = h.Run(CmdServicesUpdate, c.words);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(got.out, c.out);
    // An expected error that ends in a newline is compared whole. One without it, as for the
    // unclosed quote, is only the start of the message.
    if (c.err.ends_with("\n") || c.err.empty()) {
      EXPECT_EQ(got.err, c.err);
    } else {
      // Searching backwards from position 0 can match only at the start, so 0 means the text
      // begins with c.err.
      EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
    }
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
  }
}

}  // namespace
}  // namespace vurn
