// images push and pull against the fake Engine, exact on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/vurn/cmd_images.h"
#include "cli/vurn/commands.h"
#include "cli/vurn/images/engine.h"
#include "cli/vurn/images/engine_env.h"
#include "cli/vurn/kit/cmdkit.h"
#include "fake/engine_fake.h"
#include "fake/test_ca.h"
#include "json/value.h"

namespace vurn {
namespace {

using images::enginetest::DecodeUrlBase64;
using images::enginetest::ScopedEnv;

// What the Engine saw of one request: "METHOD target" and its credentials
// decoded ("" when none were sent).
struct Seen {
  std::string line;
  std::string auth;
  // Memberwise equality lets a whole std::vector<Seen> be compared at once, so the number, order
  // and credentials of the requests are all checked together.
  bool operator==(const Seen&) const = default;
};
// GoogleTest picks this up by argument-dependent lookup to print a Seen in a failed comparison.
// Without it a mismatch would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.line << " auth=" << s.auth << "}";
}

// Runs the image commands against a fake Engine served in-process: SetUp points the environment at
// the server, Run executes one command line, and Requests turns what the server recorded into
// comparable values. The request log belongs to the server and outlives a single Run, so a test
// that runs several commands and checks the log has to call ClearRequests in between.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Install(server_);
    // The port is read only after Start has succeeded. A fatal failure here makes GoogleTest skip
    // the test body, so no command runs against a server that is not up.
    ASSERT_EQ(server_.Start(), nullptr);
    images::enginetest::UseEngineAt(env_, server_.port());
    // The scheme is dropped when this becomes the registry prefix: the expected requests carry
    // reg.test:5000 alone.
    env_.Set("VELKINDEXHOST", "https://reg.test:5000");
  }

  // Builds a new harness for each call, so login, mocks and log level do not carry over from one
  // command to the next. The debug level has to be set before h.Run, since the log is collected
  // while the command runs.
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
      // An absent header stays "" and skips the decoder. An empty credentials record would decode
      // to {} instead, so the two cases cannot be mistaken for each other.
      std::string auth = r.Header("X-Registry-Auth");
      out.push_back({r.method + " " + r.target, auth.empty() ? "" : DecodeUrlBase64(auth)});
    }
    return out;
  }

  // Declared before server_ so that it is destroyed after it. Tests change its fields after
  // Install and expect the next request to follow them, so the engine has to live as long as the
  // server does.
  fake::FakeEngine engine_;
  fake::Server server_;
  ScopedEnv env_;
};

// Compared as exact text, so the field order counts, and so does leaving out the fields that have
// no value.
const std::string kKeys = R"({"username":"tester-ak","password":"tester-sk"})";

// A push lists the images, tags the match with its registry name if it lacks one, then pushes. A
// pull is a single create request. With prefix reg.test:5000 and account tester, web becomes
// reg.test:5000/tester/web with tag latest, while team/web:2 keeps team in place of the account.
// The name is percent-encoded in a query (%3A, %2F) but stands as it is in a path.
TEST_F(EngineTest, PushAndPullOnTheWire) {
  struct Case {
    const char* name;
    cmdkit::Builder build;
    std::string line;
    std::optional<std::string> index_host;  // VELKINDEXHOST; nullopt: the login's hub (none)
    std::string err;
    std::vector<Seen> seen;
  };
  // Opens every push case, even the one that ends in "not found", and carries no credentials.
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
    // The cases share the fixture's server, so requests left from the previous case would be
    // counted in this one.
    server_.ClearRequests();
    // Laid over the fixture's environment for one iteration, so a case can replace or unset
    // VELKINDEXHOST without touching the Engine address.
    ScopedEnv env;
    env.Set("VELKINDEXHOST", c.index_host);
    auto got = Run(c.build, c.line);
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.status, c.err.empty() ? 0 : 255);
    EXPECT_EQ(Requests(), c.seen);
    // "done" is expected only from a command that succeeded; for a failing case the error text,
    // the status and the requests are what count.
    if (c.err.empty()) {
      EXPECT_EQ(got.out, "done\n");
    }
  }
}

