/*
 * Checks how the stack and service records turn into JSON text and back. A full service answer is
 * decoded, probed at a few fields and encoded again, and two tables then cover the writing of
 * absent or empty members and the decoding of stack lists. The expected texts are compared as
 * whole strings, so key order, nulls and omitted keys all count.
 */
#include "vurnsdk/stack_records.h"

#include <gtest/gtest.h>

namespace vurn::vurnsdk {
namespace {

// An inspect answer with every key, in the platform's order.
constexpr char kServiceInfo[] =
    R"({"containerIps":["10.0.0.2"],"instanceNum":1,"updateParallelism":1,"metadata":[],)"
    R"("name":"web","revision":3,"spec":{"autoRestart":"on_failure","command":["sh","-c"],)"
    R"("entryPoint":null,"envs":[],"hosts":null,"image":"nginx","logCollectors":)"
    R"([{"directory":"/var/log","patterns":["*.log"]}],"confs":[{"namespace":"n","files":null}],)"
    R"("stopGraceSec":10,"workDir":"/srv","unitType":"1U1G"},"stack":"default",)"
    R"("state":"DEPLOYED","stateful":false,"status":"RUNNING","updateSpec":{"autoRestart":"",)"
    R"("command":null,"entryPoint":null,"envs":null,"hosts":null,"image":"","logCollectors":null,)"
    R"("confs":null,"stopGraceSec":0,"workDir":"","unitType":""},"volumes":[{"fsType":"ext4",)"
    R"("mountPath":"/data","name":"v1","unitType":"SSD1_10G"}],"updateProgress":0,)"
    R"("updatingProgress":0,"createdAt":"2026-01-02T03:04:05.5+08:00",)"
    R"("updatedAt":"0001-01-01T00:00:00Z","apPorts":[{"apId":"ap1","type":"public",)"
    R"("ip":"1.2.3.4","frontendPort":"80","backendPort":"8080","proto":"tcp","enabled":true}]})";

TEST(StackRecordsTest, ServiceInfoRoundTripsKeyForKey) {
  auto svc = json::Decode<ServiceInfo>(kServiceInfo);
  ASSERT_TRUE(svc) << ErrText(svc.error());
  EXPECT_EQ(svc->Spec.Command, (std::vector<std::string>{"sh", "-c"}));
  // An empty list and null must stay apart after decoding: "envs":[] gives a present, empty list,
  // while "hosts":null gives none. Merging the two would break the round trip below.
  EXPECT_TRUE(svc->Spec.Envs && svc->Spec.Envs->empty());
  EXPECT_FALSE(svc->Spec.Hosts);
  // The offset is in seconds, so +08:00 is 28800.
  EXPECT_EQ(svc->CreatedAt.Offset(), 8 * 3600);
  EXPECT_EQ((*svc->ApPorts)[0].Ip, "1.2.3.4");
  auto back = json::Encode(*svc);
  ASSERT_TRUE(back);
  // The texts must be equal byte for byte, so a new or moved key in the record needs the same
  // change in kServiceInfo.
  EXPECT_EQ(*back, kServiceInfo);
}

TEST(StackRecordsTest, WriteRules) {
  struct Case {
    const char* name;
    Result<std::string> got;
    std::string want;
  };
  ServiceApPort with_domains;
  with_domains.UserDomains = std::vector<std::string>{"a.example"};
  // Present but empty, unlike the default record, yet it must be written the same way.
  ServiceApPort empty_domains;
  empty_domains.UserDomains = std::vector<std::string>{};
  const Case cases[] = {
      {"stack lists absent are null", json::Encode(StackInfo{}),
       R"({"isDeployed":false,"metadata":null,"name":"","services":null,"status":""})"},
      {"ap port leaves out empty ip, domain and user domains", json::Encode(ServiceApPort{}),
       R"({"apId":"","type":"","frontendPort":"","backendPort":"","proto":"","enabled":false})"},
      {"present empty user domains are left out too", json::Encode(empty_domains),
       R"({"apId":"","type":"","frontendPort":"","backendPort":"","proto":"","enabled":false})"},
      {"user domains when present", json::Encode(with_domains),
       R"({"apId":"","type":"","userDomains":["a.example"],"frontendPort":"","backendPort":"",)"
       R"("proto":"","enabled":false})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.name;
    EXPECT_EQ(*c.got, c.want) << c.name;
  }
}

TEST(StackRecordsTest, StackListDecodeRules) {
  struct Case {
    const char* text;
    bool ok;
    size_t count;
  };
  // Null counts as an empty list and unknown keys are skipped, but "yes" for a boolean or an
  // object in place of the list fails the whole decode.
  const Case cases[] = {
      {"null", true, 0},
      {"[]", true, 0},
      {R"([{"name":"a","services":null},{"name":"b","unknown":1}])", true, 2},
      {R"([{"name":"a","isDeployed":"yes"}])", false, 0},
      {R"({"name":"a"})", false, 0},
  };
  for (const auto& c : cases) {
    auto got = json::Decode<std::vector<StackInfo>>(c.text);
    EXPECT_EQ(static_cast<bool>(got), c.ok) << c.text;
    if (got) {
      EXPECT_EQ(got->size(), c.count) << c.text;
    } else {
      // A failure has to be a JsonTypeError, so a syntax error in a case's text would not pass for
      // the expected refusal.
      EXPECT_NE(ErrAs<JsonTypeError>(got.error()), nullptr) << c.text;
    }
  }
}

}  // namespace
}  // namespace vurn::vurnsdk
