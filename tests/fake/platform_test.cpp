/*
 * Exercises the fake in two ways: as a FakePlatform inside the test process and as the standalone
 * program in a child process, both asked through curl. The in-process tests fill the model, start
 * the server, compare answers and then read the unhit routes to prove which templates served them.
 * The frame and state loading tests need no server. The program test hands over a state file,
 * learns the port from a file, asks over TLS, and looks at the recorded coverage once the program
 * has ended.
 */
#include "fake/platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "fake/run_shell.h"
#include "main/dirs.h"

extern char** environ;

namespace vurn::fake {
namespace {

// Sets only names and addresses, so everything else the tests see comes from the defaults in
// model.h. The service db has no address, which gives the case of zero instances.
void FillShop(Model& model) {
  model.PutStack({"default", {{"web", {"10.0.0.2", "10.0.0.3"}}, {"db", {}}}});
  model.PutStack({"shop", {{"cart", {"10.0.1.2"}}}});
}

TEST(FakePlatformTest, AnswersFromTheModel) {
  FakePlatform fake;
  FillShop(fake.model());
  ASSERT_EQ(fake.Start(), nullptr);
  std::string url = fake.BaseUrl();

  // Compared as text, so the order of the members and of the stacks counts too.
  EXPECT_EQ(Curl(url + "/v3/stacks"),
            R"([{"isDeployed":true,"metadata":[],"name":"default","services":["web","db"],)"
            R"("status":"RUNNING"},{"isDeployed":true,"metadata":[],"name":"shop",)"
            R"("services":["cart"],"status":"RUNNING"}])");

  struct Case {
    std::string path;
    std::string want;  // the answer's members that matter, or its status and error
  } cases[] = {
      {"/default/services/web/inspect",
       R"({"containerIps":["10.0.0.2","10.0.0.3"],"instanceNum":2,"name":"web","stack":"default"})"},
      {"/default/services/db/inspect",
       R"({"containerIps":[],"instanceNum":0,"name":"db","stack":"default"})"},
      {"/shop/services/cart/inspect",
       R"({"containerIps":["10.0.1.2"],"instanceNum":1,"name":"cart","stack":"shop"})"},
      {"/nope/services/web/inspect", R"(404 {"error":"E20001: stack nope not found"})"},
      {"/shop/services/web/inspect", R"(404 {"error":"E20002: service web not found"})"},
  };
  for (const Case& c : cases) {
    // Curl's -w appends a blank and the status code to the body. The split is at the last blank
    // because an error body holds blanks of its own, as in "stack nope not found".
    std::string out = Curl("-w ' %{http_code}' " + url + "/v3/stacks" + c.path);
    size_t blank = out.rfind(' ');
    std::string code = out.substr(blank + 1), body = out.substr(0, blank);
    if (code != "200") {
      EXPECT_EQ(code + " " + body, c.want) << c.path;
      continue;
    }
    // With exceptions off, a body that is not JSON parses to a discarded value, so the assertion
    // below fails and shows the body.
    auto info = nlohmann::ordered_json::parse(body, nullptr, false);
    ASSERT_TRUE(info.is_object()) << c.path << ": " << body;
    nlohmann::ordered_json got;
    // An ordered_json keeps the order of insertion, so this key list must follow the order of
    // members in the want texts. A member absent from the answer would show up as null.
    for (const char* key : {"containerIps", "instanceNum", "name", "stack"}) got[key] = info[key];
    EXPECT_EQ(got.dump(), c.want) << c.path;
    // FillShop sets neither of these; both are FakeService defaults.
    EXPECT_EQ(info["state"], "DEPLOYED") << c.path;
    EXPECT_EQ(info["status"], "RUNNING") << c.path;
  }
  // Names have the form "METHOD template". The two routes asked above must be gone from the list,
  // which shows that the requests reached these templates and not others.
  for (const std::string& route : fake.UnhitRoutes()) {
    EXPECT_NE(route, "GET /v3/stacks/{stack}/services/{service}/inspect");
    EXPECT_NE(route, "GET /v3/stacks");
  }

  // The registry index: a token first, then a tag made, read, listed and removed.
  fake.model().index().PutRepo({"acme/team/web", {{"1", "2026-01-02T03:04:05Z", "sha256:a", 7}}});
  // The index routes below refuse a request without this token, as the last request of the test
  // shows.
  auto token = nlohmann::json::parse(Curl(url + "/token?scope=x"), nullptr, false);
  ASSERT_TRUE(token.is_object());
  EXPECT_EQ(token["expires_in"], 3600);
  std::string bearer = "-H 'Authorization: Bearer " + token["token"].get<std::string>() + "' ";
  // These run in order and build on each other: tag 2 is made from tag 1, read back with the same
  // digest and size, then tag 1 is removed, so the listing holds tag 2 alone. Each want text is
  // the body, a blank and the status, so an empty body leaves " 204".
  const Case index_cases[] = {
      {"-X POST '" + url + "/api/acme/team/web/repo/2?from=acme%2Fteam%2Fweb&reference=1'",
       R"({"username":"acme","repo":"team/web","reference":"2"} 201)"},
      {url + "/api/acme/team/web/repo/2",
       R"({"digest":"sha256:a","config":{},"container_config":{},)"
       R"("created":"2026-01-02T03:04:05Z","size":7} 200)"},
      {"-X DELETE " + url + "/api/acme/team/web/repo/1", " 204"},
      {"'" + url + "/api/acme/team/web/tags?start=0&size=5'",
       R"([{"name":"2","created":"2026-01-02T03:04:05Z","detail":{"digest":"sha256:a",)"
       R"("config":{},"container_config":{},"created":"2026-01-02T03:04:05Z","size":7}}] 200)"},
      {url + "/api/acme/repos", R"([{"name":"acme/team/web"}] 200)"},
  };
  for (const Case& c : index_cases) {
    EXPECT_EQ(Curl("-w ' %{http_code}' " + bearer + c.path), c.want) << c.path;
  }
  EXPECT_EQ(Curl("-w ' %{http_code}' " + url + "/api/acme/repos"),
            R"({"error":"authentication required"} 401)");
  // No index route may be left unhit, so a new "/api/" route needs a request in the cases above.
  for (const std::string& route : fake.UnhitRoutes()) {
    EXPECT_EQ(route.find("/api/"), std::string::npos) << route;
    EXPECT_NE(route, "GET /token");
  }
}

TEST(FakePlatformTest, TestsReplaceAModelRoute) {
  FakePlatform fake;
  FillShop(fake.model());
  // The constructor has already added the model's route for this method and template, so the
  // scripted reply takes its place. The filled model shows that its stacks are not what answers.
  fake.Script("GET", "/v3/stacks", Reply::Json(200, "null"));
  ASSERT_EQ(fake.Start(), nullptr);
  EXPECT_EQ(Curl(fake.BaseUrl() + "/v3/stacks"), "null");
}

TEST(ExecFrameTest, HeaderCarriesStreamAndBigEndianLength) {
  // The lengths are given because the expected texts hold zero bytes, at which a string built from
  // the bare literal would end.
  EXPECT_EQ(ExecFrame(1, "hi"), std::string("\x01\0\0\0\0\0\0\x02hi", 10));
  EXPECT_EQ(ExecFrame(2, ""), std::string("\x02\0\0\0\0\0\0\0", 8));
  // A length of 0x010203 has a different value in each of its low three bytes, so a swapped byte
  // order would show.
  std::string big = ExecFrame(0, std::string(0x010203, 'x'));
  EXPECT_EQ(big.substr(0, 8), std::string("\0\0\0\0\0\x01\x02\x03", 8));
  EXPECT_EQ(big.size(), 8u + 0x010203u);
}

// Every case starts with one stack, "before". A failed load must leave that one, hence the count 1
// in the error rows, while "{}" succeeds and leaves none. In "null lists" the 1 is the loaded
// stack "a", whose null services count as an empty list.
TEST(ModelTest, LoadsStateOrLeavesItUnchanged) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // "" for success
    size_t stacks;      // after loading
  } cases[] = {
      {"full",
       R"({"stacks":[{"name":"a","services":[{"name":"s","containerIps":["1.2.3.4"]}]},)"
       R"({"name":"b"}]})",
       "", 2},
      {"empty object", "{}", "", 0},
      {"null lists", R"({"stacks":[{"name":"a","services":null}]})", "", 1},
      {"not json", "{", "fail to read fake state: not JSON", 1},
      {"not an object", "[]", "fail to read fake state: not a JSON object", 1},
      {"stacks not a list", R"({"stacks":{}})", "fail to read fake state: stacks is not a list", 1},
      {"stack without name", R"({"stacks":[{"services":[]}]})",
       "fail to read fake state: stacks[0] has no name", 1},
      {"service not an object", R"({"stacks":[{"name":"a","services":[1]}]})",
       "fail to read fake state: stacks[0].services[0] is not an object", 1},
      {"ips not texts", R"({"stacks":[{"name":"a","services":[{"name":"s","containerIps":[1]}]}]})",
       "fail to read fake state: stacks[0].services[0].containerIps holds a non-text", 1},
  };
  for (const Case& c : cases) {
    Model model;
    model.PutStack({"before", {}});
    Err e = model.LoadJson(c.text);
    EXPECT_EQ(ErrText(e), c.error) << c.name;
    EXPECT_EQ(model.Stacks().size(), c.stacks) << c.name;
  }
  // The table checks only counts, so this load looks at the members that arrive in the stack.
  Model model;
  ASSERT_EQ(model.LoadJson(R"({"stacks":[{"name":"a","services":[{"name":"s",)"
                           R"("containerIps":["1.2.3.4","1.2.3.5"]}]}]})"),
            nullptr);
  auto a = model.FindStack("a");
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->services.size(), 1u);
  EXPECT_EQ(a->services[0].name, "s");
  EXPECT_EQ(a->services[0].container_ips, (std::vector<std::string>{"1.2.3.4", "1.2.3.5"}));
}

