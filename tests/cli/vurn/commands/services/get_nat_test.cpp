/*
 * Checks the table CmdServicesGetNat prints for the services named on its command line, with a
 * fresh harness and mock for each row. The mock answers by stack and service, and a failure on one
 * name must leave standard output empty.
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

TEST(CmdServicesGetNatTest, OneRowPerService) {
  struct Case {
    std::string line;
    std::string out;
    std::string err;
  };
  // The rows with ghost and a/b/c put a good name first, so they show that output waits until
  // every name has succeeded.
  const Case cases[] = {
      {"--no-header kiln orchard/pear",
       "default/kiln    203.0.113.9\norchard/pear               \n"},
      {"kiln", "SERVICE         NAT_IP     \ndefault/kiln    203.0.113.9\n"},
      {"kiln orchard/ghost orchard/pear", "", "ERROR failed to get NAT IP: no such service\n"},
      {"kiln a/b/c", "",
       "ERROR Invalid service name:a/b/c: a/b/c cannot be recognized: bad arguments\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    ON_CALL(*mock, GetServiceNatIP(_, _, _))
        .WillByDefault(
            [](auto, const std::string& stack, const std::string& service) -> Result<std::string> {
              if (service == "ghost") return Fail(PlatformError(404, "no such service"));
              // The address depends on the stack being "default", so the kiln rows also prove that
              // a bare name is sent with that stack filled in.
              return stack == "default" ? "203.0.113.9" : "";
            });
    auto got = h.Run(CmdServicesGetNat, c.line);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
  }
}

}  // namespace
}  // namespace vurn
