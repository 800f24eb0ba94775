// The second generation's exec stream, file transfer and one-pod upgrade
// through the fake: the exec's creation, resize and start over the 101
// hand-over, plain and TLS, and a process's WebDAV tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "api/client.h"
#include "api/fake_v2.h"
#include "errors/errors.h"
#include "fake/platform.h"
#include "http/transport.h"
#include "logging/logger.h"
#include "vurnsdk/errors.h"

namespace vurn::api {
namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// A pod "p" at 10.9.0.3 of the service "web" whose latest version runs
// "main" and "side"; "pair" has two instances.
constexpr char kWeb[] =
    R"({"pods":{"p":{"instanceNum":1,"ip":"10.9.0.3","items":[{"hid":"h0"},)"
    R"({"hid":"h1","ips":["10.9.0.3"],"podSpec":{"processes":{"main":{},"side":{}}}}]},)"
    R"("pair":{"instanceNum":2,"ip":"10.9.0.8","items":[{"hid":"k1",)"
    R"("podSpec":{"processes":{"main":{}}}}]},"bare":{"instanceNum":1,"ip":"10.9.0.9"}}})";

// A call whose error must be `want` itself.
std::function<Err(Client&)> Gives(std::function<Err(Client&)> call, Err want) {
  // The copies made by [=] let the returned function outlive the arguments of Gives. A match
  // becomes nullptr, so in the tables a row with an expected error still ends in 0; anything else
  // is reported with its text.
  return [=](Client& c) -> Err {
    Err e = call(c);
    return e == want ? nullptr : MakeError("got \"" + ErrText(e) + "\"");
  };
}

// An answer body that notes whether it was closed.
class ProbeBody : public http::Body {
 public:
  explicit ProbeBody(std::shared_ptr<http::Body> inner) : inner_(std::move(inner)) {}
  Result<size_t> Read(char* buf, size_t n) override { return inner_->Read(buf, n); }
  void Close() override {
    closed = true;
    inner_->Close();
  }
  std::atomic<bool> closed = false;

 private:
  std::shared_ptr<http::Body> inner_;
};

// Passes each request to the real transport and wraps the body of the answer in a ProbeBody. The
// client then reads through the probe, and a test can ask whether the client closed what it was
// given.
class ProbeTransport : public http::RoundTripper {
 public:
  Result<http::Response> RoundTrip(http::Request& req) override {
    auto resp = inner_.RoundTrip(req);
    // The old body is handed to the probe before resp->body is overwritten with it. Each answer
    // replaces last, so it speaks of the most recent one; a failed round trip leaves it as it was.
    if (resp) resp->body = last = std::make_shared<ProbeBody>(resp->body);
    return resp;
  }
  std::shared_ptr<ProbeBody> last;

 private:
  http::Transport inner_;
};

// SetUp fills the model but leaves the server down, so a test can add files, faults and scripts
// before it calls Start. Start also makes the client; client_ is null until then.
class StreamsTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_.model().v2().PutService("web", Json::parse(kWeb)); }
  void Start(fake::ServerOptions options = {}) {
    ASSERT_EQ(fake_.Start(options), nullptr);
    client_ = New({.AccessKey = mac::AccessKey("AK"),
                   .SecretKey = mac::SecretKey("SK"),
                   .Host = fake_.BaseUrl(),
                   .Transport = transport_});
  }
  // That none of `routes` ("METHOD template") is left unhit.
  void ExpectHit(std::initializer_list<std::string_view> routes) {
    for (const std::string& route : fake_.UnhitRoutes()) {
      EXPECT_EQ(std::find(routes.begin(), routes.end(), route), routes.end()) << route;
    }
  }
  fake::FakePlatform fake_;
  std::shared_ptr<ProbeTransport> transport_ = std::make_shared<ProbeTransport>();
  std::shared_ptr<Client> client_;
};

std::shared_ptr<http::Body> Bytes(std::string s) {
  return std::make_shared<http::BytesBody>(std::move(s));
}

std::string ReadAll(Result<std::shared_ptr<http::Body>> r) {
  if (!r) return "error: " + ErrText(r.error());
  std::string out;
  Err e = http::ReadAll(**r, &out);
  (*r)->Close();
  return e ? "error: " + ErrText(e) : out;
}

