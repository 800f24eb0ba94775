/*
 * Runs the fake HTTP server end to end: a test registers scripted replies or handlers, starts the
 * server, sends real traffic, then compares the client's output and the recorded requests. Raw
 * loopback sockets serve where exact bytes matter, while curl and openssl, run through a shell,
 * cover TLS, Unix sockets and parallel load. The fixture gives a test its own server and the base
 * URL learned at start. The raw helpers build on one another: connect, send the whole request,
 * then read until the server closes, so a request sent that way has to end with the connection
 * closing.
 */
#include "fake/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "fake/platform.h"
#include "fake/run_shell.h"
#include "fake/test_ca.h"

namespace vurn::fake {
namespace {

using namespace std::chrono_literals;

// Returns a connected descriptor that the caller must close, or -1 after closing its own. The stop
// test relies on -1 to show that the listener is gone.
int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take just part of the bytes. The ASSERT needs a void function and leaves
// only this helper, so after a failed send the calling test still runs on.
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could
    // kill the whole test process.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads until the peer closes, or until want bytes arrived, or 10 s passed.
std::string Receive(int fd, size_t want = SIZE_MAX) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
    // Polling in slices of 100 ms brings the loop back to its deadline check even when the peer
    // stays silent.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative value an error; both end the read and keep what has
    // arrived so far.
    if (n <= 0) break;
    // A read takes up to 4096 bytes whatever is still wanted, so the result can be longer than
    // want.
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Sends one batch of bytes and collects the answer up to the server's close. If the request leaves
// the connection open, Receive runs to its 10 s deadline. A failed connect comes back as text, so
// it shows up in the caller's comparison.
std::string Exchange(uint16_t port, std::string_view request) {
  int fd = Connect(port);
  if (fd < 0) return "connect failed";
  SendAll(fd, request);
  std::string out = Receive(fd);
  close(fd);
  return out;
}

// Sets the body alone; status and framing keep Reply's defaults, which the keep-alive test sees on
// the wire as 200 with a Content-Length.
Reply Text(std::string body) {
  Reply r;
  r.body = std::move(body);
  return r;
}

class ServerTest : public ::testing::Test {
 protected:
  // Fills url_ after a successful start, so tests must call this before building a URL. The ASSERT
  // returns from this helper, not from the test that called it.
  void Start(ServerOptions options = {}) {
    Err e = server_.Start(options);
    ASSERT_EQ(e, nullptr) << ErrText(e);
    url_ = server_.BaseUrl();
  }

  Server server_;
  std::string url_;
};

// Sends four differently shaped curl requests and checks what the server recorded, including the
// decoded path, the raw query and the route parameters.
TEST_F(ServerTest, RecordsEveryMethodTargetHeaderAndBody) {
  server_.Script("*", "/dav/{path}", Text("ok"));
  server_.Script("*", "/dav/{dir}/{path}", Text("ok"));
  server_.Script("DELETE", "/v3/stacks/{stack}", Text("ok"));
  Start();

  // The path is split into segments before it is decoded: /dav/a%23b/c gives dir "a#b" and path
  // "c". The query stays as sent, so x=%26y&z keeps its %26. The Content-Length of 11 is the size
  // of <propfind/>.
  struct Case {
    std::string name;
    std::string curl;  // arguments before the URL
    std::string target;
    std::string method, path, query, body;
    bool chunked;
    Headers headers;  // expected in this order, among others
    std::map<std::string, std::string> params;
  } cases[] = {
      {"propfind",
       "-X PROPFIND -H 'Depth: 1' -H 'x-Mixed-Case: v' --data-binary '<propfind/>'",
       "/dav/a%23b/c?x=%26y&z",
       "PROPFIND",
       "/dav/a#b/c",
       "x=%26y&z",
       "<propfind/>",
       false,
       {{"Depth", "1"}, {"x-Mixed-Case", "v"}, {"Content-Length", "11"}},
       {{"dir", "a#b"}, {"path", "c"}}},
      {"mkcol",
       "-X MKCOL",
       "/dav/new%20dir",
       "MKCOL",
       "/dav/new dir",
       "",
       "",
       false,
       {},
       {{"path", "new dir"}}},
      {"chunked put",
       "-T - -H 'Expect: 100-continue'",
       "/dav/up/file.txt",
       "PUT",
       "/dav/up/file.txt",
       "",
       "hello chunked",
       true,
       {{"Transfer-Encoding", "chunked"}},
       {{"dir", "up"}, {"path", "file.txt"}}},
      {"delete with json",
       "-X DELETE -H 'Content-Type: application/json' -H 'X-B: 2' -H 'X-A: 1' "
       "-H 'Authorization: Zarvo ak:sig=' --data-binary '{\"name\":\"a#b\"}'",
       "/v3/stacks/a%23b",
       "DELETE",
       "/v3/stacks/a#b",
       "",
       "{\"name\":\"a#b\"}",
       false,
       {{"Content-Type", "application/json"},
        {"X-B", "2"},
        {"X-A", "1"},
        {"Authorization", "Zarvo ak:sig="}},
       {{"stack", "a#b"}}},
  };
  for (const Case& c : cases) {
    // Drops the previous case's record, so that the size check below counts this case alone.
    server_.ClearRequests();
    // With -T - curl uploads its standard input by PUT. It can't know the length beforehand, which
    // is what makes it send chunks.
    std::string input = c.chunked ? "printf 'hello chunked' | " : "";
    // The options go in unquoted because they hold several shell words with their own quotes; the
    // URL is quoted since it may contain &. Folding stderr into the output makes a curl error
    // appear in the failed comparison.
    std::string out = RunShell(input + "curl -sS --max-time 20 " + c.curl + " " +
                               ShellQuote(url_ + c.target) + " 2>&1")
                          .out;
    EXPECT_EQ(out, "ok") << c.name;
    auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u) << c.name;
    const Request& r = requests[0];
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.path, c.path) << c.name;
    EXPECT_EQ(r.query, c.query) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    EXPECT_EQ(r.chunked, c.chunked) << c.name;
    EXPECT_EQ(r.params, c.params) << c.name;
    ASSERT_FALSE(r.headers.empty()) << c.name;
    EXPECT_EQ(r.headers[0].first, "Host") << c.name;
    // Each search starts at the previous match, so other headers may lie between, but the expected
    // ones must keep their order. In the delete case X-B must come before X-A, which a sorted
    // header list would fail.
    auto at = r.headers.begin();
    for (const auto& want : c.headers) {
      at = std::find(at, r.headers.end(), want);
      EXPECT_NE(at, r.headers.end()) << c.name << ": " << want.first << " missing or out of order";
    }
  }
}

