// `containers inspect` and `containers commit`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/containers/containers.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using cmdkit::PlatformError;
using ::testing::_;
using ::testing::Field;
using ::testing::Return;

// Fields not set here keep their defaults, which is why the output starts with a zero coreUsage
// and has no volumes.
vurnsdk::ContainerInfo Box(std::string ip) {
  vurnsdk::ContainerInfo c;
  c.Ip = std::move(ip);
  c.Stack = "orchard";
  c.Service = "press";
  c.Status = "RUNNING";
  return c;
}

// An empty list gives a service that exists but resolves to no container.
vurnsdk::ServiceInfo WithIps(std::vector<std::string> ips) {
  vurnsdk::ServiceInfo s;
  s.ContainerIps = std::move(ips);
  return s;
}

TEST(CmdContainersInspectTest, ObjectForOneArrayForSeveral) {
  cmdkit::Harness h;
  auto mock = h.Mock();
  ON_CALL(*mock, GetContainerInspect(_, "10.8.0.21")).WillByDefault(Return(Box("10.8.0.21")));
  // The reference orchard/press is split at the slash into stack and service, and it resolves to
  // the same container as the plain address.
  ON_CALL(*mock, GetServiceInspect(_, "orchard", "press"))
      .WillByDefault(Return(WithIps({"10.8.0.21"})));

  auto one = h.Run(CmdContainersInspect, "10.8.0.21");
  EXPECT_EQ(one.status, 0) << one.err;
  // rfind with position 0 can match only at the start, so this is a prefix test that also pins the
  // four-blank indent.
  EXPECT_EQ(one.out.rfind("{\n    \"cpu\": {\n        \"coreUsage\": 0", 0), 0u) << one.out;
  // Keys in the record's order; the empty volumes and gpuUUIDs left out.
  std::vector<size_t> at;
  for (const char* key : {"\"cpu\"", "\"disk\"", "\"exitCode\"", "\"exitMsg\"", "\"ip\"",
                          "\"memory\"", "\"network\"", "\"revision\"", "\"service\"", "\"stack\"",
                          "\"status\"", "\"createdAt\"", "\"startedAt\"", "\"finishedAt\""}) {
    at.push_back(one.out.find(key));
    EXPECT_NE(at.back(), std::string::npos) << key;
  }
  // Rising positions prove the key order. A missing key would give npos, the largest value, and
  // could pass as sorted at the end, hence the separate check in the loop.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << one.out;
  EXPECT_EQ(one.out.find("volumes"), std::string::npos);
  EXPECT_EQ(one.out.substr(one.out.size() - 2), "}\n");

  // Two references to one container are not merged: the output is an array with the record in it
  // twice.
  auto twice = h.Run(CmdContainersInspect, "10.8.0.21 orchard/press");
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.out.rfind("[\n    {\n        \"cpu\"", 0), 0u) << twice.out;
  // First and last match being the same place means the separator occurs once, so the array has
  // exactly two elements. The next check rules out that both searches found nothing.
  EXPECT_EQ(twice.out.find("\n    },\n    {\n"), twice.out.rfind("\n    },\n    {\n"));
  EXPECT_NE(twice.out.find("\n    },\n    {\n"), std::string::npos);
}

// The first reference inspects fine in both rows, yet stdout stays empty, so records must be held
// back until the last reference has succeeded.
TEST(CmdContainersInspectTest, AnyFailurePrintsNothing) {
  struct Case {
    const char* line;
    std::string err;
  };
  const Case cases[] = {
      {"10.8.0.21 10.8.0.22", "ERROR fail to inspect container: gone\n"},
      {"10.8.0.21 ::1",
       "ERROR fail to inspect container: ::1 is not container ipv4 ip: bad arguments\n"},
  };
  for (const Case& c : cases) {
    cmdkit::Harness h;
    auto mock = h.Mock();
    ON_CALL(*mock, GetContainerInspect(_, "10.8.0.21")).WillByDefault(Return(Box("10.8.0.21")));
    ON_CALL(*mock, GetContainerInspect(_, "10.8.0.22"))
        .WillByDefault(Return(Fail(PlatformError(404, "gone"))));
    auto got = h.Run(CmdContainersInspect, c.line);
    EXPECT_EQ(got.status, 255) << c.line;
    EXPECT_EQ(got.out, "") << c.line;
    EXPECT_EQ(got.err, c.err) << c.line;
  }
}

TEST(CmdContainersCommitTest, ImageNames) {
  struct Case {
    const char* image;
    bool asks_app;
    const char* sent;
  };
  // A name without a slash gets the app's URI as its namespace, so img becomes acct.app/img and
  // then, lacking a tag, acct.app/img:latest. A name with a slash keeps its own namespace, and the
  // app is not asked. host:5000/img already has a colon and is sent as typed.
  const Case cases[] = {
      {"img", true, "acct.app/img:latest"},
      {"img:prod", true, "acct.app/img:prod"},
      {"team/img", false, "team/img:latest"},
      {"host:5000/img", false, "host:5000/img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    cmdkit::Harness h;
    auto mock = h.Mock();
    auto app = h.AppMock();
    vurnsdk::AppInfo info;
    info.URI = "acct.app";
    ON_CALL(*app, GetAppInfo(_)).WillByDefault(Return(info));
    // Times(0) turns a needless lookup into a failure for names that bring their own namespace.
    EXPECT_CALL(*app, GetAppInfo(_)).Times(c.asks_app ? 1 : 0);
    // Field looks at Image alone; the other commit arguments may have any value.
    EXPECT_CALL(*mock, CommitContainerImage(
                           _, "10.8.0.21",
                           Field(&vurnsdk::CommitContainerImageArgs::Image, std::string(c.sent))))
        .WillOnce(Return(nullptr));
    auto got = h.Run(CmdContainersCommit, std::string("10.8.0.21 ") + c.image);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "");
  }
}

TEST(CmdContainersCommitTest, Failures) {
  struct Case {
    const char* line;
    std::string err;
  };
  // The rows fail one step later each time: resolving the container, looking up the app,
  // committing. In the first row the app lookup would fail too, but the container's error wins
  // because it is resolved first. a/img has a slash, so it passes by the broken lookup and reaches
  // the commit.
  const Case cases[] = {
      {"lone img",
       "ERROR fail to inspect container: zero containers for 'lone', please specify "
       "valid service name: args ambiguous\n"},
      {"10.8.0.21 img", "ERROR fail to get app namespace for image: no app\n"},
      {"10.8.0.21 a/img", "ERROR fail to commit image: disk full\n"},
      {"10.8.0.21", ""},  // the parser's usage: one argument is too few
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cmdkit::Harness h;
    auto mock = h.Mock();
    auto app = h.AppMock();
    ON_CALL(*mock, GetServiceInspect(_, _, _)).WillByDefault(Return(WithIps({})));
    ON_CALL(*app, GetAppInfo(_)).WillByDefault(Return(Fail(PlatformError(500, "no app"))));
    ON_CALL(*mock, CommitContainerImage(_, _, _))
        .WillByDefault(Return(PlatformError(500, "disk full")));
    auto got = h.Run(CmdContainersCommit, c.line);
    EXPECT_EQ(got.status, 255);
    // An empty err stands for the parser's usage text, of which just the telling phrase is
    // checked.
    if (c.err.empty()) {
      EXPECT_NE(got.err.find("too few arguments"), std::string::npos) << got.err;
    } else {
      EXPECT_EQ(got.err, c.err);
    }
  }
}

}  // namespace
}  // namespace vurn
