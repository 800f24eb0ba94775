// The platform client's signatures checked by an independent peer: the
// Python verifier recomputes the string to sign from what it receives.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "http/transport.h"
#include "main/dirs.h"
#include "rpc/error_info.h"
#include "vurnsdk/fake_client.h"
#include "vurnsdk/index_api.h"
#include "vurnsdk/velk_client.h"

extern char** environ;

namespace vurn::vurnsdk {
namespace {

namespace fs = std::filesystem;

// One verifier process on 127.0.0.1, stopped with the fixture.
class Verifier {
 public:
  Verifier(const std::string& ak, const std::string& sk) {
    dir_ = fs::temp_directory_path() / ("vurnsdk-verifier-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::string script = testdirs::Source() + "/tests/rpc/verifier.py";
    std::string port_file = (dir_ / "port").string();
    std::vector<std::string> args = {"python3",      script, "--port-file",  port_file,
                                     "--access-key", ak,     "--secret-key", sk,
                                     "--log",        log()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Up to 30 s: a loaded machine can take seconds to start python3.
    for (int i = 0; i < 1200 && pid_ != 0 && port_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      std::ifstream in(port_file);
      std::getline(in, port_);
    }
  }
  ~Verifier() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string url() const { return "http://127.0.0.1:" + port_; }
  bool up() const { return !port_.empty(); }
  std::string log() const { return (dir_ / "log").string(); }
  std::string Lines() const {
    std::ifstream in(log());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path dir_;
  pid_t pid_ = 0;
  std::string port_;
};

std::shared_ptr<VelkClient> Client(const Verifier& v, const std::string& sk) {
  VelkConfig config = FakeConfig(v.url(), "agent");
  config.SecretKey = mac::SecretKey(sk);
  return NewVelkClient(std::move(config));
}

TEST(VerifierTest, AcceptsTheClientsSignatures) {
  Verifier v("AK", "the-secret");
  ASSERT_TRUE(v.up());
  auto client = Client(v, "the-secret");

  // The verifier answers an object: a list call then fails to decode, but it
  // was accepted; the inspection decodes it (unknown keys are ignored).
  EXPECT_FALSE(client->ListStacks(nullptr));
  EXPECT_TRUE(client->GetServiceInspect(nullptr, "", "web"));
  EXPECT_TRUE(client->GetServiceInspect(nullptr, "a b/c", "d%e"));

  auto wrong = Client(v, "another-secret")->GetServiceInspect(nullptr, "s", "web");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(rpc::HttpCodeOf(wrong.error()), 401);
  EXPECT_EQ(ErrText(wrong.error()), "signature mismatch");

  EXPECT_EQ(v.Lines(),
            "accepted GET /v3/stacks\n"
            "accepted GET /v3/stacks/default/services/web/inspect\n"
            "accepted GET /v3/stacks/a%20b%2Fc/services/d%25e/inspect\n"
            "refused GET /v3/stacks/s/services/web/inspect (signature mismatch)\n");
}

TEST(VerifierTest, AcceptsTheIndexClientsTokenRequest) {
  Verifier v("AK", "the-secret");
  ASSERT_TRUE(v.up());
  auto index = NewIndexClient({.AccessKey = mac::AccessKey("AK"),
                               .SecretKey = mac::SecretKey("the-secret"),
                               .Host = "http://127.0.0.1:1",
                               .RootApp = "acme",
                               .AuthHost = v.url(),
                               .Transport = std::make_shared<http::Transport>()});
  // The index itself is not there; the token request before it is what counts.
  EXPECT_FALSE(index->ListRepo(nullptr, "acme"));
  EXPECT_EQ(v.Lines(),
            "accepted GET /token?scope=repository%3Aacme%2F%2A%3Apull%2Cpush%2Cdel"
            "&scope=repository%3Alibrary%2F%2A%3Apull\n");
}

// The search's own escaping of q (upper-case hex, "+" for a blank) is what
// the signature covers.
TEST(VerifierTest, AcceptsTheLogSearchsSignature) {
  Verifier v("AK", "the-secret");
  ASSERT_TRUE(v.up());
  auto got = Client(v, "the-secret")
                 ->SearchContainerLogs(nullptr, {.RepoType = "container",
                                                 .Query = "(log:\"a b\" AND podIp:10.0.0.2/x%)",
                                                 .Size = 200,
                                                 .Sort = "collectedAtNano:asc"});
  EXPECT_TRUE(got) << ErrText(got.error());
  const std::string lines = v.Lines();
  EXPECT_EQ(lines.rfind("accepted GET /v3/logs/search/container?", 0), 0u) << lines;
  EXPECT_NE(lines.find("+"), std::string::npos) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

}  // namespace
}  // namespace vurn::vurnsdk
