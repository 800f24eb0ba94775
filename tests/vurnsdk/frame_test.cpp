/*
 * Checks the pieces a platform request passes through before it reaches the network: the cleaned
 * host address, the transport that sets the user agent, and the signer around it. No server is
 * involved: Capture sits at the inner end of a chain, answers 200 and keeps a copy of the request,
 * while Get builds the request to send. A test makes the Capture first, wraps its transport, sends
 * one request and then looks at the headers that arrived. The last test covers the shared error
 * values.
 */
#include "vurnsdk/frame.h"

#include <gtest/gtest.h>

#include "vurnsdk/errors.h"
#include "vurnsdk/useragent.h"

namespace vurn::vurnsdk {
namespace {

TEST(CleanHostTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"h", "https://h"},
      {"h///", "https://h"},
      {"http://h/", "http://h"},
      {"https://h:8443", "https://h:8443"},
      {"", "https://"},
      {"/", "https://"},
      {"httpd", "httpd"},  // begins with "http": taken as a full address
      {"htt", "https://htt"},
      {"127.0.0.1:9000/", "https://127.0.0.1:9000"},
      {"https://h/base//", "https://h/base"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanHost(c.in), c.want) << "host \"" << c.in << "\"";
  }
}

// Captures what reaches the end of a chain.
struct Capture {
  std::shared_ptr<http::RoundTripper> transport;
  std::shared_ptr<http::Request> last = std::make_shared<http::Request>();
  Capture() {
    // The lambda holds this pointer and not `this`, so the transport stays valid in a chain that
    // outlives the Capture.
    auto last_req = last;
    transport = std::make_shared<http::RoundTripperFunc>([last_req](http::Request& req) {
      *last_req = req;
      http::Response resp;
      resp.status_code = 200;
      resp.body = std::make_shared<http::BytesBody>("");
      return Result<http::Response>(std::move(resp));
    });
  }
};

// A GET of `url` in `out`; a fatal failure when the URL does not parse.
void Get(std::string_view url, http::Request* out) {
  auto req = http::NewRequest("GET", url);
  // ASSERT macros need a function that returns void, which is why the request goes out through a
  // parameter. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with an empty
  // request.
  ASSERT_TRUE(req) << url;
  *out = std::move(*req);
}

TEST(VurnsdkTransportTest, ReplacesAnEarlierAgentAndDefaultsWhenEmpty) {
  struct Case {
    const char* name;
    std::string agent;
    std::string want;
  };
  const Case cases[] = {
      {"given agent", "vurn/beta-0.5.6 (x)", "vurn/beta-0.5.6 (x)"},
      {"empty agent", "", GetDefaultUserAgent()},
  };
  for (const auto& c : cases) {
    Capture cap;
    auto t = newVurnsdkTransport(c.agent, cap.transport);
    http::Request req;
    ASSERT_NO_FATAL_FAILURE(Get("https://h/v3/stacks", &req));
    req.header.Set("User-Agent", "ZarvoCpp/7.0.0 earlier");
    ASSERT_TRUE(t->RoundTrip(req)) << c.name;
    // Compares the full list of values, so an agent added next to the earlier one would fail too.
    EXPECT_EQ(*cap.last->header.Values("User-Agent"), std::vector<std::string>{c.want}) << c.name;
    EXPECT_EQ(t->Inner(), cap.transport) << c.name;
  }
}

TEST(VurnsdkTransportTest, DefaultAgentShape) {
  std::string ua = GetDefaultUserAgent();
  EXPECT_EQ(ua.rfind("vurnsdk/2.4.0 ", 0), 0u) << ua;
  // " linux" has six characters; what stands between the version and the system is left open.
  EXPECT_EQ(ua.substr(ua.size() - 6), " linux") << ua;
}

TEST(ChainTest, SignsOnlyWithAnAccessKey) {
  {
    Capture cap;
    Chain c = NewChain(mac::AccessKey("AK"), mac::SecretKey("SK"), "agent", cap.transport);
    ASSERT_TRUE(c.kmac);
    EXPECT_EQ(c.kmac->AccessKey, "AK");
    http::Request req;
    ASSERT_NO_FATAL_FAILURE(Get("https://h/v3/stacks", &req));
    ASSERT_TRUE(c.transport->RoundTrip(req));
    EXPECT_EQ(cap.last->header.Get("Authorization").rfind("Zarvo AK:", 0), 0u);
    EXPECT_EQ(cap.last->header.Get("User-Agent"), "agent");
    // outer to inner: signer, user agent, the caller's transport
    auto ua = c.transport->Inner();
    ASSERT_TRUE(std::dynamic_pointer_cast<vurnsdkTransport>(ua));
    EXPECT_EQ(ua->Inner(), cap.transport);
  }
  {
    Capture cap;
    // A secret key without an access key gives no signer, and the user agent transport becomes the
    // outermost one.
    Chain c = NewChain(mac::AccessKey(), mac::SecretKey("SK"), "agent", cap.transport);
    EXPECT_FALSE(c.kmac);
    EXPECT_TRUE(std::dynamic_pointer_cast<vurnsdkTransport>(c.transport));
    http::Request req;
    ASSERT_NO_FATAL_FAILURE(Get("https://h/v3/stacks", &req));
    ASSERT_TRUE(c.transport->RoundTrip(req));
    EXPECT_FALSE(cap.last->header.Has("Authorization"));
  }
}

TEST(ErrorsTest, TextsAndIdentity) {
  const std::pair<Err, const char*> table[] = {
      {ErrParseQuotaError, "parse app quota error"},
      {ErrInvalidAppURI, "app uri is invalid"},
      {ErrInvalidStdHeader, "Unrecognized input header"},
      {ErrNotImplement, "not support"},
      {ErrNoSuchProcess, "no such process"},
      {ErrNoSuchExec, "no such exec"},
      {ErrResultError, "result error"},
      {ErrNoSuchEntry, "no such entry"},
  };
  for (size_t i = 0; i < std::size(table); ++i) {
    EXPECT_EQ(ErrText(table[i].first), table[i].second);
    // Errors are told apart by identity, not by text, so no two may be the same object. With j < i
    // each pair is compared once: 28 for the eight entries.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(table[i].first, table[j].first) << table[i].second;
  }
}

}  // namespace
}  // namespace vurn::vurnsdk
