// The start, stop and restart family of `containers`.
#include <gtest/gtest.h>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/kit/cmdkit.h"
#include "rpc/error_info.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

// One command of the family with the verb of its progress line and the prefix of its error.
struct Member {
  cmdkit::Builder build;
  const char* progress;
  const char* wrap;
};
const Member kFamily[] = {
    {CmdContainersStart, "Starting", "fail to start container"},
    {CmdContainersStop, "Stopping", "fail to stop container"},
    {CmdContainersRestart, "Restarting", "fail to restart container"},
};

// Routes the member's call on the mock to `answer`.
void Expect(vurnsdk::MockVelkClient& mock, const Member& m, const std::string& ip, Err answer) {
  // EXPECT_CALL needs its method fixed at compile time, so the member is told apart by comparing
  // builder functions.
  if (m.build == CmdContainersStart)
    EXPECT_CALL(mock, StartContainer(_, ip)).WillOnce(Return(answer));
  if (m.build == CmdContainersStop)
    EXPECT_CALL(mock, StopContainer(_, ip)).WillOnce(Return(answer));
  if (m.build == CmdContainersRestart) {
    EXPECT_CALL(mock, RestartContainer(_, ip)).WillOnce(Return(answer));
  }
}

vurnsdk::ServiceInfo ServiceWithIps(std::vector<std::string> ips) {
  vurnsdk::ServiceInfo s;
  s.ContainerIps = std::move(ips);
  return s;
}

TEST(CmdContainersStateTest, EachInOrderAndStopAtTheFirstFailure) {
  for (const Member& m : kFamily) {
    SCOPED_TRACE(m.progress);
    cmdkit::Harness h;
    auto mock = h.Mock();
    ::testing::InSequence order;
    // A reference without a slash is a service name with an empty stack.
    EXPECT_CALL(*mock, GetServiceInspect(_, "", "web"))
        .WillOnce(Return(ServiceWithIps({"10.0.0.7"})));
    Expect(*mock, m, "10.0.0.7", nullptr);
    rpc::ErrorInfo refused;
    refused.Err = "frozen";
    refused.Code = 500;
    Expect(*mock, m, "10.0.0.8", std::make_shared<rpc::ErrorInfo>(refused));
    auto got = h.Run(m.build, "web 10.0.0.8 10.0.0.9");
    EXPECT_EQ(got.status, 255);
    // Progress goes to stdout and names the reference as typed, web and not 10.0.0.7. The error
    // goes to stderr.
    EXPECT_EQ(got.out,
              std::string(m.progress) + " web... ok.\n" + m.progress + " 10.0.0.8... failed.\n");
    EXPECT_EQ(got.err, std::string("ERROR ") + m.wrap + ": frozen\n");
  }
}

TEST(CmdContainersStateTest, UnresolvedReferencePrintsNothingForIt) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  EXPECT_CALL(*mock, StartContainer(_, "10.0.0.1")).WillOnce(Return(nullptr));
  EXPECT_CALL(*mock, GetServiceInspect(_, "", "empty")).WillOnce(Return(ServiceWithIps({})));
  // A progress line is printed only once its reference is resolved, so there is none for empty.
  // The first container has been started by then and stays so.
  auto got = h.Run(CmdContainersStart, "10.0.0.1 empty");
  EXPECT_EQ(got.out, "Starting 10.0.0.1... ok.\n");
  EXPECT_EQ(got.err,
            "ERROR fail to start container: zero containers for 'empty', please specify valid "
            "service name: args ambiguous\n");

  auto none = h.Run(CmdContainersStop, "");
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.err.find("too few arguments"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace vurn
