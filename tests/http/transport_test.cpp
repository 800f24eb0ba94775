#include "http/transport.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "http/client.h"
#include "http/fetch.h"
#include "http/servers.h"
#include "http/transfer.h"

namespace vurn::http {
namespace {

using std::chrono::milliseconds;

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.port, 0) << "capture server did not start"; }

  // The request's raw bytes as the server saw them, and its connection id.
  struct Seen {
    std::string raw;
    std::string body;
    std::string conn;
  };
  Result<Seen> Send(Request& req) {
    auto resp = transport_->RoundTrip(req);
    if (!resp) return Fail(resp.error());
    std::string text;
    if (Err e = ReadAll(*resp->body, &text)) return Fail(e);
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return Fail(MakeError("not JSON: " + text));
    return Seen{j["raw"], j["body"], resp->header.Get("X-Conn")};
  }

  testing::CaptureServer server_;
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();
};

// A stream body whose length the request does not declare.
class ChunkSource : public Body {
 public:
  explicit ChunkSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (next_ == pieces_.size()) return size_t{0};
    const std::string& p = pieces_[next_++];
    size_t k = std::min(n, p.size());
    std::copy(p.data(), p.data() + k, buf);
    return k;
  }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
};

TEST_F(TransportTest, SendsExactlyWhatTheRequestHolds) {
  struct Case {
    const char* method;
    int body;  // 0 none, 1 declared, 2 chunked
    const char* want_framing;
  };
  const Case cases[] = {
      {"GET", 0, ""},
      {"DELETE", 0, ""},
      {"POST", 1, "Content-Length: 7\r\n"},
      {"PUT", 2, "Transfer-Encoding: chunked\r\n"},
      {"POST", 0, "Content-Length: 0\r\n"},
  };
  for (const auto& c : cases) {
    std::string url = server_.Url("/a/../b%20c?x=1&y=%2F");
    auto req = NewRequest(c.method, url);
    ASSERT_TRUE(req);
    req->header.Set("X-Zarvo-Meta", "m");
    req->header.Set("X-Empty", "");
    if (c.body == 1) SetBody(*req, std::string("payload"));
    if (c.body == 2) {
      SetBody(*req, std::make_shared<ChunkSource>(std::vector<std::string>{"pay", "load"}), -1);
    }
    auto seen = Send(*req);
    ASSERT_TRUE(seen) << c.method << ": " << ErrText(seen.error());
    const std::string& raw = seen->raw;
    std::string line = std::string(c.method) + " /a/../b%20c?x=1&y=%2F HTTP/1.1\r\n";
    EXPECT_EQ(raw.rfind(line, 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\nHost: 127.0.0.1:" + std::to_string(server_.port) + "\r\n"),
              std::string::npos)
        << raw;
    EXPECT_NE(raw.find("\r\nX-Zarvo-Meta: m\r\n"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nX-Empty:"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos) << raw;
    for (const char* absent : {"\r\nAccept:", "\r\nExpect:", "\r\nUser-Agent:"}) {
      EXPECT_EQ(raw.find(absent), std::string::npos) << c.method << " sent " << absent << raw;
    }
    if (*c.want_framing != '\0') {
      EXPECT_NE(raw.find(c.want_framing), std::string::npos) << raw;
    } else {
      EXPECT_EQ(raw.find("Content-Length"), std::string::npos) << raw;
      EXPECT_EQ(raw.find("Transfer-Encoding"), std::string::npos) << raw;
    }
    EXPECT_EQ(seen->body, c.body ? "payload" : "") << c.method;
  }
}

TEST_F(TransportTest, DecodesGzipOnlyWhenItAskedForIt) {
  auto req = NewRequest("GET", server_.Url("/gzip"));
  auto resp = transport_->RoundTrip(*req);
  ASSERT_TRUE(resp) << ErrText(resp.error());
  std::string body;
  EXPECT_EQ(ReadAll(*resp->body, &body), nullptr);
  EXPECT_EQ(body, "hello gzip");
  EXPECT_FALSE(resp->header.Has("Content-Encoding"));
  EXPECT_FALSE(resp->header.Has("Content-Length"));
  EXPECT_EQ(resp->content_length, -1);

  auto own = NewRequest("GET", server_.Url("/gzip"));
  own->header.Set("Accept-Encoding", "gzip");
  auto raw = transport_->RoundTrip(*own);
  ASSERT_TRUE(raw);
  std::string bytes;
  ReadAll(*raw->body, &bytes);
  EXPECT_EQ(raw->header.Get("Content-Encoding"), "gzip");
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), raw->content_length);
  EXPECT_EQ(bytes.substr(0, 2), "\x1f\x8b");

  auto ranged = NewRequest("GET", server_.Url("/echo"));
  ranged->header.Set("Range", "bytes=0-");
  auto seen = Send(*ranged);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->raw.find("Accept-Encoding"), std::string::npos) << seen->raw;
}

