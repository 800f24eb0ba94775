// The log operations against the fake platform: the search's query and
// records, and the real-time stream's head, bytes and ending.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "bytes/pipe.h"
#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/fake_client.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {
namespace {

using namespace std::chrono_literals;

// Runs the client's log calls against a fake platform that the tests script through
// model().logs(). A client is built from the fake's BaseUrl(), so Start comes before Client or
// Open. The search tests compare the request the fake recorded and the page decoded from its
// answer. The real-time tests get a reader from Open, while the outcome of the stream arrives
// separately on the ErrorCh left in the caller's opts, so reads and channel receives have to be
// fitted together.
class LogsTest : public ::testing::Test {
 protected:
  void Start(fake::ServerOptions options = {}) { ASSERT_EQ(fake_.Start(options), nullptr); }
  std::shared_ptr<VelkClient> Client(std::string ak = "AK") {
    VelkConfig config = FakeConfig(fake_.BaseUrl(), "agent");
    config.AccessKey = mac::AccessKey(ak);
    return NewVelkClient(std::move(config));
  }
  // Opens the stream with fresh channels.
  Result<std::shared_ptr<http::Body>> Open(GetContainerLogsRealtimeOpts& opts) {
    // The channels are stored in the caller's own opts, so after the call the test still holds the
    // ends it needs: ErrorCh to receive the outcome and ExitCh to close. The client is a temporary
    // here, so the stream must keep working after that handle is gone.
    opts.ExitCh = std::make_shared<chan::Chan<chan::Signal>>();
    opts.ErrorCh = std::make_shared<chan::Chan<Err>>();
    return Client()->GetContainerLogsRealtime(nullptr, "10.0.0.2", "1700000000", "10", opts);
  }