TEST_F(StreamsTest, OperationsSendTheirRequests) {
  fake_.model().files().PutFile("10.9.0.3/main", "/y", "old");
  fake_.model().files().PutDir("10.9.0.3/main", "/d");
  Start();
  // Rows run in order and build on each other. The first creates the exec whose id 1 ResizeExec
  // then uses, and the upload of y must come before the DownloadFile row, which expects new rather
  // than old.
  const OpCase cases[] = {
      {"ExecPodProcess gives the id in decimal",
       Expect<std::string>(
           [](Client& c) {
             return c.ExecPodProcess(nullptr, "10.9.0.3", "main", {"sh", "-c"});
           },
           [](auto& id) { return id == "1"; }),
       "POST", "/v2/pods/10.9.0.3/processes/main/exec", kJson, R"({"command":["sh","-c"]})", 0},
      {"ExecPodProcess of an unknown process",
       Gives([](Client& c) { return ErrOf(c.ExecPodProcess(nullptr, "10.9.0.3", "a/b?", {})); },
             ErrNoSuchProcess),
       "POST", "/v2/pods/10.9.0.3/processes/a%2Fb%3F/exec", kJson, R"({"command":[]})", 0},
      {"ResizeExec",
       [](Client& c) { return c.ResizeExec(nullptr, "1", {.Width = 80, .Height = 24}); }, "POST",
       "/v2/exec/1/resize", kJson, R"({"width":80,"height":24})", 0},
      {"ResizeExec of an unknown exec",
       Gives([](Client& c) { return c.ResizeExec(nullptr, "77", {}); }, ErrNoSuchProcess), "POST",
       "/v2/exec/77/resize", kJson, R"({"width":0,"height":0})", 0},
      {"UploadFile of a new file, its length declared",
       [](Client& c) {
         // The path is tidied before it is escaped: the . segment and the doubled slash go,
         // leaving d/a b#é, whose space, # and two UTF-8 bytes of é become %20, %23 and %C3%A9.
         return c.UploadFile(nullptr, "10.9.0.3", "main", "./d//a b#é", Bytes("hi"));
       },
       "PUT", "/v1/webdav/10.9.0.3/processes/main/files/d/a%20b%23%C3%A9", "", "hi", 0},
      {"UploadFile replacing a file (204) below the prefix only",
       [](Client& c) {
         // x and the first .. cancel out, and the second .. has nothing left to climb over, so the
         // path ends as y, still below the files prefix of the process.
         return c.UploadFile(nullptr, "10.9.0.3", "main", "x/../../y", Bytes("new"));
       },
       "PUT", "/v1/webdav/10.9.0.3/processes/main/files/y", "", "new", 0},
      {"UploadFile into no directory (409)",
       Gives([](Client& c) { return c.UploadFile(nullptr, "10.9.0.3", "main", "y/z", Bytes("")); },
             ErrResultError),
       "PUT", "/v1/webdav/10.9.0.3/processes/main/files/y/z", "", "", 0},
      {"DownloadFile",
       [](Client& c) {
         std::string got = ReadAll(c.DownloadFile(nullptr, "10.9.0.3", "main", "/y"));
         return got == "new" ? nullptr : MakeError(got);
       },
       "GET", "/v1/webdav/10.9.0.3/processes/main/files/y", "", "", 0},
      {"DownloadFile of a directory, its slash dropped",
       Gives([](Client& c) { return ErrOf(c.DownloadFile(nullptr, "10.9.0.3", "main", "d/")); },
             ErrNoSuchEntry),
       "GET", "/v1/webdav/10.9.0.3/processes/main/files/d", "", "", 0},
  };
  RunOpCases(fake_, *client_, cases);
  // The last row is the refused download, so last is its answer. The caller got no body to close,
  // which leaves that to the client.
  EXPECT_TRUE(transport_->last->closed) << "a download refused leaves no open body";
  EXPECT_EQ(fake_.model().files().File("10.9.0.3/main", "/d/a b#é"), "hi");
  ExpectHit({"POST /v2/pods/{ip}/processes/{proc}/exec", "POST /v2/exec/{id}/resize",
             "GET /v1/webdav/{ip}/processes/{proc}/files/{path...}",
             "PUT /v1/webdav/{ip}/processes/{proc}/files/{path...}"});
}