TEST_F(TransportTest, RefusesBadHeadersBeforeSending) {
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"Bad Name", "v"},
      {"X-Ok", "a\r\nInjected: 1"},
      {"X-Ok", std::string("a\0b", 3)},
      {"X-Ok", "a\nb"},
  };
  for (const auto& c : cases) {
    auto req = NewRequest("GET", server_.Url("/x"));
    req->header.Set(c.name, c.value);
    EXPECT_FALSE(transport_->RoundTrip(*req)) << c.name;
  }
  auto host = NewRequest("GET", server_.Url("/x"));
  host->host = "a\r\nb";
  EXPECT_FALSE(transport_->RoundTrip(*host));
  auto ftp = NewRequest("GET", "ftp://127.0.0.1/x");
  EXPECT_FALSE(transport_->RoundTrip(*ftp));
  // Nothing reached the server: the next call is its first connection.
  auto ok = NewRequest("GET", server_.Url("/x"));
  auto seen = Send(*ok);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->conn, "1");
}

TEST_F(TransportTest, ReusesConnectionsAcrossConcurrentCalls) {
  std::mutex mu;
  std::set<std::string> conns;
  std::atomic<int> failures{0};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 32; ++i) {
      threads.emplace_back([&, i] {
        auto req = NewRequest("POST", server_.Url("/call/" + std::to_string(i)));
        SetBody(*req, std::string(100 + i, 'b'));
        auto seen = Send(*req);
        if (!seen || seen->body != std::string(100 + i, 'b')) {
          ++failures;
          return;
        }
        std::lock_guard<std::mutex> lock(mu);
        conns.insert(seen->conn);
      });
    }
    for (auto& t : threads) t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(conns.size(), 32u) << "96 calls in 3 waves of 32 must reuse connections";

  // Sequential calls share one connection.
  std::set<std::string> seq;
  for (int i = 0; i < 5; ++i) {
    auto req = NewRequest("GET", server_.Url("/seq"));
    auto seen = Send(*req);
    ASSERT_TRUE(seen);
    seq.insert(seen->conn);
  }
  EXPECT_EQ(seq.size(), 1u);
}

TEST_F(TransportTest, StreamsLargeBodiesBothWays) {
  auto req = NewRequest("GET", server_.Url("/big"));
  auto resp = transport_->RoundTrip(*req);
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->content_length, 1 << 20);
  std::string body;
  EXPECT_EQ(ReadAll(*resp->body, &body), nullptr);
  EXPECT_EQ(body.size(), 1u << 20);

  auto up = NewRequest("PUT", server_.Url("/up"));
  SetBody(*up, std::string(3 << 20, 'u'));
  auto seen = Send(*up);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body.size(), 3u << 20);
}

TEST_F(TransportTest, CancelStopsTheExchangeAndClosesTheConnection) {
  auto req = NewRequest("GET", server_.Url("/slowhead"));
  // A cancel finds only a request in flight: it waits until the server has it.
  std::thread canceller([&] {
    EXPECT_EQ(server_.child->ReadLine(), "slowhead");
    transport_->CancelRequest(*req);
  });
  auto resp = transport_->RoundTrip(*req);
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error(), ErrRequestCanceled);

  // A request of another identity is left alone.
  auto other = NewRequest("GET", server_.Url("/x"));
  transport_->CancelRequest(*other);
  auto seen = Send(*other);
  ASSERT_TRUE(seen);
  EXPECT_NE(seen->conn, "1") << "the cancelled connection must not be reused";
}