// The path with "default" fits both patterns and must take the literal one, while "shop" fits just
// the parameter. The recorded route is the method plus the pattern as registered, not the path
// requested.
TEST_F(ServerTest, LiteralSegmentWinsOverParameter) {
  server_.Script("GET", "/v3/stacks/default/services/{service}/inspect", Text("literal"));
  server_.Script("GET", "/v3/stacks/{stack}/services/{service}/inspect", Text("parameter"));
  Start();
  EXPECT_EQ(Curl(url_ + "/v3/stacks/default/services/web/inspect"), "literal");
  EXPECT_EQ(Curl(url_ + "/v3/stacks/shop/services/web/inspect"), "parameter");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].route, "GET /v3/stacks/default/services/{service}/inspect");
  EXPECT_EQ(requests[1].route, "GET /v3/stacks/{stack}/services/{service}/inspect");
}

// Compares whole responses as raw text, since curl would decode the framing and hide the
// differences between a declared length, chunks and a body that ends at the close.
TEST_F(ServerTest, ScriptedRepliesGoOutByteForByte) {
  auto reply = [](int status, std::string body, Reply::Framing framing, Headers headers = {}) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.framing = framing;
    r.headers = std::move(headers);
    return r;
  };
  using F = Reply::Framing;
  // The request carries X-Reqid: r1, which the server echoes unless the reply sets its own, as the
  // "mine" case does. The body "abc" becomes one chunk of size 3 and the closing 0 chunk; an empty
  // chunked body is the closing chunk alone.
  struct Case {
    std::string name;
    Reply reply;
    std::string method;
    std::string wire;
  } cases[] = {
      {"declared length 0", reply(200, "", F::kLength), "GET",
       "HTTP/1.1 200 OK\r\nX-Reqid: r1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"chunked empty", reply(200, "", F::kChunked), "GET",
       "HTTP/1.1 200 OK\r\nX-Reqid: r1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "0\r\n\r\n"},
      {"chunked", reply(200, "abc", F::kChunked), "GET",
       "HTTP/1.1 200 OK\r\nX-Reqid: r1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n"},
      {"until close", reply(200, "xyz", F::kUntilClose), "GET",
       "HTTP/1.1 200 OK\r\nX-Reqid: r1\r\nConnection: close\r\n\r\nxyz"},
      {"204 has no length", reply(204, "", F::kLength), "GET",
       "HTTP/1.1 204 No Content\r\nX-Reqid: r1\r\nConnection: close\r\n\r\n"},
      {"headers in order, own request id",
       reply(201, "{}", F::kLength, {{"X-Reqid", "mine"}, {"B", "2"}, {"a", "1"}}), "GET",
       "HTTP/1.1 201 Created\r\nX-Reqid: mine\r\nB: 2\r\na: 1\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\n{}"},
      {"head keeps the length, sends no body", reply(200, "abcd", F::kLength), "HEAD",
       "HTTP/1.1 200 OK\r\nX-Reqid: r1\r\nContent-Length: 4\r\nConnection: close\r\n\r\n"},
  };
  // Gives each case its own path, /s/0 to /s/6, so that one running server can hold them together.
  for (size_t i = 0; i < std::size(cases); ++i) {
    server_.Script("*", "/s/" + std::to_string(i), cases[i].reply);
  }
  Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Connection: close makes the server end the stream after the reply, which is how Exchange
    // knows it has the whole of it.
    std::string request = cases[i].method + " /s/" + std::to_string(i) +
                          " HTTP/1.1\r\nHost: x\r\nX-Reqid: r1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(Exchange(server_.port(), request), cases[i].wire) << cases[i].name;
  }
}

