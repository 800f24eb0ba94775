// The containers and container files groups of VelkClient against the fake.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "http/body.h"
#include "rpc/error_info.h"
#include "vurnsdk/errors.h"
#include "vurnsdk/fake_client.h"

namespace vurn::vurnsdk {
namespace {

// Keeps each write as an element of its own, so tests can check where one frame ends and the next
// begins, and see empty writes too. The mutex covers writes that come from another thread than the
// test's.
class Sink : public StreamWriter {
 public:
  Result<size_t> Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu);
    writes.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> Writes() {
    std::lock_guard<std::mutex> lock(mu);
    return writes;
  }
  std::mutex mu;
  std::vector<std::string> writes;
};

// An input that ends at once, or never (until the stream is gone).
class Input : public http::Body {
 public:
  explicit Input(bool ends) : ends_(ends) {}
  Result<size_t> Read(char*, size_t) override {
    if (!ends_) {
      std::unique_lock<std::mutex> lock(mu_);
      // The predicate is never true, so even a spurious wake-up goes back to waiting. A stream
      // with such an input has to end from the server's side.
      cv_.wait(lock, [] { return false; });
    }
    return size_t{0};
  }

 private:
  bool ends_;
  std::mutex mu_;
  std::condition_variable cv_;
};

// Unlike a fixture that starts its fake in SetUp, this one leaves Start to the test, which can
// first script replies or fill the model, or not start a server at all.
class ContainersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.model().PutStack({"prod", {{"web", {"10.1.0.2", "10.1.0.3"}}, {"db", {"10.1.0.9"}}}});
    fake_.model().PutStack({"default", {{"web", {"10.0.0.2"}}}});
  }
  // A failed ASSERT here returns from this helper only: the test is marked as failed, but its body
  // goes on.
  void Start(fake::ServerOptions options = {}) { ASSERT_EQ(fake_.Start(options), nullptr); }
  std::shared_ptr<VelkClient> Client() { return FakeClient(fake_); }
  fake::Request Last() { return LastRequest(fake_); }

  fake::FakePlatform fake_;
};

TEST_F(ContainersTest, OperationTable) {
  Start();
  auto client = Client();
  struct Case {
    const char* name;
    std::function<Err()> call;
    std::string target, body;
  };
  std::vector<std::string> ips;
  ExecContainerRet exec;
  // Takes `a` by value into the returned lambda, since the parameter is gone by the time the loop
  // makes the call. The client and the result are captured by reference and outlive the table.
  auto list = [&](ListContainersArgs a) {
    return [&, a]() -> Err {
      auto got = client->ListContainers(nullptr, a);
      if (!got) return got.error();
      ips = *got;
      return nullptr;
    };
  };
  // The order matters: "resize" names the exec-1 that the "exec" case before it creates. Start,
  // stop and restart have no arguments yet send the JSON text "null", so they count as having a
  // body, while the list calls send none.
  const Case cases[] = {
      {"list all", list({}), "/v3/containers", ""},
      {"list a stack", list({"prod", ""}), "/v3/containers?stack=prod", ""},
      {"list both", list({"prod", "web"}), "/v3/containers?stack=prod&service=web", ""},
      {"list a service", list({"", "web"}), "/v3/containers?service=web", ""},
      {"list values escaped", list({"a&b", "c d"}), "/v3/containers?stack=a%26b&service=c%20d", ""},
      {"start", [&] { return client->StartContainer(nullptr, "10.1.0.2"); },
       "/v3/containers/10.1.0.2/start", "null"},
      {"stop", [&] { return client->StopContainer(nullptr, "10.1.0.2"); },
       "/v3/containers/10.1.0.2/stop", "null"},
      {"restart", [&] { return client->RestartContainer(nullptr, "10.1.0.2"); },
       "/v3/containers/10.1.0.2/restart", "null"},
      {"commit", [&] { return client->CommitContainerImage(nullptr, "10.1.0.2", {"a/b:latest"}); },
       "/v3/containers/10.1.0.2/commit", R"({"image":"a/b:latest"})"},
      {"exec",
       [&]() -> Err {
         auto got = client->ExecContainer(nullptr, "10.1.0.2", {{"ls", "-l"}});
         if (!got) return got.error();
         exec = *got;
         return nullptr;
       },
       "/v3/containers/10.1.0.2/exec", R"({"command":["ls","-l"]})"},
      {"resize",
       [&] {
         return client->ResizeContainerExecTerm(nullptr, "10.1.0.2", "exec-1", {40, 120});
       },
       "/v3/containers/10.1.0.2/exec/exec-1/resize", R"({"height":40,"width":120})"},
  };
  for (const Case& c : cases) {
    Err e = c.call();
    EXPECT_EQ(e, nullptr) << c.name << ": " << ErrText(e);
    fake::Request r = Last();
    EXPECT_EQ(r.target, c.target) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    // The type follows the body: a call without one is still labelled as a form.
    EXPECT_EQ(r.Header("Content-Type"),
              c.body.empty() ? "application/x-www-form-urlencoded" : "application/json")
        << c.name;
    // rfind with position 0 matches at the start only, so this checks the prefix and leaves out
    // the signature after it.
    EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u) << c.name;
  }
  EXPECT_EQ(exec.ExecId, "exec-1");
  EXPECT_EQ(fake_.model().containers().Execs().at(0).command,
            (std::vector<std::string>{"ls", "-l"}));
}