// A refused request is repeated once with the same credentials, and a second refusal is final.
// Only the refused step is repeated: the push sends its list request once and the push request
// twice.
TEST_F(EngineTest, UnauthorizedIsAskedAgainOnce) {
  engine_.unauthorized_first = 1;
  // The name already holds the registry prefix, so no tag request comes between the list and the
  // push.
  auto got = Run(CmdImagesPush, "reg.test:5000/tester/web:1");
  EXPECT_EQ(got.status, 0) << got.err;
  const std::string push = "POST /v1.22/images/reg.test:5000/tester/web/push?tag=1";
  EXPECT_EQ(Requests(),
            (std::vector<Seen>{{"GET /v1.22/images/json", ""}, {push, kKeys}, {push, kKeys}}));

  // Three refusals are more than the two attempts allowed, so a client that kept on asking would
  // show up as more than two requests.
  engine_.unauthorized_first = 3;
  server_.ClearRequests();
  got = Run(CmdImagesPull, "web:1");
  EXPECT_EQ(got.err, "ERROR fail to pull image: unauthorized: authentication required\n");
  EXPECT_EQ(Requests().size(), 2u);
}

// The Engine can report a failure inside a response that has already begun, so progress printed
// before the error has to stay in the output. The cases cover a 401 code whose own message is
// replaced, two JSON objects with nothing between them, a stream that ends inside an object, and a
// status of the wrong type.
TEST_F(EngineTest, StreamErrorsAndProgressStay) {
  struct Case {
    std::vector<std::string> stream;
    std::string out, err;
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
  };
  for (const Case& c : cases) {
    // The fake reads this when it answers, so setting it after Install is enough.
    engine_.stream = c.stream;
    auto got = Run(CmdImagesPull, "web:1");
    EXPECT_EQ(got.out, c.out) << c.stream[0];
    // Here an empty err does not mean success: the command must still fail with 255, but only the
    // start of its message is fixed.
    if (c.err.empty()) {
      EXPECT_EQ(got.status, 255) << c.stream[0];
      // rfind with position 0 can match only at the start, which makes it a starts-with test.
      EXPECT_EQ(got.err.rfind("ERROR fail to pull image: ", 0), 0u) << got.err;
    } else {
      EXPECT_EQ(got.err, c.err) << c.stream[0];
    }
  }
}

