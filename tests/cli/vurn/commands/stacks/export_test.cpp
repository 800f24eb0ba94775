/*
 * Checks how a stack on the platform is written out as YAML. Serve installs mock answers that read
 * from a Platform value, which the tests fill and change between runs. The command fetches the
 * stack, lists the aps by the stack's name, reads each ap in full and then writes. One test covers
 * which aps, ports and backends are kept and how they are ordered; the other covers the output
 * file when a step fails.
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
using vurnsdk::ApBackendInfo;
using vurnsdk::ApPortInfo;

struct Platform {
  std::vector<vurnsdk::ListApInfo> listed;
  std::map<std::string, vurnsdk::FullApInfo> aps;
  std::vector<std::string> calls;
};

// The handlers keep a reference to p, so it must outlive the runs, and a change to it shows in the
// next run.
void Serve(vurnsdk::MockVelkClient& mock, Platform& p) {
  ON_CALL(mock, GetStackExport(_, _)).WillByDefault([&p](auto, const std::string& stack) {
    p.calls.push_back("export " + stack);
    // The answer is named orchard whatever was asked for. The run with an empty name therefore
    // shows that the ap listing uses the name from the answer.
    return vurnsdk::CreateStackArgs{
        .Name = "orchard",
        .Services = std::vector<vurnsdk::CreateServiceArgs>{
            {.InstanceNum = 1, .Name = "node10", .Spec = {.Image = "img"}},
            {.InstanceNum = 1, .Name = "node9", .Spec = {.Image = "img"}}}};
  });
  ON_CALL(mock, ListAps(_, _)).WillByDefault([&p](auto, const vurnsdk::ListApsArgs& a) {
    p.calls.push_back("list stack=" + a.Stack + " service=" + a.Service + " title=" + a.Title);
    return p.listed;
  });
  ON_CALL(mock, GetAp(_, _))
      .WillByDefault([&p](auto, const std::string& id) -> Result<vurnsdk::FullApInfo> {
        p.calls.push_back("get " + id);
        // An id without an entry fails the read, which is how a test makes a late call fail.
        if (!p.aps.contains(id)) return Fail(PlatformError(500, "ap store down"));
        return p.aps[id];
      });
}

ApPortInfo Port(std::string front, std::string back, std::vector<ApBackendInfo> backends) {
  return {.Proto = "TCP",
          .FPort = std::move(front),
          .BPort = std::move(back),
          .Backends = std::move(backends)};
}

TEST(CmdStacksExportTest, KeepsWhatLeadsToTheStack) {
  Platform p;
  // The bandwidth decides the exported unit type, not the UnitType field: 20 gives BW_20M, 0 gives
  // BW_0M and, further down, -1 gives TRAFFIC.
  p.listed = {{.ApID = "41",
               .Type = "PUBLIC_IP",
               .Bandwidth = 20,
               .Provider = "bgp",
               .Host = "h.example",
               .UnitType = "ignored"},
              {.ApID = "42", .Type = "INTERNAL_IP", .Bandwidth = -1},
              {.ApID = "43", .Type = "INTERNAL_IP", .Bandwidth = 0}};
  // The weights differ to show which one is exported: the output has the default 25, not the
  // actual 0.
  const ApBackendInfo node9{
      .Stack = "orchard", .Service = "node9", .DefaultWeight = 25, .ActualWeight = 0};
  const ApBackendInfo quarry{.Stack = "Quarry", .Service = "slate", .DefaultWeight = 1};
  // Differs from the stack's name only in case and must not match, so ap 42 loses all its backends
  // and is left out.
  const ApBackendInfo upper{.Stack = "Orchard", .Service = "node9", .DefaultWeight = 1};
  // Of the two 8443 entries the later one wins, giving back port 9443. The port range, the back
  // port http and the empty back port are dropped, and port 80 keeps only its node9 backend.
  p.aps["41"].Ports = std::vector<ApPortInfo>{
      Port("8443", "8443", {node9}), Port("80", "8080", {quarry, node9}),
      Port("443", "443", {node9}),   Port("9000-9010", "9000-9010", {node9}),
      Port("8443", "9443", {node9}), Port("81", "http", {node9}),
      Port("82", "", {node9})};
  p.aps["42"].Ports = std::vector<ApPortInfo>{Port("80", "80", {quarry, upper})};
  p.aps["43"].Ports = std::vector<ApPortInfo>{Port("22", "22", {node9})};
  cmdkit::Harness h;
  Serve(*h.Mock(), p);
  // A list with one empty word passes an empty name; an empty line would pass no word at all.
  auto got = h.Run(CmdStacksExport, std::vector<std::string>{""});
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(p.calls, (std::vector<std::string>{"export ", "list stack=orchard service= title=",
                                               "get 41", "get 42", "get 43"}));
  // Services and ports are ordered by number: node9 before node10, though the platform sent them
  // the other way round, and 80 before 443, which plain text order would reverse.
  EXPECT_EQ(got.out, R"(services:
  node9:
    image: img
    instance-num: 1
  node10:
    image: img
    instance-num: 1
aps:
  - type: PUBLIC_IP
    provider: bgp
    unit-type: BW_20M
    host: h.example
    ports:
      "80":
        backend-port: 8080
        proto: TCP
        backends:
          - service: node9
            weight: 25
      "443":
        backend-port: 443
        proto: TCP
        backends:
          - service: node9
            weight: 25
      "8443":
        backend-port: 9443
        proto: TCP
        backends:
          - service: node9
            weight: 25
  - type: INTERNAL_IP
    provider: ""
    unit-type: BW_0M
    ports:
      "22":
        backend-port: 22
        proto: TCP
        backends:
          - service: node9
            weight: 25
)");
  p.listed[0].Bandwidth = -1;
  p.listed.resize(1);
  got = h.Run(CmdStacksExport, "orchard");
  EXPECT_NE(got.out.find("unit-type: TRAFFIC\n"), std::string::npos) << got.out;
  // With its only port leading to another stack, the ap disappears, and the aps key with it.
  p.aps["41"].Ports = std::vector<ApPortInfo>{Port("80", "80", {quarry})};
  got = h.Run(CmdStacksExport, "orchard");
  EXPECT_EQ(got.out.find("aps:"), std::string::npos) << got.out;
}

TEST(CmdStacksExportTest, WritesNothingUnlessEveryCallSucceeds) {
  testing::TempDir dir;
  testing::WriteFile(dir / "o.yml", "kept\n", 0644);
  Platform p;
  // Neither ap has a full record, so the command fails after the export and the listing have
  // succeeded, and the old file must survive.
  p.listed = {{.ApID = "41"}, {.ApID = "44"}};
  cmdkit::Harness h;
  Serve(*h.Mock(), p);
  auto got = h.Run(CmdStacksExport, {"orchard", "-o", dir / "o.yml"});
  EXPECT_EQ(got.err, "ERROR fail to export service: ap store down\n");
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(testing::ReadFile(dir / "o.yml"), "kept\n");

  // With no aps to read, the run gets as far as opening the output file.
  p.listed.clear();
  got = h.Run(CmdStacksExport, {"orchard", "-o", dir / "missing/o.yml"});
  EXPECT_EQ(got.err.rfind("ERROR fail to export service: open ", 0), 0u) << got.err;
  got = h.Run(CmdStacksExport, {"orchard", "-o", dir / "o.yml"});
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(testing::ReadFile(dir / "o.yml"),
            "services:\n  node9:\n    image: img\n    instance-num: 1\n  node10:\n    image: img\n"
            "    instance-num: 1\n");
}

}  // namespace
}  // namespace vurn