TEST_F(StreamsTest, FileTransferStatusesAndStreams) {
  Start();
  // A reader of unknown length goes chunked; a round trip keeps every byte.
  std::string blob;
  // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values, zero and those above 127
  // included; handling the data as text would damage it.
  for (int i = 0; i < 70000; ++i) blob += static_cast<char>(i * 7);
  auto stream = std::make_shared<http::PrefixBody>(blob, nullptr);
  ASSERT_EQ(client_->UploadFile(nullptr, "10.9.0.3", "main", "blob", stream), nullptr);
  // Must be read before the download, which adds a request of its own at the back.
  EXPECT_TRUE(fake_.Requests().back().chunked);
  EXPECT_EQ(ReadAll(client_->DownloadFile(nullptr, "10.9.0.3", "main", "blob")), blob);

  struct Case {
    const char* name;
    int status;
    // nullptr stands for success. The first row is where the two differ: 200 is good for a
    // download, while an upload answered so fails with ErrResultError.
    Err upload, download;
  } cases[] = {
      {"200 is not an upload's success", 200, ErrResultError, nullptr},
      {"404", 404, ErrNoSuchEntry, ErrNoSuchEntry},
      {"500", 500, ErrResultError, ErrResultError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Reply reply = fake::Reply::Json(c.status, "x");
    fake_.Script("PUT", "/v1/webdav/{ip}/processes/{proc}/files/{path...}", reply);
    fake_.Script("GET", "/v1/webdav/{ip}/processes/{proc}/files/{path...}", reply);
    EXPECT_EQ(client_->UploadFile(nullptr, "10.9.0.3", "main", "f", Bytes("b")), c.upload);
    auto got = client_->DownloadFile(nullptr, "10.9.0.3", "main", "f");
    EXPECT_EQ(ErrOf(got), c.download);
    // A body that was handed out is the caller's to close. On an error none is handed out, so the
    // client must have closed it by itself.
    if (got) {
      (*got)->Close();
    } else {
      EXPECT_TRUE(transport_->last->closed);
    }
  }
}

// The call reads the service, stops each process of the pod's last version by IP, then syncs, and
// a failure ends it. The rows depend on their order: the first hits the side stop once without
// trouble, and the fault set for the second hit then strikes in the second row.
TEST_F(StreamsTest, UpgradeOnePod) {
  struct Case {
    const char* name;
    const char* pod;
    const char* error;  // "" success
    std::vector<std::string> targets;
  } cases[] = {
      {"stops every process of the latest version, then syncs",
       "p",
       "",
       {"/v2/services/web", "/v2/pods/10.9.0.3/processes/main/stop",
        "/v2/pods/10.9.0.3/processes/side/stop", "/v2/services/web/pods/p"}},
      {"a failed stop ends it before the sync",
       "p",
       "boom",
       {"/v2/services/web", "/v2/pods/10.9.0.3/processes/main/stop",
        "/v2/pods/10.9.0.3/processes/side/stop"}},
      {"two instances", "pair", "only support a pod with one instanceNum", {"/v2/services/web"}},
      {"an unknown pod", "nope", "podName not found", {"/v2/services/web"}},
      {"a pod without versions stops nothing",
       "bare",
       "",
       {"/v2/services/web", "/v2/services/web/pods/bare"}},
  };
  // The second case's second stop.
  fake_.model().AddFault({.method = "POST",
                          .path = "/v2/pods/10.9.0.3/processes/side/stop",
                          .nth = 2,
                          .error = "boom"});
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves only this row's requests to compare. The count behind the fault's nth must survive
    // this call, or the second row would not see boom.
    fake_.ClearRequests();
    auto ret = client_->UpgradeOnePod(nullptr, "web", c.pod, {.InstanceNum = 1, .Base = "h1"});
    EXPECT_EQ(ErrText(ErrOf(ret)), c.error);
    std::vector<std::string> targets;
    for (const auto& r : fake_.Requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, c.targets);
    if (ret && std::string(c.pod) == "p") {
      EXPECT_EQ(ret->Ips, std::vector<std::string>{"10.9.0.3"});
      // The pod is synced with the caller's spec as given: no podSpec is filled in from the
      // version read, and the unset progress is left out.
      EXPECT_EQ(fake_.Requests().back().body, R"({"podSpec":null,"instanceNum":1,"base":"h1"})");
    }
  }
  ExpectHit({"GET /v2/services/{name}"});
}

