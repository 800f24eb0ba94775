// images login-docker-registry against the fake Engine, with the Docker
// client's configuration in a temporary home and helper scripts on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/images/engine.h"
#include "cli/vurn/commands/images/images.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/kit/cmdkit.h"
#include "cli/vurn/kit/engine_env.h"
#include "fake/engine_fake.h"
#include "json/value.h"

namespace vurn {
namespace {

namespace fs = std::filesystem;
using images::enginetest::ScopedEnv;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A helper script that records its arguments, standard input and
// environment, prints `output` and exits with `status`.
void Helper(const fs::path& bin, const std::string& name, const std::string& output = "",
            int status = 0) {
  fs::path script = bin / ("docker-credential-" + name);
  Write(script, "#!/bin/sh\necho \"$@\" > \"$0.args\"\ncat > \"$0.in\"\nenv > \"$0.env\"\n" +
                    (output.empty() ? "" : "echo '" + output + "'\n") + "exit " +
                    std::to_string(status) + "\n");
  fs::permissions(script, fs::perms::owner_all);
}

const std::string kServer = "https://reg.test:5000";
const std::string kAuth = images::Base64("tester-ak:tester-sk");

class RegistryLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-login-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    engine_.Install(server_);
    ASSERT_EQ(server_.Start(), nullptr);
    images::enginetest::UseEngineAt(env_, server_.port());
    env_.Set("HOME", (dir_ / "home").string());
    env_.Set("DOCKER_CONFIG", (dir_ / "cfg").string());
    env_.Set("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "bin");
    saved_index_ = IndexHost;
    IndexHost = kServer;
  }
  void TearDown() override {
    IndexHost = saved_index_;
    fs::remove_all(dir_);
  }

  cmdkit::Outcome Run(bool logged_in = true) {
    cmdkit::Harness h;
    if (logged_in) {
      h.LoggedIn();
    } else {
      h.fakes.Config = cmdkit::NewStore();
    }
    h.v.Logger->SetLevel(logging::Level::kDebug);
    return h.Run(CmdImagesLoginDockerRegistry, "");
  }

  fs::path config() const { return dir_ / "cfg" / "config.json"; }

  json::Value Config() const {
    auto v = json::Parse(Read(config()));
    EXPECT_TRUE(v) << Read(config());
    return v ? *v : json::Value();
  }

  fs::path dir_;
  fake::FakeEngine engine_;
  fake::Server server_;
  ScopedEnv env_;
  std::string saved_index_;
};

TEST_F(RegistryLoginTest, FileStoreKeepsEverythingElse) {
  const std::string before =
      R"({"credHelpers":{"gcr.io":"gcloud"},"proxies":{"default":{"httpProxy":"p"}},)"
      R"("currentContext":"c","plugins":{"x":{"k":"v"}},"HttpHeaders":{"X":"y"},)"
      R"("auths":{"other.test":{"auth":"eDp5"}}})";
  Write(config(), before);
  auto got = Run();
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "Login Succeeded\n");
  json::Value want = *json::Parse(before);
  want["auths"][kServer] = {{"auth", kAuth}};
  EXPECT_EQ(Config(), want);
  // Key order too.
  EXPECT_EQ(json::Dump(Config()).value(), json::Dump(want).value());
  struct stat st {};
  ASSERT_EQ(stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The request: the keys and the index host with its scheme.
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].target, "POST /v1.22/auth");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[0].body, R"({"username":"tester-ak","password":"tester-sk","serveraddress":")" +
                              kServer + R"("})");
  EXPECT_EQ((got.log + got.err).find("tester-sk"), std::string::npos);
}

