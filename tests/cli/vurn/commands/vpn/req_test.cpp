/*
 * Runs the VPN request command from its typed words to its printed answer, against a fake proxy
 * that stands in for the region's own. The fixture's Run builds a fresh logged-in Harness, has the
 * mocked region name the proxy's address, executes the command and leaves its log in log_. The
 * tests then look from two sides: what the proxy recorded, and what the command printed along with
 * its exit status. Replies are scripted by path, so the path in the typed URL picks the content
 * type, status and body under test.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/vpn/vpn.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/mocks.h"
#include "fake/server.h"
#include "http/servers.h"
#include "rpc/answer.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using ::testing::_;
using ::testing::Return;

// The region's VPN proxy is a fake server that answers in place of the
// internal service, so what it receives is what the proxy would forward.
class VpnReqTest : public ::testing::Test {
 protected:
  // The content type and the body are varied apart from each other: /json and /text both carry
  // JSON, but only the first is labelled so, and /broken is labelled JSON without being it.
  void SetUp() override {
    proxy_.Script("*", "/json",
                  Reply("application/json; charset=utf-8", R"({"b":[1,2.50],"a":{}})"));
    proxy_.Script("*", "/text", Reply("text/plain", R"({"b":1})"));
    proxy_.Script("*", "/broken", Reply("application/json", R"({"b":)"));
    proxy_.Script("*", "/", Reply("text/plain", "root"));
    fake::Reply missing = Reply("text/plain", "no such page");
    missing.status = 404;
    proxy_.Script("*", "/missing", missing);
    ASSERT_EQ(proxy_.Start(), nullptr);
  }
  static fake::Reply Reply(const char* type, std::string body) {
    fake::Reply r;
    // X-Served is sent twice with different values so that the verbose test can tell which one is
    // printed.
    r.headers = {{"Content-Type", type}, {"X-Served", "a"}, {"X-Served", "b"}};
    r.body = std::move(body);
    return r;
  }
  // A logged-in harness whose current app's region has `products`.
  cmdkit::Outcome Run(const std::vector<std::string>& words,
                      std::map<std::string, std::string> products = {}) {
    cmdkit::Harness h;
    h.Mock();
    auto store = h.LoggedIn("kite", "kite.blue");
    auto app = h.AppMock();
    auto root = h.RootAppMock();
    ON_CALL(*app, GetAppInfo(_))
        .WillByDefault(Return(vurnsdk::AppInfo{.URI = "kite.blue", .Region = "r1"}));
    // An empty map means the default proxy, so a test cannot use it for a region without products.
    // The unsupported case passes {"api", "x"} instead, which is not empty but lacks vpnproxy.
    if (products.empty()) products = {{"vpnproxy", proxy_.BaseUrl()}};
    ON_CALL(*root, GetRegion(_, "r1"))
        .WillByDefault(Return(vurnsdk::RegionInfo{.Name = "r1", .Products = products}));
    // Debug level is needed for the webvpn entry to be looked for in the log. Each Run overwrites
    // log_, so it holds the last run alone.
    h.v.Logger->SetLevel(logging::Level::kDebug);
    auto got = h.Run(CmdVpnReq, words);
    log_ = got.log;
    return got;
  }

  fake::Server proxy_;
  std::string log_;
};

TEST_F(VpnReqTest, RequestsGoThroughTheProxySigned) {
  struct Case {
    std::vector<std::string> words;
    const char* method;
    const char* target;  // as the proxy receives it: the absolute form
    std::string body;
    bool chunked;
  };
  const Case cases[] = {
      {{"10.0.0.5:8080"}, "GET", "http://10.0.0.5:8080/", "", false},
      {{"http://svc.internal/json?b=1"}, "GET", "http://svc.internal/json?b=1", "", false},
      {{"--data", "a=1", "10.0.0.5/json"}, "POST", "http://10.0.0.5/json", "a=1", true},
      {{"-X", "PUT", "-d", "x", "10.0.0.5/json"}, "PUT", "http://10.0.0.5/json", "x", true},
      {{"-X", "GET", "-d", "x", "10.0.0.5/json"}, "GET", "http://10.0.0.5/json", "x", true},
      // Any token goes out as typed.
      {{"-X", "PURGE", "10.0.0.5/json"}, "PURGE", "http://10.0.0.5/json", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    proxy_.ClearRequests();
    auto got = Run(c.words);
    EXPECT_EQ(got.status, 0) << got.err;
    auto seen = proxy_.Requests();
    ASSERT_EQ(seen.size(), 1u);
    const fake::Request& r = seen[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.chunked, c.chunked);
    EXPECT_EQ(r.Header("Content-Length"), "");
    EXPECT_EQ(r.Header("Content-Type"), "");
    EXPECT_EQ(r.Header("Authorization").rfind("Zarvo kite.blue-ak:", 0), 0u);
  }
  // These three look at the last case's run. The access key may appear in the log, the secret key
  // must not.
  EXPECT_NE(log_.find("msg=webvpn"), std::string::npos) << log_;
  EXPECT_NE(log_.find("ak=kite.blue-ak"), std::string::npos) << log_;
  EXPECT_EQ(log_.find("kite.blue-sk"), std::string::npos) << log_;
}

TEST_F(VpnReqTest, PrintsTheAnswer) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
  };
  // Formatting follows the content type and not the look of the body: /text holds {"b":1} but is
  // plain text, so it is printed as received plus a line break. A 404 still exits with 0 and
  // prints its body, while a labelled JSON body that does not parse prints nothing to standard
  // output.
  const Case cases[] = {
      {{"10.0.0.5/json"}, 0, "{\n  \"b\": [\n    1,\n    2.50\n  ],\n  \"a\": {}\n}\n", ""},
      {{"--disable-auto-format", "10.0.0.5/json"}, 0, "{\"b\":[1,2.50],\"a\":{}}\n", ""},
      {{"10.0.0.5/text"}, 0, "{\"b\":1}\n", ""},
      {{"10.0.0.5/missing"}, 0, "no such page\n", ""},
      {{"10.0.0.5/broken"}, 255, "", "ERROR fail to format response in json: invalid json\n"},
      {{"10.0.0.5/huge"},
       255,
       "",
       "ERROR fail to make request: the answer is larger than 64 MiB\n"},
  };
  // One byte over the limit is the smallest answer that must be refused.
  proxy_.Script("*", "/huge", Reply("text/plain", std::string(rpc::kMaxAnswerBytes + 1, 'x')));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    auto got = Run(c.words);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, c.err);
  }
}

TEST_F(VpnReqTest, VerboseShowsBothHeadsWithoutAuthorization) {
  auto got = Run({"-v", "10.0.0.5:8080/text?q=1"});
  ASSERT_EQ(got.status, 0) << got.err;
  const std::string& out = got.out;
  EXPECT_EQ(out.rfind("> GET /text?q=1 HTTP/1.1\n", 0), 0u) << out;
  EXPECT_EQ(out.find("Authorization"), std::string::npos) << out;
  EXPECT_NE(out.find("\n>\n< HTTP/1.1 200 OK\n"), std::string::npos) << out;
  EXPECT_NE(out.find("< Content-Type: text/plain\n"), std::string::npos) << out;
  EXPECT_NE(out.find("< X-Served: a\n"), std::string::npos) << out;  // the first value only
  EXPECT_EQ(out.find("X-Served: b"), std::string::npos) << out;
  // The last ten characters are the end of the separator line, "*" and its line break (2), the
  // body {"b":1} (7) and the added line break (1).
  EXPECT_EQ(out.substr(out.size() - 10), "*\n{\"b\":1}\n") << out;
}

// The answer's own protocol is shown, from a proxy that speaks HTTP/1.0.
TEST_F(VpnReqTest, VerboseShowsTheProtocolOfTheAnswer) {
  testing::LoopbackListener old_proxy(1);
  ASSERT_NE(old_proxy.port(), 0);
  // The listener answers on a thread of its own because Run blocks until the answer arrives. It
  // reads up to the blank line that ends the request head before it replies.
  std::thread serve([&] {
    int c = accept(old_proxy.fd(), nullptr, nullptr);
    if (c < 0) return;
    std::string in;
    char buf[4096];
    for (ssize_t n;
         in.find("\r\n\r\n") == std::string::npos && (n = read(c, buf, sizeof buf)) > 0;) {
      in.append(buf, static_cast<size_t>(n));
    }
    // The reply names no length, so the close that follows is what marks the end of the body.
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nold";
    if (write(c, reply.data(), reply.size()) < 0) ADD_FAILURE() << "write";
    close(c);
  });
  auto got = Run({"-v", "10.0.0.5/x"}, {{"vpnproxy", "http://" + old_proxy.Address()}});
  // Shutdown comes before join: if Run never connected, the thread would still be waiting in
  // accept and join would hang.
  old_proxy.Shutdown();
  serve.join();
  ASSERT_EQ(got.status, 0) << got.err;
  EXPECT_NE(got.out.find("\n>\n< HTTP/1.0 200 OK\n"), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find("HTTP/1.1 200"), std::string::npos) << got.out;
  EXPECT_EQ(got.out.substr(got.out.size() - 6), "*\nold\n") << got.out;
}

TEST_F(VpnReqTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> products;
    std::string err_prefix;
  };
  // The first two cases spoil the region's proxy entry. The others leave products empty, so Run
  // gives them the working proxy and the refusal has to come from the method or the URL itself.
  const Case cases[] = {
      {{"10.0.0.5/json"},
       {{"api", "x"}},
       "ERROR fail to start vpn proxy: vpn proxy not supported\n"},
      {{"10.0.0.5/json"}, {{"vpnproxy", "not a url"}}, "ERROR fail to start vpn proxy: "},
      {{"-X", "GE T", "10.0.0.5/json"}, {}, "ERROR fail to make request: "},
      {{"-X", "GET\r\nX: y", "10.0.0.5/json"}, {}, "ERROR fail to make request: "},
      {{"10.0.0.5/a b"}, {}, "ERROR fail to make request: "},
      {{"10.0.0.5/a\tb"}, {}, "ERROR fail to make request: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back() + " " + c.words.front());
    proxy_.ClearRequests();
    auto got = Run(c.words, c.products);
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err.rfind(c.err_prefix, 0), 0u) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(proxy_.Requests().empty());
  }
}

TEST_F(VpnReqTest, NeedsTheUrlAfterTheLogin) {
  auto got = Run({});
  EXPECT_EQ(got.status, 255);
  EXPECT_EQ(got.err, "ERROR fail to parse args: too few arguments\n");
  EXPECT_NE(got.out.find("URL"), std::string::npos);  // the help
}

TEST(VpnTest, BareVpnPrintsNothingOnceLoggedIn) {
  cmdkit::Harness h;
  h.Mock();
  h.LoggedIn();
  auto got = h.Run(CmdVpn, "");
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");
}

}  // namespace
}  // namespace vurn
