#include "cli/utils/altsrc/altsrc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "context/refuse_threads.h"
#include "fake/run_shell.h"

namespace vurn::altsrc {
namespace {

using fake::ShellQuote;

// The flags of a command that takes an option file, like `services run`.
std::vector<cli::FlagPtr> RunFlags() {
  struct Row {
    cli::FlagKind kind;
    const char* name;
    const char* value;
    bool source_aware;
  };
  using K = cli::FlagKind;
  const Row rows[] = {
      {K::kString, "i, image", "", true},
      {K::kString, "c, cmd", "", true},
      {K::kString, "entrypoint", "", true},
      {K::kString, "w, workdir", "", true},
      {K::kString, "e, envs", "", true},
      {K::kString, "hosts", "", true},
      {K::kInt, "n, instance-num", "1", true},
      {K::kBool, "stateful", "", true},
      {K::kString, "volumes", "", true},
      {K::kString, "auto-restart", "on_failure", true},
      {K::kInt, "stop-grace-sec", "0", true},
      {K::kString, "unit-type", "1U1G", true},
      {K::kInt, "update-parallelism", "1", true},
      {K::kString, "metadata", "", true},
      {K::kString, "log-collectors", "", true},
      {K::kString, "f, from-file", "", false},
      {K::kString, "gpus", "", false},
  };
  std::vector<cli::FlagPtr> flags;
  for (const auto& r : rows) {
    cli::Flag f;
    f.kind = r.kind;
    f.name = r.name;
    f.value = r.value;
    f.source_aware = r.source_aware;
    flags.push_back(std::make_shared<const cli::Flag>(std::move(f)));
  }
  flags.push_back(cli::BoolFlag("h, help", "show help text"));
  return flags;
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vurn-altsrc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
    std::system(("rm -rf " + ShellQuote(dir_)).c_str());
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }

  // Runs `run` with the hook; on success the values every flag then reads.
  struct Outcome {
    Err err;
    std::string out;
    std::map<std::string, std::string> values;
    std::map<std::string, bool> given;
  };
  Outcome RunWith(std::vector<std::string> args) {
    Outcome o;
    std::ostringstream out;
    auto flags = RunFlags();
    auto cmd = std::make_shared<cli::Command>();
    cmd->name = "run";
    cmd->flags = flags;
    cmd->before =
        InitInputSourceWithContext(RunFlags(), NewAutoDetectSourceFromFlagFunc("from-file"));
    cmd->action = [&](cli::Context& ctx) -> Err {
      for (const auto& f : flags) {
        for (const auto& n : f->Names()) o.values[n] = ctx.String(n);
        o.given[f->LongName()] = ctx.IsSet(f->LongName());
      }
      return nullptr;
    };
    cli::App app;
    app.name = "vurn";
    app.out = &out;
    app.commands = {cmd};
    args.insert(args.begin(), {"vurn", "run"});
    o.err = cli::Run(app, args);
    o.out = out.str();
    return o;
  }