// Three requests go out back to back, so the server must find exactly where each body ends: after
// 3 bytes for "one", after the chunks "tw" and "o" for the second, and at the blank line for the
// GET. Only the last asks for a close, so only the last reply announces one.
TEST_F(ServerTest, KeepsConnectionsAliveAcrossRequests) {
  server_.Route("*", "/echo", [](const Request& r) { return Text(r.method + ":" + r.body); });
  Start();
  std::string out = Exchange(server_.port(),
                             "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\none"
                             "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "2\r\ntw\r\n1\r\no\r\n0\r\n\r\n"
                             "GET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(out,
            "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nPOST:one"
            "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nPOST:two"
            "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nGET:");
  EXPECT_EQ(server_.Requests().size(), 3u);
}

TEST_F(ServerTest, UpgradeHandsTheConnectionToTheStreamHandler) {
  const std::string frame = ExecFrame(1, "hi");
  // Reply::Upgrade takes the first bytes to send after the 101 head and a handler that then owns
  // the conversation. The client's "early+late" travels with the request head, so the server must
  // pass on bytes it has already read past the blank line.
  server_.Route("POST", "/v3/containers/{ip}/exec/{exec}/start", [&](const Request&) {
    return Reply::Upgrade(frame, [](Stream& s) {
      // Echo what the client sends, the bytes that came with the request first.
      std::string got;
      char buffer[64];
      while (got.size() < 9) {
        size_t n = s.Read(buffer, sizeof buffer);
        // A read of 0 means the client has ended its side; without this exit the loop would spin.
        if (n == 0) break;
        got.append(buffer, n);
      }
      s.Write("got:" + got);
      // Closing the stream lets Exchange return as soon as the echo has been sent.
      s.Close();
    });
  });
  Start();
  std::string out = Exchange(server_.port(),
                             "POST /v3/containers/10.0.0.2/exec/e1/start HTTP/1.1\r\nHost: x\r\n"
                             "Connection: Upgrade\r\nUpgrade: tcp\r\n\r\nearly+late");
  EXPECT_EQ(out, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: tcp\r\n\r\n" +
                     frame + "got:early+late");
}

TEST_F(ServerTest, UpgradeOverTlsIsReadBackByOpenssl) {
  server_.Route("GET", "/v3/logs/containers/{ip}/realtime", [](const Request&) {
    return Reply::Upgrade("line 1\n", [](Stream& s) {
      s.Write("line 2\n");
      s.Close();
    });
  });
  Start(ServerOptions{.tls = true});
  ASSERT_TRUE(std::filesystem::exists(server_.CaFile()));
  // Only the name to verify changes between the two calls. The doubled backslashes leave \r\n for
  // the shell's printf to expand. The -quiet option also keeps s_client reading after its input
  // ends, and -verify_return_error makes it give up on a bad certificate.
  auto s_client = [&](const std::string& host) {
    return RunShell(
        "printf 'GET /v3/logs/containers/10.0.0.2/realtime?since=0&tail=1 HTTP/1.1\\r\\n"
        "Host: localhost\\r\\nConnection: Upgrade\\r\\nUpgrade: tcp\\r\\n\\r\\n' | "
        "timeout 20 openssl s_client -quiet -connect 127.0.0.1:" +
        std::to_string(server_.port()) + " -servername localhost -verify_hostname " + host +
        " -verify_return_error -CAfile " + ShellQuote(server_.CaFile()) + " 2>/dev/null");
  };
  ShellResult ok = s_client("localhost");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out,
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: tcp\r\n\r\n"
            "line 1\nline 2\n");
  ShellResult wrong_name = s_client("other.example");
  EXPECT_NE(wrong_name.status, 0);
  EXPECT_EQ(wrong_name.out, "");
  // The call with the wrong name fails in the handshake, before its request is sent, so one
  // request is on record.
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].query, "since=0&tail=1");
}

