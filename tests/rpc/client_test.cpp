/*
 * Runs the RPC client against servers on threads of the test process and checks what goes out in a
 * request and which error comes back. In the fixture a test scripts a reply, makes a call, and
 * then reads the recorded request or examines the returned Err, where null means success.
 * CountingServer shows that a connection is used again, and EndlessServer that reading an answer
 * is bounded. The destructors of these two wait for threads that run until the client hangs up, so
 * a client must be destroyed before its server. The secrets registered and the application name
 * are state of the whole process, so the tests that set them also reset them.
 */
#include "rpc/client.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "ceiling/ceiling.h"
#include "fake/server.h"
#include "http/servers.h"
#include "http/transport.h"
#include "rpc/answer.h"
#include "rpc/user_agent.h"
#include "secrets/secrets.h"

namespace vurn::rpc {
namespace {

// The one value the tests send and decode. A test presets name where it must see whether decoding
// wrote to it.
struct Rec {
  std::string name;
  int64_t n = 0;
};
// Ties the members to their JSON keys for both directions: CallWithJson writes a Rec through it,
// in this order, and Call fills one from an answer.
constexpr auto JsonFields(json::Of<Rec>) {
  return json::Fields(json::F("name", &Rec::name), json::F("n", &Rec::n));
}

using Framing = fake::Reply::Framing;

// Each test gets a new server and a new client, so no recorded request or kept connection carries
// over. client_ is declared after server_ and is therefore destroyed first.
class RpcClientTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests may use client_ without a
  // check.
  void SetUp() override {
    ASSERT_EQ(server_.Start(), nullptr);
    client_ = std::make_unique<Client>(
        std::make_shared<http::Client>(std::make_shared<http::Transport>()));
  }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  // Returns a copy of the newest recorded request. With none recorded the test fails, but an empty
  // request is returned, so back() is never called on an empty list.
  fake::Request Last() {
    auto all = server_.Requests();
    EXPECT_FALSE(all.empty());
    return all.empty() ? fake::Request{} : all.back();
  }

  fake::Server server_;
  std::unique_ptr<Client> client_;
};

// Both names are brought to canonical form before they are compared, so the spelling on the wire
// need not match the one asked for.
bool HasHeader(const fake::Request& r, std::string_view name) {
  for (auto& [k, v] : r.headers) {
    if (http::CanonicalKey(k) == http::CanonicalKey(name)) return true;
  }
  return false;
}

// The form type is expected even though no body is sent, for GET and DELETE as well. The script's
// "*" lets one reply serve the four methods.
TEST_F(RpcClientTest, CallSendsTheFormTypeWithoutBodyForEveryMethod) {
  server_.Script("*", "/v3/x", fake::Reply::Json(200, "{}"));
  for (const char* method : {"GET", "DELETE", "PUT", "POST"}) {
    ASSERT_EQ(client_->Call(nullptr, nullptr, method, Url("/v3/x")), nullptr) << method;
    fake::Request r = Last();
    EXPECT_EQ(r.method, method);
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded") << method;
    EXPECT_EQ(r.body, "") << method;
    EXPECT_FALSE(r.chunked) << method;
    EXPECT_EQ(r.Header("User-Agent"), UserAgent()) << method;
    // The client makes up the request id itself: 16 characters from the 64 of the URL-safe base64
    // alphabet, so it needs no escaping.
    std::string id = r.Header("X-Reqid");
    EXPECT_EQ(id.size(), 16u) << method;
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << id;
  }
}

// A null value is still a body: the four bytes of "null", which is where the Content-Length of 4
// comes from.
TEST_F(RpcClientTest, CallWithJsonSendsTheValueOrNull) {
  server_.Script("*", "/v3/x", fake::Reply::Json(200, "{}"));
  ASSERT_EQ(client_->CallWithJson(nullptr, nullptr, "POST", Url("/v3/x"), nullptr), nullptr);
  EXPECT_EQ(Last().body, "null");
  EXPECT_EQ(Last().Header("Content-Type"), "application/json");
  EXPECT_EQ(Last().Header("Content-Length"), "4");
  // The quote inside the name shows that strings are escaped on the way out.
  Rec in{"a\"b", 7};
  ASSERT_EQ(client_->CallWithJson(nullptr, nullptr, "PUT", Url("/v3/x"), in), nullptr);
  EXPECT_EQ(Last().body, R"({"name":"a\"b","n":7})");
}