TEST_F(TransportTest, ContextEndsTheExchangeWithItsReason) {
  auto [ctx, cancel] = context::WithTimeout(nullptr, milliseconds(200));
  auto req = NewRequest("GET", server_.Url("/slowhead"), ctx);
  auto resp = transport_->RoundTrip(*req);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error(), context::ErrDeadlineExceeded);

  // During the body, too.
  auto [ctx2, cancel2] = context::WithCancel(nullptr);
  auto slow = NewRequest("GET", server_.Url("/slowbody"), ctx2);
  auto answer = transport_->RoundTrip(*slow);
  ASSERT_TRUE(answer);
  std::thread([c = cancel2] {
    std::this_thread::sleep_for(milliseconds(300));
    c();
  }).detach();
  std::string body;
  EXPECT_EQ(ReadAll(*answer->body, &body), context::ErrCanceled);
  EXPECT_LT(body.size(), 50u);

  auto [done, cancel3] = context::WithCancel(nullptr);
  cancel3();
  auto early = NewRequest("GET", server_.Url("/x"), done);
  auto r = transport_->RoundTrip(*early);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), context::ErrCanceled);
}

TEST_F(TransportTest, AStalledPeerEndsTheCallAtTheIdleLimit) {
  struct Case {
    const char* path;
    int limit_ms;
    bool head;    // the head arrives
    size_t body;  // bytes read before the end
    bool stalls;  // ends with the idle limit's error
  };
  // /slowbody drips for 5 s and /dripline's last head line for 2 s, a byte
  // each 100 ms: the limit is between bytes, not between lines.
  const Case cases[] = {
      {"/slowhead", 1000, false, 0, true},
      {"/headonly", 1000, true, 0, true},
      {"/slowbody", 1000, true, 50, false},
      {"/dripline", 500, true, 0, false},
  };
  for (const Case& c : cases) {
    TransportOptions options;
    options.idle_limit = milliseconds(c.limit_ms);
    auto transport = std::make_shared<Transport>(options);
    auto req = NewRequest("GET", server_.Url(c.path));
    auto resp = transport->RoundTrip(*req);
    Err e = resp ? nullptr : resp.error();
    std::string body;
    if (resp) e = ReadAll(*resp->body, &body);
    EXPECT_EQ(static_cast<bool>(resp), c.head) << c.path;
    EXPECT_EQ(body.size(), c.body) << c.path;
    if (!c.stalls) {
      EXPECT_EQ(e, nullptr) << c.path << ": " << ErrText(e);
      continue;
    }
    ASSERT_NE(ErrAs<IdleTimeoutError>(e), nullptr) << c.path << ": " << ErrText(e);
    EXPECT_EQ(ErrText(e), "nothing sent or received for 1 s") << c.path;
  }
  EXPECT_EQ(IdleTimeoutError(milliseconds(120000)).Text(), "nothing sent or received for 120 s");
  EXPECT_EQ(TransportOptions{}.idle_limit, milliseconds(120000));
}

// A body that fails after some bytes.
class FailingBody : public Body {
 public:
  explicit FailingBody(Err e) : e_(std::move(e)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (sent_) return Fail(e_);
    sent_ = true;
    buf[0] = 'a';
    return std::min<size_t>(n, 1);
  }

 private:
  Err e_;
  bool sent_ = false;
};

TEST_F(TransportTest, ReportsTheRequestBodysReadError) {
  Err boom = MakeError("disk gone");
  for (int64_t length : {int64_t{10}, int64_t{-1}}) {
    auto req = NewRequest("PUT", server_.Url("/up"));
    SetBody(*req, std::make_shared<FailingBody>(boom), length);
    auto resp = transport_->RoundTrip(*req);
    ASSERT_FALSE(resp) << length;
    EXPECT_EQ(resp.error(), boom) << length;
  }
}

TEST_F(TransportTest, RefusedConnectionIsAnError) {
  auto req = NewRequest("GET", "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/");
  auto resp = transport_->RoundTrip(*req);
  ASSERT_FALSE(resp);
  EXPECT_FALSE(ErrText(resp.error()).empty());
}

TEST_F(TransportTest, FetchWithLimitCoversTheBody) {
  auto body = FetchWithLimit(server_.Url("/big"), milliseconds(5000));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), 1u << 20);
  auto slow = FetchWithLimit(server_.Url("/slowbody"), milliseconds(500));
  EXPECT_FALSE(slow);
  EXPECT_FALSE(FetchWithLimit(server_.Url("/slowhead"), milliseconds(300)));
  EXPECT_FALSE(FetchWithLimit("http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/",
                              milliseconds(500)));
}

