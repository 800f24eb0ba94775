/*
 * Drives the command that sets a service's NAT IP through a harness with a mocked platform client,
 * and checks both the platform calls and what the user sees. One table feeds one test: each mock
 * handler appends a line to a shared log, and a row gives the whole log it expects. The rows show
 * the order inspect, search, set, and stop the command at each of these steps in turn.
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

TEST(CmdServicesSetNatTest, ChecksThenSets) {
  struct Case {
    std::vector<std::string> words;
    Result<vurnsdk::FullApInfo> found;
    // The complete log in order, so a row also proves which calls were not made. An empty list
    // means the words were refused before the platform was reached.
    std::vector<std::string> calls;
    std::string out;
    std::string err;
  };
  const vurnsdk::FullApInfo kPublic{.Type = "PUBLIC_IP"};
  const vurnsdk::FullApInfo kInternal{.Type = "INTERNAL_IP"};
  const Case cases[] = {
      {{"orchard/pear", "--ip", "203.0.113.9"},
       kPublic,
       {"inspect orchard/pear", "search ip=203.0.113.9",
        R"(set orchard/pear {"natip":"203.0.113.9"})"},
       "Set NAT IP of service orchard/pear as 203.0.113.9\n"},
      {{"orchard/pear", "--ip", "0.0.0.0"},
       kInternal,
       {"inspect orchard/pear", R"(set orchard/pear {"natip":"0.0.0.0"})"},
       "Unset NAT IP of service orchard/pear\n"},
      {{"pear"},
       kPublic,
       {"inspect /pear", "search ip=", R"(set /pear {"natip":""})"},
       "Set NAT IP of service pear as \n"},
      {{"orchard/pear", "--ip", "203.0.113.9"},
       kInternal,
       {"inspect orchard/pear", "search ip=203.0.113.9"},
       "",
       "ERROR Cannot use 203.0.113.9 as NAT IP, not a public IP\n"},
      {{"orchard/pear", "--ip", "203.0.113.9"},
       Fail(PlatformError(404, "no such ap")),
       {"inspect orchard/pear", "search ip=203.0.113.9"},
       "",
       "ERROR Cannot use 203.0.113.9 as NAT IP: no such ap\n"},
      {{"ghost", "--ip", "203.0.113.9"},
       kPublic,
       {"inspect /ghost"},
       "",
       "ERROR Failed to get service  ghost: no such service\n"},
      {{"orchard/stuck", "--ip", "0.0.0.0"},
       kPublic,
       {"inspect orchard/stuck", R"(set orchard/stuck {"natip":"0.0.0.0"})"},
       "",
       "ERROR Failed to set NAT IP for service orchard/stuck: busy\n"},
      {{"a/b/c", "--ip", "0.0.0.0"},
       kPublic,
       {},
       "",
       "ERROR Invalid service name: a/b/c cannot be recognized: bad arguments\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front() + " " + c.err);
    cmdkit::Harness h;
    auto mock = h.Mock();
    std::vector<std::string> calls;
    ON_CALL(*mock, GetServiceInspect(_, _, _))
        .WillByDefault([&](auto, const std::string& stack,
                           const std::string& service) -> Result<vurnsdk::ServiceInfo> {
          // A name without a stack gives an empty stack: pear is logged as /pear, though the
          // message to the user still says pear.
          calls.push_back("inspect " + stack + "/" + service);
          // The service name picks the failure: ghost fails here, stuck fails in the set below.
          if (service == "ghost") return Fail(PlatformError(404, "no such service"));
          return vurnsdk::ServiceInfo{};
        });
    ON_CALL(*mock, SearchAp(_, _, _))
        .WillByDefault([&](auto, const std::string& mode, const std::string& arg) {
          calls.push_back("search " + mode + "=" + arg);
          return c.found;
        });
    ON_CALL(*mock, SetServiceNatIP(_, _, _, _))
        .WillByDefault([&](auto, const std::string& stack, const std::string& service,
                           const vurnsdk::SetServiceNatIPArgs& a) -> Err {
          // The body is logged as JSON to pin what is sent: without --ip the address is an empty
          // string, and it is still searched for and set.
          calls.push_back("set " + stack + "/" + service + " " + json::Encode(a).value_or("?"));
          return service == "stuck" ? PlatformError(500, "busy") : nullptr;
        });
    auto got = h.Run(CmdServicesSetNat, c.words);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
  }
}

}  // namespace
}  // namespace vurn
