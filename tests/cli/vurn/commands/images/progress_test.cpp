#include "cli/vurn/commands/images/progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cerrno>
#include <limits>
#include <sstream>
#include <vector>

namespace vurn::images {
namespace {

const std::string E = "\x1b";

// Hands out its pieces one read at a time, as a network answer arrives.
class PiecesBody : public http::Body {
 public:
  explicit PiecesBody(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (next_ == pieces_.size()) return 0;
    std::string& p = pieces_[next_];
    size_t k = std::min(n, p.size() - off_);
    p.copy(buf, k, off_);
    off_ += k;
    if (off_ == p.size()) ++next_, off_ = 0;
    return k;
  }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0, off_ = 0;
};

ProgressEnv Env(std::optional<int> width, int64_t now_seconds = 0) {
  return {.Width = [width](int) { return width; },
          .NowNanos = [now_seconds] { return now_seconds * 1000000000; }};
}

std::string Bar(int cells) {
  return "[" + std::string(cells, '=') + ">" + std::string(50 - cells, ' ') + "] ";
}

struct Shown {
  std::string out;
  std::string error;  // "" for none
};

Shown Show(std::vector<std::string> pieces, const ProgressEnv& env = Env(std::nullopt)) {
  PiecesBody body(std::move(pieces));
  std::ostringstream out;
  Err e = DisplayJSONMessagesStream(body, out, 0, env);
  return {out.str(), ErrText(e)};
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST_F(ProgressTest, StreamRows) {
  const std::string half = Bar(25) + "     1 B/2 B";
  const std::string a =
      R"({"id":"a","status":"Downloading","progressDetail":{"current":1,"total":2}})";
  const std::string b =
      R"({"id":"b","status":"Downloading","progressDetail":{"current":1,"total":2}})";
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::string out, error;
  };
  const Case cases[] = {
      {"two layers, then the first redrawn",
       {a, b, a},
       "\n" + E + "[0A" + E + "[2K\ra: Downloading " + half + "\r" + E + "[0B" + "\n" + E + "[0A" +
           E + "[2K\rb: Downloading " + half + "\r" + E + "[0B" + E + "[2A" + E +
           "[2K\ra: Downloading " + half + "\r" + E + "[2B",
       ""},
      {"a status line empties the map",
       {a, R"({"status":"Digest: x"})", a},
       "\n" + E + "[0A" + E + "[2K\ra: Downloading " + half + "\r" + E + "[0B" + "Digest: x\n" +
           "\n" + E + "[0A" + E + "[2K\ra: Downloading " + half + "\r" + E + "[0B",
       ""},
      {"an id without progress moves down by nothing",
       {R"({"id":"x","status":"Pushed"})"},
       "x: Pushed\n" + E + "[0B",
       ""},
      {"values split at odd places, with and without blanks",
       {R"({"stat)", R"(us":"a"}{"status")", ":\"b\"}\n  {\"status\":\"c\"}\r\n"},
       "a\nb\nc\n",
       ""},
      {"empty progressDetail with a status",
       {R"({"status":"Waiting","progressDetail":{}})"},
       E + "[2K\rWaiting \r",
       ""},
      {"aux only", {R"({"aux":{"Tag":"1"},"progressDetail":{}})"}, E + "[2K\r \r", ""},
      {"error without errorDetail is a status line", {R"({"error":"boom"})"}, "\n", ""},
      {"stream text", {R"({"stream":"Step 1\n"})"}, "Step 1\n", ""},
      {"progress text of the engine",
       {R"({"id":"l","status":"Push","progress":"[=>] 1/2"})"},
       "\n" + E + "[0Al: Push [=>] 1/2" + E + "[0B",
       ""},
      {"time, from and id",
       {R"({"timeNano":1470024000000000005,"id":"i","from":"img","status":"die"})",
        R"({"time":1470024000,"status":"s"})"},
       "2016-08-01T04:00:00.000000005Z i: (from img) die\n" + E +
           "[0B2016-08-01T04:00:00.000000000Z s\n",
       ""},
      {"errorDetail 401 whatever its message",
       {R"({"status":"a"})", R"({"errorDetail":{"code":401,"message":"no"},"error":"no"})",
        R"({"status":"never"})"},
       "a\n",
       "Authentication is required."},
      {"errorDetail of another code",
       {R"({"errorDetail":{"code":500,"message":"disk full"}})"},
       "",
       "disk full"},
      {"malformed JSON keeps what came before", {R"({"status":"a"}{bad)"}, "a\n", "?"},
      {"a mistyped member",
       {R"({"status":"a"})", R"({"status":5})"},
       "a\n",
       "unexpected response from server"},
      {"empty input", {}, "", ""},
  };
  for (const auto& c : cases) {
    Shown got = Show(c.in);
    EXPECT_EQ(got.out, c.out) << c.name;
    if (std::string(c.error) == "?") {
      EXPECT_NE(got.error, "") << c.name;
    } else {
      EXPECT_EQ(got.error, c.error) << c.name;
    }
  }
}

TEST_F(ProgressTest, ProgressText) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    JSONProgress p;
    std::optional<int> width;
    int64_t now;
    std::string want;
  };
  const Case cases[] = {
      {"half, no start", {0, 52428800, 104857600, 0}, 200, 0, Bar(25) + "52.43 MB/104.9 MB"},
      {"no terminal is 200 columns",
       {0, 1000, 3000, 100},
       std::nullopt,
       110,
       Bar(16) + "    1 kB/3 kB 20s"},
      {"100 columns: no bar", {0, 1000, 3000, 100}, 100, 110, "    1 kB/3 kB 20s"},
      {"50 columns: no time either", {0, 1000, 3000, 100}, 50, 110, "    1 kB/3 kB"},
      {"over the total: full bar, current only",
       {0, 3000, 1000, 100},
       200,
       110,
       Bar(50) + "    3 kB"},
      {"no total", {0, 1234567, 0, 0}, 200, 0, "1.235 MB"},
      {"nothing yet", {0, 0, 0, 0}, 200, 0, ""},
      {"negative current is clamped", {0, -5, 100, 0}, 200, 0, Bar(0) + "    -5 B/100 B"},
      {"huge counters saturate",
       {0, 1, kMax, 1},
       200,
       1000000000,
       Bar(0) + "     1 B/9.223 EB " + "2562047h47m16s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressString(c.p, Env(c.width, c.now)), c.want) << c.name;
  }
}

TEST_F(ProgressTest, Texts) {
  EXPECT_EQ(HumanSizeDecimal(999), "999 B");
  EXPECT_EQ(HumanSizeDecimal(1234567), "1.235 MB");
  EXPECT_EQ(DurationText(59), "59s");
  EXPECT_EQ(DurationText(61), "1m1s");
  EXPECT_EQ(DurationText(3605), "1h0m5s");
  EXPECT_EQ(DurationText(0), "0s");
  EXPECT_EQ(DurationText(-61), "-1m1s");
}

// Fails every write with the given errno.
class FailingBuf : public std::streambuf {
 public:
  explicit FailingBuf(int err) : err_(err) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = err_;
    return 0;
  }
  int_type overflow(int_type) override {
    errno = err_;
    return traits_type::eof();
  }

 private:
  int err_;
};

TEST_F(ProgressTest, FailedWrites) {
  // A reader that went away ends the process quietly; a full disk is an error.
  EXPECT_EXIT(
      {
        FailingBuf buf(EPIPE);
        std::ostream out(&buf);
        PiecesBody body({R"({"status":"a"})", R"({"status":"b"})"});
        DisplayJSONMessagesStream(body, out, 0, Env(std::nullopt));
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  FailingBuf buf(ENOSPC);
  std::ostream out(&buf);
  PiecesBody body({R"({"status":"a"})", R"({"status":"b"})"});
  Err e = DisplayJSONMessagesStream(body, out, 0, Env(std::nullopt));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ErrText(e), "write standard output: No space left on device");
}

}  // namespace
}  // namespace vurn::images
