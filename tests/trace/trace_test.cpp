/*
 * Drives the HTTP body tracing with a scripted body and the dummy recorder. ReadCloserWithTrace
 * has to hand bytes, errors and closes through unchanged, whether the body is read piece by piece
 * or drained with WriteTo. NewClientEvent and LogResponse have to replace the body of a request or
 * response with a traced one, and leave a missing body missing. The last tests run SetUp with a
 * failing random source and with the system's.
 */
#include "trace/trace.h"

#include <gtest/gtest.h>

namespace vurn::trace {
namespace {

// A body that yields its bytes in pieces of 3, then `error` if set, and
// counts its closes.
class Pieces : public http::Body {
 public:
  Pieces(std::string bytes, Err error) : bytes_(std::move(bytes)), error_(std::move(error)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (off_ == bytes_.size()) {
      if (error_) return Fail(error_);
      return size_t{0};
    }
    // At most 3 bytes a read: "abcdefg" arrives as 3, 3 and 1, and the read after that returns the
    // error.
    size_t k = std::min({n, size_t{3}, bytes_.size() - off_});
    bytes_.copy(buf, k, off_);
    off_ += k;
    return k;
  }
  void Close() override { ++closes; }
  int closes = 0;

 private:
  std::string bytes_;
  size_t off_ = 0;
  Err error_;
};

TEST(TracedBody, PassesBytesCountsErrorsAndClosesThrough) {
  Err broken = MakeError("broken");
  auto inner = std::make_shared<Pieces>("abcdefg", broken);
  auto traced = ReadCloserWithTrace(DummyRecorder(), inner, "");
  EXPECT_EQ(traced->label(), "ReadCloser");
  std::string got;
  char buf[16];
  for (;;) {
    Result<size_t> n = traced->Read(buf, sizeof buf);
    if (!n) {
      EXPECT_EQ(n.error(), broken);
      break;
    }
    ASSERT_LE(*n, 3u);
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "abcdefg");
  traced->Close();
  // Closes are not merged: the inner body must count both.
  traced->Close();
  EXPECT_EQ(inner->closes, 2);

  auto drained =
      ReadCloserWithTrace(DummyRecorder(), std::make_shared<Pieces>("xyz12", nullptr), "l");
  std::string out;
  auto [n, err] = drained->WriteTo([&](std::string_view s) { out.append(s); });
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(out, "xyz12");
}

TEST(Hooks, WrapOnlyBodiesThatExistAndSetNoHeader) {
  auto req = http::NewRequest("GET", "http://h.example/");
  ClientEvent ev = NewClientEvent(DummyRecorder()->Child()->Client(), *req);
  EXPECT_EQ(req->body, nullptr);
  DummyRecorder()->Inject(&*req);
  EXPECT_TRUE(req->header.empty());

  http::SetBody(*req, "data");
  NewClientEvent(DummyRecorder(), *req);
  // The cast to the wrapper type shows that the body was replaced inside the request itself.
  auto* traced = dynamic_cast<traceReadCloser*>(req->body.get());
  ASSERT_NE(traced, nullptr);
  EXPECT_EQ(traced->label(), "req.body.send");
  EXPECT_EQ(req->content_length, 4);

  // A failed exchange has no response, so null must be accepted here.
  ev.LogResponse(nullptr, MakeError("refused"));
  http::Response resp;
  resp.body = std::make_shared<http::BytesBody>(std::string("r"));
  ev.LogResponse(&resp, nullptr);
  auto* rtraced = dynamic_cast<traceReadCloser*>(resp.body.get());
  ASSERT_NE(rtraced, nullptr);
  EXPECT_EQ(rtraced->label(), "resp.body.recv");
  EXPECT_TRUE(DummyRecorder()->inert());
}

TEST(SetUpDeathTest, FailedRandomReadPanicsWithStatus2) {
  // EXPECT_EXIT runs the statement in a child process and matches its stderr, so the exit doesn't
  // end the test run.
  EXPECT_EXIT(trace::SetUp([](unsigned char*, size_t) { return MakeError("no entropy"); }),
              ::testing::ExitedWithCode(2), "^panic: no entropy\n$");
}

TEST(SetUp, SystemRandomSucceeds) {
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_EQ(SystemRandom(a, sizeof a), nullptr);
  ASSERT_EQ(SystemRandom(b, sizeof b), nullptr);
  EXPECT_NE(std::string(a, a + 32), std::string(b, b + 32));
  trace::SetUp();  // returns
}

}  // namespace
}  // namespace vurn::trace
