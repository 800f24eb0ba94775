#include "rpc/v2/client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "context/refuse_threads.h"
#include "fake/server.h"
#include "http/servers.h"
#include "http/transport.h"
#include "log/log.h"
#include "rpc/answer.h"
#include "xlog/xlog.h"

namespace vurn::rpc::v2 {
namespace {

struct Rec {
  std::string name;
};
constexpr auto JsonFields(json::Of<Rec>) { return json::Fields(json::F("name", &Rec::name)); }

using Framing = fake::Reply::Framing;

class V2Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server_.Start(), nullptr); }
  std::string Url(const std::string& path) { return server_.BaseUrl() + path; }
  fake::Request Last() {
    auto all = server_.Requests();
    return all.empty() ? fake::Request{} : all.back();
  }
  bool HasContentType(const fake::Request& r) {
    for (auto& [k, v] : r.headers) {
      if (http::CanonicalKey(k) == "Content-Type") return true;
    }
    return false;
  }

  fake::Server server_;
  Client client_{std::make_shared<http::Client>(std::make_shared<http::Transport>())};
};

TEST_F(V2Test, CallContentTypeByMethod) {
  server_.Script("*", "/v2/x", fake::Reply::Json(200, "{}"));
  struct Case {
    const char* method;
    bool form;
  } cases[] = {{"GET", false}, {"HEAD", false}, {"get", true}, {"DELETE", true}, {"POST", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(client_.Call(nullptr, nullptr, c.method, Url("/v2/x")), nullptr) << c.method;
    fake::Request r = Last();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(HasContentType(r), c.form) << c.method;
    if (c.form) {
      EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded") << c.method;
    }
    EXPECT_EQ(r.body, "") << c.method;
    EXPECT_EQ(r.Header("X-Reqid").size(), 16u) << c.method;
  }
}

TEST_F(V2Test, UserAgentSetWhenEmpty) {
  server_.Script("GET", "/v2/x", fake::Reply::Json(200, "{}"));
  struct Case {
    std::optional<std::string> agent;
    std::string want;
  } cases[] = {{std::nullopt, UserAgent}, {"", UserAgent}, {"mine/2", "mine/2"}};
  for (const Case& c : cases) {
    auto req = http::NewRequest("GET", Url("/v2/x"));
    if (c.agent) req->header.Set("User-Agent", *c.agent);
    auto resp = client_.Do(nullptr, *req);
    ASSERT_TRUE(resp);
    EXPECT_EQ(CallRet(nullptr, nullptr, *resp), nullptr);
    EXPECT_EQ(Last().Header("User-Agent"), c.want);
  }
  EXPECT_EQ(UserAgent, "C++ zarvo/rpc package");
}

TEST_F(V2Test, AnswerTable) {
  const std::string j = "application/json";
  const std::string at_bound(kMaxErrorBytes, 'x');
  const std::string cut = at_bound + "\u2026 (cut at 64 KiB)";
  auto Detail = [](const std::string& text) {
    return R"({"error":")" + text + R"(","reqid":"srv","details":null,"code":500})";
  };
  struct Case {
    const char* name;
    int status;
    std::string content_type;
    std::string body;
    std::vector<std::string> logs;
    bool ok;
    std::string text;
    std::string detail;
    std::string decoded = "untouched";
  } cases[] = {
      {"200", 200, j, R"({"name":"a"})", {}, true, "", "", "a"},
      {"201 decoded, reason phrase",
       201,
       j,
       R"({"name":"b"})",
       {},
       false,
       "Created",
       R"({"error":"","reqid":"srv","details":null,"code":201})",
       "b"},
      {"204",
       204,
       "",
       "",
       {},
       false,
       "No Content",
       R"({"error":"","reqid":"srv","details":null,"code":204})"},
      {"404 json with charset",
       404,
       j + "; charset=utf-8",
       R"({"error":"gone"})",
       {"l1", "l2"},
       false,
       "gone",
       R"({"error":"gone","reqid":"srv","details":["l1","l2"],"code":404})"},
      {"404 plain text",
       404,
       "text/plain",
       R"({"error":"gone"})",
       {},
       false,
       "Not Found",
       R"({"error":"","reqid":"srv","details":null,"code":404})"},
      {"404 error is a number",
       404,
       j,
       R"({"error":5})",
       {},
       false,
       R"({"error":5})",
       R"({"error":"{\"error\":5}","reqid":"srv","details":null,"code":404})"},
      {"409 empty error text taken",
       409,
       j,
       R"({"error":"","x":1})",
       {},
       false,
       "Conflict",
       R"({"error":"","reqid":"srv","details":null,"code":409})"},
      {"599 unknown code",
       599,
       "",
       "",
       {},
       false,
       "",
       R"({"error":"","reqid":"srv","details":null,"code":599})"},
      {"500 of exactly 64 KiB", 500, j, at_bound, {}, false, at_bound, Detail(at_bound)},
      {"500 a byte past 64 KiB", 500, j, at_bound + "x", {}, false, cut, Detail(cut)},
  };
  for (const Case& c : cases) {
    fake::Reply reply;
    reply.status = c.status;
    if (!c.content_type.empty()) reply.headers.emplace_back("Content-Type", c.content_type);
    reply.headers.emplace_back("X-Reqid", "srv");
    for (auto& l : c.logs) reply.headers.emplace_back("X-Log", l);
    reply.body = c.body;
    server_.Script("GET", "/v2/answer", reply);
    Rec rec{"untouched"};
    Err e = client_.Call(nullptr, &rec, "GET", Url("/v2/answer"));
    EXPECT_EQ(rec.name, c.decoded) << c.name;
    if (c.ok) {
      EXPECT_EQ(e, nullptr) << c.name << ": " << ErrText(e);
      continue;
    }
    const RespError* re = AsRespError(e);
    ASSERT_NE(re, nullptr) << c.name << ": " << ErrText(e);
    EXPECT_EQ(re->HttpCode(), c.status) << c.name;
    EXPECT_EQ(ErrText(e), c.text) << c.name;
    EXPECT_EQ(re->ErrorDetail(), c.detail) << c.name;
  }
}

// What each generic call puts on the wire; the Call forms decode the answer
// and the Do forms leave it to the caller.
TEST_F(V2Test, GenericCallsSendTheirBodies) {
  server_.Script("*", "/v2/x", fake::Reply::Json(200, R"({"name":"n"})"));
  auto bytes = [](const char* t) { return std::make_shared<http::BytesBody>(std::string(t)); };
  auto done = [](Result<http::Response> r) -> Err {
    if (!r) return r.error();
    return CallRet(nullptr, nullptr, *r);
  };
  const Form form = {{"b", {"2", " x"}}, {"a", {"1/&"}}};
  const char* const kForm = "application/x-www-form-urlencoded";
  struct Case {
    const char* name;
    std::function<Err(Rec*)> call;  // fills the record when it decodes
    const char* method;
    std::string target;
    const char* content_type;  // null: none at all
    const char* body;
    bool chunked;
    const char* decoded;
  } cases[] = {
      {"CallWith",
       [&](Rec* r) {
         return client_.CallWith(nullptr, r, "POST", Url("/v2/x"), "text/plain", bytes("abc"), 3);
       },
       "POST", "/v2/x", "text/plain", "abc", false, "n"},
      {"CallWith64 of an undeclared length is chunked",
       [&](Rec* r) {
         return client_.CallWith64(nullptr, r, "PUT", Url("/v2/x"), "application/octet-stream",
                                   bytes("raw"), -1);
       },
       "PUT", "/v2/x", "application/octet-stream", "raw", true, "n"},
      {"CallWithForm POST: keys in byte order, values in theirs",
       [&](Rec* r) { return client_.CallWithForm(nullptr, r, "POST", Url("/v2/x"), form); }, "POST",
       "/v2/x", kForm, "a=1%2F%26&b=2&b=+x", false, "n"},
      {"CallWithForm of a lower-case get is a body",
       [&](Rec* r) { return client_.CallWithForm(nullptr, r, "get", Url("/v2/x"), form); }, "get",
       "/v2/x", kForm, "a=1%2F%26&b=2&b=+x", false, "n"},
      {"CallWithForm DELETE of an empty form",
       [&](Rec* r) { return client_.CallWithForm(nullptr, r, "DELETE", Url("/v2/x"), {}); },
       "DELETE", "/v2/x", kForm, "", false, "n"},
      {"CallWithForm GET: the query",
       [&](Rec* r) { return client_.CallWithForm(nullptr, r, "GET", Url("/v2/x"), form); }, "GET",
       "/v2/x?a=1%2F%26&b=2&b=+x", nullptr, "", false, "n"},
      {"DoRequestWithForm GET after the URL's query, before its fragment",
       [&](Rec*) {
         return done(client_.DoRequestWithForm(nullptr, "GET", Url("/v2/x?q=1#f"), {{"a", {"1"}}}));
       },
       "GET", "/v2/x?q=1&a=1", nullptr, "", false, "untouched"},
      {"DoRequestWithForm HEAD onto a bare ?",
       [&](Rec*) {
         return done(client_.DoRequestWithForm(nullptr, "HEAD", Url("/v2/x?"), {{"a", {"1"}}}));
       },
       "HEAD", "/v2/x?a=1", nullptr, "", false, "untouched"},
      {"DoRequestWith64Header: the caller's fields, X-Reqid still ours",
       [&](Rec*) {
         http::Header h;
         h.Set("Content-Type", "text/csv");
         h.Add("X-Zarvo-Meta", "m1");
         h.Add("X-Zarvo-Meta", "m2");
         h.Set("X-Reqid", "mine");
         if (Err e = done(
                 client_.DoRequestWith64Header(nullptr, "PUT", Url("/v2/x"), h, bytes("1,2"), 3))) {
           return e;
         }
         std::vector<std::string> metas;
         for (auto& [k, v] : Last().headers) {
           if (http::CanonicalKey(k) == "X-Zarvo-Meta") metas.push_back(v);
         }
         return metas == std::vector<std::string>{"m1", "m2"} ? nullptr : MakeError("metas");
       },
       "PUT", "/v2/x", "text/csv", "1,2", false, "untouched"},
      {"DoRequestWith64Header without a Content-Type sends none",
       [&](Rec*) {
         return done(
             client_.DoRequestWith64Header(nullptr, "POST", Url("/v2/x"), {}, bytes("b"), 1));
       },
       "POST", "/v2/x", nullptr, "b", false, "untouched"},
      {"DoRequestWith64",
       [&](Rec*) {
         return done(client_.DoRequestWith64(nullptr, "POST", Url("/v2/x"), "text/plain",
                                             bytes("big"), int64_t{3}));
       },
       "POST", "/v2/x", "text/plain", "big", false, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    Rec rec{"untouched"};
    EXPECT_EQ(c.call(&rec), nullptr);
    EXPECT_EQ(rec.name, c.decoded);
    auto reqs = server_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const fake::Request& r = reqs[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(HasContentType(r), c.content_type != nullptr);
    if (c.content_type) {
      EXPECT_EQ(r.Header("Content-Type"), c.content_type);
    }
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.chunked, c.chunked);
    if (!c.chunked && !r.body.empty()) {
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    }
    EXPECT_EQ(r.Header("X-Reqid").size(), 16u);
    EXPECT_EQ(r.Header("User-Agent"), UserAgent);
  }
}

TEST_F(V2Test, SuccessfulXLogValuesGoToTheRequestLogger) {
  fake::Reply reply = fake::Reply::Json(200, "{}");
  reply.headers.emplace_back("X-Log", "a");
  reply.headers.emplace_back("X-Log", "b");
  server_.Script("GET", "/v2/x", reply);
  auto logger = xlog::NewDummy();
  Err e = client_.Call(xlog::NewContext(nullptr, logger), nullptr, "GET", Url("/v2/x"));
  ASSERT_EQ(e, nullptr);
  EXPECT_EQ(Last().Header("X-Reqid"), logger->ReqId());
  const auto* logs = logger->Header().Values("X-Log");
  ASSERT_NE(logs, nullptr);
  EXPECT_EQ(*logs, (std::vector<std::string>{"a", "b"}));
}

TEST_F(V2Test, EndedContextSendsNothing) {
  server_.Script("*", "/v2/x", fake::Reply::Json(200, "{}"));
  auto [ctx, cancel] = context::WithCancel(nullptr);
  cancel();
  EXPECT_EQ(client_.Call(ctx, nullptr, "GET", Url("/v2/x")), context::ErrCanceled);
  EXPECT_TRUE(server_.Requests().empty());
}

// A server that takes one request and holds it open, noting when the
// client closes the connection.
class HoldingServer {
 public:
  HoldingServer() : listener_(4) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~HoldingServer() {
    stop_ = true;
    thread_.join();
  }
  std::string Url() const { return "http://" + listener_.Address() + "/v2/hold"; }
  std::atomic<bool> received{false};
  std::atomic<bool> closed{false};

 private:
  void Serve() {
    pollfd p{listener_.fd(), POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) == 0) {
    }
    if (stop_) return;
    int c = accept(listener_.fd(), nullptr, nullptr);
    std::string got;
    char buf[4096];
    while (!stop_) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 50) == 0) continue;
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
      if (got.find("\r\n\r\n") != std::string::npos) received = true;
    }
    close(c);
  }
  testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool WaitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 400 && !flag; i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return flag;
}