// The two headers are treated in opposite ways: the caller's request id is always overwritten,
// while a User-Agent the caller set is kept, even an empty one.
TEST_F(RpcClientTest, DoReplacesTheRequestIdAndKeepsAnyUserAgent) {
  server_.Script("GET", "/v3/x", fake::Reply::Json(200, "{}"));
  struct Case {
    const char* name;
    // Optional, because an empty header and an absent one have different results: "" is sent as it
    // is, absence brings in UserAgent().
    std::optional<std::string> agent;  // nullopt: no header
    std::string want;
  } cases[] = {
      {"absent", std::nullopt, UserAgent()}, {"empty", "", ""}, {"set", "mine/1", "mine/1"}};
  for (const Case& c : cases) {
    auto req = http::NewRequest("GET", Url("/v3/x"));
    req->header.Set("X-Reqid", "caller-id");
    if (c.agent) req->header.Set("User-Agent", *c.agent);
    auto resp = client_->Do(nullptr, *req);
    ASSERT_TRUE(resp) << c.name;
    // Do hands back the open response. CallRet finishes it and turns its status into an Err, here
    // null for a 200.
    EXPECT_EQ(CallRet(nullptr, nullptr, *resp), nullptr);
    fake::Request r = Last();
    EXPECT_NE(r.Header("X-Reqid"), "caller-id") << c.name;
    EXPECT_EQ(r.Header("X-Reqid").size(), 16u) << c.name;
    EXPECT_EQ(r.Header("User-Agent"), c.want) << c.name;
    if (!c.agent) {
      EXPECT_TRUE(HasHeader(r, "User-Agent")) << c.name;
    }
  }
}

// The context is cancelled before the first call, so the calls must notice it before they send.
// The error is compared by identity: ErrCanceled comes back itself, not wrapped in another.
TEST_F(RpcClientTest, EndedContextSendsNothing) {
  server_.Script("*", "/v3/x", fake::Reply::Json(200, "{}"));
  auto [ctx, cancel] = context::WithCancel(nullptr);
  cancel();
  EXPECT_EQ(client_->Call(ctx, nullptr, "GET", Url("/v3/x")), context::ErrCanceled);
  EXPECT_EQ(client_->CallWithJson(ctx, nullptr, "POST", Url("/v3/x"), nullptr),
            context::ErrCanceled);
  EXPECT_TRUE(server_.Requests().empty());
}

// The first call has a good method and a bad URL, the second a good URL and a method with a blank
// in it, so each fails for one reason alone.
TEST_F(RpcClientTest, BadUrlOrMethodFailsBeforeSending) {
  EXPECT_NE(client_->Call(nullptr, nullptr, "GET", "not a url"), nullptr);
  EXPECT_NE(client_->Call(nullptr, nullptr, "G T", Url("/v3/x")), nullptr);
  EXPECT_TRUE(server_.Requests().empty());
}

// Which error a row of the table expects. kNone is success, kEnd a JSON text that stops too early,
// kType a JSON value of the wrong kind, and kInfo an ErrorInfo built from the server's answer.
enum class Kind { kNone, kInfo, kEnd, kType, kTransport };

// One scripted answer and what Call must make of it. The defaulted members at the end let a row
// stop early when nothing is decoded and no key or number is expected.
struct AnswerCase {
  const char* name;
  int status;
  std::string content_type;  // "" : none
  std::string body;
  // Decides whether the client is told the length beforehand. For an empty body that alone
  // separates success from an error.
  Framing framing;
  Kind kind;
  std::string text;  // error text
  std::string decoded_name = "untouched";
  std::string key = "";
  // The trailing underscore is needed: errno is a macro, so a member of that plain name would not
  // compile.
  int64_t errno_ = 0;
};