  std::string dir_;
  char old_[4096];
};

const char kFile[] =
    "image: nginx\n"
    "envs:\n  - A=1\n  - B=2\n"
    "instance-num: 3\n"
    "stateful: true\n"
    "i: ignored\n"
    "workdir: ''\n";

TEST_F(Scratch, FileFillsWhatTheCommandLineLeftUnset) {
  Write("opts.yml", kFile);
  auto o = RunWith({"-f", "opts.yml"});
  ASSERT_EQ(o.err, nullptr) << ErrText(o.err);
  EXPECT_EQ(o.values["image"], "nginx");
  EXPECT_EQ(o.values["i"], "nginx");  // every name reads the copied value
  EXPECT_EQ(o.values["envs"], "A=1;B=2");
  EXPECT_EQ(o.values["instance-num"], "3");
  EXPECT_EQ(o.values["stateful"], "true");
  EXPECT_TRUE(o.given["image"]);       // assigned values count as given
  EXPECT_EQ(o.values["workdir"], "");  // an empty text copies nothing
  EXPECT_FALSE(o.given["workdir"]);
  EXPECT_EQ(o.values["auto-restart"], "on_failure");
  EXPECT_FALSE(o.given["auto-restart"]);
}

TEST_F(Scratch, Precedence) {
  Write("opts.yml", kFile);
  Write("zero.yaml", "instance-num: 0\nstateful: false\nstop-grace-sec: -5\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"the command line wins by short name", {"-i", "redis", "-f", "opts.yml"}, "image", "redis"},
      {"the command line wins by long name", {"--image=redis", "-f", "opts.yml"}, "image", "redis"},
      {"the command line wins for integers", {"-n", "7", "-f", "opts.yml"}, "instance-num", "7"},
      {"the file beats the default", {"-f", "opts.yml"}, "instance-num", "3"},
      {"zero keeps the default", {"-f", "zero.yaml"}, "instance-num", "1"},
      {"false keeps the default", {"-f", "zero.yaml"}, "stateful", ""},
      {"negative keeps the default", {"-f", "zero.yaml"}, "stop-grace-sec", "0"},
      {"no file: defaults", {}, "unit-type", "1U1G"},
      {"empty from-file: defaults", {"--from-file="}, "instance-num", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = RunWith(c.args);
    ASSERT_EQ(o.err, nullptr) << ErrText(o.err);
    EXPECT_EQ(o.values[c.key], c.want);
  }
}

TEST_F(Scratch, HookFailures) {
  Write("num.yml", "image: 12\n");
  Write("quoted.yml", "image: '12'\n");
  Write("on.yml", "workdir: /w\nimage: on\n");
  Write("seq.yml", "- a\n- b\n");
  Write("list.yml", "envs: [A=1, 2]\n");
  Write("empty.yml", "");
  Write("bad.yml", "a: [1\n");
  ASSERT_EQ(mkdir((dir_ + "/d.yml").c_str(), 0755), 0);
  const std::string kCreate = "Unable to create input source with context: inner error: \n'";
  auto load = [&](const std::string& f, const std::string& inner) {
    return kCreate + "Unable to load Yaml file '" + f + "': inner error: \n'" + inner + "''";
  };
  struct Case {
    const char* from;
    std::string want;  // empty: success
  };
  const Case cases[] = {
      {"opts.json", kCreate + "unsupport file type .json: opts.json'"},
      {"opts.YML", kCreate + "unsupport file type .YML: opts.YML'"},
      {"https://127.0.0.1/x.yml?a=1",
       kCreate + "unsupport file type .yml?a=1: https://127.0.0.1/x.yml?a=1'"},
      {"dir.yml/opts", kCreate + "unsupport file type : dir.yml/opts'"},
      {"https://u:pw@127.0.0.1/x.yml?token=TOK&a=1",
       kCreate +
           "unsupport file type .yml?token=&a=1: https://u:xxxxx@127.0.0.1/x.yml?token=&a=1'"},
      {"missing.yml", load("missing.yml",
                           "Cannot read from file: 'missing.yml' because it does "
                           "not exist.")},
      {"ftp://127.0.0.1/x.yml",
       load("ftp://127.0.0.1/x.yml", "scheme of ftp://127.0.0.1/x.yml is unsupported")},
      {"//127.0.0.1/x.yml",
       load("//127.0.0.1/x.yml", "scheme of //127.0.0.1/x.yml is unsupported")},
      {"?q.yml", load("?q.yml", "unable to determine how to load from path ?q.yml")},
      {"x:.yml", load("x:.yml", "unable to determine how to load from path x:.yml")},
      {"%zz.yml", load("%zz.yml", "parse \"%zz.yml\": invalid URL escape \"%zz\"")},
      {"a:b/c.yml", load("a:b/c.yml", "unable to determine how to load from path a:b/c.yml")},
      {"1a:b.yml", load("1a:b.yml",
                        "parse \"1a:b.yml\": first path segment in URL cannot "
                        "contain colon")},
      {"d.yml", load("d.yml", "read d.yml: Is a directory")},
      {"seq.yml", load("seq.yml", "yaml: line 1: the top level is a sequence, not a mapping")},
      {"bad.yml", load("bad.yml", "yaml: line 2, column 1: end of sequence flow not found")},
      {"num.yml", "Mismatched type for flag 'i, image'. Expected 'string' but actual is 'int'"},
      {"on.yml", "Mismatched type for flag 'i, image'. Expected 'string' but actual is 'bool'"},
      {"list.yml",
       "Mismatched type for flag 'e, envs'. Expected 'list of strings' but actual is ''"},
      {"quoted.yml", ""},
      {"empty.yml", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    auto o = RunWith({"--from-file", c.from});
    if (c.want.empty()) {
      EXPECT_EQ(o.err, nullptr) << ErrText(o.err);
      continue;
    }
    ASSERT_NE(o.err, nullptr);
    EXPECT_EQ(o.err->Text(), c.want);
    // The parser shows the text, an empty line and the command's help.
    EXPECT_EQ(o.out.substr(0, c.want.size() + 2), c.want + "\n\n");
  }
  EXPECT_EQ(RunWith({"-f", "quoted.yml"}).values["image"], "12");
  // A failing hook ends the command before its action.
  auto o = RunWith({"-f", "on.yml"});
  EXPECT_TRUE(o.values.empty());
}

TEST(MapInputSourceTest, Lookups) {
  auto m = ReadYamlMapping(
      "image: nginx\nn: 5\ninstance-num: 2\nstateful: yes\nenvs: []\n"
      "limits:\n  cpu: 2\n  name: x\n  tags: [a]\nratio: 1.5\nnothing:\n");
  ASSERT_TRUE(m.has_value());
  MapInputSource s(std::move(*m));
  EXPECT_EQ(*s.String("i, image"), "nginx");
  EXPECT_EQ(*s.Int("n, instance-num"), 2);  // the long name only
  EXPECT_EQ(*s.Int(" instance-num , n"), 2);
  EXPECT_EQ(*s.Bool("stateful"), true);
  EXPECT_EQ(*s.String("e, envs"), "");
  EXPECT_EQ(*s.String("absent"), "");
  EXPECT_EQ(*s.Int("absent"), 0);
  EXPECT_EQ(*s.Bool("absent"), false);
  EXPECT_EQ(*s.Int("limits.cpu"), 2);
  EXPECT_EQ(*s.String("limits.name"), "x");
  EXPECT_EQ(*s.String("limits.missing"), "");
  EXPECT_EQ(*s.String("image.deeper"), "");
  EXPECT_EQ(ErrText(s.String("limits.tags").error()),
            "Mismatched type for flag 'limits.tags'. Expected 'string' but actual is ''");
  EXPECT_EQ(ErrText(s.Int("ratio").error()),
            "Mismatched type for flag 'ratio'. Expected 'int' but actual is 'float64'");
  EXPECT_EQ(ErrText(s.Bool("image").error()),
            "Mismatched type for flag 'image'. Expected 'bool' but actual is 'string'");
  EXPECT_EQ(ErrText(s.String("nothing").error()),
            "Mismatched type for flag 'nothing'. Expected 'string' but actual is ''");
}

// A real HTTP peer: python3's http.server on 127.0.0.1 serving a directory.
class HttpServer {
 public:
  explicit HttpServer(const std::string& dir) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
             "--directory", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    size_t at = line.find("port ");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 5);
  }
  ~HttpServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(Scratch, Addresses) {
  Write("opts.yml", kFile);
  Write("list.yaml", "- a\n");
  ASSERT_EQ(mkdir((dir_ + "/conf.yml").c_str(), 0755), 0);
  Write("conf.yml/index.html", "image: from-redirect\n");
  HttpServer server(dir_);
  ASSERT_GT(server.port(), 0);

  auto o = RunWith({"-f", server.Url("/opts.yml")});
  ASSERT_EQ(o.err, nullptr) << ErrText(o.err);
  EXPECT_EQ(o.values["image"], "nginx");
  EXPECT_EQ(o.values["envs"], "A=1;B=2");

  // The directory answers with a redirect to "/conf.yml/", which is followed.
  o = RunWith({"-f", server.Url("/conf.yml")});
  ASSERT_EQ(o.err, nullptr) << ErrText(o.err);
  EXPECT_EQ(o.values["image"], "from-redirect");

  auto missing = server.Url("/missing.yml");
  o = RunWith({"-f", missing});
  ASSERT_NE(o.err, nullptr);
  EXPECT_EQ(o.err->Text(),
            "Unable to create input source with context: inner error: \n'Unable to load Yaml "
            "file '" +
                missing + "': inner error: \n'unexpected status 404 File not found''");

  auto list = server.Url("/list.yaml");
  o = RunWith({"-f", list});
  ASSERT_NE(o.err, nullptr);
  EXPECT_NE(o.err->Text().find("the top level is a sequence, not a mapping"), std::string::npos);
}

// A peer on 127.0.0.1 that answers one request by a script of pauses and
// writes, then closes; it stops early when the test ends.
class ScriptedPeer {
 public:
  struct Step {
    int pause_ms;
    std::string bytes;
  };
  explicit ScriptedPeer(std::vector<Step> script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedPeer() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Serve() {
    int conn = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(conn, &c, 1, 0) == 1) head += c;
    for (const auto& step : script_) {
      std::unique_lock<std::mutex> hold(mu_);
      if (cv_.wait_for(hold, std::chrono::milliseconds(step.pause_ms), [this] { return stop_; })) {
        break;
      }
      if (send(conn, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) break;
    }
    close(conn);
  }

  std::vector<Step> script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
};

TEST(FetchLimitsTest, StallsTricklesAndOversizedBodiesAreCutOff) {
  const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  auto trickle = [&](int pause_ms, const std::string& piece, int count) {
    std::vector<ScriptedPeer::Step> steps{{0, "HTTP/1.1 200 OK\r\n\r\n"}};
    for (int k = 0; k < count; ++k) steps.push_back({pause_ms, piece});
    return steps;
  };
  // The stalls run into a short window. What must load gets a window no load
  // reaches; the steady trickle one shorter than its whole transfer, yet ten
  // of its steps long.
  static constexpr FetchLimits kTight{std::chrono::milliseconds(400), 100, 1000};
  static constexpr FetchLimits kRoomy{std::chrono::milliseconds(60000), 100, 1000};
  static constexpr FetchLimits kSteady{std::chrono::milliseconds(1000), 50, 1000};
  struct Case {
    const char* name;
    std::vector<ScriptedPeer::Step> script;
    std::string reason;  // empty: loads
    FetchLimits limits = kTight;
  };
  const Case cases[] = {
      {"no answer", {{30000, ""}}, "transfer slower than 100 byte/s for 400ms"},
      {"trickle", trickle(50, "#", 200), "transfer slower than 100 byte/s for 400ms"},
      {"stall in the body",
       {{0, kHead + "image: x\n"}, {30000, ""}},
       "transfer slower than 100 byte/s for 400ms"},
      {"at the limit", {{0, kHead + std::string(1000, '#')}}, "", kRoomy},
      {"too big",
       {{0, "HTTP/1.1 200 OK\r\n\r\n" + std::string(1001, '#')}},
       "answer body larger than 1000 bytes",
       kRoomy},
      // Slow but steady, and longer than a window in all: no overall limit.
      {"steady", trickle(100, "#" + std::string(49, ' '), 12), "", kSteady},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(c.script);
    std::string url = peer.Url("/opts.yml");
    auto source = NewYamlSourceFromFile(url, c.limits);
    if (c.reason.empty()) {
      EXPECT_TRUE(source.has_value()) << c.name << ": " << ErrText(source.error());
      continue;
    }
    ASSERT_FALSE(source.has_value()) << c.name;
    EXPECT_EQ(ErrText(source.error()),
              "Unable to load Yaml file '" + url + "': inner error: \n'" + c.reason + "'")
        << c.name;
  }
}

// The transfer's watch that cannot start fails the load with the one text of
// a thread that could not start.
TEST(FetchLimitsTest, AWatchThatCannotStartFailsTheLoad) {
  const std::string url = "http://127.0.0.1:1/opts.yml";
  threadkit::Refused() = true;
  auto source = NewYamlSourceFromFile(url);
  threadkit::Refused() = false;
  ASSERT_FALSE(source.has_value());
  EXPECT_EQ(ErrText(source.error()),
            "Unable to load Yaml file '" + url +
                "': inner error: \n'cannot start a thread: Resource temporarily unavailable'");
}

TEST(FetchLimitsTest, DefaultsAreASlowByteAMinuteAnd64MiB) {
  FetchLimits d;
  EXPECT_EQ(d.stall_window, std::chrono::seconds(60));
  EXPECT_EQ(d.min_bytes_per_second, 1);
  EXPECT_EQ(d.max_body, size_t{64} << 20);
}

TEST_F(Scratch, SpecialFilesAndPasswordsInAddresses) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo.yml").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/zero.yml").c_str()), 0);
  const std::string kCreate = "Unable to create input source with context: inner error: \n'";
  auto load = [&](const std::string& f, const std::string& inner) {
    return kCreate + "Unable to load Yaml file '" + f + "': inner error: \n'" + inner + "''";
  };
  struct Case {
    std::string from;
    std::string want;
  };
  const Case cases[] = {
      {"fifo.yml", load("fifo.yml", "read fifo.yml: not a regular file")},
      {"zero.yml", load("zero.yml", "read zero.yml: not a regular file")},
      {"ftp://u:pw@127.0.0.1/x.yml",
       load("ftp://u:xxxxx@127.0.0.1/x.yml",
            "scheme of ftp://u:xxxxx@127.0.0.1/x.yml is unsupported")},
      {"http://u:pw@127.0.0.1:1/%zz.yml",
       load("http://u:xxxxx@127.0.0.1:1/%zz.yml",
            "parse \"http://u:xxxxx@127.0.0.1:1/%zz.yml\": invalid URL escape \"%zz\"")},
      {"http://u:pw@127.0.0.1:x/a.yml",
       load("http://u:xxxxx@127.0.0.1:x/a.yml",
            "parse \"http://u:xxxxx@127.0.0.1:x/a.yml\": invalid port \":x\" after host")},
      {"http://u:p.pw@localhost", kCreate + "unsupport file type : http://u:xxxxx@localhost'"},
  };
  for (const auto& c : cases) {
    auto o = RunWith({"-f", c.from});
    ASSERT_NE(o.err, nullptr) << c.from;
    EXPECT_EQ(o.err->Text(), c.want) << c.from;
    EXPECT_EQ(o.out.find("pw"), std::string::npos) << o.out;
  }
  // Refused at once: the error names the address with its password masked.
  auto o = RunWith({"-f", "http://u:pw@127.0.0.1:1/x.yml"});
  ASSERT_NE(o.err, nullptr);
  EXPECT_EQ(o.err->Text().find("pw"), std::string::npos) << o.err->Text();
  EXPECT_NE(o.err->Text().find("http://u:xxxxx@127.0.0.1:1/x.yml"), std::string::npos)
      << o.err->Text();
}

}  // namespace
}  // namespace vurn::altsrc
