// images push and pull against the fake Engine, exact on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/engine.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/engine_env.h"
#include "fake/engine_fake.h"
#include "fake/test_ca.h"
#include "json/value.h"
#include "vurnsdk/mock_velk_client.h"

namespace vurn {
namespace {

using images::enginetest::DecodeUrlBase64;
using images::enginetest::ScopedEnv;

// What the Engine saw of one request: "METHOD target" and its credentials
// decoded ("" when none were sent).
struct Seen {
  std::string line;
  std::string auth;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.line << " auth=" << s.auth << "}";
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Install(server_);
    ASSERT_EQ(server_.Start(), nullptr);
    images::enginetest::UseEngineAt(env_, server_.port());
    env_.Set("VELKINDEXHOST", "https://reg.test:5000");
  }

  cmdkit::Outcome Run(cmdkit::Builder build, const std::string& line, bool debug = false) {
    cmdkit::Harness h;
    h.LoggedIn();
    h.Mock();
    if (debug) h.v.Logger->SetLevel(logging::Level::kDebug);
    return h.Run(build, line);
  }

  std::vector<Seen> Requests() {
    std::vector<Seen> out;
    for (const fake::Request& r : server_.Requests()) {
      std::string auth = r.Header("X-Registry-Auth");
      out.push_back({r.method + " " + r.target, auth.empty() ? "" : DecodeUrlBase64(auth)});
    }
    return out;
  }

