/*
 * Drives the OAuth transport against a fake server and checks both what it sends and what it makes
 * of the answers. A case scripts a reply for a method and path, calls the transport, then looks at
 * the last request the server recorded. The fixture replaces the clock with a settable number, so
 * expiry times are exact. New hands each transport the fixture's Config, so cases set its fields
 * before they call New.
 */
#include "oauth/oauth.h"

#include <gtest/gtest.h>

#include <atomic>

#include "cc/time/time.h"
#include "fake/server.h"
#include "http/transport.h"

namespace vurn::oauth {
namespace {

// The fake time in seconds. It outlives each test, so a case that moves it must put back 1000, the
// start from which the expected expiry is counted.
std::atomic<int64_t> now{1000};
int64_t Now() { return now.load(); }

class OAuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cc::SetSecondsClock(Now);
    // The address is asked for only after the server has started. A fatal failure here also keeps
    // the test body from running.
    ASSERT_EQ(server_.Start(), nullptr);
    config_->Scope = "Scope";
    config_->TokenURL = server_.BaseUrl() + "/oauth2/token";
  }
  // GoogleTest calls this even after a fatal failure in SetUp, so the fake clock does not stay
  // behind for other tests.
  void TearDown() override { cc::SetSecondsClock(nullptr); }
  // The transport starts with no token, so whatever token() returns later was put there by an
  // exchange.
  Transport New() { return Transport(config_, nullptr, std::make_shared<http::Transport>()); }

  fake::Server server_;
  std::shared_ptr<Config> config_ = std::make_shared<Config>();
};

