/*
 * Checks the command that creates a network access point and opens its ports, together with the
 * port specification parser behind it. The parser is tested directly from a table. The command
 * runs in a harness with a mock client, where the JSON form of each request is compared with the
 * expected body. The tests also fix the order of effects: specifications are checked before
 * anything is created, and ports are opened only afterwards under the ID from the creation answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/kit/aps_kit.h"
#include "json/record.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;
using namespace apskit;

// If encoding fails, the substitute text matches none of the expected bodies, so the comparison
// reports it.
std::string Json(const auto& v) { return json::Encode(v).value_or("encode failed"); }

// Commas separate the key=value items of one specification, and bars separate its backends, each
// written as stack/service@weight with stack and weight optional.
TEST(CmdMapsCreateTest, DecodePortSpec) {
  using B = vurnsdk::ApBackendArgs;
  struct Case {
    std::string spec;
    MapsPortSpec want;
    std::string error;
  };
  // In the first row web has no stack and no weight and becomes default/web with 10000, while
  // prod/api@5 is kept as given. An unknown key such as colour is ignored. A weight of 0 counts as
  // not given and becomes 10000, but -1 stays. A leading slash leaves the stack empty instead of
  // "default". A trailing comma makes an empty item, which is refused.
  const Case cases[] = {
      {"listen=80,backendPort=8080,proto=tcp,backends=web|prod/api@5",
       {80, 8080, "tcp", {B{"default", "web", 10000}, B{"prod", "api", 5}}}},
      {"listen=80,colour=red", {80, 0, "", {}}},
      {"listen=0,listen=81", {81, 0, "", {}}},  // only a non-zero first one counts
      {"backends=web@0|web@-1|/front",
       {0, 0, "", {B{"default", "web", 10000}, B{"default", "web", -1}, B{"", "front", 10000}}}},
      {"listen=80,", {}, "Invalid port spec format: "},
      {"listen", {}, "Invalid port spec format: listen"},
      {"a=b=c", {}, "Invalid port spec format: a=b=c"},
      {"listen=80,listen=81", {}, "Cannot specify listen port for multiple times"},
      {"listen=x", {}, "Invalid port number - x"},
      {"listen=99999999999999999999", {}, "Invalid port number - 99999999999999999999"},
      {"backendPort=1,backendPort=2", {}, "Cannot specify backend port for multiple times"},
      {"proto=a,proto=b", {}, "Cannot specify protocol for multiple times"},
      {"backends=a,backends=b", {}, "Cannot specify backend services for multiple times"},
      {"backends=a@1@2", {}, "Bad format of backend service specification: a@1@2"},
      {"backends=a/b/c", {}, "Bad format of backend service name specification: a/b/c"},
      {"backends=front@", {}, "Bad format of backend weight specification: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    auto got = decodePortSpec(c.spec);
    if (!c.error.empty()) {
      // A refused specification holds no value, so the row ends after its text is compared.
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
      continue;
    }
    ASSERT_TRUE(got) << ErrText(got.error());
    EXPECT_EQ(got->FPort, c.want.FPort);
    EXPECT_EQ(got->BPort, c.want.BPort);
    EXPECT_EQ(got->Proto, c.want.Proto);
    EXPECT_EQ(got->Backends, c.want.Backends);
  }
}

TEST(CmdMapsCreateTest, CreatesAndOpens) {
  struct Case {
    std::vector<std::string> words;
    std::string create;  // the CreateAp body
    vurnsdk::ListApInfo answer;
    // In the order in which the ports must be opened; an empty list means that creation is the
    // only call.
    std::vector<std::pair<std::string, std::string>> ports;  // port, SetApPort body
    std::string out;
  };
  // Options that the command line does not set are sent as null, not left out of the body.
  const std::string kNulls = R"("proxyOptions":null,"healthCheck":null,)";
  // The type and the unit type are sent in upper case, and of public_ip/x only the part before the
  // slash counts. A domain without a listen item opens port 80 and is shown as HTTP, the others as
  // TCP unless proto says otherwise. These defaults appear only in the text: the body still
  // carries an empty proto and a backendPort of 0, while the line reads front:80. Without -p no
  // port is opened.
  const Case cases[] = {
      {{"internal_ip", "--title", "cart <a&b>", "-p",
        "listen=8080,backendPort=80,backends=shop/cart@5|front"},
       R"({"type":"INTERNAL_IP","provider":"","bandwidthMbps":0,"unitType":"","host":"",)"
       R"("title":"cart <a&b>","requireAuth":"","uidWhiteList":null,"uidBlackList":null})",
       {.ApID = "41", .Type = "INTERNAL_IP", .IP = "10.77.0.41"},
       {{"8080", R"({"proto":"","backendPort":80,"sessionTimeoutSec":0,)" + kNulls +
                     R"("backends":[{"stack":"shop","service":"cart","weight":5},)"
                     R"({"stack":"default","service":"front","weight":10000}]})"}},
       "Created internal ip 10.77.0.41:8080 => shop/cart:80,front:80 on TCP\n"},
      {{"domain", "-p", "backends=front"},
       R"({"type":"DOMAIN","provider":"","bandwidthMbps":0,"unitType":"","host":"","title":"",)"
       R"("requireAuth":"","uidWhiteList":null,"uidBlackList":null})",
       {.ApID = "42", .Type = "DOMAIN", .Domains = std::vector<std::string>{"d42", "x.example"}},
       {{"80", R"({"proto":"","backendPort":0,"sessionTimeoutSec":0,)" + kNulls +
                   R"("backends":[{"stack":"default","service":"front","weight":10000}]})"}},
       "Created domain d42.gw.kit.testx.example:80 => front:80 on HTTP\n"},
      {{"public_ip/x", "--provider", "aurora", "--unit-type", "bw_5m", "--uid-whitelist", "1,2",
        "--bw", "7", "--auth", "zarvo"},
       R"({"type":"PUBLIC_IP","provider":"aurora","bandwidthMbps":7,"unitType":"BW_5M",)"
       R"("host":"","title":"","requireAuth":"zarvo","uidWhiteList":["1","2"],)"
       R"("uidBlackList":null})",
       {.ApID = "43", .Type = "PUBLIC_IP", .IP = "203.0.113.43"},
       {},
       "Created public ip 203.0.113.43\n"},
      // Opened in ascending order; no backends leaves "=>" followed by two blanks.
      {{"internal_ip", "-p", "listen=90,proto=udp;listen=9,backendPort=7;listen=0"},
       R"({"type":"INTERNAL_IP","provider":"","bandwidthMbps":0,"unitType":"","host":"",)"
       R"("title":"","requireAuth":"","uidWhiteList":null,"uidBlackList":null})",
       {.ApID = "44", .Type = "INTERNAL_IP", .IP = "10.77.0.44"},
       {{"0",
         R"({"proto":"","backendPort":0,"sessionTimeoutSec":0,)" + kNulls + R"("backends":null})"},
        {"9",
         R"({"proto":"","backendPort":7,"sessionTimeoutSec":0,)" + kNulls + R"("backends":null})"},
        {"90", R"({"proto":"udp","backendPort":0,"sessionTimeoutSec":0,)" + kNulls +
                   R"("backends":null})"}},
       "Created internal ip 10.77.0.44:0 =>  on TCP\nCreated internal ip 10.77.0.44:9 =>  on "
       "TCP\nCreated internal ip 10.77.0.44:90 =>  on UDP\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    cmdkit::Harness h;
    // Needed for the domain row, where d42 is printed as d42.gw.kit.test.
    SuffixIs(h, "gw.kit.test");
    auto mock = h.Mock();
    ::testing::InSequence seq;
    // The sequence object above makes order part of the test: creation first, then the ports as
    // listed.
    EXPECT_CALL(*mock, CreateAp(_, _)).WillOnce([&](auto&, const vurnsdk::CreateApArgs& a) {
      EXPECT_EQ(Json(a), c.create);
      return c.answer;
    });
    for (const auto& [port, body] : c.ports) {
      // The ID must be the one from the creation answer, as the command line never contains it.
      EXPECT_CALL(*mock, SetApPort(_, c.answer.ApID, port, _))
          .WillOnce([body = body](auto&, auto&, auto&, const vurnsdk::SetApPortArgs& a) {
            EXPECT_EQ(Json(a), body);
            // An empty error means success.
            return Err();
          });
    }
    auto got = h.Run(CmdMapsCreate, c.words);
    EXPECT_EQ(got.status, 0) << ErrText(got.error);
    EXPECT_EQ(got.out, c.out);
  }
}

TEST(CmdMapsCreateTest, BadSpecificationsCreateNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // Semicolons separate specifications and commas separate items, so a repeated listen gets a
  // different text in each place. The domain row collides because its first specification has no
  // listen and falls back to 80, which the second names openly; duplicates are thus looked for
  // after defaults are filled in.
  const Case cases[] = {
      {{"internal_ip", "-p", "listen=80;listen=80"},
       "Cannot specify one listening port for multiple times: 80"},
      {{"domain", "-p", "backends=a;listen=80"},
       "Cannot specify one listening port for multiple times: 80"},
      {{"internal_ip", "-p", "listen=80,"},
       "Bad specifiction of listening ports: Invalid port spec format: "},
      {{"internal_ip", "-p", "listen=80,listen=81"},
       "Bad specifiction of listening ports: Cannot specify listen port for multiple times"},
      {{}, "too few arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    cmdkit::Harness h;
    SuffixIs(h, "gw.kit.test");
    // The refusal has to come before creation, or a mistyped port would leave an access point
    // behind.
    EXPECT_CALL(*h.Mock(), CreateAp(_, _)).Times(0);
    auto got = h.Run(CmdMapsCreate, c.words);
    EXPECT_EQ(got.status, 255);
    // Only a part of the text is compared, since the command may put its own words around it.
    EXPECT_NE(ErrText(got.error).find(c.error), std::string::npos) << ErrText(got.error);
  }
}

// A refused port is remembered, the others are still opened and printed,
// and the access point stays.
TEST(CmdMapsCreateTest, RefusedPortFailsAfterPrinting) {
  cmdkit::Harness h;
  SuffixIs(h, "gw.kit.test");
  auto mock = h.Mock();
  EXPECT_CALL(*mock, CreateAp(_, _))
      .WillOnce(Return(vurnsdk::ListApInfo{.ApID = "41", .Type = "INTERNAL_IP", .IP = "10.0.0.9"}));
  EXPECT_CALL(*mock, SetApPort(_, "41", "80", _)).WillOnce(Return(Err()));
  EXPECT_CALL(*mock, SetApPort(_, "41", "81", _)).WillOnce(Return(MakeError("E7: port 81 taken")));
  // Port 82 comes after the refused one and must still be opened.
  EXPECT_CALL(*mock, SetApPort(_, "41", "82", _)).WillOnce(Return(Err()));
  EXPECT_CALL(*mock, DeleteAp(_, _)).Times(0);
  auto got = h.Run(CmdMapsCreate, {"internal_ip", "-p", "listen=80;listen=81;listen=82"});
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(ErrText(got.error), "E7: port 81 taken");
  // Port 81 has no line, and its error is returned only after the other two have been printed.
  EXPECT_EQ(got.out,
            "Created internal ip 10.0.0.9:80 =>  on TCP\nCreated internal ip 10.0.0.9:82 =>  on "
            "TCP\n");

  // The newer expectation is matched before the used-up one. No port may be opened this time:
  // another SetApPort call for port 80 would exceed its expectation and fail the test.
  EXPECT_CALL(*mock, CreateAp(_, _)).WillOnce(Return(Fail(MakeError("E8: quota"))));
  auto refused = h.Run(CmdMapsCreate, {"internal_ip", "-p", "listen=80"});
  EXPECT_EQ(ErrText(refused.error), "failed to create network access point: E8: quota");
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace vurn