  fake::FakePlatform fake_;
};

// Reads until the stream fails or ends; the failure goes to *end.
std::string ReadAll(http::Body& body, Err* end) {
  std::string out;
  // Seven bytes are fewer than some chunks hold, so joining partial reads is covered too: the 12
  // bytes of "head-packet|" need at least two reads.
  char buf[7];
  for (;;) {
    auto n = body.Read(buf, sizeof(buf));
    if (!n) {
      *end = n.error();
      return out;
    }
    // A zero count is the clean end and leaves *end as the caller set it; after a failure the
    // bytes read so far are still returned.
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

TEST_F(LogsTest, SearchSendsOnlyTheSetPartsInOrder) {
  Start();
  struct Case {
    const char* name;
    SearchContainerLogsArgs args;
    std::string target;
  };
  const Case cases[] = {
      {"only the repository", {.RepoType = "container"}, "/v3/logs/search/container"},
      {"form escaping",
       {.RepoType = "access", .Query = "a b&c"},
       "/v3/logs/search/access?q=a+b%26c"},
      {"from and size after q",
       {.RepoType = "container", .Query = "x", .From = 20, .Size = 10},
       "/v3/logs/search/container?q=x&from=20&size=10"},
      {"zero from and size left out, sort as written",
       {.RepoType = "container", .Sort = "collectedAtNano:asc"},
       "/v3/logs/search/container?sort=collectedAtNano:asc"},
      {"a bracket range and upper-case hex",
       {.RepoType = "container", .Query = "collectedAtNano:[1 TO 2] AND podName:a\\/b", .Size = 5},
       "/v3/logs/search/container?q=collectedAtNano%3A%5B1+TO+2%5D+AND+podName%3Aa%5C%2Fb&size=5"},
      {"the repository as one segment", {.RepoType = "a/b"}, "/v3/logs/search/a%2Fb"},
  };
  for (const Case& c : cases) {
    // Clearing first means that the one request expected below belongs to this case. The answer is
    // dropped, since only the target and the start of the signature are compared.
    fake_.ClearRequests();
    (void)Client()->SearchContainerLogs(nullptr, c.args);
    auto reqs = fake_.Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.name;
    EXPECT_EQ(reqs[0].target, c.target) << c.name;
    EXPECT_EQ(reqs[0].Header("Authorization").rfind("Zarvo AK:", 0), 0u) << c.name;
  }

  fake_.ClearRequests();
  auto empty = Client()->SearchContainerLogs(nullptr, {.Query = "x"});
  ASSERT_FALSE(empty);
  EXPECT_EQ(ErrText(empty.error()), "RepoType could not be empty");
  // The empty list shows that an empty RepoType is refused before anything is sent.
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(LogsTest, SearchDecodesThePageAndKeepsEachTimesOffset) {
  // Both forms of the time name one instant: 08:30:15 at +08:00 is 00:30:15 UTC, or 1488328215
  // seconds, followed by the nanoseconds 123456789.
  fake_.model().logs().PutHits("access", {{{"collectedAt", "2017-03-01T08:30:15.123456789+08:00"},
                                           {"collectedAtNano", 1488328215123456789},
                                           {"statusCode", 502},
                                           {"elapsedNano", 1500},
                                           {"startAt", "2017-03-01T00:30:15Z"},
                                           {"gateId", "k3v9q2ma"}}});
  Start();
  auto got = Client()->SearchContainerLogs(nullptr, {.RepoType = "access"});
  ASSERT_TRUE(got) << ErrText(got.error());
  EXPECT_EQ(got->Total, 1);
  ASSERT_EQ(got->Data.size(), 1u);
  const Hit& h = got->Data[0];
  // The text must come back with +08:00 rather than be turned into UTC, just as startAt below
  // keeps its Z.
  EXPECT_EQ(h.CollectedAt.Format(), "2017-03-01T08:30:15.123456789+08:00");
  EXPECT_EQ(h.CollectedAtNano, 1488328215123456789);
  EXPECT_EQ(h.StatusCode, 502);
  EXPECT_EQ(h.ElapsedNano, 1500);
  EXPECT_EQ(h.StartAt.Format(), "2017-03-01T00:30:15Z");
  EXPECT_EQ(h.GateId, "k3v9q2ma");
}

TEST_F(LogsTest, RealtimeSendsASignedUpgradeAndPassesTheBytesThrough) {
  // The second chunk needs its length of 4 spelled out, because it begins with a zero byte, at
  // which a plain C string would end.
  fake_.model().logs().SetRealtime(
      {.first = "head-packet|", .chunks = {"one|", std::string("\0\xff\x01|", 4), "last"}});
  Start();
  GetContainerLogsRealtimeOpts opts;
  auto reader = Open(opts);
  ASSERT_TRUE(reader) << ErrText(reader.error());
  // The pipe has no buffer: the outcome comes after the last read, while
  // the reader waits; the stream then closes the read end.
  Err end;
  std::string got;
  std::thread reading([&] { got = ReadAll(**reader, &end); });
  EXPECT_EQ(opts.ErrorCh->Recv(), std::optional<Err>(nullptr));
  reading.join();
  // 24 is 12 bytes for the head, 4 for "one|", 4 for the binary chunk and 4 for "last".
  EXPECT_EQ(got, std::string("head-packet|one|\0\xff\x01|last", 24));
  EXPECT_EQ(end, bytes::ErrClosedPipe);

  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const fake::Request& r = reqs[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/v3/logs/containers/10.0.0.2/realtime?since=1700000000&tail=10");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Connection"), "Upgrade");
  EXPECT_EQ(r.Header("Upgrade"), "tcp");
  EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u);
  EXPECT_EQ(r.Header("X-Reqid"), "");
  EXPECT_EQ(r.Header("User-Agent"), "");
}

TEST_F(LogsTest, RealtimeRefusalsGiveTheirText) {
  struct Case {
    const char* name;
    fake::RealtimeScript script;
    std::string want;
  };
  // The text ends in the status, a space and the body, so an empty body leaves a trailing space.
  // The second case shows that status 101 is not enough without the Upgrade header.
  const Case cases[] = {
      {"404 with a body",
       {.status = 404, .body = "x"},
       "get container logs realtime failed: 404 x"},
      {"101 without Upgrade",
       {.upgrade_header = false},
       "get container logs realtime failed: 101 "},
  };
  Start();
  for (const Case& c : cases) {
    fake_.model().logs().SetRealtime(c.script);
    GetContainerLogsRealtimeOpts opts;
    auto reader = Open(opts);
    ASSERT_FALSE(reader) << c.name;
    EXPECT_EQ(ErrText(reader.error()), c.want) << c.name;
  }
}

TEST_F(LogsTest, ClosingTheReaderEndsWithNoError) {
  fake_.model().logs().SetRealtime({.chunks = {"a", "b"}, .hold_open = true});
  Start();
  GetContainerLogsRealtimeOpts opts;
  auto reader = Open(opts);
  ASSERT_TRUE(reader) << ErrText(reader.error());
  char buf[1];
  // Reading one byte first shows that the stream is running before the reader is closed.
  ASSERT_TRUE((*reader)->Read(buf, 1));
  (*reader)->Close();
  // The copier's next write fails on the closed pipe: a normal end, and the
  // connection the fake holds open is closed.
  EXPECT_EQ(opts.ErrorCh->Recv(), std::optional<Err>(nullptr));
}

TEST_F(LogsTest, AClosedExitChannelHandsNothingOver) {
  fake_.model().logs().SetRealtime({.chunks = {"a"}, .hold_open = true});
  Start();
  GetContainerLogsRealtimeOpts opts;
  auto reader = Open(opts);
  ASSERT_TRUE(reader) << ErrText(reader.error());
  opts.ExitCh->Close();
  // The stream task closes the read end: reads fail once it is done.
  Err end;
  ReadAll(**reader, &end);
  EXPECT_EQ(end, bytes::ErrClosedPipe);
  // Showing that nothing arrives needs a time limit: Select waits on ErrorCh and on this channel,
  // which closes after 200 ms, and index 1 means that the timer won.
  chan::Chan<chan::Signal> later;
  std::thread timer([&] {
    std::this_thread::sleep_for(200ms);
    later.Close();
  });
  std::optional<Err> handed;
  std::optional<chan::Signal> tick;
  chan::RecvCase<Err> from_stream(*opts.ErrorCh, &handed);
  chan::RecvCase<chan::Signal> from_timer(later, &tick);
  EXPECT_EQ(chan::Select(from_stream, from_timer), 1) << "the stream handed something over";
  // The check above is an EXPECT, so the test reaches this join even when it fails; destroying a
  // joinable std::thread would end the process.
  timer.join();
}

TEST(LogsTlsTest, RealtimeVerifiesThePeer) {
  fake::FakePlatform fake;
  fake.model().logs().SetRealtime({.first = "tls"});
  fake::ServerOptions options;
  options.tls = true;
  ASSERT_EQ(fake.Start(options), nullptr);
  const char* old = getenv("SSL_CERT_FILE");
  std::string saved = old ? old : "";
  auto client = NewVelkClient({.AccessKey = mac::AccessKey("AK"),
                               .SecretKey = mac::SecretKey("SK"),
                               .Host = fake.BaseUrl(),
                               .UserAgent = "agent"});
  auto open = [&] {
    GetContainerLogsRealtimeOpts opts{std::make_shared<chan::Chan<chan::Signal>>(),
                                      std::make_shared<chan::Chan<Err>>()};
    auto r = client->GetContainerLogsRealtime(nullptr, "10.0.0.2", "1", "1", opts);
    std::string got;
    if (r) {
      Err end;
      std::thread reading([&] { got = ReadAll(**r, &end); });
      opts.ErrorCh->Recv();
      reading.join();
    }
    return std::make_pair(r ? Err() : r.error(), got);
  };

  // No CA file is set and the directory does not exist, so the first open does not know the fake's
  // CA. The same client then succeeds with CaFile(), so the trust settings must be read at each
  // open, not once per client.
  unsetenv("SSL_CERT_FILE");
  setenv("SSL_CERT_DIR", "/nonexistent", 1);
  auto [refused, none] = open();
  unsetenv("SSL_CERT_DIR");
  setenv("SSL_CERT_FILE", fake.CaFile().c_str(), 1);
  auto [ok, got] = open();
  // SSL_CERT_FILE belongs to the whole process, so it is put back before the assertions, one of
  // which could leave the test early.
  if (saved.empty()) {
    unsetenv("SSL_CERT_FILE");
  } else {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  }
  ASSERT_NE(refused, nullptr) << "an unknown CA must be refused";
  EXPECT_EQ(ErrText(refused).rfind("tls dial err: ", 0), 0u) << ErrText(refused);
  EXPECT_EQ(ok, nullptr) << ErrText(ok);
  EXPECT_EQ(got, "tls");
}

}  // namespace
}  // namespace vurn::vurnsdk
