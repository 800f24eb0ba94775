// TLS against real peers: nginx with certificates of a test CA, a Python TLS
// stub for the raw upgraded connection, and a listener that never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "http/rawconn.h"
#include "http/servers.h"
#include "http/transport.h"

namespace vurn::http {
namespace {

bool WaitForPort(int port) {
  for (int i = 0; i < 100; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::ScratchDir();
    pki_ok_ = testing::MakePki(dir_->path);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(pki_ok_) << "openssl could not make the test PKI"; }

  std::string File(const std::string& name) const { return dir_->path + "/" + name; }

  // nginx serving "tls ok" with `cert` on a free port; returns the port.
  int StartNginx(const std::string& cert) {
    int port = testing::FreePort();
    std::string conf = File("nginx-" + cert + ".conf");
    std::ofstream(conf) << "daemon off; master_process off; pid " << File(cert + ".pid")
                        << "; error_log " << File("error.log") << ";\n"
                        << "events {}\nhttp {\n access_log off;\n"
                        << " client_body_temp_path " << dir_->path << ";\n"
                        << " server {\n  listen 127.0.0.1:" << port << " ssl;\n"
                        << "  ssl_certificate " << File(cert + ".pem") << ";\n"
                        << "  ssl_certificate_key " << File(cert + ".key") << ";\n"
                        << "  location / { return 200 \"tls ok\"; }\n }\n}\n";
    nginx_.push_back(testing::Child::Start({"nginx", "-p", dir_->path, "-c", conf}));
    return WaitForPort(port) ? port : 0;
  }

  Result<std::string> Get(const std::string& url) {
    auto transport = std::make_shared<Transport>();
    auto req = NewRequest("GET", url);
    auto resp = transport->RoundTrip(*req);
    if (!resp) return Fail(resp.error());
    std::string body;
    if (Err e = ReadAll(*resp->body, &body)) return Fail(e);
    return body;
  }

  static testing::ScratchDir* dir_;
  static bool pki_ok_;
  std::vector<std::unique_ptr<testing::Child>> nginx_;
};

testing::ScratchDir* TlsTest::dir_ = nullptr;
bool TlsTest::pki_ok_ = false;

TEST_F(TlsTest, VerifiesThePeerAgainstTheConfiguredRoots) {
  int good = StartNginx("localhost");
  int other = StartNginx("other");
  ASSERT_GT(good, 0) << "nginx did not start";
  ASSERT_GT(other, 0) << "nginx did not start";
  std::string url = "https://localhost:" + std::to_string(good) + "/";
  {
    ScopedEnv file("SSL_CERT_FILE", File("ca.pem"));
    auto body = Get(url);
    ASSERT_TRUE(body) << ErrText(body.error());
    EXPECT_EQ(*body, "tls ok");
    auto wrong_name = Get("https://localhost:" + std::to_string(other) + "/");
    EXPECT_FALSE(wrong_name) << "a certificate for other.test must be refused";
  }
  {
    ScopedEnv file("SSL_CERT_FILE", "");
    EXPECT_FALSE(Get(url)) << "the test CA is not among the system's roots";
  }
  {
    std::string certs = File("certs");
    ASSERT_EQ(testing::Shell("mkdir -p " + certs + " && cp " + File("ca.pem") + " " + certs +
                             "/ && openssl rehash " + certs),
              0);
    ScopedEnv dir("SSL_CERT_DIR", certs);
    auto body = Get(url);
    ASSERT_TRUE(body) << ErrText(body.error());
  }
}

TEST_F(TlsTest, HandshakeThatNeverEndsFailsAfterTenSeconds) {
  // The kernel accepts the connection; nobody ever reads the hello.
  testing::LoopbackListener listener(8);
  ASSERT_GT(listener.port(), 0);
  auto start = std::chrono::steady_clock::now();
  auto got = Get("https://" + listener.Address() + "/");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ErrTLSHandshakeTimeout) << ErrText(got.error());
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(25));
}

TEST_F(TlsTest, RawConnectionKeepsTheBytesThatCameWithTheHead) {
  for (bool tls : {false, true}) {
    ScopedEnv file("SSL_CERT_FILE", tls ? File("ca.pem") : "");
    testing::CaptureServer server(tls ? File("localhost.pem") : "",
                                  tls ? File("localhost.key") : "");
    ASSERT_GT(server.port, 0);
    std::string base =
        std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port);
    auto req = NewRequest("POST", base + "/upgrade");
    req->header.Set("Connection", "Upgrade");
    req->header.Set("Upgrade", "tcp");
    auto conn = DialRaw(*req);
    ASSERT_TRUE(conn) << tls << ": " << ErrText(conn.error());
    EXPECT_EQ((*conn)->head().status_code, 101);
    EXPECT_EQ((*conn)->head().header.Get("Upgrade"), "tcp");
    char buf[64];
    std::string early;
    while (early.size() < 5) {
      auto n = (*conn)->Read(buf, sizeof(buf));
      ASSERT_TRUE(n && *n > 0) << tls;
      early.append(buf, *n);
    }
    EXPECT_EQ(early, "early") << tls;
    ASSERT_EQ((*conn)->Write("ping"), nullptr);
    std::string echo;
    while (echo.size() < 4) {
      auto n = (*conn)->Read(buf, sizeof(buf));
      ASSERT_TRUE(n && *n > 0) << tls;
      echo.append(buf, *n);
    }
    EXPECT_EQ(echo, "ping") << tls;

    // Close from another thread ends a blocked read.
    std::thread closer([c = *conn] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      c->Close();
    });
    auto blocked = (*conn)->Read(buf, sizeof(buf));
    closer.join();
    EXPECT_FALSE(blocked && *blocked > 0) << tls;

    // An answer that is not an upgrade keeps its body for the caller.
    auto plain = NewRequest("GET", base + "/x");
    auto answer = DialRaw(*plain);
    ASSERT_TRUE(answer) << ErrText(answer.error());
    EXPECT_EQ((*answer)->head().status_code, 200);
    std::string body;
    EXPECT_EQ((*answer)->ReadBody(&body), nullptr);
    EXPECT_NE(body.find("GET /x HTTP/1.1"), std::string::npos) << body;
  }
}

TEST_F(TlsTest, RawDialFailuresNameTheirStep) {
  auto req = NewRequest("GET", "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/");
  auto conn = DialRaw(*req);
  ASSERT_FALSE(conn);
  const auto* e = ErrAs<RawConnError>(conn.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->step, RawConnError::kDial);

  ScopedEnv file("SSL_CERT_FILE", "");
  testing::CaptureServer server(File("localhost.pem"), File("localhost.key"));
  auto untrusted = NewRequest("GET", "https://127.0.0.1:" + std::to_string(server.port) + "/");
  auto refused = DialRaw(*untrusted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(ErrAs<RawConnError>(refused.error())->step, RawConnError::kDial);
}

}  // namespace
}  // namespace vurn::http