TEST_F(ServerTest, TlsServesCurlWithTheTestCa) {
  server_.Script("GET", "/v3/stacks", Reply::Json(200, "[]"));
  Reply until_close = Text("whole");
  until_close.framing = Reply::Framing::kUntilClose;
  server_.Script("GET", "/until-close", until_close);
  Start(ServerOptions{.tls = true});
  std::string ca = ShellQuote(server_.CaFile());
  // Curl checks the host in the URL against the certificate, so asking through localhost and
  // through url_ tests both names.
  EXPECT_EQ(Curl("--cacert " + ca + " https://localhost:" + std::to_string(server_.port()) +
                 "/v3/stacks"),
            "[]");
  EXPECT_EQ(Curl("--cacert " + ca + " " + url_ + "/v3/stacks"), "[]");
  // The body's end is the TLS close: it must come as close_notify, not a bare FIN.
  EXPECT_EQ(Curl("--cacert " + ca + " " + url_ + "/until-close"), "whole");
}

// A server that asks for a client certificate takes only one made by its CA.
TEST_F(ServerTest, ClientCertificatesAreRequiredWhenAsked) {
  server_.Script("GET", "/a", Text("a"));
  Start(ServerOptions{.tls = true, .client_certs = true});
  std::string dir = server_.ClientCertDir();
  // A second CA issues well-formed certificates that the server has no reason to accept, which
  // separates a wrong issuer from a missing certificate.
  auto other = MakeTestCa();
  ASSERT_TRUE(other.has_value());
  // The process id keeps test runs going on at the same time out of each other's directory.
  std::string other_dir = testing::TempDir() + "fake-other-client-" + std::to_string(getpid());
  ASSERT_EQ(WriteClientCerts(*other, other_dir), nullptr);
  struct Case {
    std::string cert_dir;  // "": no certificate
    bool ok;
  };
  for (const Case& c : {Case{dir, true}, Case{"", false}, Case{other_dir, false}}) {
    // All three cases verify the server with its own CA, so a refusal comes from the client
    // certificate.
    std::string args = "--cacert " + ShellQuote(dir + "/ca.pem") + " ";
    if (!c.cert_dir.empty()) {
      args += "--cert " + ShellQuote(c.cert_dir + "/cert.pem") + " --key " +
              ShellQuote(c.cert_dir + "/key.pem") + " ";
    }
    EXPECT_EQ(Curl(args + url_ + "/a") == "a", c.ok) << c.cert_dir;
  }
  std::filesystem::remove_all(other_dir);
}