// A resolver that pins one name to loopback.
class PinResolver : public HostResolver {
 public:
  std::string ResolveHost(const std::string& host) override {
    ++calls;
    return host == "pinned.invalid" ? "127.0.0.1" : host;
  }
  std::atomic<int> calls{0};
};

TEST_F(TransportTest, DialsTheResolversAnswerButSendsTheNameAsHost) {
  auto resolver = std::make_shared<PinResolver>();
  TransportOptions options;
  options.resolver = resolver;
  auto transport = std::make_shared<Transport>(options);
  auto req = NewRequest("GET", "http://pinned.invalid:" + std::to_string(server_.port) + "/r");
  auto resp = transport->RoundTrip(*req);
  ASSERT_TRUE(resp) << ErrText(resp.error());
  std::string text;
  ReadAll(*resp->body, &text);
  EXPECT_NE(text.find("Host: pinned.invalid:" + std::to_string(server_.port)), std::string::npos);
  EXPECT_EQ(resolver->calls.load(), 1);
  // IP literals are dialled as they are.
  auto literal = NewRequest("GET", server_.Url("/r"));
  ASSERT_TRUE(transport->RoundTrip(*literal));
  EXPECT_EQ(resolver->calls.load(), 1);
}

// Through a proxy the dialled host is the proxy's: the requested one is
// checked all the same, and nothing is sent for it.
TEST_F(TransportTest, ARequestedHostThatReadsAsANumberFailsWithAProxySet) {
  TransportOptions options;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server_.port);
  options.proxy = [proxy](const Url&) -> Result<std::optional<Proxy>> {
    return std::optional<Proxy>(Proxy{*ParseUrl(proxy), ""});
  };
  Transport transport(options);
  auto req = NewRequest("GET", "http://1.2.3/");
  ASSERT_TRUE(req);
  auto resp = transport.RoundTrip(*req);
  ASSERT_FALSE(resp) << "the proxy was asked for http://1.2.3/";
  EXPECT_EQ(ErrText(resp.error()), "invalid host \"1.2.3\"");
}