  fake::FakeEngine engine_;
  fake::Server server_;
  ScopedEnv env_;
};

const std::string kKeys = R"({"username":"tester-ak","password":"tester-sk"})";

TEST_F(EngineTest, PushAndPullOnTheWire) {
  struct Case {
    const char* name;
    cmdkit::Builder build;
    std::string line;
    std::optional<std::string> index_host;  // VELKINDEXHOST; nullopt: the login's hub (none)
    std::string err;
    std::vector<Seen> seen;
  };
  const std::string list = "GET /v1.22/images/json";
  const Case cases[] = {
      {"push web: found as web:latest, tagged into the account",
       CmdImagesPush,
       "web",
       "https://reg.test:5000",
       "",
       {{list, ""},
        {"POST /v1.22/images/sha256:web/tag?repo=reg.test%3A5000%2Ftester%2Fweb&tag=latest", ""},
        {"POST /v1.22/images/reg.test:5000/tester/web/push?tag=latest", kKeys}}},
      {"push team/web:2 keeps its namespace",
       CmdImagesPush,
       "team/web:2",
       "https://reg.test:5000",
       "",
       {{list, ""},
        {"POST /v1.22/images/sha256:web/tag?repo=reg.test%3A5000%2Fteam%2Fweb&tag=2", ""},
        {"POST /v1.22/images/reg.test:5000/team/web/push?tag=2", kKeys}}},
      {"push of an unknown name",
       CmdImagesPush,
       "nothere:1",
       "https://reg.test:5000",
       "ERROR fail to push image: not found\n",
       {{list, ""}}},
      {"push of a registry name tags nothing",
       CmdImagesPush,
       "reg.test:5000/tester/web:1",
       "http://reg.test:5000",
       "",
       {{list, ""}, {"POST /v1.22/images/reg.test:5000/tester/web/push?tag=1", kKeys}}},
      {"push with an empty prefix: as typed, no credentials",
       CmdImagesPush,
       "web",
       std::nullopt,
       "",
       {{list, ""}, {"POST /v1.22/images/web/push?tag=latest", ""}}},
      {"pull web:1 from the registry",
       CmdImagesPull,
       "web:1",
       "https://reg.test:5000",
       "",
       {{"POST /v1.22/images/create?fromImage=reg.test%3A5000%2Fweb&tag=1", kKeys}}},
      {"pull of a port-qualified foreign name goes under the prefix",
       CmdImagesPull,
       "host:5000/web",
       "https://reg.test:5000",
       "",
       {{"POST /v1.22/images/create?fromImage=reg.test%3A5000%2Fhost%3A5000%2Fweb&tag=latest",
         kKeys}}},
      {"pull of a name holding the prefix elsewhere",
       CmdImagesPull,
       "evil/reg.test:5000/x:2",
       "https://reg.test:5000",
       "",
       {{"POST /v1.22/images/create?fromImage=reg.test%3A5000%2Fevil%2Freg.test%3A5000%2Fx&tag=2",
         kKeys}}},
      // The prefix is a host: a longer port or host name is another registry.
      {"pull of a look-alike port goes under the prefix",
       CmdImagesPull,
       "reg.test:50001/x",
       "https://reg.test:5000",
       "",
       {{"POST /v1.22/images/create?fromImage=reg.test%3A5000%2Freg.test%3A50001%2Fx&tag=latest",
         kKeys}}},
      {"pull of a look-alike host goes under the prefix",
       CmdImagesPull,
       "reg.test:5000.evil/x",
       "https://reg.test:5000",
       "",
       {{"POST "
         "/v1.22/images/create?fromImage=reg.test%3A5000%2Freg.test%3A5000.evil%2Fx&tag=latest",
         kKeys}}},
      {"pull of a registry name as typed",
       CmdImagesPull,
       "reg.test:5000/tester/web",
       "https://reg.test:5000",
       "",
       {{"POST /v1.22/images/create?fromImage=reg.test%3A5000%2Ftester%2Fweb&tag=latest", kKeys}}},
      {"pull with an empty prefix: as typed, no credentials",
       CmdImagesPull,
       "web:1",
       std::nullopt,
       "",
       {{"POST /v1.22/images/create?fromImage=web&tag=1", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    ScopedEnv env;
    env.Set("VELKINDEXHOST", c.index_host);
    auto got = Run(c.build, c.line);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
    EXPECT_EQ(Requests(), c.seen);
    if (c.err.empty()) {
      EXPECT_EQ(got.out, "done\n");
    }
  }
}

TEST_F(EngineTest, UnauthorizedIsAskedAgainOnce) {
  engine_.unauthorized_first = 1;
  auto got = Run(CmdImagesPush, "reg.test:5000/tester/web:1");
  EXPECT_EQ(got.status, 0) << got.err;
  const std::string push = "POST /v1.22/images/reg.test:5000/tester/web/push?tag=1";
  EXPECT_EQ(Requests(),
            (std::vector<Seen>{{"GET /v1.22/images/json", ""}, {push, kKeys}, {push, kKeys}}));

  engine_.unauthorized_first = 3;
  server_.ClearRequests();
  got = Run(CmdImagesPull, "web:1");
  EXPECT_EQ(got.err, "ERROR fail to pull image: unauthorized: authentication required\n");
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(EngineTest, StreamErrorsAndProgressStay) {
  struct Case {
    std::vector<std::string> stream;
    std::string out, err;
    bool ok = false;
  };
  const Case cases[] = {
      {{R"({"status":"Pulling"})", R"({"errorDetail":{"code":401,"message":"x"},"error":"x"})"},
       "Pulling\n",
       "ERROR fail to pull image: Authentication is required.\n"},
      {{R"({"status":"a"}{"errorDetail":{"message":"manifest unknown"}})"},
       "a\n",
       "ERROR fail to pull image: manifest unknown\n"},
      {{R"({"status":"a"} {"status":)"}, "a\n", ""},  // cut short: an end error
      {{R"({"status":5})"}, "", "ERROR fail to pull image: unexpected response from server\n"},
      // One message is as long as an answer may be, blanks too.
      {{R"({"status":"a")" + std::string(60 << 20, ' ') + "}"}, "a\n", "", true},
      {{R"({"status":"a")" + std::string(65 << 20, ' ') + "}"},
       "",
       "ERROR fail to pull image: json: the value is longer than 64 MiB\n"},
  };
  for (const Case& c : cases) {
    engine_.stream = c.stream;
    auto got = Run(CmdImagesPull, "web:1");
    EXPECT_EQ(got.out, c.out) << c.stream[0].substr(0, 80);
    if (c.ok) {
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.err, "");
    } else if (c.err.empty()) {
      EXPECT_EQ(got.status, 255) << c.stream[0].substr(0, 80);
      EXPECT_EQ(got.err.rfind("ERROR fail to pull image: ", 0), 0u) << got.err;
    } else {
      EXPECT_EQ(got.err, c.err) << c.stream[0].substr(0, 80);
    }
  }
}

TEST_F(EngineTest, ConnectionSettings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err_start;    // "" for success
    std::string path;         // of the one request, when it succeeds
    std::string secret = "";  // in no part of the error
  };
  const Case cases[] = {
      {"version as given", {{"DOCKER_API_VERSION", "v1.41"}}, "", "/v1.41/images/create"},
      {"version without v", {{"DOCKER_API_VERSION", "1.41"}}, "", "/1.41/images/create"},
      {"unparsable host",
       {{"DOCKER_HOST", "ftp://x"}},
       "ERROR fail to pull image: unable to parse docker host `ftp://x`",
       ""},
      {"host without port",
       {{"DOCKER_HOST", "tcp://127.0.0.1"}},
       "ERROR fail to pull image: unable to parse docker host",
       ""},
      {"missing TLS files",
       {{"DOCKER_CERT_PATH", "/nonexistent-certs"}},
       "ERROR fail to pull image: could not read /nonexistent-certs/",
       ""},
      {"nothing listening on the socket",
       {{"DOCKER_HOST", "unix:///nonexistent/docker.sock"}},
       "ERROR fail to pull image: cannot connect to the Docker daemon at "
       "unix:///nonexistent/docker.sock",
       ""},
      {"a host with a password",
       {{"DOCKER_HOST", "tcp://du:DockPw12345@127.0.0.1"}},
       "ERROR fail to pull image: unable to parse docker host `tcp://du:xxxxx@127.0.0.1`",
       "",
       "DockPw12345"},
      {"a host with a password and a port",
       {{"DOCKER_HOST", "tcp://du:DockPw12345@127.0.0.1:9"}},
       "ERROR fail to pull image: unable to parse docker host `tcp://du:xxxxx@127.0.0.1:9`",
       "",
       "DockPw12345"},
      {"a host with a token",
       {{"DOCKER_HOST", "tcp://127.0.0.1:9/?token=Tok3nValue99"}},
       "ERROR fail to pull image: ",
       "",
       "Tok3nValue99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    ScopedEnv env;
    for (const auto& [k, v] : c.env) env.Set(k, v);
    auto got = Run(CmdImagesPull, "web:1");
    if (c.err_start.empty()) {
      EXPECT_EQ(got.status, 0) << got.err;
      auto reqs = server_.Requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].path, c.path);
      for (const char* header : {"User-Agent", "Content-Type", "Accept", "Expect"}) {
        EXPECT_EQ(reqs[0].Header(header), "") << header;
      }
    } else {
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(got.err.rfind(c.err_start, 0), 0u) << got.err;
      EXPECT_EQ(got.err.find(c.secret.empty() ? "\x01" : c.secret), std::string::npos) << got.err;
    }
  }
}

TEST_F(EngineTest, DefaultBranchSendsItsUserAgent) {
  ScopedEnv env;
  env.Set("DOCKER_HOST", std::nullopt);
  env.Set("DOCKER_API_VERSION", "v9.99");  // not read without DOCKER_HOST
  auto engine = images::getDockerClient("tcp://127.0.0.1:" + std::to_string(server_.port()));
  ASSERT_TRUE(engine) << ErrText(engine.error());
  auto list = (*engine)->ImageList();
  ASSERT_TRUE(list) << ErrText(list.error());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].RepoTags, (std::vector<std::string>{"web:latest", "team/web:2"}));
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/v1.22/images/json");
  EXPECT_EQ(reqs[0].Header("User-Agent"), images::kEngineUserAgent);
}