// A writer of the exec's output that keeps each write.
class Sink : public vurnsdk::StreamWriter {
 public:
  // Each call is kept as a separate entry, which lets a test tell one write of a whole frame from
  // several pieces. The lock allows writes from another thread while the test reads.
  Result<size_t> Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    writes_.emplace_back(data);
    return data.size();
  }
  std::vector<std::string> Writes() {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> writes_;
};

// An input that gives `bytes` and then ends, or waits for ever.
class Input : public http::Body {
 public:
  Input(std::string bytes, bool ends) : bytes_(std::move(bytes)), ends_(ends) {}
  Result<size_t> Read(char* buf, size_t n) override {
    // Gives at most n bytes at a time and keeps the rest: "ls\n" read with n = 2 comes as ls, then
    // the newline. Only when nothing is left does the end or the wait begin.
    if (!bytes_.empty()) {
      size_t k = std::min(n, bytes_.size());
      std::copy_n(bytes_.data(), k, buf);
      bytes_.erase(0, k);
      return k;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate is constantly false and nothing notifies cv_, so even a spurious wake goes
    // back to waiting. A StartExec that waited for its input to finish would hang here, so tests
    // using this input need the other side or the idle limit to end the run.
    if (!ends_) cv_.wait(lock, [] { return false; });
    return size_t{0};
  }

 private:
  std::string bytes_;
  bool ends_;
  std::mutex mu_;
  std::condition_variable cv_;
};

struct ExecRun {
  Err result;
  int done_calls = 0;
  std::shared_ptr<Sink> out = std::make_shared<Sink>(), err = std::make_shared<Sink>();
};

// Runs one exec and checks what holds for every outcome: Done is called once, and with the same
// error that StartExec returns. The lambda refers to locals, so Done must have run by the time
// StartExec returns.
ExecRun RunExec(Client& client, const std::string& id, std::shared_ptr<http::Body> in,
                milliseconds idle = kExecIdleLimit) {
  ExecRun run;
  Err done;
  run.result = client.StartExec(nullptr, id,
                                {.InStream = std::move(in),
                                 .OutStream = run.out,
                                 .ErrStream = run.err,
                                 .Done =
                                     [&](Err e) {
                                       ++run.done_calls;
                                       done = e;
                                     },
                                 .IdleLimit = idle});
  EXPECT_EQ(done, run.result);
  EXPECT_EQ(run.done_calls, 1);
  return run;
}

// A frame header announcing `size` bytes on standard output.
std::string Announce(uint32_t size) {
  // One stream byte and three zero bytes, then the size with its highest byte first. 64 MiB and
  // one is 0x04000001, so the loop appends 04 00 00 01. No payload is added, so the client must
  // refuse on the header alone.
  std::string h = {'\1', '\0', '\0', '\0'};
  for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>(size >> shift);
  return h;
}

TEST_F(StreamsTest, StartExecOutcomes) {
  struct Case {
    const char* name;
    fake::Reply reply;  // of the start route
    std::string error;  // "" success
    std::vector<std::string> out, err;
  };
  auto upgrade = [](std::string first, fake::Headers headers = {}) {
    fake::Reply r = fake::Reply::Upgrade(std::move(first), [](fake::Stream& s) { s.Close(); });
    // Replaces all of the reply's own headers, which is how a row can leave out Upgrade or repeat
    // Connection.
    if (!headers.empty()) r.headers = std::move(headers);
    return r;
  };
  const std::string big(40000, 'b');
  // Frames of streams 0 and 1 both go to the output writer and those of 2 to the error writer; an
  // empty frame still makes a write, hence the "" after hello. The cut frame keeps 9 bytes, its
  // 8-byte header and the b of bc, and is dropped without an error.
  const Case cases[] = {
      {"frames go to their writers",
       upgrade(fake::ExecFrame(1, "hello") + fake::ExecFrame(2, "warn") + fake::ExecFrame(0, "")),
       "",
       {"hello", ""},
       {"warn"}},
      {"a frame larger than the buffer comes whole",
       upgrade(fake::ExecFrame(0, big)),
       "",
       {big},
       {}},
      {"a partial frame at the end is dropped",
       upgrade(fake::ExecFrame(1, "a") + fake::ExecFrame(1, "bc").substr(0, 9)),
       "",
       {"a"},
       {}},
      {"stream byte 3",
       upgrade(fake::ExecFrame(1, "a") + fake::ExecFrame(3, "b")),
       "copy data: Unrecognized input header",
       {"a"},
       {}},
      {"64 MiB and one",
       upgrade(Announce((64u << 20) + 1)),
       "copy data: exec frame larger than 64 MiB",
       {},
       {}},
      {"4 GiB less one",
       upgrade(Announce(UINT32_MAX)),
       "copy data: exec frame larger than 64 MiB",
       {},
       {}},
      {"the first Connection value holds upgrade, any protocol",
       upgrade(fake::ExecFrame(1, "h2c"),
               {{"Connection", "keep-alive, Upgrade"}, {"Upgrade", "h2c"}}),
       "",
       {"h2c"},
       {}},
      {"only the first Connection value counts",
       upgrade("", {{"Connection", "keep-alive"}, {"Connection", "Upgrade"}, {"Upgrade", "tcp"}}),
       "not a upgrade proto code: 101 ",
       {},
       {}},
      {"101 without Upgrade",
       upgrade("", {{"Connection", "Upgrade"}}),
       "not a upgrade proto code: 101 ",
       {},
       {}},
      {"200", fake::Reply::Json(200, "x"), "not a upgrade proto code: 200 x", {}, {}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.Script("POST", "/v2/exec/{id}/start", c.reply);
    ExecRun run = RunExec(*client_, "9", std::make_shared<Input>("", false));
    EXPECT_EQ(ErrText(run.result), c.error);
    EXPECT_EQ(run.out->Writes(), c.out);
    EXPECT_EQ(run.err->Writes(), c.err);
  }
}

TEST_F(StreamsTest, StartExecErrorsAreValuesOfTheirOwn) {
  fake_.model().v2().ScriptExec({"bad"}, {.output = fake::ExecFrame(3, "")});
  Start();
  ExecRun unknown = RunExec(*client_, "5", std::make_shared<Input>("", false));
  EXPECT_EQ(unknown.result, ErrNoSuchExec) << ErrText(unknown.result);

  auto id = client_->ExecPodProcess(nullptr, "10.9.0.3", "main", {"bad"});
  ASSERT_TRUE(id) << ErrText(id.error());
  std::ostringstream log;
  // The default logger is shared by the whole process. Its level and output are set back before
  // log goes out of scope, as later messages would otherwise go to a destroyed stream.
  logging::Default().SetOutput(&log);
  logging::Default().SetLevel(logging::Level::kDebug);
  ExecRun bad = RunExec(*client_, *id, std::make_shared<Input>("", false));
  logging::Default().SetLevel(logging::Level::kInfo);
  logging::Default().SetOutput(&std::cerr);
  // errors::Is rather than ==, because the header error may come wrapped in more text; both
  // vurnsdk's name and this namespace's own must match it.
  EXPECT_TRUE(errors::Is(bad.result, vurnsdk::ErrInvalidStdHeader)) << ErrText(bad.result);
  EXPECT_TRUE(errors::Is(bad.result, ErrInvalidStdHeader));
  const std::string lines = log.str();
  EXPECT_NE(lines.find("level=debug msg=\"exec stream copier failed\""), std::string::npos)
      << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
}

TEST_F(StreamsTest, StartExecRequestAndTheEndOfInput) {
  fake_.model().v2().ScriptExec({"cat"}, {.output = "", .wait_for_input = true});
  Start();
  auto id = client_->ExecPodProcess(nullptr, "10.9.0.3", "main", {"cat"});
  ASSERT_TRUE(id) << ErrText(id.error());
  fake_.ClearRequests();
  // The input ends while the exec waits for more: the stream ends with success.
  ExecRun run = RunExec(*client_, *id, std::make_shared<Input>("ls\n", true));
  EXPECT_EQ(run.result, nullptr) << ErrText(run.result);
  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const fake::Request& r = reqs[0];
  EXPECT_EQ(r.method + " " + r.target, "POST /v2/exec/1/start");
  // The input is not a request body: the length is 0, and the bytes of ls travel over the
  // connection once the 101 has handed it over.
  EXPECT_EQ(r.Header("Content-Length"), "0");
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Connection"), "Upgrade");
  EXPECT_EQ(r.Header("Upgrade"), "tcp");
  EXPECT_EQ(r.Header("Authorization").rfind("Zarvo AK:", 0), 0u);
  EXPECT_EQ(r.Header("X-Reqid"), "");
  // StartExec may return before the fake has taken in the 3 bytes of input, so the test waits for
  // them before it compares. The 60 s only bound a failure.
  EXPECT_TRUE(fake_.model().v2().WaitForInput(1, 3, std::chrono::seconds(60)));
  EXPECT_EQ(fake_.model().v2().FindExec(1)->input, "ls\n");
  ExpectHit({"POST /v2/exec/{id}/start"});
}

TEST_F(StreamsTest, StartExecIdleLimit) {
  // Frames every 100 ms keep a stream of a 1 s limit alive one and a half
  // times as long; the limit is ten of their steps, which no load stretches.
  fake_.Script("POST", "/v2/exec/{id}/start", fake::Reply::Upgrade("", [](fake::Stream& s) {
                 for (int i = 0; i < 15; ++i) {
                   std::this_thread::sleep_for(milliseconds(100));
                   if (!s.Write(fake::ExecFrame(1, "."))) return;
                 }
                 s.Close();
               }));
  Start();
  ExecRun alive = RunExec(*client_, "1", std::make_shared<Input>("", false), milliseconds(1000));
  EXPECT_EQ(alive.result, nullptr) << ErrText(alive.result);
  EXPECT_EQ(alive.out->Writes().size(), 15u);

  // A silent exec and a silent caller: the limit ends the stream.
  fake_.Route("POST", "/v2/exec/{id}/start", [](const fake::Request&) {
    // Sends nothing and reads until the client closes, so neither side produces traffic and only
    // the limit can end the run.
    return fake::Reply::Upgrade("", [](fake::Stream& s) {
      char buf[64];
      while (s.Read(buf, sizeof(buf)) > 0) {
      }
    });
  });
  auto start = std::chrono::steady_clock::now();
  ExecRun idle = RunExec(*client_, "1", std::make_shared<Input>("", false), milliseconds(200));
  EXPECT_EQ(idle.result, errors::ErrClosedInactive) << ErrText(idle.result);
  // Only a lower bound is checked, as a loaded machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(200));
}

// The same client runs first without and then with the fake's CA. For both results to be right,
// the certificate file must be looked up at each start, not once when the client is made.
TEST(StreamsTlsTest, StartExecOverTlsVerifiesThePeer) {
  fake::FakePlatform fake;
  fake.Script("POST", "/v2/exec/{id}/start",
              fake::Reply::Upgrade(fake::ExecFrame(1, "tls"), [](fake::Stream& s) { s.Close(); }));
  ASSERT_EQ(fake.Start({.tls = true}), nullptr);
  auto client = FakeV2Client(fake);
  const char* old = getenv("SSL_CERT_FILE");
  // Copied at once, because the setenv calls below may invalidate the pointer getenv gave.
  const std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", "/nonexistent", 1);
  ExecRun untrusted = RunExec(*client, "1", std::make_shared<Input>("", false));
  setenv("SSL_CERT_FILE", fake.CaFile().c_str(), 1);
  ExecRun trusted = RunExec(*client, "1", std::make_shared<Input>("", false));
  // Put back before the checks, for tests that run later in the process. A variable that was unset
  // is removed, since an empty value is not the same as none.
  if (old) {
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
  EXPECT_EQ(ErrText(untrusted.result).rfind("tls dial err: ", 0), 0u) << ErrText(untrusted.result);
  EXPECT_EQ(trusted.result, nullptr) << ErrText(trusted.result);
  EXPECT_EQ(trusted.out->Writes(), std::vector<std::string>{"tls"});
}

}  // namespace
}  // namespace vurn::api