// Call's whole mapping from status, content type and body to an Err and a decoded value, a row for
// each case.
TEST_F(RpcClientTest, AnswerTable) {
  const std::string j = "application/json";
  const std::string err_body = R"({"error":"no such stack","key":"E_NOSTACK","errno":404001})";
  // The key has 12 bytes. The tail carries the body on past the cut, so that the rows show what
  // follows a blanked key.
  const std::string key = "Zq9Vx2Lm7Tr4", tail = " " + std::string(100, 'y');
  const std::string mark = "\u2026 (cut at 64 KiB)";
  // Gives exactly n bytes, the last one a blank, so that what follows starts at offset n. With
  // pad(kMaxErrorBytes - 5) five bytes of the 12-byte key lie before the cut and seven after it. n
  // must be at least 1, or n - 1 wraps round.
  auto pad = [](size_t n) { return std::string(n - 1, 'm') + " "; };
  secrets::Register(key);
  secrets::Register("Pass/word/12");
  // Clears the registry when the test returns, also when an ASSERT in the loop leaves early.
  // Otherwise later tests would have these words blanked in their texts.
  struct Forget {
    ~Forget() { secrets::ClearForTest(); }
  } forget;
  // Only 200 is success: a 201 fills the Rec and is still an error. A failed answer gives a text
  // only under application/json, parameters allowed; its body is used whole when it has no usable
  // error member. Secrets are blanked before the cut is made: a key starting 11 bytes before it
  // becomes "xxxxx", and the 6 bytes so freed show " yyyyy"; one starting 4 bytes before it leaves
  // "xxxx".
  std::vector<AnswerCase> cases = {
      {"200 json", 200, j, R"({"name":"a","n":1})", Framing::kLength, Kind::kNone, "", "a"},
      {"200 chunked json", 200, j, R"({"name":"c"})", Framing::kChunked, Kind::kNone, "", "c"},
      {"200 declared 0 not decoded", 200, j, "", Framing::kLength, Kind::kNone, ""},
      {"200 undeclared empty", 200, j, "", Framing::kChunked, Kind::kEnd, ""},
      {"200 wrong kind", 200, j, R"({"name":1})", Framing::kLength, Kind::kType, ""},
      {"201 decoded and still an error", 201, j, R"({"name":"b"})", Framing::kLength, Kind::kInfo,
       "", "b"},
      {"204", 204, "", "", Framing::kLength, Kind::kInfo, ""},
      {"404 json with charset", 404, j + "; charset=utf-8", err_body, Framing::kLength, Kind::kInfo,
       "no such stack", "untouched", "E_NOSTACK", 404001},
      {"404 plain text", 404, "text/plain", err_body, Framing::kLength, Kind::kInfo, ""},
      {"404 media type case differs", 404, "Application/JSON", err_body, Framing::kLength,
       Kind::kInfo, ""},
      {"500 json without error", 500, j, R"({"message":"x"})", Framing::kLength, Kind::kInfo,
       R"({"message":"x"})"},
      {"500 errno as text", 500, j, R"({"error":"e","errno":"7"})", Framing::kLength, Kind::kInfo,
       R"({"error":"e","errno":"7"})"},
      {"500 empty error", 500, j, R"({"error":""})", Framing::kLength, Kind::kInfo,
       R"({"error":""})"},
      {"500 not json", 500, j, "oops", Framing::kChunked, Kind::kInfo, "oops"},
      {"500 array", 500, j, "[1]", Framing::kLength, Kind::kInfo, "[1]"},
      {"502 declared 0", 502, j, "", Framing::kLength, Kind::kInfo, ""},
      {"500 of exactly 64 KiB", 500, j, std::string(kMaxErrorBytes, 'x'), Framing::kLength,
       Kind::kInfo, std::string(kMaxErrorBytes, 'x')},
      {"500 a byte past 64 KiB", 500, j, std::string(kMaxErrorBytes + 1, 'x'), Framing::kChunked,
       Kind::kInfo, std::string(kMaxErrorBytes, 'x') + "\u2026 (cut at 64 KiB)"},
      // A secret at the cut shows in no part; one escaped another way than
      // ours is blanked in a body shown whole and in a cut one.
      {"500 a key straddling the old read bound", 500, j, pad(kMaxErrorBytes - 5) + key + tail,
       Framing::kLength, Kind::kInfo, pad(kMaxErrorBytes - 5) + "xxxxx" + mark},
      {"500 a key one byte past the cut", 500, j, pad(kMaxErrorBytes - 11) + key + tail,
       Framing::kChunked, Kind::kInfo, pad(kMaxErrorBytes - 11) + "xxxxx yyyyy" + mark},
      {"500 a key a few bytes past the cut", 500, j, pad(kMaxErrorBytes - 4) + key + tail,
       Framing::kLength, Kind::kInfo, pad(kMaxErrorBytes - 4) + "xxxx" + mark},
      {"400 a password escaped as \\/", 400, j, R"({"message":"invalid password Pass\/word\/12"})",
       Framing::kLength, Kind::kInfo, R"({"message":"invalid password xxxxx"})"},
      {"400 a password escaped as \\/ at the cut", 400, j,
       pad(kMaxErrorBytes - 10) + R"("Pass\/word\/12")" + tail, Framing::kLength, Kind::kInfo,
       pad(kMaxErrorBytes - 10) + R"("xxxxx" yy)" + mark},
  };
  for (const AnswerCase& c : cases) {
    fake::Reply reply;
    reply.status = c.status;
    // An empty content type means that the header is not sent at all, which is not the same as
    // sending it empty.
    if (!c.content_type.empty()) reply.headers.emplace_back("Content-Type", c.content_type);
    reply.headers.emplace_back("X-Reqid", "server-id");
    reply.body = c.body;
    reply.framing = c.framing;
    // The rows share one path, so the reply scripted last has to be the one served.
    server_.Script("GET", "/v3/answer", reply);

    // The preset name shows whether decoding wrote anything: it must survive an answer that is not
    // decoded and one whose name is of the wrong kind.
    Rec rec{"untouched", 0};
    Err e = client_->Call(nullptr, &rec, "GET", Url("/v3/answer"));
    EXPECT_EQ(rec.name, c.decoded_name) << c.name;
    switch (c.kind) {
      case Kind::kNone:
        EXPECT_EQ(e, nullptr) << c.name << ": " << ErrText(e);
        break;
      case Kind::kEnd:
        EXPECT_NE(ErrAs<JsonEndError>(e), nullptr) << c.name << ": " << ErrText(e);
        break;
      case Kind::kType:
        EXPECT_NE(ErrAs<JsonTypeError>(e), nullptr) << c.name << ": " << ErrText(e);
        break;
      // The status must be the same through the ErrorInfo and through HttpCodeOf. The request id
      // comes from the server's header, not from the id the client sent.
      case Kind::kInfo: {
        auto* info = ErrAs<ErrorInfo>(e);
        ASSERT_NE(info, nullptr) << c.name << ": " << ErrText(e);
        EXPECT_EQ(info->HttpCode(), c.status) << c.name;
        EXPECT_EQ(HttpCodeOf(e), c.status) << c.name;
        EXPECT_EQ(e->Text(), c.text) << c.name;
        EXPECT_EQ(info->Reqid, "server-id") << c.name;
        EXPECT_EQ(info->Key, c.key) << c.name;
        EXPECT_EQ(info->Errno, c.errno_) << c.name;
        break;
      }
      case Kind::kTransport:
        break;
    }
  }
}