TEST_F(EngineTest, DebugLinesNameImagesButNoKeys) {
  auto got = Run(CmdImagesPush, "web", true);
  EXPECT_EQ(got.status, 0) << got.err;
  for (const char* want : {"msg=registry", "input image=web", "msg=\"iterate images\"",
                           "msg=\"tagged image\"", "image=reg.test:5000/tester/web:latest"}) {
    EXPECT_NE(got.log.find(want), std::string::npos) << want << "\n" << got.log;
  }
  auto encoded = images::EncodeAuthToBase64({.username = "tester-ak", .password = "tester-sk"});
  ASSERT_TRUE(encoded);
  for (const std::string& secret : {std::string("tester-sk"), *encoded}) {
    EXPECT_EQ((got.log + got.out + got.err).find(secret), std::string::npos) << secret;
  }
}

// A registry whose address holds a password: shown masked in the registry
// and auth lines, whether or not the engine takes such a name.
TEST_F(EngineTest, DebugLinesMaskTheRegistrysPassword) {
  ScopedEnv env;
  env.Set("VELKINDEXHOST", "https://hubu:HUBPW9@reg.test:5000");
  for (auto build : {CmdImagesPush, CmdImagesPull}) {
    auto got = Run(build, "web", true);
    for (const char* want :
         {"prefix=hubu:xxxxx@reg.test:5000", "host=https://hubu:xxxxx@reg.test:5000"}) {
      EXPECT_NE(got.log.find(want), std::string::npos) << want << "\n" << got.log;
    }
    EXPECT_EQ(got.log.find("HUBPW9"), std::string::npos) << got.log;
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Engine on a unix socket, and over TLS asking for a client certificate
// made by its CA, each reached through the Docker variables as a user sets them.
TEST(EngineModesTest, UnixSocketAndTls) {
  char dir_template[] = "/tmp/vurn-engine-XXXXXX";  // a socket path stays under 108 bytes
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  fake::FakeEngine socket_engine, tls_engine;
  fake::Server on_socket, on_tls;
  socket_engine.Install(on_socket);
  tls_engine.Install(on_tls);
  const std::string sock = dir + "/engine.sock";
  ASSERT_EQ(on_socket.Start({.unix_socket = sock}), nullptr);
  ASSERT_EQ(on_tls.Start({.tls = true, .client_certs = true}), nullptr);

  // right: the Engine's CA and a client certificate it made; the others
  // change one file each.
  const std::string right = on_tls.ClientCertDir();
  const fake::TestCa mine{ReadAll(right + "/ca.pem"), ReadAll(right + "/cert.pem"),
                          ReadAll(right + "/key.pem")};
  ASSERT_FALSE(mine.ca_pem.empty() || mine.cert_pem.empty() || mine.key_pem.empty());
  auto other = fake::MakeTestCa();
  ASSERT_TRUE(other);
  const std::string other_ca = dir + "/other-ca", other_client = dir + "/other-client",
                    no_key = dir + "/no-key";
  ASSERT_EQ(fake::WriteTestCa({other->ca_pem, mine.cert_pem, mine.key_pem}, other_ca), nullptr);
  ASSERT_EQ(fake::WriteClientCerts(
                {mine.ca_pem, "", "", other->client_cert_pem, other->client_key_pem}, other_client),
            nullptr);
  ASSERT_EQ(fake::WriteTestCa(mine, no_key), nullptr);
  ASSERT_EQ(unlink((no_key + "/key.pem").c_str()), 0);

  const std::string tcp = "tcp://127.0.0.1:" + std::to_string(on_tls.port());
  const std::string ok = "";
  struct Case {
    const char* name;
    std::string host;
    std::optional<std::string> cert_path, verify;
    std::string err_start;  // "" for success
  };
  const Case cases[] = {
      {"plain on a unix socket", "unix://" + sock, std::nullopt, std::nullopt, ok},
      {"verified against the Engine's CA", tcp, right, "1", ok},
      {"another CA refuses the Engine", tcp, other_ca, "1",
       "ERROR fail to pull image: cannot connect to the Docker daemon at https://127.0.0.1:"},
      {"no verification takes any CA", tcp, other_ca, "", ok},
      {"the Engine refuses a client certificate it did not make", tcp, other_client, "",
       "ERROR fail to pull image: cannot connect to the Docker daemon at "},
      {"a missing key.pem", tcp, no_key, "1",
       "ERROR fail to pull image: could not read " + no_key + "/key.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_socket.ClearRequests();
    on_tls.ClearRequests();
    ScopedEnv env;
    images::enginetest::UseEngineAt(env, 0);
    env.Set("DOCKER_HOST", c.host);
    env.Set("DOCKER_CERT_PATH", c.cert_path);
    env.Set("DOCKER_TLS_VERIFY", c.verify);
    env.Set("VELKINDEXHOST", "https://reg.test:5000");
    cmdkit::Harness h;
    h.LoggedIn();
    h.Mock();
    auto got = h.Run(CmdImagesPull, "web:1");
    auto seen = c.host == tcp ? on_tls.Requests() : on_socket.Requests();
    if (c.err_start.empty()) {
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.out, "done\n");
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].target, "/v1.22/images/create?fromImage=reg.test%3A5000%2Fweb&tag=1");
      EXPECT_EQ(DecodeUrlBase64(seen[0].Header("X-Registry-Auth")), kKeys);
    } else {
      EXPECT_EQ(got.status, 255);
      EXPECT_EQ(got.err.rfind(c.err_start, 0), 0u) << got.err;
      EXPECT_TRUE(seen.empty());
    }
  }
  on_socket.Stop();
  std::filesystem::remove_all(dir);
}