TEST_F(ContainersTest, RefusalsAreTheServersError) {
  // The scripted reply stands in for the fake's own restart. Its message must become the error's
  // text, and its status must stay readable from the same error.
  fake_.Script("POST", "/v3/containers/{ip}/restart", fake::Reply::Error(500, "frozen"));
  Start();
  Err e = Client()->RestartContainer(nullptr, "10.1.0.2");
  EXPECT_EQ(ErrText(e), "frozen");
  EXPECT_EQ(rpc::HttpCodeOf(e), 500);
}

// Runs one exec stream and checks the one result handed to Done.
struct ExecRun {
  Err result;
  int done_calls = 0, ready_calls = 0;
  std::shared_ptr<Sink> out = std::make_shared<Sink>(), err = std::make_shared<Sink>();
};
// Both callbacks write to locals of this function by reference, so the client must be done with
// them when StartContainerExec returns. The input blocks by default, which leaves it to the server
// to end the exchange.
ExecRun RunExec(VelkClient& client, const std::string& id, bool input_ends = false,
                bool with_ready = true) {
  ExecRun run;
  StartContainerExecOpts opts{
      .InStream = std::make_shared<Input>(input_ends), .OutStream = run.out, .ErrStream = run.err};
  // Counts the call and returns true every time, as the count is at least 1 after the increment.
  if (with_ready) opts.Ready = [&] { return ++run.ready_calls > 0; };
  Err done;
  opts.Done = [&](Err e) {
    ++run.done_calls;
    done = e;
  };
  run.result = client.StartContainerExec(nullptr, "10.1.0.2", id, {"ignored"}, std::move(opts));
  // Done must have run by now, exactly once, with the very error that is returned. This holds for
  // failed dials and refused upgrades as well.
  EXPECT_EQ(done, run.result);
  EXPECT_EQ(run.done_calls, 1);
  return run;
}

TEST_F(ContainersTest, ExecStreamOutcomes) {
  struct Case {
    const char* name;
    fake::Reply reply;  // of the start route
    std::string error;  // "" for success
    std::vector<std::string> out, err;
    int ready_calls;
  };
  // Sends `first` along with the response head and closes at once, so frames that arrive together
  // with the head must still be delivered.
  auto upgrade = [](std::string first) {
    return fake::Reply::Upgrade(first, [](fake::Stream& s) { s.Close(); });
  };
  fake::Reply teapot = fake::Reply::Json(200, "teapot");
  // A 101 that lacks the Upgrade header, which must be refused like any other status. It has no
  // message, so the expected error ends after "101 ".
  fake::Reply no_upgrade;
  no_upgrade.status = 101;
  no_upgrade.headers = {{"Connection", "upgrade"}};
  no_upgrade.stream = [](fake::Stream& s) { s.Close(); };
  // Streams 0 and 1 go to the output and 2 to the error writer. An empty frame still causes a
  // write, hence {"hello", ""}. An unknown stream byte fails the run but keeps the "a" written
  // before it. A frame cut to nine bytes is dropped whole, without an error. Ready runs only once
  // the upgrade is accepted.
  const Case cases[] = {
      {"frames with the head come first",
       upgrade(fake::ExecFrame(1, "hello") + fake::ExecFrame(2, "warn") + fake::ExecFrame(0, "")),
       "",
       {"hello", ""},
       {"warn"},
       1},
      {"bad stream byte",
       upgrade(fake::ExecFrame(1, "a") + fake::ExecFrame(3, "b")),
       "copy data: Unrecognized input header",
       {"a"},
       {},
       1},
      {"truncated frame is success",
       upgrade(fake::ExecFrame(1, "a") + fake::ExecFrame(1, "bc").substr(0, 9)),
       "",
       {"a"},
       {},
       1},
      {"not 101", teapot, "not a upgrade proto code: 200 teapot", {}, {}, 0},
      {"101 without Upgrade", no_upgrade, "not a upgrade proto code: 101 ", {}, {}, 0},
  };
  Start();
  auto client = Client();
  for (const Case& c : cases) {
    // No exec-9 was ever created: the scripted route answers for whatever id is in the path.
    fake_.Script("POST", "/v3/containers/{ip}/exec/{exec}/start", c.reply);
    ExecRun run = RunExec(*client, "exec-9");
    EXPECT_EQ(ErrText(run.result), c.error) << c.name;
    EXPECT_EQ(run.out->Writes(), c.out) << c.name;
    EXPECT_EQ(run.err->Writes(), c.err) << c.name;
    EXPECT_EQ(run.ready_calls, c.ready_calls) << c.name;
  }
}

