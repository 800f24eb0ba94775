#include "cli/vurn/transport/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/vurn/env/env.h"
#include "cli/vurn/transport/mask.h"
#include "http/servers.h"
#include "http/transport.h"
#include "vurnsdk/useragent.h"

namespace vurn {
namespace {

TEST(MaskTest, ShowsSecretValuesEmpty) {
  struct Case {
    const char* body;
    const char* want;
  };
  const Case cases[] = {
      {R"({"ak":"A1","sk":"S1"})", R"({"ak":"A1","sk":""})"},
      {R"({"keys":[{"ak":"a","SK" : "s"}],"n":1})", R"({"keys":[{"ak":"a","SK" : ""}],"n":1})"},
      {R"({"password":"p\"w","user":"u"})", R"({"password":"","user":"u"})"},
      {R"({"access_token":"t","refresh_token":"r","token_type":"bearer","expires":3})",
       R"({"access_token":"","refresh_token":"","token_type":"","expires":3})"},
      {R"({"secretKey":12345,"mySecret":{"a":[1,2]},"x":"y"})",
       R"({"secretKey":"","mySecret":"","x":"y"})"},
      {R"({"pass\u0077ord":"p"})", R"({"pass\u0077ord":""})"},
      {"grant_type=password&username=bob&password=hunter2",
       "grant_type=password&username=bob&password="},
      {"a=1&Token=xyz&b=2", "a=1&Token=&b=2"},
      {"pass%77ord=x&c=d", "pass%77ord=&c=d"},
      {R"({"note":"a&token=abc"})", R"({"note":"a&token="})"},
      {R"({"next":"https://h/p?token=abc&x=1"})", R"({"next":"https://h/p?token=&x=1"})"},
      {R"({"sk":"unterminated)", R"({"sk":"")"},
      {"not json, sk stays: text", "not json, sk stays: text"},
      {"", ""},
      {R"({"tokens_left":5,"skip":"k"})", R"({"tokens_left":"","skip":"k"})"},
      // A string that is a URL is masked as a URL is wherever it is shown.
      {R"({"vpnproxy":"http://u:PW@vpn.test:3128","api":"https://api.test"})",
       R"({"vpnproxy":"http://u:xxxxx@vpn.test:3128","api":"https://api.test"})"},
      {R"({"p":"http:\/\/u:PW@h\/x?sig=S"})", R"({"p":"http://u:xxxxx@h/x?sig="})"},
      {R"({"p":"http://u:P\u00e9W@h/\u00e9"})", "{\"p\":\"http://u:xxxxx@h/\xc3\xa9\"}"},
      {R"({"p":"http://TOKEN@h/"})", R"({"p":"http://xxxxx@h/"})"},
      {R"({"p":"http://u:P/W@h/"})", R"({"p":"http://u:xxxxx@h/"})"},
      {R"({"p":"https://h/cb#access_token=T"})", R"({"p":"https://h/cb#access_token="})"},
      {R"({"p":"http://h/a;key=K"})", R"({"p":"http://h/a;key=K"})"},  // ";" is no query
      {R"({"p":"http://h/?a=1;key=K"})", R"({"p":"http://h/?a=1;key="})"},
      {R"({"p":"http:\/\/h\/x"})", R"({"p":"http:\/\/h\/x"})"},  // nothing masked: as sent
      // Masked, the string is escaped again.
      {R"({"p":"http://u:PW@h/a\"b\\c"})", R"({"p":"http://u:xxxxx@h/a\"b\\c"})"},
      // A URL inside a longer string, and in plain text.
      {R"({"envs":"DSN=postgres://app:PW@db.example/x;A=1"})",
       R"({"envs":"DSN=postgres://app:xxxxx@db.example/x;A=1"})"},
      {R"({"note":"see \"http://u:PW@h\" or ftp://a:B@c/"})",
       R"({"note":"see \"http://u:xxxxx@h\" or ftp://a:xxxxx@c/"})"},
      {"DSN=redis://:PW@cache:6379/0 x", "DSN=redis://:xxxxx@cache:6379/0 x"},
      {R"({"hub":"hubuser:PW@127.0.0.1:9","x":"a:b c@d"})",
       R"({"hub":"hubuser:xxxxx@127.0.0.1:9","x":"a:b c@d"})"},
      {R"({"note":"user@host and http://TOKEN@h/ stay"})",
       R"({"note":"user@host and http://TOKEN@h/ stay"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskBody(c.body), c.want) << c.body;
}

TEST(MaskTest, HeaderDumpHidesCredentials) {
  http::Header h;
  h.Set("Authorization", "Zarvo ak:sig=");
  h.Set("Proxy-Authorization", "Basic x");
  h.Set("Cookie", "c=1");
  h.Set("Set-Cookie", "c=2");
  h.Set("X-Registry-Auth", "e30=");
  h.Add("X-Multi", "1");
  h.Add("X-Multi", "2");
  EXPECT_EQ(DumpHeader(h),
            "map[Authorization:[] Cookie:[] Proxy-Authorization:[] Set-Cookie:[] "
            "X-Multi:[1 2] X-Registry-Auth:[]]");
}

TEST(UserAgentTest, CarriesTheBuildTextsAndTheSdkAgent) {
  std::string sdk = vurnsdk::GetDefaultUserAgent();
  EXPECT_EQ(sdk.rfind("vurnsdk/2.4.0 gcc/", 0), 0u) << sdk;
  EXPECT_EQ(sdk.substr(sdk.size() - 6), " linux") << sdk;
  std::string ua = GetCLIUserAgent();
  std::string want = "vurn/" + ReleaseTrack + "-" + VersionNumber + " (" + BuildNumber + ", " +
                     GitCommitHash + ", " + BuildTime + ") " + sdk;
  EXPECT_EQ(ua, want);
  EXPECT_EQ(ua.rfind("vurn/beta-0.5.6 (141, ", 0), 0u) << ua;
  EXPECT_NE(ua.find(", '"), std::string::npos) << "the build time keeps its quotes: " << ua;
}

// A body that fails after its bytes.
class BrokenBody : public http::Body {
 public:
  explicit BrokenBody(Err e) : e_(std::move(e)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (done_) return Fail(e_);
    done_ = true;
    std::string s = "part";
    std::copy(s.begin(), s.end(), buf);
    return std::min(n, s.size());
  }

 private:
  Err e_;
  bool done_ = false;
};

class AgentTest : public ::testing::Test {
 protected:
  void TearDown() override { VELKDEBUG = ""; }

  std::shared_ptr<logging::Logger> logger_ =
      std::make_shared<logging::Logger>(&log_, logging::Level::kDebug);
  std::ostringstream log_;
  std::string sent_body_;
  Err broken_ = MakeError("wire cut");
  // Past the line pieces the logger writes, with quotes and line breaks.
  std::string long_body_ = "{\"note\":\"" + std::string(100000, 'n') + "\\\"\\n\"}";
  // Echoes the request body and answers with a key pair.
  std::shared_ptr<http::RoundTripper> inner_ = std::make_shared<http::RoundTripperFunc>(
      [this](http::Request& req) -> Result<http::Response> {
        if (req.body) http::ReadAll(*req.body, &sent_body_);
        http::Response resp;
        resp.status_code = 200;
        resp.status = "200 OK";
        resp.header.Set("Set-Cookie", "session=s3cr3t");
        resp.header.Set("Location", "/next?access_token=LTOKEN&page=2");
        resp.header.Set("Content-Location", "https://u:LOCPW@acc.test/x?sig=CSIG");
        if (req.url.path == "/broken") {
          resp.body = std::make_shared<BrokenBody>(broken_);
        } else if (req.url.path == "/long") {
          resp.body = std::make_shared<http::BytesBody>(long_body_);
        } else {
          resp.body = std::make_shared<http::BytesBody>(
              std::string(R"({"keys":[{"ak":"AK1","sk":"SK-SECRET"}]})"));
        }
        return resp;
      });
};

TEST_F(AgentTest, VerboseDumpsWithoutSecrets) {
  VELKDEBUG = "verbose";
  auto agent = GetVelkAgentTransport(logger_, inner_);
  auto req = http::NewRequest("POST", "https://acc.test/oauth?access_token=QTOKEN&x=1");
  req->header.Set("Authorization", "Zarvo AK1:SIGNATURE=");
  req->header.Set("Content-Type", "application/x-www-form-urlencoded");
  http::SetBody(*req, std::string("grant_type=password&username=u&password=PW-SECRET"));
  auto resp = agent->RoundTrip(*req);
  ASSERT_TRUE(resp);
  std::string body;
  EXPECT_EQ(http::ReadAll(*resp->body, &body), nullptr);
  EXPECT_EQ(body, R"({"keys":[{"ak":"AK1","sk":"SK-SECRET"}]})") << "the caller reads it whole";
  EXPECT_EQ(sent_body_, "grant_type=password&username=u&password=PW-SECRET");
  std::string log = log_.str();
  EXPECT_NE(log.find("[REQ]"), std::string::npos) << log;
  EXPECT_NE(log.find("[RESP]"), std::string::npos) << log;
  EXPECT_NE(log.find("resp-time="), std::string::npos) << log;
  EXPECT_NE(log.find("AK1"), std::string::npos) << log;
  EXPECT_NE(log.find("Location:[/next?access_token=&page=2]"), std::string::npos) << log;
  for (const char* secret :
       {"QTOKEN", "SIGNATURE", "PW-SECRET", "SK-SECRET", "s3cr3t", "LTOKEN", "LOCPW", "CSIG"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " leaked: " << log;
  }
}

// A long body is written in pieces, and the line reads as one written whole.
TEST_F(AgentTest, ALongBodyIsDumpedWholeOnItsLine) {
  VELKDEBUG = "verbose";
  auto agent = GetVelkAgentTransport(logger_, inner_);
  auto req = http::NewRequest("GET", "https://acc.test/long");
  auto resp = agent->RoundTrip(*req);
  ASSERT_TRUE(resp);
  std::string body;
  EXPECT_EQ(http::ReadAll(*resp->body, &body), nullptr);
  EXPECT_EQ(body, long_body_);
  std::string log = log_.str();
  const std::string field = " body=" + logging::QuoteValue(MaskBody(long_body_)) + "\n";
  ASSERT_NE(log.find(field), std::string::npos) << log.substr(0, 300);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << "one line each way";
}

TEST_F(AgentTest, OnlyExactlyVerboseDumps) {
  for (const char* setting : {"Verbose", "verbose ", "1", ""}) {
    VELKDEBUG = setting;
    log_.str("");
    auto agent = GetVelkAgentTransport(logger_, inner_);
    auto req = http::NewRequest("GET", "https://acc.test/x");
    ASSERT_TRUE(agent->RoundTrip(*req));
    EXPECT_EQ(log_.str(), "") << "VELKDEBUG=\"" << setting << "\"";
  }
}

TEST_F(AgentTest, ReadErrorsOfTheCopyReachTheReader) {
  VELKDEBUG = "verbose";
  auto agent = GetVelkAgentTransport(logger_, inner_);
  auto req = http::NewRequest("GET", "https://acc.test/broken");
  auto resp = agent->RoundTrip(*req);
  ASSERT_TRUE(resp);
  std::string body;
  EXPECT_EQ(http::ReadAll(*resp->body, &body), broken_);
  EXPECT_EQ(body, "part");

  auto up = http::NewRequest("PUT", "https://acc.test/up");
  http::SetBody(*up, std::make_shared<BrokenBody>(broken_), -1);
  ASSERT_TRUE(agent->RoundTrip(*up));
  EXPECT_EQ(sent_body_, "part") << "the inner transport saw the bytes, then the error";
}

TEST_F(AgentTest, RefusedConnectionGivesRequestEntryOnly) {
  VELKDEBUG = "verbose";
  auto agent = GetVelkAgentTransport(logger_, std::make_shared<http::Transport>());
  auto req =
      http::NewRequest("GET", "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/");
  EXPECT_FALSE(agent->RoundTrip(*req));
  EXPECT_NE(log_.str().find("[REQ]"), std::string::npos);
  EXPECT_EQ(log_.str().find("[RESP]"), std::string::npos);
  EXPECT_NE(log_.str().find("body=\"\""), std::string::npos) << log_.str();
}

TEST(NewTransportTest, EachCallMakesItsOwnTransport) {
  auto a = GetVelkAgentTransport(nullptr, nullptr);
  auto b = GetVelkAgentTransport(nullptr, nullptr);
  ASSERT_NE(a->transport(), nullptr);
  EXPECT_NE(a->transport(), b->transport());
  EXPECT_EQ(a->Inner(), a->transport());
  EXPECT_NE(dynamic_cast<http::RequestCanceler*>(a->transport().get()), nullptr);
  EXPECT_FALSE(a->logger()->Enabled(logging::Level::kDebug));
}

}  // namespace
}  // namespace vurn