TEST(V2Cancel, EndingTheContextCancelsAHeldCallAndClosesTheConnection) {
  HoldingServer server;
  Client client(std::make_shared<http::Client>(std::make_shared<http::Transport>()));
  auto [ctx, cancel] = context::WithCancel(nullptr);
  std::thread canceller([&, cancel = cancel] {
    if (WaitFor(server.received)) cancel();
  });
  Err e = client.Call(ctx, nullptr, "GET", server.Url());
  canceller.join();
  EXPECT_EQ(e, context::ErrCanceled) << ErrText(e);
  EXPECT_TRUE(WaitFor(server.closed));
}

TEST(V2Cancel, WithoutACancellerTheExchangeRunsOnTheCallingThread) {
  std::thread::id seen;
  auto plain =
      std::make_shared<http::RoundTripperFunc>([&](http::Request&) -> Result<http::Response> {
        seen = std::this_thread::get_id();
        http::Response r;
        r.status_code = 200;
        r.body = std::make_shared<http::BytesBody>(std::string("{}"));
        r.content_length = 2;
        return r;
      });
  Client client(std::make_shared<http::Client>(plain));
  EXPECT_EQ(client.Call(nullptr, nullptr, "GET", "http://127.0.0.1:1/"), nullptr);
  EXPECT_EQ(seen, std::this_thread::get_id());
}