TEST_F(RegistryLoginTest, NewFilesAndOlderFile) {
  // No configuration at all: a new directory (0700) and file.
  auto got = Run();
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(Config(), (json::Value{{"auths", {{kServer, {{"auth", kAuth}}}}}}));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The older file in the home, read when config.json is absent, is kept.
  fs::remove_all(dir_ / "cfg");
  const std::string old = R"({"old.test":{"auth":"b2xkOnB3","email":"e@x"}})";
  Write(dir_ / "home" / ".dockercfg", old);
  got = Run();
  EXPECT_EQ(got.status, 0) << got.err;
  json::Value auths = *json::Parse(old);
  auths[kServer] = {{"auth", kAuth}};
  EXPECT_EQ(Config(), (json::Value{{"auths", auths}}));
  EXPECT_EQ(Read(dir_ / "home" / ".dockercfg"), old);

  // A link is written through to its target.
  fs::path target = dir_ / "real.json";
  Write(target, "{}");
  fs::remove(config());
  fs::create_symlink(target, config());
  got = Run();
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_TRUE(fs::is_symlink(config()));
  EXPECT_NE(Read(target).find(kAuth), std::string::npos) << Read(target);
}

TEST_F(RegistryLoginTest, Failures) {
  struct Case {
    const char* name;
    std::string config;         // config.json's text; "" for none
    std::string docker_config;  // DOCKER_CONFIG when not the default of the fixture
    int login_status;
    std::string err_start;
  };
  const Case cases[] = {
      {"unparsable file", "{nope", "", 200, "ERROR fail to load config file: "},
      {"refused login", "{}", "", 401, "ERROR fail to setup docker registry: unauthorized: bad\n"},
      {"unwritable directory", "", "/proc/self/vurn-cfg", 200,
       "ERROR fail to store crendetinals: "},
      {"helper not installed", R"({"credsStore":"nope"})", "", 200,
       "ERROR fail to store crendetinals: exec: \"docker-credential-nope\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "cfg");
    if (!c.config.empty()) Write(config(), c.config);
    ScopedEnv env;
    if (!c.docker_config.empty()) env.Set("DOCKER_CONFIG", c.docker_config);
    engine_.login_status = c.login_status;
    engine_.login_body = c.login_status == 200 ? R"({"Status":"Login Succeeded"})"
                                               : R"({"message":"unauthorized: bad"})";
    auto got = Run();
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind(c.err_start, 0), 0u) << got.err;
    if (!c.config.empty()) {
      EXPECT_EQ(Read(config()), c.config);
    }
  }
}

// The Engine's answers are read within the answer's bound, and an error's
// text is shown on one line, cut at 64 KiB.
TEST_F(RegistryLoginTest, AnswersWithinTheBoundsAndErrorsOnOneLine) {
  const std::string head = "ERROR fail to setup docker registry: ";
  std::string lines;
  for (int i = 0; i < 2'000'000; ++i) lines += "line " + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string err;  // whole, or its start when `cut`
    bool cut = false;
  };
  const Case cases[] = {
      {"a message of lines", 500, R"({"message":"first\nsecond"})", head + "first\\nsecond\n"},
      {"a text of lines", 500, "first\r\nsecond\n\n", head + "first\\nsecond\n"},
      {"a text of 20 MB of lines", 500, lines, head + "line 0\\nline 1\\n", true},
      {"a message of 100 KiB", 500, R"({"message":")" + std::string(100 << 10, 'm') + R"("})",
       head + std::string(64 << 10, 'm') + "\u2026 (cut at 64 KiB)\n"},
      {"an answer past 64 MiB", 200, std::string((64 << 20) + 1, ' '),
       head + "the answer is larger than 64 MiB\n"},
  };
  for (const Case& c : cases) {
    engine_.login_status = c.status;
    engine_.login_body = c.body;
    auto got = Run();
    EXPECT_EQ(got.status, 255) << c.name;
    if (!c.cut) {
      EXPECT_EQ(got.err, c.err) << c.name;
      continue;
    }
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << c.name << ": " << got.err.substr(0, 200);
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << c.name;
    EXPECT_LT(got.err.size(), size_t{100} << 10) << c.name;
    EXPECT_TRUE(got.err.ends_with("\u2026 (cut at 64 KiB)\n")) << c.name;
  }
}