TEST(EngineRecordsTest, EncodingAndNames) {
  auto all = images::EncodeAuthToBase64({.username = "u",
                                         .password = "p?>",
                                         .auth = "a",
                                         .email = "e",
                                         .serveraddress = "s",
                                         .identitytoken = "i",
                                         .registrytoken = "r"});
  ASSERT_TRUE(all);
  EXPECT_EQ(DecodeUrlBase64(*all),
            R"({"username":"u","password":"p?>","auth":"a","email":"e","serveraddress":"s",)"
            R"("identitytoken":"i","registrytoken":"r"})");
  EXPECT_EQ(all->find_first_of("+/"), std::string::npos) << *all;
  EXPECT_EQ(*images::EncodeAuthToBase64({}), "e30=");  // {}
  EXPECT_EQ(images::Base64("ab"), "YWI=");
  EXPECT_EQ(images::Base64("\xfb\xff", true), "-_8=");

  EXPECT_EQ(images::extractRegistryPrefix("https://hub.test:5000"), "hub.test:5000");
  EXPECT_EQ(images::extractRegistryPrefix("http://a/https://b"), "a/b");
  EXPECT_EQ(images::extractRegistryPrefix(""), "");

  struct Ref {
    std::string in, name, tag;
  };
  for (const Ref& r : std::vector<Ref>{{"web", "web", ""},
                                       {"web:1", "web", "1"},
                                       {"host:5000/web", "host:5000/web", ""},
                                       {"host:5000/a/web:2", "host:5000/a/web", "2"}}) {
    auto got = images::SplitReference(r.in);
    EXPECT_EQ(got.name, r.name) << r.in;
    EXPECT_EQ(got.tag, r.tag) << r.in;
  }
}

}  // namespace
}  // namespace vurn