// With no answer there is no status to report, so HttpCodeOf gives 0 and callers can tell a failed
// connection from a server's error.
TEST_F(RpcClientTest, TransportFailureIsNotAnErrorInfo) {
  // Read while the server still runs; after Stop nothing listens on that port and the connection
  // fails.
  int port = server_.port();
  server_.Stop();
  Err e = client_->Call(nullptr, nullptr, "GET", "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ErrAs<ErrorInfo>(e), nullptr);
  EXPECT_EQ(HttpCodeOf(e), 0);
}

// A keep-alive server that answers every request with `reply` and counts
// the connections it accepted.
class CountingServer {
 public:
  explicit CountingServer(std::string reply) : reply_(std::move(reply)), listener_(8) {
    // Started in the constructor's body and not in its initializer list: conns_ is declared after
    // thread_ and must exist before the thread adds to it.
    thread_ = std::thread([this] {
      for (;;) {
        int c = accept(listener_.fd(), nullptr, nullptr);
        // Shutdown makes accept return, and stop_ covers a connection that slips in at that
        // moment: it is closed without being counted or served.
        if (c < 0 || stop_) {
          if (c >= 0) close(c);
          return;
        }
        accepted++;
        // One thread per connection, so that a client opening a second one is served and counted
        // instead of being left to wait. c is captured by value because the loop goes on.
        conns_.emplace_back([this, c] { Serve(c); });
      }
    });
  }
  // The order matters. stop_ is set before the listener wakes the accepting thread, and conns_ is
  // walked only after that thread has been joined, since it is the one that adds to it.
  ~CountingServer() {
    stop_ = true;
    listener_.Shutdown();
    thread_.join();
    // A connection's thread ends when its client hangs up or a write fails, so this waits forever
    // while a client still holds a connection open.
    for (auto& t : conns_) t.join();
  }
  std::string Url() const { return "http://" + listener_.Address() + "/v3/x"; }
  std::atomic<int> accepted{0};

 private:
  // Answers as many requests as the connection brings. Only the head of a request is looked for,
  // so requests must have no body: its bytes would be taken for the start of the next head.
  void Serve(int c) {
    std::string in;
    char buf[4096];
    for (;;) {
      size_t head = in.find("\r\n\r\n");
      if (head != std::string::npos) {
        // Bytes after the head are kept, and the loop looks at them again before it reads, so a
        // request that arrived together with this one is not lost.
        in.erase(0, head + 4);
        if (write(c, reply_.data(), reply_.size()) < 0) break;
        continue;
      }
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    close(c);
  }
  std::string reply_;
  testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> conns_;
};

TEST(CallRet, UnreadBodiesAreDrainedSoTheConnectionServesTheNextCall) {
  const std::string body(4 << 20, 'x');  // more than the transport buffers
  // A plain-text 404 is an error whose body the client has no use for, which is the case where it
  // could be left unread.
  CountingServer server("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body);
  // Declared after the server and so destroyed before it, which closes the connection that the
  // server's destructor waits for.
  Client client(std::make_shared<http::Client>(std::make_shared<http::Transport>()));
  for (int i = 0; i < 3; i++) {
    Err e = client.Call(nullptr, nullptr, "GET", server.Url());
    ASSERT_EQ(HttpCodeOf(e), 404) << ErrText(e);
  }
  // Bytes left unread would stand before the next answer, so the connection could not be used
  // again and the three calls would need three of them.
  EXPECT_EQ(server.accepted, 1);
}

// Answers one request with `head` and then chunks of `chunk` until the
// client goes away.
class EndlessServer {
 public:
  // The strings are moved into the thread's own function object, because the constructor's
  // parameters are gone while the thread still sends.
  EndlessServer(std::string head, std::string chunk) : listener_(1) {
    thread_ = std::thread([this, head = std::move(head), chunk = std::move(chunk)] {
      int c = accept(listener_.fd(), nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string in;
      while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      std::string chunks;
      // Frames 64 chunks in advance, so that one send carries many. A chunk of 16384 bytes becomes
      // "4000", a line break, the bytes and a line break, and the block is a little over 1 MiB.
      for (int k = 0; k < 64; ++k) chunks += ToHex(chunk.size()) + "\r\n" + chunk + "\r\n";
      bool open = SendAll(c, head);
      while (open) open = SendAll(c, chunks);
      close(c);
    });
  }
  // Shutdown frees a thread still waiting in accept. One that is already sending stops only when
  // the client has closed its end.
  ~EndlessServer() {
    listener_.Shutdown();
    thread_.join();
  }
  std::string Url() const { return "http://" + listener_.Address() + "/v3/x"; }

 private:
  // Goes on after a partial send and returns false once the peer is gone. MSG_NOSIGNAL turns that
  // into an error; without it SIGPIPE would end the test program.
  static bool SendAll(int c, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Chunked framing wants the size in hexadecimal without a prefix: 16384 gives "4000".
  static std::string ToHex(size_t n) {
    char out[32];
    snprintf(out, sizeof out, "%zx", n);
    return out;
  }
  testing::LoopbackListener listener_;
  std::thread thread_;
};

// The endless answers, read in a child of its own whose heap may grow by
// 256 MiB (the process's bound, which counts every block, freed ones off)
// in an address space of 512 MiB: one that holds more ends "out of memory".
// Its resident peak, which a loaded machine's arenas raise, is no measure.
// Exits 0 when every answer met its bound.
// The sanitizer trees check the errors alone: no address-space limit fits
// a sanitized program, and nothing counts there.
[[noreturn]] void ReadEndlessAnswers() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // Both the soft and the hard limit are lowered, which an ordinary process cannot undo; another
  // reason for a child of its own.
  rlimit space = {size_t{512} << 20, size_t{512} << 20};
  setrlimit(RLIMIT_AS, &space);
  // Set relative to what is in use now, so that the blocks the test program already holds do not
  // count against the answers.
  ceiling::SetBound(ceiling::InUse() + (size_t{256} << 20));
#endif
  const std::string chunked =
      "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\n\r\n";
  struct Case {
    std::string name;
    std::string head;
    std::string chunk;
    // Only its being empty or not is looked at: a filled one sends the row to the checks of a cut
    // ErrorInfo text.
    std::string text;  // the error's text; "": the answer's bound, `want`
    Err want = nullptr;
  };
  const std::string lines(1000, 'x');
  // The first two heads carry a first chunk of their own that opens a string (9 bytes) or an array
  // (1 byte), so the endless chunks continue a JSON value. Blanks in an array build nothing, so
  // there only the cap on bytes can stop the reading.
  const Case cases[] = {
      // A string is charged as what it builds (twice its bytes), so an
      // endless one meets the bound on what is built before the byte cap.
      {"endless 200 in one string", "HTTP/1.1 200 OK\r\n" + chunked + "9\r\n{\"name\":\"\r\n",
       std::string(16384, 'x'), "", ErrAnswerTooBig},
      {"endless 200 of blanks", "HTTP/1.1 200 OK\r\n" + chunked + "1\r\n[\r\n",
       std::string(16384, ' '), "", ErrAnswerTooLarge},
      {"endless 500 of lines", "HTTP/1.1 500 Oops\r\n" + chunked, lines + "\r\n", "cut"},
      {"endless 500 in one string", "HTTP/1.1 500 Oops\r\n" + chunked, "{\"error\":\"" + lines,
       "cut"},
  };
  bool ok = true;
  // Prints a failure and goes on, so that one run reports on all the answers; ok stays false after
  // the first.
  auto check = [&ok](bool holds, const std::string& what) {
    if (!holds) std::fprintf(stderr, "%s\n", what.c_str());
    ok = ok && holds;
  };
  // A decoder stopped at the cap holds the capped token and its growth,
  // never an error text built around it (that was 480 MB).
  for (const Case& c : cases) {
    // Both live for one turn of the loop. The client goes first, which breaks the server's sending
    // and lets its destructor finish.
    EndlessServer server(c.head, c.chunk);
    Client client(std::make_shared<http::Client>(std::make_shared<http::Transport>()));
    Rec rec;
    Err e = client.Call(nullptr, &rec, "GET", server.Url());
    if (c.text.empty()) {
      check(e == c.want, c.name + ": " + ErrText(e).substr(0, 200));
      continue;
    }
    if (ErrAs<ErrorInfo>(e) == nullptr) {
      check(false, c.name + ": no server error: " + ErrText(e).substr(0, 200));
      continue;
    }
    const std::string text = e->Text();
    const std::string mark = "\u2026 (cut at 64 KiB)";
    // Twice the cap leaves room for the mark and for line breaks, which are written as two
    // characters.
    check(text.size() <= 2 * kMaxErrorBytes, c.name + ": a text of " + std::to_string(text.size()));
    check(text.find_first_of("\r\n") == std::string::npos, c.name + ": a line break");
    check(text.ends_with(mark), c.name + ": " + text.substr(text.size() - 100));
  }
  std::fflush(stderr);
  // _exit runs no exit handlers and flushes nothing, hence the flush before it. The status is all
  // that the parent checks.
  _exit(ok ? 0 : 1);
}

TEST(CallRet, AnswersAreBounded) {
  // In this style the child starts the test program anew and runs this test up to EXPECT_EXIT, so
  // the server below is not started in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReadEndlessAnswers(), ::testing::ExitedWithCode(0), "");

  // At the cap an answer is read whole; a byte more is refused.
  fake::Server server;
  ASSERT_EQ(server.Start(), nullptr);
  Client client(std::make_shared<http::Client>(std::make_shared<http::Transport>()));
  const std::string value = R"({"name":"x"})";
  struct Bound {
    size_t size;
    Err want;
  };
  for (const Bound& b :
       {Bound{kMaxAnswerBytes, nullptr}, Bound{kMaxAnswerBytes + 1, ErrAnswerTooLarge}}) {
    // Blanks before a JSON value are allowed, so they fill the body to the exact size: b.size - 12
    // of them and the 12 bytes of the value.
    server.Script("GET", "/v3/x",
                  fake::Reply::Json(200, std::string(b.size - value.size(), ' ') + value));
    Rec rec;
    Err e = client.Call(nullptr, &rec, "GET", server.BaseUrl() + "/v3/x");
    EXPECT_EQ(e, b.want) << b.size << " bytes: " << ErrText(e);
    // A refused answer must leave the Rec as it was, although the value itself stood at the end of
    // the body.
    EXPECT_EQ(rec.name, b.want ? "" : "x") << b.size << " bytes";
  }
}

// The escapes in the body decode to real line breaks, which the text shows as a backslash and an
// n. A carriage return with its line feed counts as one break.
TEST(ErrorInfo, ServerLineBreaksStayOnOneLine) {
  fake::Server server;
  ASSERT_EQ(server.Start(), nullptr);
  fake::Reply reply;
  reply.status = 500;
  reply.headers.emplace_back("Content-Type", "application/json");
  reply.body = R"({"error":"disk\nfull\r\nagain"})";
  server.Script("GET", "/v3/answer", reply);
  Client client(std::make_shared<http::Client>(std::make_shared<http::Transport>()));
  Err e = client.Call(nullptr, nullptr, "GET", server.BaseUrl() + "/v3/answer");
  EXPECT_EQ(ErrText(e), "disk\\nfull\\nagain");
}

// Empty strings and zero numbers are left out, and the members that remain keep a fixed order.
TEST(ErrorInfo, JsonFormLeavesOutEmptyMembers) {
  ErrorInfo only_code;
  only_code.Code = 404;
  EXPECT_EQ(only_code.FieldsJson(), R"({"code":404})");
  ErrorInfo full;
  full.Err = "m";
  full.Key = "k";
  full.Reqid = "r";
  full.Errno = 3;
  full.Code = 500;
  EXPECT_EQ(full.FieldsJson(), R"({"error":"m","key":"k","reqid":"r","errno":3,"code":500})");
}

TEST(SetAppName, AcceptsOnlyPlainAsciiNames) {
  // The first check needs the application name to be still unset. The saved text then shows that a
  // refused name changes nothing.
  const std::string before = UserAgent();
  EXPECT_NE(before.find("(linux; amd64; ) "), std::string::npos) << before;
  EXPECT_EQ(before.rfind("ZarvoCpp/7.0.0 ", 0), 0u) << before;
  // A slash, bytes outside ASCII, a tab and a control character: each would be misread or not
  // allowed inside the header.
  for (const char* bad : {"a/b", "caf\xc3\xa9", "tab\t", "nul\x01"}) {
    EXPECT_EQ(SetAppName(bad), ErrInvalidArgument) << bad;
    EXPECT_EQ(UserAgent(), before) << bad;
  }
  ASSERT_EQ(SetAppName("my app_1.2-x"), nullptr);
  EXPECT_NE(UserAgent().find("(linux; amd64; my app_1.2-x) "), std::string::npos);
  // An empty name is accepted and takes the earlier one away, which leaves the process as the
  // other tests expect it.
  ASSERT_EQ(SetAppName(""), nullptr);
  EXPECT_EQ(UserAgent(), before);
}

}  // namespace
}  // namespace vurn::rpc