TEST_F(RegistryLoginTest, HelperStores) {
  struct Case {
    const char* name;
    std::string config;  // "" for none
    std::string helper;
    std::string identity_token;
    std::string helper_output;
    int helper_status;
    std::string in;   // the helper's standard input
    std::string err;  // "" for success
  };
  const std::string keys =
      R"({"ServerURL":")" + kServer + R"(","Username":"tester-ak","Secret":"tester-sk"})";
  const Case cases[] = {
      {"named store", R"({"credsStore":"x","auths":{"a":{}}})", "x", "", "", 0, keys, ""},
      {"detected secret service", "", "secretservice", "", "", 0, keys, ""},
      {"identity token", R"({"credsStore":"x"})", "x", "tok", "", 0,
       R"({"ServerURL":")" + kServer + R"(","Username":"<token>","Secret":"tok"})", ""},
      {"failing helper", R"({"credsStore":"x"})", "x", "", "no keyring", 1, keys,
       "ERROR fail to store crendetinals: exit status 1: no keyring\n"},
      // What was sent is blanked in what the helper says, which becomes one
      // bounded line.
      {"echoing helper", R"({"credsStore":"x"})", "x", "", keys, 1, keys,
       "ERROR fail to store crendetinals: exit status 1: {\"ServerURL\":\"" + kServer +
           R"(","Username":"xxxxx","Secret":"xxxxx"})" + "\n"},
      {"echoing the token", R"({"credsStore":"x"})", "x", "tok-123", "got tok-123", 1,
       R"({"ServerURL":")" + kServer + R"(","Username":"<token>","Secret":"tok-123"})",
       "ERROR fail to store crendetinals: exit status 1: got xxxxx\n"},
      {"several lines", R"({"credsStore":"x"})", "x", "", "first\\n\\nERROR second  ", 1, keys,
       "ERROR fail to store crendetinals: exit status 1: first; ERROR second\n"},
      {"long output", R"({"credsStore":"x"})", "x", "", std::string(400, 'y'), 1, keys,
       "ERROR fail to store crendetinals: exit status 1: " + std::string(300, 'y') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "cfg");
    fs::remove_all(dir_ / "bin");
    if (!c.config.empty()) Write(config(), c.config);
    Helper(dir_ / "bin", c.helper, c.helper_output, c.helper_status);
    engine_.login_body =
        R"({"Status":"Login Succeeded","IdentityToken":")" + c.identity_token + R"("})";
    auto got = Run();
    EXPECT_EQ(got.err, c.err);
    EXPECT_EQ(got.out, c.err.empty() ? "Login Succeeded\n" : "");
    fs::path script = dir_ / "bin" / ("docker-credential-" + c.helper);
    EXPECT_EQ(Read(script.string() + ".args"), "store\n");
    EXPECT_EQ(Read(script.string() + ".in"), c.in);
    for (const std::string& where : {Read(script.string() + ".args"),
                                     Read(script.string() + ".env"), got.out, got.err, got.log}) {
      EXPECT_EQ(where.find("tester-sk"), std::string::npos) << where;
    }
    // The file is not touched by a helper store.
    if (!c.config.empty()) {
      EXPECT_EQ(Read(config()), c.config);
    }
  }
  engine_.login_body = R"({"Status":"","IdentityToken":"tok"})";
  fs::remove_all(dir_ / "cfg");
  fs::remove_all(dir_ / "bin");
  auto got = Run();
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "");  // no status: nothing printed
  EXPECT_EQ(
      Config(),
      (json::Value{
          {"auths",
           {{kServer, {{"auth", images::Base64("tester-ak:")}, {"identitytoken", "tok"}}}}}}));
}

TEST_F(RegistryLoginTest, RunsWithoutALogin) {
  engine_.login_status = 401;
  engine_.login_body = R"({"message":"unauthorized: no keys"})";
  auto got = Run(false);
  EXPECT_EQ(got.err, "ERROR fail to setup docker registry: unauthorized: no keys\n");
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"serveraddress":")" + kServer + R"("})");
}

}  // namespace
}  // namespace vurn