TEST_F(OAuthTest, TokenAnswers) {
  struct Case {
    const char* name;
    fake::Reply reply;
    int64_t code;
    std::string error;  // empty: success
  };
  // An error_code in the answer wins over the HTTP status: 401 with 1001 gives 1001, while 400
  // without one stays 400. An error page that is not JSON gets a text made from its status, and
  // "*" accepts whatever text comes. The redirect must not be followed: its own status, 307, is
  // the expected code.
  const Case cases[] = {
      {"a token", fake::Reply::Json(200, R"({"access_token":"T","expires_in":3600})"), 200, ""},
      {"error text, no code", fake::Reply::Json(400, R"({"error":"bad grant"})"), 400, "bad grant"},
      {"error code", fake::Reply::Json(401, R"({"error":"no","error_code":1001})"), 1001, "no"},
      {"html error page", fake::Reply{.status = 502, .body = "<html>oops</html>"}, 502,
       "invalid response: 502 Bad Gateway"},
      {"200 that is no JSON", fake::Reply{.status = 200, .body = "<html>"}, 9998, "*"},
      {"a redirect is an error answer",
       fake::Reply{.status = 307, .headers = {{"Location", "http://127.0.0.1:1/x"}}}, 307,
       "invalid response: 307 Temporary Redirect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Script("POST", "/oauth2/token", c.reply);
    // A new transport for each case, or the token from the first one would still be there when the
    // failing cases expect none.
    Transport t = New();
    Grant g = t.ExchangeByPassword("kite", "p w&=7");
    EXPECT_EQ(g.code, c.code);
    if (c.error.empty()) {
      EXPECT_EQ(g.err, nullptr) << ErrText(g.err);
      ASSERT_TRUE(t.token());
      EXPECT_EQ(t.token()->AccessToken, "T");
    } else {
      ASSERT_NE(g.err, nullptr);
      if (c.error != "*") {
        EXPECT_EQ(ErrText(g.err), c.error);
      }
      EXPECT_EQ(t.token(), nullptr) << "kept only on success";
    }
  }
  // Only the last case's request is looked at. The fields are sorted by name, empty ones are sent
  // too, and "p w&=7" becomes "p+w%26%3D7".
  EXPECT_EQ(server_.Requests().back().body,
            "client_id=&client_secret=&grant_type=password&password=p+w%26%3D7&scope=Scope&"
            "username=kite");
  EXPECT_EQ(server_.Requests().back().Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(OAuthTest, NoSettingsAndNoServer) {
  Transport bare(nullptr, nullptr, nullptr);
  // Without a Config there is no token URL to call, and all three grants give the same code and
  // text.
  for (Grant g :
       {bare.ExchangeByPassword("a", "b"), bare.ExchangeByRefreshToken("r"), bare.Exchange("c")}) {
    EXPECT_EQ(g.code, 400);
    EXPECT_EQ(ErrText(g.err), "no Config supplied");
  }
  // This relies on nothing listening on port 1. No HTTP answer arrives, so there is no status to
  // report and the code is 0.
  config_->TokenURL = "http://127.0.0.1:1/oauth2/token";
  Grant refused = New().ExchangeByPassword("a", "b");
  EXPECT_EQ(refused.code, 0);
  EXPECT_NE(refused.err, nullptr);
}

TEST_F(OAuthTest, ExpiryFromTheClock) {
  server_.Script("POST", "/oauth2/token",
                 fake::Reply::Json(200, R"({"access_token":"T","expires_in":3600})"));
  Transport t = New();
  ASSERT_EQ(t.ExchangeByPassword("a", "b").err, nullptr);
  // The expiry is the clock plus expires_in, 1000 + 3600 = 4600. The token is live at 4599 and
  // already expired at 4600 itself.
  EXPECT_EQ(t.token()->TokenExpiry, 4600);
  now = 4599;
  EXPECT_FALSE(t.token()->expired());
  now = 4600;
  EXPECT_TRUE(t.token()->expired());
  now = 1000;
  EXPECT_FALSE(Token{.AccessToken = "x"}.expired()) << "no expires_in never expires";
}

TEST_F(OAuthTest, GrantForms) {
  server_.Script("POST", "/oauth2/token", fake::Reply::Json(200, R"({"access_token":"T"})"));
  config_->ClientId = "id";
  config_->Agent = "agent/1";
  struct Case {
    const char* name;
    std::function<Grant(Transport&)> grant;
    std::string body, agent, forwarded;
  };
  // The caller's user_agent and remote_ip stay in the form and also become the User-Agent and
  // X-Forwarded-For headers, the first in place of Config's Agent. A refresh sends no scope, and
  // only the code grant sends redirect_uri, which is "oob" when no RedirectURL is set.
  const Case cases[] = {
      {"password with a device",
       [](Transport& t) { return t.ExchangeByPasswordEx("u", "p", "d1"); },
       "client_id=id&client_secret=&device_id=d1&grant_type=password&password=p&scope=Scope&"
       "username=u",
       "agent/1", ""},
      {"password with the caller's form",
       [](Transport& t) {
         return t.ExchangeByPasswordEx2("u", "p",
                                        {{"user_agent", {"ua"}}, {"remote_ip", {"10.0.0.9"}}});
       },
       "client_id=id&client_secret=&grant_type=password&password=p&remote_ip=10.0.0.9&"
       "scope=Scope&user_agent=ua&username=u",
       "ua", "10.0.0.9"},
      {"refresh", [](Transport& t) { return t.ExchangeByRefreshToken("r t"); },
       "client_id=id&client_secret=&grant_type=refresh_token&refresh_token=r+t", "agent/1", ""},
      {"code", [](Transport& t) { return t.Exchange("c"); },
       "client_id=id&client_secret=&code=c&grant_type=authorization_code&redirect_uri=oob&"
       "scope=Scope",
       "agent/1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transport t = New();
    EXPECT_EQ(c.grant(t).err, nullptr);
    fake::Request r = server_.Requests().back();
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.Header("User-Agent"), c.agent);
    EXPECT_EQ(r.Header("X-Forwarded-For"), c.forwarded);
  }
}

TEST_F(OAuthTest, AuthCodeURL) {
  // Parameters are joined with "&" when AuthURL already has a query, and with "?" otherwise. An
  // empty RedirectURL becomes "oob".
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"https://a.example/auth", "",
       "https://a.example/auth?client_id=id&redirect_uri=oob&response_type=code&scope=Scope&"
       "state=s+1"},
      {"https://a.example/auth?x=1", "https://back",
       "https://a.example/auth?x=1&client_id=id&redirect_uri=https%3A%2F%2Fback&"
       "response_type=code&scope=Scope&state=s+1"},
  };
  for (const auto& [auth, redirect, want] : cases) {
    Config c{.ClientId = "id", .Scope = "Scope", .AuthURL = auth, .RedirectURL = redirect};
    // A failed call yields "?" here, which matches no expected URL, so the comparison reports it.
    EXPECT_EQ(c.AuthCodeURL("s 1").value_or("?"), want);
  }
  Config bad{.AuthURL = "::nope"};
  auto got = bad.AuthCodeURL("s");
  ASSERT_FALSE(got);
  // Only the start of the message is compared, so the detail after it is free to change.
  EXPECT_EQ(ErrText(got.error()).rfind("AuthURL malformed: ", 0), 0u);
}

TEST_F(OAuthTest, RoundTripPutsTheBearerTokenAndRefreshes) {
  server_.Script("GET", "/api", fake::Reply::Json(200, "{}"));
  server_.Script("POST", "/oauth2/token",
                 fake::Reply::Json(200, R"({"access_token":"NEW","refresh_token":"R2"})"));
  struct Case {
    const char* name;
    std::shared_ptr<Config> config;
    std::shared_ptr<Token> token;
    std::string error, bearer;
  };
  // The clock stands at 1000, so the expiry of 5 is long past, while "OLD" without an expiry
  // counts as live. A missing Config is reported even though that row does have a token.
  const Case cases[] = {
      {"no settings", nullptr, std::make_shared<Token>(), "no Config supplied", ""},
      {"no token", config_, nullptr, "no Token supplied", ""},
      {"a live token", config_, std::make_shared<Token>(Token{.AccessToken = "OLD"}), "",
       "Bearer OLD"},
      {"an expired token is refreshed first", config_,
       std::make_shared<Token>(Token{.AccessToken = "OLD", .RefreshToken = "R", .TokenExpiry = 5}),
       "", "Bearer NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transport t(c.config, c.token, std::make_shared<http::Transport>());
    auto req = http::NewRequest("GET", server_.BaseUrl() + "/api");
    ASSERT_TRUE(req);
    auto resp = t.RoundTrip(*req);
    if (!c.error.empty()) {
      ASSERT_FALSE(resp);
      EXPECT_EQ(ErrText(resp.error()), c.error);
      continue;
    }
    ASSERT_TRUE(resp) << ErrText(resp.error());
    resp->body->Close();
    // A refresh goes to the server before the call to /api, so the last request recorded is the
    // one that must carry the bearer token.
    EXPECT_EQ(server_.Requests().back().Header("Authorization"), c.bearer);
  }
  // Given no inner transport, the object still has one to offer.
  EXPECT_NE(Transport(config_, nullptr, nullptr).NestedObject(), nullptr);
}

}  // namespace
}  // namespace vurn::oauth