TEST_F(ServerTest, ServesOnAUnixSocketAndRemovesIt) {
  std::string dir = testing::TempDir() + "fake-unix-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::string path = dir + "/s.sock";
  server_.Script("GET", "/a", Text("a"));
  Start(ServerOptions{.unix_socket = path});
  EXPECT_EQ(server_.port(), 0);
  // Curl connects to the socket file, so the host "d" is never looked up; the URL merely needs
  // one.
  EXPECT_EQ(Curl("--unix-socket " + ShellQuote(path) + " http://d/a"), "a");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/a");
  // A second server on the same path must fail to start without deleting the file that the first
  // one is still using.
  Server taken;
  Err e = taken.Start(ServerOptions{.unix_socket = path});
  EXPECT_NE(ErrText(e).find("fail to listen on unix://" + path), std::string::npos) << ErrText(e);
  EXPECT_TRUE(std::filesystem::exists(path)) << "a failed start leaves another's socket alone";
  server_.Stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

// The latency holds the replies back long enough for the 32 requests to overlap, and PeakWaiting
// reaches 32 only if they wait at the same moment. The bodies are all ".", so the order in which
// they finish doesn't affect the output.
TEST_F(ServerTest, LatencyRequestsWaitTogether) {
  server_.Script("GET", "/slow", Text("."));
  Start(ServerOptions{.latency = 2500ms});  // room for all 32 to arrive
  std::string urls;
  for (int i = 0; i < 32; ++i) urls += " " + ShellQuote(url_ + "/slow?i=" + std::to_string(i));
  std::string out =
      RunShell("curl -s --parallel --parallel-immediate --parallel-max 32" + urls + " 2>/dev/null")
          .out;
  EXPECT_EQ(out, std::string(32, '.'));
  EXPECT_EQ(server_.Requests().size(), 32u);
  EXPECT_EQ(server_.PeakWaiting(), 32);
}

// A path known under another method gives 405, an unknown path 404, and an exception from a
// handler a 500 with its message.
TEST_F(ServerTest, AnswersUnknownRoutesAndHandlerFaults) {
  server_.Script("GET", "/known", Text("ok"));
  server_.Route("GET", "/throws",
                [](const Request&) -> Reply { throw std::runtime_error("boom"); });
  Start();
  struct Case {
    std::string args;
    std::string want;
  } cases[] = {
      {"/known", "200 ok"},
      {"/unknown", "404 {\"error\":\"no route for GET /unknown\"}"},
      {"-X POST /known", "405 {\"error\":\"no route for POST /known\"}"},
      {"/throws", "500 {\"error\":\"fake handler failed: boom\"}"},
  };
  for (const Case& c : cases) {
    // Splits the curl options from the path at the first slash: "-X POST /known" becomes "-X POST
    // " and "/known", with the base URL put between them. The request is made twice, once for the
    // status and once for the body.
    size_t slash = c.args.find('/');
    std::string out = Curl("-w '%{http_code} ' -o /dev/null " + c.args.substr(0, slash) + url_ +
                           c.args.substr(slash));
    std::string body = Curl(c.args.substr(0, slash) + url_ + c.args.substr(slash));
    EXPECT_EQ(out + body, c.want) << c.args;
  }
}

// Two servers report to one coverage file. The first hits /b/{x} and the second /a, which leaves
// PUT /c as the one route that neither hit.
TEST_F(ServerTest, CoverageNamesTheRoutesNoRequestHit) {
  std::string file = testing::TempDir() + "fake-coverage-" + std::to_string(getpid());
  std::filesystem::remove(file);
  setenv("VURN_FAKE_COVERAGE", file.c_str(), 1);
  server_.Script("GET", "/a", Text("a"));
  server_.Script("GET", "/b/{x}", Text("b"));
  server_.Script("PUT", "/c", Text("c"));
  Start();
  EXPECT_EQ(server_.UnhitRoutes(), (std::vector<std::string>{"GET /a", "GET /b/{x}", "PUT /c"}));
  Curl(url_ + "/b/1");
  EXPECT_EQ(server_.UnhitRoutes(), (std::vector<std::string>{"GET /a", "PUT /c"}));
  server_.Stop();
  {
    // A second test process that hits /a.
    Server other;
    other.Script("GET", "/a", Text("a"));
    other.Script("PUT", "/c", Text("c"));
    ASSERT_EQ(other.Start(), nullptr);
    Curl(other.BaseUrl() + "/a");
  }
  unsetenv("VURN_FAKE_COVERAGE");
  auto unhit = UnhitRoutesInCoverage({file});
  ASSERT_TRUE(unhit.has_value());
  EXPECT_EQ(*unhit, std::vector<std::string>{"PUT /c"});
  // A file that can't be read must give an error, not an empty list that would look like full
  // coverage.
  EXPECT_FALSE(UnhitRoutesInCoverage({file + ".missing"}).has_value());
  std::filesystem::remove(file);
}

TEST_F(ServerTest, StopClosesTheListenerAndIdleConnections) {
  server_.Script("GET", "/a", Text("a"));
  Start();
  int fd = Connect(server_.port());
  ASSERT_GE(fd, 0);
  // Without Connection: close the connection stays open and idle after the reply, the state that
  // Stop has to deal with. Receive is therefore given the exact answer size, so it returns without
  // waiting for a close.
  SendAll(fd, "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
  EXPECT_EQ(Receive(fd, answer.size()), answer);
  server_.Stop();
  EXPECT_EQ(Receive(fd), "");  // the end of the stream, not a hang
  close(fd);
  // The port number and the recorded requests both remain readable after Stop.
  EXPECT_EQ(Connect(server_.port()), -1);
  EXPECT_EQ(server_.Requests().size(), 1u);

  // The port is free again, and a given port is the one listened on.
  Server again;
  again.Script("GET", "/a", Text("again"));
  ASSERT_EQ(again.Start(ServerOptions{.port = server_.port()}), nullptr);
  EXPECT_EQ(again.port(), server_.port());
  EXPECT_EQ(Curl(again.BaseUrl() + "/a"), "again");
  Server taken;
  Err e = taken.Start(ServerOptions{.port = again.port()});
  EXPECT_NE(ErrText(e).find("fail to listen on 127.0.0.1:"), std::string::npos) << ErrText(e);
}

}  // namespace
}  // namespace vurn::fake