// Answers one connection with `raw` once the request's head is in.
void AnswerOnce(int listener, const std::string& raw) {
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  std::string in;
  char buf[4096];
  while (in.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  for (size_t off = 0; off < raw.size();) {
    // The client may hang up first, when the answer is over one of its caps.
    ssize_t n = send(fd, raw.data() + off, raw.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  close(fd);
}

TEST_F(TransportTest, ReadsTheAnswersHeadAsSent) {
  struct Case {
    const char* raw;
    const char* status;
    int code;
    std::vector<std::pair<const char*, const char*>> fields;  // name, first value
    const char* body;
  };
  const Case cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nA: 1\r\nContent-Length: 2\r\n\r\nhi",
       "200 OK",
       200,
       {{"A", "1"}, {"Content-Length", "2"}},
       "hi"},
      {"HTTP/1.1 404 Not Found\r\nX-Long: one\r\n  two\r\nB:  spaced out \t\r\nX-Empty:\r\n"
       "Content-Length: 0\r\n\r\n",
       "404 Not Found",
       404,
       {{"X-Long", "one two"}, {"B", "spaced out"}, {"X-Empty", ""}},
       ""},
  };
  for (const Case& c : cases) {
    testing::LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    std::thread server(AnswerOnce, listener.fd(), std::string(c.raw));
    auto req = NewRequest("GET", "http://" + listener.Address() + "/");
    auto resp = transport_->RoundTrip(*req);
    std::string body;
    if (resp) {
      EXPECT_EQ(ReadAll(*resp->body, &body), nullptr);
    }
    server.join();
    ASSERT_TRUE(resp) << c.status << ": " << ErrText(resp.error());
    EXPECT_EQ(resp->proto, "HTTP/1.1");
    EXPECT_EQ(resp->status, c.status);
    EXPECT_EQ(resp->status_code, c.code);
    for (const auto& [name, value] : c.fields) {
      EXPECT_TRUE(resp->header.Has(name)) << c.status << ": " << name;
      EXPECT_EQ(resp->header.Get(name), value) << c.status << ": " << name;
    }
    EXPECT_EQ(body, c.body);
  }
}

TEST_F(TransportTest, AHeadOverCurlsCapsSaysWhichCap) {
  std::string line(101 * 1024, 'a');
  std::string lines;
  for (int i = 0; i < 31; ++i) {
    lines += "X-" + std::to_string(i) + ": " + std::string(10240, 'b') + "\r\n";
  }
  struct Case {
    std::string raw;
    const char* want;
    std::string sent_header;  // a request header of this value
    std::string path = "/";
  };
  const char* const kTooLong = "the request's line and headers are longer than 1 MiB";
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nX-Big: " + line + "\r\n\r\n",
       "a line of the answer's head is longer than 100 KiB"},
      {"HTTP/1.1 200 OK\r\n" + lines + "\r\n", "the answer's head is longer than 300 KiB"},
      // curl's cap on what it sends, refused before curl copies the request.
      {"", kTooLong, std::string((1 << 20) + 1, 'c')},
      {"", kTooLong, "", "/" + std::string(1 << 20, 'p')},
      // Just under the cap the request goes out.
      {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", nullptr, "",
       "/" + std::string((1 << 20) - 400, 'p')},
  };
  for (const Case& c : cases) {
    testing::LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    // A request never sent needs no server past the listener's backlog.
    std::thread server;
    if (!c.raw.empty()) server = std::thread(AnswerOnce, listener.fd(), c.raw);
    auto req = NewRequest("GET", "http://" + listener.Address() + c.path);
    if (!c.sent_header.empty()) req->header.Set("X-Sent", c.sent_header);
    auto resp = transport_->RoundTrip(*req);
    if (c.want == nullptr) {
      if (server.joinable()) server.join();
      ASSERT_TRUE(resp) << c.path.size() << ": " << ErrText(resp.error());
      EXPECT_EQ(resp->status_code, 200);
      continue;
    }
    if (server.joinable()) server.join();
    ASSERT_FALSE(resp) << c.want;
    EXPECT_EQ(ErrText(resp.error()), c.want);
    if (c.want == kTooLong) {
      EXPECT_EQ(resp.error(), RequestHeadTooLongError());
      // Refused before a connection, where curl would have copied it all.
      pollfd pending = {.fd = listener.fd(), .events = POLLIN, .revents = 0};
      EXPECT_EQ(poll(&pending, 1, 0), 0) << c.path.size();
    }
  }
}

