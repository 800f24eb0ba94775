/*
 * Runs CmdServicesExtendVolume against a mocked client and checks both what reached the client and
 * what was printed. Each row gets a fresh harness and mock, so nothing carries over. The mock
 * handler writes the request into a string that stays empty when the arguments are refused before
 * the client is called.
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

using cmdkit::PlatformError;
using ::testing::_;

TEST(CmdServicesExtendVolumeTest, SendsTheTarget) {
  struct Case {
    std::vector<std::string> words;
    // Leading slash means the client got an empty stack: pear with cache= gives /pear/cache.
    std::string sent;
    std::string err;
  };
  // An empty value after the equals sign is still sent, while a missing or second equals sign is
  // refused with the whole word quoted.
  const Case cases[] = {
      {{"orchard/pear", "cache=SSD1_40G"}, R"(orchard/pear/cache {"unitType":"SSD1_40G"})"},
      {{"pear", "cache="}, R"(/pear/cache {"unitType":""})"},
      {{"orchard/pear", "cache"},
       "",
       "ERROR fail to extend volume: cache cannot be recognized: bad arguments\n"},
      {{"orchard/pear", "a=b=c"},
       "",
       "ERROR fail to extend volume: a=b=c cannot be recognized: bad arguments\n"},
      {{"a/b/c", "x=y"},
       "",
       "ERROR fail to extend volume: a/b/c cannot be recognized: bad arguments\n"},
      {{"orchard/pear", "gone=SSD1_40G"},
       R"(orchard/pear/gone {"unitType":"SSD1_40G"})",
       "ERROR fail to extend volume: no such volume\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    cmdkit::Harness h;
    auto mock = h.Mock();
    std::string sent;
    ON_CALL(*mock, ExtendServiceVolume(_, _, _, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& service,
                           const std::string& volume, const vurnsdk::ExtendVolumeArgs& a) -> Err {
          // Recorded before the failure is returned, so the gone row expects a request and an
          // error.
          sent = stack + "/" + service + "/" + volume + " " + json::Encode(a).value_or("?");
          return volume == "gone" ? PlatformError(404, "no such volume") : nullptr;
        });
    auto got = h.Run(CmdServicesExtendVolume, c.words);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
  }
}

}  // namespace
}  // namespace vurn