TEST_F(ContainersTest, ExecStreamHeadAndInputEnd) {
  fake_.model().containers().ScriptExec({"sh"}, {.output = "", .wait_for_input = true});
  Start();
  auto client = Client();
  auto exec = client->ExecContainer(nullptr, "10.1.0.2", {{"sh"}});
  ASSERT_TRUE(exec);
  // The input ends at once while the fake waits: the exchange ends anyway.
  ExecRun run = RunExec(*client, exec->ExecId, /*input_ends=*/true, /*with_ready=*/false);
  EXPECT_EQ(run.result, nullptr) << ErrText(run.result);
  fake::Request r = Last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v3/containers/10.1.0.2/exec/exec-1/start");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Connection"), "Upgrade");
  EXPECT_EQ(r.Header("Upgrade"), "tcp");
  EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u);
  // The upgrade request is signed, but carries neither a request id nor a user agent.
  EXPECT_EQ(r.Header("X-Reqid"), "");
  EXPECT_EQ(r.Header("User-Agent"), "");
  // The command RunExec passes to the start call is not sent: it was fixed when the exec was
  // created.
  EXPECT_EQ(r.body, "");
}

TEST_F(ContainersTest, ExecStreamDialErrors) {
  // Nothing is expected to listen on port 1, so the connection is refused. Only the prefix is
  // checked, as the rest depends on the system.
  auto client = NewVelkClient({.Host = "http://127.0.0.1:1"});
  ExecRun run = RunExec(*client, "exec-1");
  EXPECT_EQ(ErrText(run.result).rfind("tcp dial err: ", 0), 0u) << ErrText(run.result);
}

TEST(ContainersTlsTest, ExecStreamOverTlsVerifiesThePeer) {
  fake::FakePlatform fake;
  fake.Script("POST", "/v3/containers/{ip}/exec/{exec}/start",
              fake::Reply::Upgrade(fake::ExecFrame(1, "tls"), [](fake::Stream& s) { s.Close(); }));
  fake::ServerOptions options;
  options.tls = true;
  ASSERT_EQ(fake.Start(options), nullptr);
  auto client = NewVelkClient({.AccessKey = mac::AccessKey("AK"),
                               .SecretKey = mac::SecretKey("SK"),
                               .Host = fake.BaseUrl()});
  const char* old = getenv("SSL_CERT_FILE");
  // Copied because setenv may invalidate the pointer getenv returned. After this, `old` only tells
  // whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  // The same client fails here and succeeds below, so the certificate file has to be looked up for
  // each connection, not once when the client is made.
  ExecRun untrusted = RunExec(*client, "exec-1");
  EXPECT_EQ(ErrText(untrusted.result).rfind("tls dial err: ", 0), 0u) << ErrText(untrusted.result);
  setenv("SSL_CERT_FILE", fake.CaFile().c_str(), 1);
  ExecRun trusted = RunExec(*client, "exec-1");
  // The environment belongs to the whole process, so it is put back for the tests that follow. The
  // check above is an EXPECT for that reason: an ASSERT would return before this point.
  if (old) {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
  EXPECT_EQ(trusted.result, nullptr) << ErrText(trusted.result);
  EXPECT_EQ(trusted.out->Writes(), std::vector<std::string>{"tls"});
}

}  // namespace
}  // namespace vurn::vurnsdk