// `bits` as zlib's deflateInit2 takes them: 15 + 16 gzip, 15 zlib, -15 raw.
std::string Deflated(const std::string& data, int bits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string Gzipped(const std::string& data) { return Deflated(data, 15 + 16); }

TEST_F(TransportTest, DecodesTheAnswerAsItIsRead) {
  const std::string text = "hello, the answer " + std::string(3000, 'x') + " end";
  const std::string gz = Gzipped(text);
  const std::string cut = "Error while processing content unencoding: ";
  // A byte after the end is refused as curl refuses it: a write error, no text of its own.
  const std::string after_end = "Failed writing received data to disk/application";
  struct Case {
    const char* name;
    std::string encoding;  // the Content-Encoding field; none without
    std::string body;
    std::string want;  // the body read, or the error's text
    bool fails = false;
    const char* framing = "length";  // or "chunked"
  };
  const Case cases[] = {
      {"gzip", "gzip", gz, text},
      {"gzip, chunked", "gzip", gz, text, false, "chunked"},
      {"its other name", "x-gzip", gz, text},
      {"upper case", "GZIP", gz, text},
      {"deflate with its zlib header", "deflate", Deflated(text, 15), text},
      {"raw deflate", "deflate", Deflated(text, -15), text},
      {"raw deflate and four unknown bytes", "deflate", Deflated(text, -15) + "abcd", text},
      {"raw deflate and five", "deflate", Deflated(text, -15) + "abcde", after_end, true},
      {"identity", "identity", text, text},
      {"none", "none", text, text},
      {"gzip twice", "gzip, gzip", Gzipped(gz), text},
      {"gzip under identity", "gzip,identity", gz, text},
      {"an empty body", "gzip", "", ""},
      {"a stream cut short", "gzip", gz.substr(0, gz.size() / 2),
       cut + "the compressed stream ended early", true},
      {"cut in its trailer", "gzip", gz.substr(0, gz.size() - 3),
       cut + "the compressed stream ended early", true},
      {"trailing garbage", "gzip", gz + "garbage", after_end, true},
      {"two members", "gzip", gz + Gzipped("more"), after_end, true},
      {"not gzip", "gzip", "plain text, no stream", cut + "incorrect header check", true},
      {"a broken stream", "gzip", gz.substr(0, 10) + std::string(40, '\xff'),
       cut + "invalid block type", true},
      {"six encodings", "identity, identity, identity, identity, identity, identity", text,
       "Reject response due to more than 5 content encodings", true},
      {"an unknown one", "br", text,
       "Unrecognized content encoding type. libcurl understands deflate, gzip content encodings.",
       true},
  };
  for (const Case& c : cases) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (!c.encoding.empty()) head += "Content-Encoding: " + c.encoding + "\r\n";
    std::string raw;
    if (std::string_view(c.framing) == "chunked") {
      raw = head + "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t off = 0; off < c.body.size(); off += 100) {
        std::string piece = c.body.substr(off, 100);
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        raw += size + piece + "\r\n";
      }
      raw += "0\r\n\r\n";
    } else {
      raw = head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    }
    testing::LoopbackListener listener;
    ASSERT_GT(listener.port(), 0);
    std::thread server(AnswerOnce, listener.fd(), raw);
    auto req = NewRequest("GET", "http://" + listener.Address() + "/");
    auto resp = transport_->RoundTrip(*req);
    std::string body;
    Err err = resp ? ReadAll(*resp->body, &body) : resp.error();
    if (resp) resp->body->Close();
    server.join();
    if (c.fails) {
      EXPECT_NE(err, nullptr) << c.name;
      if (err == nullptr) continue;
      EXPECT_EQ(ErrText(err), c.want) << c.name;
      continue;
    }
    EXPECT_EQ(err, nullptr) << c.name << ": " << ErrText(err);
    EXPECT_EQ(body, c.want) << c.name;
    EXPECT_FALSE(resp->header.Has("Content-Encoding")) << c.name;
    EXPECT_EQ(resp->content_length, -1) << c.name;
  }
}

size_t ResidentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A stream of deflate's maximal ratio: 1 GiB of zeros in about 1 MiB. Read in
// small reads, what the exchange holds stays what one wire read and the
// paused buffer hold, whatever the ratio.
TEST_F(TransportTest, AnAnswerOfAnyRatioIsReadInFlatMemory) {
  // Made in a second, not the five a deflate of 1 GiB takes: after the first
  // MiB each further MiB of zeros flushed is the same kilobyte of matches.
  const std::string zeros(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  auto segment = [&] {
    std::string seg;
    char out[1 << 16];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, Z_SYNC_FLUSH);
      seg.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
    return seg;
  };
  std::string gz("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  gz += segment();
  const std::string again = segment();
  deflateEnd(&z);
  uLong crc = crc32(0, nullptr, 0);
  for (int i = 0; i < 1024; ++i) {
    if (i > 0) gz += again;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  }
  gz += std::string("\x03\0", 2);  // an empty last block
  for (uLong word : {crc, uLong{1} << 30}) {
    for (int b = 0; b < 4; ++b) gz += static_cast<char>((word >> (8 * b)) & 0xff);
  }
  ASSERT_LT(gz.size(), 2u << 20);
  std::string raw =
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(gz.size()) +
      "\r\n\r\n" + gz;
  gz.clear();
  gz.shrink_to_fit();
  testing::LoopbackListener listener;
  ASSERT_GT(listener.port(), 0);
  std::thread server(AnswerOnce, listener.fd(), raw);
  size_t before = ResidentBytes();
  auto req = NewRequest("GET", "http://" + listener.Address() + "/");
  auto resp = transport_->RoundTrip(*req);
  ASSERT_TRUE(resp) << ErrText(resp.error());
  size_t total = 0, most = before;
  Err err;
  char buf[4096];
  for (int i = 0;; ++i) {
    auto got = resp->body->Read(buf, sizeof buf);
    if (!got) {
      err = got.error();
      break;
    }
    if (*got == 0) break;  // zlib checked the bytes against the stream's CRC
    total += *got;
    if (i % 4096 == 0) most = std::max(most, ResidentBytes());
  }
  resp->body->Close();
  server.join();
  ASSERT_EQ(err, nullptr) << ErrText(err);
  EXPECT_EQ(total, size_t{1} << 30);
  EXPECT_LT(most - before, size_t{8} << 20) << "resident size grew while reading";
}

double CpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return secs(use.ru_utime) + secs(use.ru_stime);
}

