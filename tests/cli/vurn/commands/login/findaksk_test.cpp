#include "cli/vurn/commands/login/findaksk.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/vurn/env/env.h"
#include "fake/server.h"
#include "rpc/answer.h"

namespace vurn {
namespace {

class FindAkSkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.Start(), nullptr);
    ASSERT_EQ(elsewhere_.Start(), nullptr);
    saved_ = {AccountHost, AppHost};
    AccountHost = AppHost = server_.BaseUrl();
    v_.Logger = std::make_shared<logging::Logger>(&log_);
    server_.Script("POST", "/oauth2/token", fake::Reply::Json(200, R"({"access_token":"TOK"})"));
    elsewhere_.Script("*", "/{any...}", fake::Reply::Json(200, "[]"));
  }
  void TearDown() override {
    AccountHost = saved_[0];
    AppHost = saved_[1];
  }

  fake::Server server_, elsewhere_;
  std::vector<std::string> saved_;
  std::ostringstream log_;
  Vurn v_;
};

TEST_F(FindAkSkTest, KeyListAnswers) {
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string ak, sk, error;
  };
  const Case cases[] = {
      {"first enabled pair",
       fake::Reply::Json(
           200,
           R"([{"ak":"D","sk":"DS","state":"disabled"},)"
           R"({"ak":"E","sk":"ES","state":"enabled"},{"ak":"F","sk":"FS","state":"enabled"}])"),
       "E", "ES", ""},
      {"keys in capitals", fake::Reply::Json(200, R"([{"AK":"A","Sk":"S","STATE":"enabled"}])"),
       "A", "S", ""},
      {"no pair", fake::Reply::Json(200, "[]"), "", "", "fail to login: velk account is disabled"},
      {"only disabled pairs", fake::Reply::Json(200, R"([{"ak":"D","sk":"DS","state":"Enabled"}])"),
       "", "", "fail to login: velk account is disabled"},
      {"a refusal is its status line", fake::Reply::Json(403, R"({"error":"no"})"), "", "",
       "fail to login: 403 Forbidden"},
      {"not a list", fake::Reply::Json(200, R"({"ak":"A"})"), "", "",
       "fail to login: unexpected response from server"},
      {"a list past the answer cap",
       fake::Reply::Json(200, "[" + std::string(rpc::kMaxAnswerBytes, ' ') + "]"), "", "",
       "fail to login: the answer is larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Script("GET", "/v1/keys", c.reply);
    auto got = findAkSk(v_, "kite", "pw");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << ErrText(got.error());
      EXPECT_EQ(got->Ak, c.ak);
      EXPECT_EQ(got->Sk, c.sk);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(ErrText(got.error()), c.error);
    }
    fake::Request keys = server_.Requests().back();
    EXPECT_EQ(keys.target, "/v1/keys");
    EXPECT_EQ(keys.Header("Authorization"), "Bearer TOK");
    EXPECT_EQ(keys.Header("User-Agent").find("vurn"), std::string::npos) << "no agent of ours";
  }
}

TEST_F(FindAkSkTest, TokenServiceErrorsAreWrapped) {
  server_.Script("POST", "/oauth2/token",
                 fake::Reply::Json(401, R"({"error":"invalid password","error_code":1001})"));
  auto got = findAkSk(v_, "kite", "wrong");
  ASSERT_FALSE(got);
  EXPECT_EQ(ErrText(got.error()), "fail to login: invalid password");
  EXPECT_EQ(server_.Requests().size(), 1u) << "no key list without a token";
}

TEST_F(FindAkSkTest, ATokenAnswerPastTheCapIsRefused) {
  std::string padded = R"({"access_token":"TOK")" + std::string(rpc::kMaxAnswerBytes, ' ') + "}";
  server_.Script("POST", "/oauth2/token", fake::Reply::Json(200, padded));
  auto got = findAkSk(v_, "kite", "pw");
  ASSERT_FALSE(got);
  EXPECT_EQ(ErrText(got.error()), "fail to login: the answer is larger than 64 MiB");
  EXPECT_EQ(server_.Requests().size(), 1u) << "no key list without a token";
}

// Neither the password nor the token reaches another host.
TEST_F(FindAkSkTest, RedirectsToAnotherHostCarryNoSecret) {
  // Another host name for the other loopback server: the port alone is no other host.
  const std::string away = "http://localhost:" + std::to_string(elsewhere_.port()) + "/take";
  server_.Script("POST", "/oauth2/token",
                 fake::Reply{.status = 307, .headers = {{"Location", away}}});
  auto token = findAkSk(v_, "kite", "pw");
  ASSERT_FALSE(token);
  EXPECT_EQ(ErrText(token.error()), "fail to login: invalid response: 307 Temporary Redirect");
  EXPECT_TRUE(elsewhere_.Requests().empty());

  server_.Script("POST", "/oauth2/token", fake::Reply::Json(200, R"({"access_token":"TOK"})"));
  server_.Script("GET", "/v1/keys", fake::Reply{.status = 302, .headers = {{"Location", away}}});
  auto keys = findAkSk(v_, "kite", "pw");
  ASSERT_FALSE(keys);
  EXPECT_EQ(ErrText(keys.error()), "fail to login: velk account is disabled");
  ASSERT_EQ(elsewhere_.Requests().size(), 1u);
  EXPECT_EQ(elsewhere_.Requests()[0].Header("Authorization"), "");
  EXPECT_EQ(elsewhere_.Requests()[0].body, "");
}

}  // namespace
}  // namespace vurn
