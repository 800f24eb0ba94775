// HTTPS_PROXY and NO_PROXY against a real tinyproxy. Loopback is never
// proxied, so the test needs a name that is not loopback yet resolves to
// 127.0.0.1: it runs in a private network and mount namespace of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "http/servers.h"
#include "main/dirs.h"

namespace vurn::http {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProxyNamespaceTest, ProxiesThroughTinyproxyUnlessNoProxySaysSo) {
  if (testing::Shell("unshare --net --mount true") != 0) {
    GTEST_SKIP() << "cannot make a private network and mount namespace here (needs root)";
  }
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::MakePki(dir.path, "api.test"));
  std::string out;
  int rc = testing::Shell("unshare --net --mount bash " + testdirs::Source() +
                              "/tests/http/proxy_ns.sh " + testdirs::Binary() +
                              "/tests/http/http_proxy_probe " + dir.path,
                          &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(Slurp(dir.path + "/via_proxy.out"), "tls ok\n") << Slurp(dir.path + "/tinyproxy.log");
  EXPECT_EQ(Slurp(dir.path + "/connects_after_proxy"), "1\n") << Slurp(dir.path + "/tinyproxy.log");
  EXPECT_EQ(Slurp(dir.path + "/direct.out"), "tls ok\n");
  EXPECT_EQ(Slurp(dir.path + "/connects_after_direct"), "1\n") << "NO_PROXY must bypass the proxy";
  EXPECT_EQ(Slurp(dir.path + "/signed_length.out"), "plain ok\n");
  EXPECT_EQ(Slurp(dir.path + "/gets_after_signed_length"), "1\n")
      << "NO_PROXY=10.0.0.0/-0 must not bypass the proxy\n"
      << Slurp(dir.path + "/tinyproxy.log");
}

}  // namespace
}  // namespace vurn::http