const std::string kProgram = testdirs::Binary() + "/tests/fake/fake-platform";

// The standalone program, started with args; its first output line is read.
class Program {
 public:
  // Returns once the program has printed a line or closed its output, so a test may go on without
  // sleeping. The args are taken by value because argv points into these strings, which must live
  // until the spawn.
  explicit Program(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);
    // On failure pid_ stays -1, which makes Stop do nothing, and first_line is empty.
    if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held its own write end, the read below would never see the end of output
    // from a program that died before printing a newline.
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') first_line_ += c;
    close(out[0]);
  }
  // Cleans up when an assertion left the test early; after an explicit Stop it does nothing.
  ~Program() { Stop(SIGKILL); }

  const std::string& first_line() const { return first_line_; }

  // The exit status after the signal; -1 when it did not exit normally.
  int Stop(int signal_number = SIGTERM) {
    // The check matters because kill with 0 or -1 would signal a whole group of processes instead
    // of one child.
    if (pid_ <= 0) return -1;
    kill(pid_, signal_number);
    int status = 0;
    // Reaps the child, so no zombie stays behind; pid_ is then cleared because the system may
    // reuse the number.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::string first_line_;
};

TEST(FakePlatformProgramTest, ServesItsStateFileOverTlsUntilTerminated) {
  // The process id keeps test processes that run side by side out of each other's directory.
  std::string dir = testing::TempDir() + "fake-program-" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/state.json")
      << R"({"stacks":[{"name":"default","services":[{"name":"web","containerIps":["10.0.0.2"]}]}]})";
  std::string coverage = dir + "/coverage";
  // Set just around the spawn: the child gets its copy of the environment there, and later
  // children do not inherit the variable.
  setenv("VURN_FAKE_COVERAGE", coverage.c_str(), 1);
  Program program({"--port", "0", "--port-file", dir + "/port", "--tls-dir", dir + "/tls",
                   "--latency-ms", "5", "--state", dir + "/state.json"});
  unsetenv("VURN_FAKE_COVERAGE");

  // Can be read at once, since the constructor has waited for the first output line; this relies
  // on the program writing the port file before it prints.
  std::ifstream port_file(dir + "/port");
  std::string port;
  port_file >> port;
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(program.first_line(), "listening on 127.0.0.1:" + port);
  EXPECT_EQ(Curl("--cacert " + ShellQuote(dir + "/tls/ca.pem") + " https://localhost:" + port +
                 "/v3/stacks"),
            R"([{"isDeployed":true,"metadata":[],"name":"default","services":["web"],)"
            R"("status":"RUNNING"}])");
  // Status 0 means that the program ended by a normal exit after SIGTERM; death by the signal
  // itself would give -1.
  EXPECT_EQ(program.Stop(), 0);

  // The pipeline's status is that of grep, so 0 says that at least one line matched. The inspect
  // route was not asked and must be listed; the stacks route was asked and must not be.
  ShellResult unhit =
      RunShell(kProgram + " --unhit " + ShellQuote(coverage) + " | grep /v3/stacks");
  EXPECT_EQ(unhit.status, 0);
  EXPECT_NE(unhit.out.find("GET /v3/stacks/{stack}/services/{service}/inspect\n"),
            std::string::npos);
  EXPECT_EQ(unhit.out.find("GET /v3/stacks\n"), std::string::npos) << unhit.out;
  std::filesystem::remove_all(dir);
}

// Status 2 stands for arguments that are malformed, out of range or unknown, and 1 for well-formed
// ones that name a file which does not exist.
TEST(FakePlatformProgramTest, RefusesBadArguments) {
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"--port 70000", 2},
      {"--latency-ms -1", 2},
      {"--port", 2},
      {"--bogus 1", 2},
      {"--unhit", 2},
      {"--state /nonexistent/state.json", 1},
      {"--unhit /nonexistent/coverage", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunShell(kProgram + " " + c.args + " 2>/dev/null").status, c.status) << c.args;
  }
}

}  // namespace
}  // namespace vurn::fake