// The request task that cannot start ends the call with the one text of a
// thread that could not start, having sent nothing.
TEST(V2Start, ATaskThatCannotStartIsAnError) {
  struct Counting : http::RoundTripper, http::RequestCanceler {
    int sent = 0;
    Result<http::Response> RoundTrip(http::Request&) override {
      ++sent;
      return Fail(MakeError("sent"));
    }
    void CancelRequest(const http::Request&) override {}
  };
  auto transport = std::make_shared<Counting>();
  Client client(std::make_shared<http::Client>(transport));
  threadkit::Refused() = true;
  Err e = client.Call(nullptr, nullptr, "GET", "http://127.0.0.1:1/");
  threadkit::Refused() = false;
  EXPECT_EQ(ErrText(e), "cannot start a thread: Resource temporarily unavailable");
  EXPECT_EQ(transport->sent, 0);
}

TEST(V2LateStart, OneLineOnlyWhenMoreThanASecondLate) {
  using namespace std::chrono;
  // A transport with a canceller, answering at once.
  struct Answering : http::RoundTripper, http::RequestCanceler {
    Result<http::Response> RoundTrip(http::Request&) override {
      http::Response r;
      r.status_code = 200;
      r.body = std::make_shared<http::BytesBody>(std::string());
      r.content_length = 0;
      return r;
    }
    void CancelRequest(const http::Request&) override {}
  };
  const auto start = system_clock::now();
  struct Case {
    const char* name;
    nanoseconds late;
    bool line;
  } cases[] = {{"exactly a second", seconds(1), false},
               {"a nanosecond more", seconds(1) + 1ns, true}};
  for (const Case& c : cases) {
    int calls = 0;
    Clock clock = [&] {
      return calls++ == 0 ? start : start + duration_cast<system_clock::duration>(c.late);
    };
    Client client(std::make_shared<http::Client>(std::make_shared<Answering>()), clock);
    auto logger = xlog::NewDummy();
    ::testing::internal::CaptureStderr();
    Err e = client.Call(xlog::NewContext(nullptr, logger), nullptr, "GET", "http://127.0.0.1:1/");
    std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(e, nullptr) << c.name;
    if (!c.line) {
      EXPECT_EQ(out, "") << c.name;
      continue;
    }
    std::string want_msg = "start at " + log::FormatTime(start) + ", do at " +
                           log::FormatTime(start + duration_cast<system_clock::duration>(c.late)) +
                           "\n";
    EXPECT_NE(out.find("[" + logger->ReqId() + "][ERROR] rpc/v2/client.cpp:"), std::string::npos)
        << out;
    ASSERT_GE(out.size(), want_msg.size());
    EXPECT_EQ(out.substr(out.size() - want_msg.size()), want_msg) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

}  // namespace
}  // namespace vurn::rpc::v2
