// Requests signed by our signer, checked by an independent verifier that
// recomputes the string to sign in Python.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "http/servers.h"
#include "http/transport.h"
#include "mac/mac.h"
#include "main/dirs.h"
#include "rpc/client.h"
#include "rpc/v2/client.h"
#include "zarvomac/zarvomac.h"

namespace vurn::rpc {
namespace {

class Verifier {
 public:
  Verifier(const std::string& ak, const std::string& sk) {
    std::string port_file = dir_.path + "/port";
    log_ = dir_.path + "/log";
    child_ = testing::Child::Start({"python3", testdirs::Source() + "/tests/rpc/verifier.py",
                                    "--port-file", port_file, "--access-key", ak, "--secret-key",
                                    sk, "--log", log_});
    for (int i = 0; i < 200 && port_.empty(); i++) {
      std::ifstream(port_file) >> port_;
      if (port_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool up() const { return !port_.empty(); }

 private:
  testing::ScratchDir dir_;
  std::string log_;
  std::string port_;
  std::unique_ptr<testing::Child> child_;
};

struct Payload {
  std::string name;
  std::vector<int> values;
};
constexpr auto JsonFields(json::Of<Payload>) {
  return json::Fields(json::F("name", &Payload::name), json::F("values", &Payload::values));
}

Client Signed(const std::string& ak, const std::string& sk) {
  auto t = std::make_shared<mac::Transport>(mac::Mac{mac::AccessKey(ak), mac::SecretKey(sk)},
                                            std::make_shared<http::Transport>());
  return Client(std::make_shared<http::Client>(t));
}

TEST(Verifier, AcceptsOurSignaturesAndRefusesAnotherSecret) {
  Verifier v("AK-test", "secret/key+1");
  ASSERT_TRUE(v.up());
  Client c = Signed("AK-test", "secret/key+1");

  EXPECT_EQ(c.Call(nullptr, nullptr, "GET", v.Url("/v3/stacks?limit=10&marker=a%2Fb")), nullptr);
  EXPECT_EQ(c.Call(nullptr, nullptr, "DELETE", v.Url("/v3/stacks/s1")), nullptr);
  Payload p{"web \"x\"", {1, 2, 3}};
  EXPECT_EQ(c.CallWithJson(nullptr, nullptr, "POST", v.Url("/v3/stacks"), p), nullptr);
  EXPECT_EQ(c.Call(nullptr, nullptr, "GET", v.Url("/v3/a%20b/c")), nullptr);

  auto octet = c.DoRequestWith(nullptr, "PUT", v.Url("/v3/files/f"), "application/octet-stream",
                               std::make_shared<http::BytesBody>(std::string("raw bytes")), 9);
  ASSERT_TRUE(octet);
  EXPECT_EQ(CallRet(nullptr, nullptr, *octet), nullptr);
  auto chunked = c.DoRequestWith(nullptr, "POST", v.Url("/v3/text"), "text/plain",
                                 std::make_shared<http::BytesBody>(std::string("streamed")), -1);
  ASSERT_TRUE(chunked);
  EXPECT_EQ(CallRet(nullptr, nullptr, *chunked), nullptr);

  auto req = http::NewRequest("GET", v.Url("/v3/headers"));
  req->header.Set("X-Zarvo-A", "1");
  req->header.Set("x-zarvo-b", "two");
  req->header.Set("Content-Type", "application/x-www-form-urlencoded");
  auto resp = c.Do(nullptr, *req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(CallRet(nullptr, nullptr, *resp), nullptr);

  // The second-generation signer over the same check.
  auto z = std::make_shared<zarvomac::Transport>(
      mac::Mac{mac::AccessKey("AK-test"), mac::SecretKey("secret/key+1")},
      std::make_shared<http::Transport>());
  v2::Client c2(std::make_shared<http::Client>(z));
  EXPECT_EQ(c2.Call(nullptr, nullptr, "GET", v.Url("/v2/services?x=1")), nullptr);
  EXPECT_EQ(c2.CallWithJson(nullptr, nullptr, "POST", v.Url("/v2/services"), p), nullptr);

  Err refused = Signed("AK-test", "another").Call(nullptr, nullptr, "GET", v.Url("/v3/stacks"));
  EXPECT_EQ(HttpCodeOf(refused), 401);
  EXPECT_EQ(ErrText(refused), "signature mismatch");

  std::string log = v.Log();
  EXPECT_NE(log.find("accepted GET /v3/stacks?limit=10&marker=a%2Fb\n"), std::string::npos) << log;
  EXPECT_NE(log.find("accepted PUT /v3/files/f\n"), std::string::npos) << log;
  EXPECT_NE(log.find("accepted GET /v3/a%20b/c\n"), std::string::npos) << log;
  EXPECT_NE(log.find("refused GET /v3/stacks (signature mismatch)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused GET /v3/stacks?"), std::string::npos) << log;
  size_t accepted = 0;
  for (size_t at = 0; (at = log.find("accepted ", at)) != std::string::npos; at++) accepted++;
  EXPECT_EQ(accepted, 9u) << log;
}

}  // namespace
}  // namespace vurn::rpc