TEST_F(TransportTest, AnIdleTransportTakesNoCpu) {
  // After a round trip the loop has been woken and keeps an idle connection:
  // it must sleep in its wait, not turn over a wake-up it never took.
  auto req = NewRequest("GET", server_.Url("/r"));
  auto resp = transport_->RoundTrip(*req);
  ASSERT_TRUE(resp) << ErrText(resp.error());
  std::string text;
  ASSERT_EQ(ReadAll(*resp->body, &text), nullptr);
  double before = CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A loop that spins takes a good part of the second even on a loaded machine.
  EXPECT_LT(CpuSeconds() - before, 0.1);
}

#if defined(__x86_64__)
// The futex calls a child makes on `word` while it runs `work`, counted by
// tracing its system calls: no clock, and calls of the runtime's own locks
// (on other words) do not count; kStalled when the child waited in vain.
constexpr int kStalled = -2;
constexpr int kStalledStatus = 3;
int FutexCallsOn(const void* word, void (*work)()) {
  pid_t pid = fork();
  if (pid == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int stops = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) return -1;
    if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
    user_regs_struct regs{};
    ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    if (regs.orig_rax == SYS_futex && regs.rdi == reinterpret_cast<uintptr_t>(word)) ++stops;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kStalledStatus) return kStalled;
  return stops / 2;  // each call stops on its way in and out
}

// Waits in a traced child until `done` holds, at most 60 s: past that the
// child says what it waited for and ends, so that a fault fails the test
// here and not at ctest's time-out.
template <typename Done>
void WaitInChild(const char* what, Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() < end) continue;
    std::string said = std::string("the traced child waited 60 s in vain for ") + what + "\n";
    (void)!write(STDERR_FILENO, said.data(), said.size());
    _exit(kStalledStatus);
  }
}

Wakeup the_wakeup;

// A raise that finds nobody asleep is a store and nothing more: a listing
// raises once per answer, mostly before its caller waits.
TEST(WakeupTest, ARaiseWithNobodyAsleepMakesNoSystemCall) {
  int calls = FutexCallsOn(&the_wakeup, [] {
    for (int i = 0; i < 100; ++i) the_wakeup.Raise();
    // A wait on a count already raised returns at once, without a call either.
    the_wakeup.Wait(0);
  });
  ASSERT_GE(calls, 0) << "cannot trace a child here";
  EXPECT_EQ(calls, 0);
}

// Whether thread `tid` of this process sleeps in a futex wait on `word`, as
// the kernel shows it: the system call's number, then its first argument.
bool AsleepOn(long tid, const void* word) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string line;
  std::getline(in, line);
  char want[64];
  snprintf(want, sizeof want, "%d 0x%lx ", SYS_futex, reinterpret_cast<unsigned long>(word));
  return line.starts_with(want);
}

// The raise that wakes a sleeper clears the mark of sleeping: the raises
// after it, with nobody asleep, make no call. Only this thread is traced; the
// sleeper is another one.
TEST(WakeupTest, OneSleepCostsOneWakeAndNoMore) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread checker starts no thread in a forked child of a process with threads";
#endif
  int calls = FutexCallsOn(&the_wakeup, [] {
    std::atomic<long> tid{0};
    std::atomic<bool> woke{false};
    std::thread sleeper([&tid, &woke, seen = the_wakeup.Seen()] {
      tid = syscall(SYS_gettid);
      the_wakeup.Wait(seen);
      woke = true;
    });
    WaitInChild("the sleeper asleep on the wake-up's word",
                [&] { return tid != 0 && AsleepOn(tid, &the_wakeup); });
    the_wakeup.Raise();
    WaitInChild("the sleeper woken by the raise", [&] { return woke.load(); });
    sleeper.join();
    for (int i = 0; i < 100; ++i) the_wakeup.Raise();
  });
  ASSERT_NE(calls, kStalled) << "the child's standard error says what it waited for";
  ASSERT_GE(calls, 0) << "cannot trace a child here";
  EXPECT_EQ(calls, 1);
}
#endif

}  // namespace
}  // namespace vurn::http
