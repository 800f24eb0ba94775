/*
 * Runs the logs tail command against a mock client whose realtime log call returns a pipe fed by a
 * separate thread. The fixture wires that stream and makes lookups fail by default, and each test
 * then makes its own target known. The stream records the address, start time and line count it
 * was asked for, and the tests compare these and the copied output with what the command line
 * implies.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bytes/pipe.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/logs/logs.h"
#include "cli/vurn/kit/cmdkit.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

vurnsdk::ServiceInfo WithIps(std::vector<std::string> ips) {
  vurnsdk::ServiceInfo s;
  s.ContainerIps = std::move(ips);
  return s;
}

// Plays the platform client's stream: the chunks through an unbuffered
// pipe, then the stream's announcement, then both ends closed.
struct Stream {
  std::vector<std::string> chunks;
  // The arguments of the latest call, kept as the strings the client received.
  std::string ip, since, tail;
  std::vector<std::thread> threads;

  // Destroying a thread that is still joinable ends the program, and the threads read chunks, so
  // they are joined before the members go away.
  ~Stream() {
    for (auto& t : threads) t.join();
  }
  void Wire(vurnsdk::MockVelkClient& mock) {
    ON_CALL(mock, GetContainerLogsRealtime(_, _, _, _, _))
        .WillByDefault([this](const context::Ctx&, const std::string& i, const std::string& s,
                              const std::string& t, vurnsdk::GetContainerLogsRealtimeOpts opts)
                           -> Result<std::shared_ptr<http::Body>> {
          ip = i;
          since = s;
          tail = t;
          bytes::Pipe p = bytes::NewPipe();
          // A write to an unbuffered pipe waits for a reader, and the command can read only after
          // this call has returned, so the writing needs its own thread. The pipe and the options
          // are captured by value because the thread outlives the call.
          threads.emplace_back([this, p, opts] {
            for (const std::string& c : chunks) {
              // A failed write means that nobody reads any longer, so the remaining chunks are
              // dropped.
              if (p.writer->Write(c)) break;
            }
            // A null error announces a normal end. The channel comes from the command, which
            // therefore has to set it in the options.
            opts.ErrorCh->Send(nullptr);
            p.reader->Close();
            p.writer->Close();
          });
          // The thread's copy of the pipe shares ownership of the reader, so the reader lives
          // until both sides have let go.
          return std::static_pointer_cast<http::Body>(p.reader);
        });
  }
};

class LogsTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mock_ = h_.Mock();
    h_.LoggedIn();
    stream_.Wire(*mock_);
    // Lookups fail unless a test adds a newer ON_CALL, since the latest matching one wins.
    ON_CALL(*mock_, GetServiceInspect(_, _, _))
        .WillByDefault(Return(Fail(MakeError("no service"))));
    ON_CALL(*mock_, GetContainerInspect(_, _))
        .WillByDefault(Return(Fail(MakeError("no container"))));
  }
  cmdkit::Harness h_;
  std::shared_ptr<::testing::NiceMock<vurnsdk::MockVelkClient>> mock_;
  // Declared last and so destroyed first: its threads are joined while the mock and the harness
  // still exist.
  Stream stream_;
};

TEST_F(LogsTailTest, FollowsTheOneContainerAndCopiesEveryByte) {
  // A name without a stack is looked up with an empty stack here, not with "default".
  ON_CALL(*mock_, GetServiceInspect(_, "", "web")).WillByDefault(Return(WithIps({"10.0.0.2"})));
  // The explicit length keeps the zero byte, at which a plain C string would end.
  stream_.chunks = {"one\n", std::string("\0\xff\x01", 3), "last"};
  auto got = h_.Run(CmdLogsTail, "web -s 2017-03-01T00:00:00Z -n 25");
  ASSERT_EQ(got.status, 0) << got.err;
  // 4 + 3 + 4 = 11 bytes, with nothing added after the unfinished last line.
  EXPECT_EQ(got.out, std::string("one\n\0\xff\x01last", 11));
  EXPECT_EQ(stream_.ip, "10.0.0.2");
  // The Z makes this midnight UTC, whatever the local zone is.
  EXPECT_EQ(stream_.since, "1488326400");
  EXPECT_EQ(stream_.tail, "25");
}

TEST_F(LogsTailTest, DefaultsToTodaysMidnightAndTen) {
  ON_CALL(*mock_, GetContainerInspect(_, "10.0.0.3"))
      .WillByDefault(Return(vurnsdk::ContainerInfo{}));
  h_.v.Logger->SetLevel(logging::Level::kDebug);
  auto got = h_.Run(CmdLogsTail, "10.0.0.3");
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(stream_.ip, "10.0.0.3");
  EXPECT_NE(got.log.find("try match service"), std::string::npos) << got.log;
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // The default start is midnight in the local zone, so the clock fields are zeroed and mktime
  // turns the date back into epoch seconds.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  EXPECT_EQ(stream_.since, std::to_string(mktime(&local)));
  EXPECT_EQ(stream_.tail, "10");
}

TEST_F(LogsTailTest, RefusesAnythingButOneContainer) {
  ON_CALL(*mock_, GetServiceInspect(_, "", "two")).WillByDefault(Return(WithIps({"a", "b"})));
  ON_CALL(*mock_, GetServiceInspect(_, "s", "none")).WillByDefault(Return(WithIps({})));
  // Set after the fixture's stream and for one address only, so it wins for that address and no
  // thread is started.
  ON_CALL(*mock_, GetContainerLogsRealtime(_, "10.0.0.9", _, _, _))
      .WillByDefault(Return(Fail(MakeError("get container logs realtime failed: 404 x"))));
  ON_CALL(*mock_, GetContainerInspect(_, "10.0.0.9"))
      .WillByDefault(Return(vurnsdk::ContainerInfo{}));
  struct Case {
    const char* line;
    std::string err;
  };
  // A service without addresses gets the same text as one with two: anything but exactly one is
  // ambiguous. A name with three parts is reported like an unknown one.
  const Case cases[] = {
      {"two", "ERROR multiple containers for 'two': args ambiguous\n"},
      {"s/none", "ERROR multiple containers for 's/none': args ambiguous\n"},
      {"a/b/c", "ERROR a/b/c not recognized: not found\n"},
      {"nothing", "ERROR nothing not recognized: not found\n"},
      {"10.0.0.9",
       "ERROR fail to get ReadCloser from GetContainerLogsRealtime: get container logs realtime "
       "failed: 404 x\n"},
  };
  for (const Case& c : cases) {
    auto got = h_.Run(CmdLogsTail, c.line);
    EXPECT_EQ(got.status, 255) << c.line;
    EXPECT_EQ(got.err, c.err) << c.line;
    EXPECT_EQ(got.out, "") << c.line;
  }
}

}  // namespace
}  // namespace vurn