// Each case changes one setting on top of the fixture's, so the version cases still reach the fake
// server. The version goes into the path exactly as given: v1.41 leads to /v1.41/images/create,
// and 1.41 to /1.41/images/create with no v added.
TEST_F(EngineTest, ConnectionSettings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err_start;  // "" for success
    std::string path;       // of the one request, when it succeeds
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    ScopedEnv env;
    for (const auto& [k, v] : c.env) env.Set(k, v);
    auto got = Run(CmdImagesPull, "web:1");
    if (c.err_start.empty()) {
      EXPECT_EQ(got.status, 0) << got.err;
      // Read straight from the server, because Seen keeps neither the bare path nor the other
      // headers.
      auto reqs = server_.Requests();
      ASSERT_EQ(reqs.size(), 1u);
      EXPECT_EQ(reqs[0].path, c.path);
      // A header that was not sent reads as "", so this requires that none of the four goes out
      // when DOCKER_HOST is set.
      for (const char* header : {"User-Agent", "Content-Type", "Accept", "Expect"}) {
        EXPECT_EQ(reqs[0].Header(header), "") << header;
      }
    } else {
      EXPECT_EQ(got.status, 255);
      // Only the start is compared, which leaves any further detail after it free to vary.
      EXPECT_EQ(got.err.rfind(c.err_start, 0), 0u) << got.err;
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
  // One image holds both names, which is why pushing web and pushing team/web:2 both tag the same
  // sha256:web.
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
  // The encoded header value is as good as the password to whoever reads the log, so it is
  // searched for as well as the plain secret.
  auto encoded = images::EncodeAuthToBase64({.username = "tester-ak", .password = "tester-sk"});
  ASSERT_TRUE(encoded);
  // Both elements have to be std::string, or the braced list has no single element type to deduce.
  for (const std::string& secret : {std::string("tester-sk"), *encoded}) {
    EXPECT_EQ((got.log + got.out + got.err).find(secret), std::string::npos) << secret;
  }
}

// Uses its own server because the fixture's speaks plain HTTP. One directory holds the CA the
// server's certificate chains to, the other an unrelated CA, and DOCKER_TLS_VERIFY decides whether
// that difference matters.
TEST(EngineTlsTest, VerifiesAgainstTheGivenCa) {
  fake::FakeEngine engine;
  fake::Server server;
  engine.Install(server);
  ASSERT_EQ(server.Start({.tls = true}), nullptr);
  auto ca = fake::MakeTestCa();
  auto other = fake::MakeTestCa();
  ASSERT_TRUE(ca && other);
  // The client's certificate: any pair made by the Engine's CA.
  std::string right = testing::TempDir() + "/vurn-engine-right";
  std::string wrong = testing::TempDir() + "/vurn-engine-wrong";
  ASSERT_EQ(fake::WriteTestCa(*ca, right), nullptr);
  ASSERT_EQ(fake::WriteTestCa(*other, wrong), nullptr);
  // The server's CA in place of the made one: the files say what to trust.
  std::ifstream in(server.CaFile());
  std::string server_ca((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file gives an empty string rather than an error, and the first case would then
  // fail for a misleading reason.
  ASSERT_FALSE(server_ca.empty());
  // Overwrites the files written above: the CA becomes the server's, while the client certificate
  // and key stay those of the made CA.
  ASSERT_EQ(fake::WriteTestCa({server_ca, ca->cert_pem, ca->key_pem}, right), nullptr);
  struct Case {
    std::string dir, verify;
    bool ok;
  };
  // The wrong CA fails with verify set to 1 and passes with it empty, so an empty value turns the
  // check of the server's certificate off.
  const Case cases[] = {{right, "1", true}, {wrong, "1", false}, {wrong, "", true}};
  for (const Case& c : cases) {
    ScopedEnv env;
    env.Set("DOCKER_HOST", "tcp://127.0.0.1:" + std::to_string(server.port()));
    env.Set("DOCKER_API_VERSION", std::nullopt);
    env.Set("DOCKER_CERT_PATH", c.dir);
    env.Set("DOCKER_TLS_VERIFY", c.verify);
    auto client = images::getDockerClient();
    // The client is created even in the failing case; a certificate mismatch only shows when
    // ImageList makes the first connection.
    ASSERT_TRUE(client) << ErrText(client.error());
    auto list = (*client)->ImageList();
    EXPECT_EQ(static_cast<bool>(list), c.ok) << c.dir << " verify=" << c.verify;
  }
}

TEST(EngineRecordsTest, EncodingAndNames) {
  // The password makes the alphabet matter. The quote, p and ? fall into one group of three bytes,
  // and the last six bits of ? are all ones, value 63, which is / in standard Base64 and _ in the
  // URL form.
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
  // Empty fields are left out, so an empty record is the two bytes {}, which encode with one
  // padding character.
  EXPECT_EQ(*images::EncodeAuthToBase64({}), "e30=");  // {}
  EXPECT_EQ(images::Base64("ab"), "YWI=");
  // The bits of fb ff split into 62, 63 and 60, which gives -, _ and 8 in the URL alphabet. The
  // padding is kept there too.
  EXPECT_EQ(images::Base64("\xfb\xff", true), "-_8=");

  EXPECT_EQ(images::extractRegistryPrefix("https://hub.test:5000"), "hub.test:5000");
  // The scheme is removed wherever it occurs, not only at the front.
  EXPECT_EQ(images::extractRegistryPrefix("http://a/https://b"), "a/b");
  EXPECT_EQ(images::extractRegistryPrefix(""), "");

  struct Ref {
    std::string in, name, tag;
  };
  // A colon starts a tag only after the last slash; before it, it belongs to a port, as in
  // host:5000/web. A missing tag comes back empty, so the latest seen on the wire is not filled in
  // by the split.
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
