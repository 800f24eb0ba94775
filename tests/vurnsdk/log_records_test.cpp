// A page of the log search read straight from its text as from its tree:
// for every shape, the same records or the same error text, whole and in
// pieces.
#include "vurnsdk/log_records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "json/chunked_buf.h"
#include "json/record.h"

namespace vurn::vurnsdk {
namespace {

// What a caller's record held before, so that "left as it was" shows.
LogsSearchResult Before() {
  // A non-zero total and one existing hit make it visible when one path resets a member that the
  // other leaves alone.
  LogsSearchResult r;
  r.Total = 7;
  r.Data.emplace_back().Log = "old";
  return r;
}

// Turns the record into JSON, so two of them can be compared, and printed on a mismatch, in one
// step. An encoding error takes the place of the text.
std::string Text(const LogsSearchResult& r) {
  auto text = json::Encode(r);
  return text ? *text : "encode failed: " + ErrText(text.error());
}

// The full nine digits and the +08:00 offset make a rounded or shifted time visible in the
// comparison.
constexpr std::string_view kTime = "\"collectedAt\":\"2017-03-01T08:30:15.123456789+08:00\"";

// The reference parses the body to a tree and converts that; the reading under test is
// json::DecodeInto on a stream. Both must agree on the record or on the exact error text, wherever
// the stream is cut into pieces.
TEST(LogRecordsTest, ReadsEveryShapeStraightAsFromTheTree) {
  // No row says which path is taken or what comes out: the tree's outcome is the expectation, for
  // good and bad bodies alike.
  struct Case {
    const char* name;
    std::string body;
  };
  // Copied to a std::string so that the rows can join it to literals with +.
  const std::string t(kTime);
  const Case cases[] = {
      {"empty object", "{}"},
      {"a page", "{\"total\":2,\"data\":[{" + t +
                     ",\"collectedAtNano\":1488328215123456789,\"log\":\"a\"},{" + t +
                     ",\"collectedAtNano\":1488328215123456790,\"log\":\"b\"}]}"},
      {"every member",
       "{\"data\":[{\"collectedAt\":\"2017-03-01T00:30:15Z\",\"collectedAtNano\":1,\"host\":\"h\","
       "\"log\":\"l\",\"path\":\"p\",\"pattern\":\"pa\",\"containerId\":\"ci\","
       "\"containerName\":\"cn\",\"jobInstance\":\"ji\",\"jobTask\":\"jt\",\"podIp\":\"10.0.0.2\","
       "\"podName\":\"default/web\",\"podVer\":\"v\",\"processName\":\"pn\",\"sip\":\"s\","
       "\"source\":\"stdout\",\"type\":\"ty\",\"requestApp\":\"ra\",\"gateId\":\"g\","
       "\"startAt\":\"2017-03-01T00:30:15.5-07:00\",\"method\":\"GET\",\"url\":\"/u\","
       "\"reqId\":\"r\",\"statusCode\":502,\"elapsedNano\":1500,\"requestHeader\":\"rh\","
       "\"requestParams\":\"rp\",\"requestBody\":\"rb\",\"responseHeader\":\"sh\","
       "\"responseBody\":\"sb\"}]}"},
      {"keys in reverse order", "{\"data\":[{\"log\":\"x\",\"collectedAtNano\":5," + t + "}]}"},
      {"short escapes", R"({"data":[{"log":"q\"b\\s\/\b\f\n\r\t\\\\t end"}]})"},
      {"unicode escapes", R"({"data":[{"log":"\u00e9\u4E2D\ud83d\ude00\u0000"}]})"},
      {"raw utf-8", "{\"data\":[{\"log\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x7f\"}]}"},
      {"escaped key", R"({"data":[{"\u006cog":"x"}],"tot\u0061l":3})"},
      {"nulls leave members", R"({"total":null,"data":[{"log":null,"statusCode":null}]})"},
      {"null hit", R"({"data":[null,{"log":"b"}]})"},
      {"null data", R"({"data":null,"total":4})"},
      {"empty data", R"({"data":[]})"},
      {"integers at their limits",
       R"({"data":[{"statusCode":9223372036854775807,"elapsedNano":-9223372036854775807},)"
       R"({"statusCode":0,"elapsedNano":-0},{"statusCode":1000000000000000000}]})"},
      {"unknown scalar members", R"({"x":"y","data":[{"a":true,"b":false,"c":null,"d":-12,)"
                                 R"("e":"\u00e9","log":"z"}],"z":1})"},
      {"blanks and trailing bytes",
       " \r\n\t{ \"total\" : 1 ,\n\"data\" : [ { \"log\" : \"a\" } ] } x"},
      // Given up to the tree, which decides.
      {"float into an integer", R"({"data":[{"statusCode":1.0}]})"},
      {"exponent into an integer", R"({"total":1e3})"},
      {"integer past int64", R"({"data":[{"statusCode":9223372036854775808}]})"},
      {"integer past uint64", R"({"total":18446744073709551616})"},
      {"int64's least", R"({"data":[{"statusCode":-9223372036854775808}]})"},
      {"number into a text", R"({"data":[{"log":5}]})"},
      {"text into an integer", R"({"total":"5"})"},
      {"repeated key, last null", R"({"data":[{"log":"a","log":null}]})"},
      {"repeated total", R"({"total":1,"total":2})"},
      {"nested unknown member", R"({"data":[{"extra":{"a":[1]},"log":"x"}]})"},
      {"float unknown member", R"({"data":[{"extra":1.5,"log":"x"}]})"},
      {"not a time", R"({"data":[{"collectedAt":"yesterday"}]})"},
      {"escaped time", R"({"data":[{"collectedAt":"2017-03-01T00:30:15\u005a"}]})"},
      {"invalid utf-8", "{\"data\":[{\"log\":\"\xff\"}]}"},
      {"overlong utf-8", "{\"data\":[{\"log\":\"\xc0\xaf\"}]}"},
      {"utf-16 surrogate in utf-8", "{\"data\":[{\"log\":\"\xed\xa0\x80\"}]}"},
      {"control byte", "{\"data\":[{\"log\":\"a\x01\"}]}"},
      {"lone low surrogate", R"({"data":[{"log":"\udc00"}]})"},
      {"high surrogate alone", R"({"data":[{"log":"\ud800x"}]})"},
      {"bad escape", R"({"data":[{"log":"\x"}]})"},
      {"leading zero", R"({"total":01})"},
      {"bare minus", R"({"total":-})"},
      {"cut in a text", R"({"data":[{"log":"a)"},
      {"cut after a hit", R"({"data":[{"log":"a"})"},
      {"missing comma", R"({"data":[{"log":"a"}{"log":"b"}]})"},
      {"trailing comma", R"({"data":[{"log":"a"},]})"},
      {"data not a list", R"({"data":{}})"},
      {"hit not an object", R"({"data":["a"]})"},
      {"top-level null", "null"},
      {"top-level list", "[]"},
      {"byte order mark", "\xef\xbb\xbf{\"total\":1}"},
      {"empty body", ""},
  };
  for (const Case& c : cases) {
    // The reference is worked out once per body, outside the loop over piece sizes, because it
    // doesn't depend on them.
    LogsSearchResult want = Before();
    std::istringstream ref(c.body);
    Result<json::Value> tree = json::ParseFirst(ref);
    // A parse error stands as the result by itself; otherwise the conversion decides. The tree is
    // moved from and not used again.
    Err want_err = tree ? json::FromValue(std::move(*tree), want) : tree.error();
    // Pieces of one byte put a refill inside every escape, number and multi-byte character. Seven
    // cuts at less regular places: {"total":1e3} splits just before the key's closing quote. The
    // body's size plus one gives the whole text in one piece, and the added one keeps the size
    // above zero for the empty body.
    for (size_t chunk : {size_t{1}, size_t{7}, c.body.size() + 1}) {
      json::ChunkedBuf pieces(c.body, chunk);
      std::istream in(&pieces);
      // A new record for each piece size, so hits from one round can't leak into the next.
      LogsSearchResult got = Before();
      Err got_err = json::DecodeInto(in, got);
      // Success counts as an empty text, so an error on one side only fails here as well.
      EXPECT_EQ(got_err ? ErrText(got_err) : "", want_err ? ErrText(want_err) : "")
          << c.name << ", pieces of " << chunk;
      if (want_err) continue;  // a partly filled record is no one's to read
      EXPECT_EQ(Text(got), Text(want)) << c.name << ", pieces of " << chunk;
    }
  }
}

// Gives `text` in blocks of `block` bytes, then throws as the answer's cap
// does, from the read that needs the next block.
class CappedBuf : public std::streambuf {
 public:
  CappedBuf(std::string text, size_t block) : text_(std::move(text)), block_(block) {}

 protected:
  // Called when the get area runs out; it returns the next byte without consuming it. No bytes are
  // copied: setg exposes a stretch of text_ itself, which therefore has to stay unchanged.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The end of the text is an exception and never end of file, so a value that is still open
    // can't pass for a body that simply stopped.
    if (at_ >= text_.size()) throw Cap{};
    // Cuts the last block to what is left, so the get area can't run past the end of text_.
    size_t n = std::min(block_, text_.size() - at_);
    char* p = text_.data() + at_;
    at_ += n;
    setg(p, p, p + n);
    return traits_type::to_int_type(*p);
  }

 private:
  // An empty private type: code outside can't name it and has to handle it as an unknown
  // exception.
  struct Cap {};
  std::string text_;
  size_t block_;
  // Counts the bytes handed out so far, which is also where the next block starts.
  size_t at_ = 0;
};

// Unlike the test above, this one has no reference reading and states the expected values itself.
TEST(LogRecordsTest, ACapMidwayDecidesByWhatWasRead) {
  struct Case {
    const char* name;
    std::string before_cap;
    bool ok;
  };
  // With blocks of 8, the first row's value is complete at byte 32, exactly at the end of the
  // fourth block. A reader that looks further meets blanks, then other bytes, then the cap at byte
  // 43, and must still report success. The second row stops after 30 bytes with the list and the
  // object still open.
  const Case cases[] = {
      {"value complete before the cap", R"({"total":1,"data":[{"log":"a"}]}   trailing)", true},
      {"value cut by the cap", R"({"total":1,"data":[{"log":"a"})", false},
  };
  for (const Case& c : cases) {
    CappedBuf buf(c.before_cap, 8);
    std::istream in(&buf);
    LogsSearchResult got;
    Err got_err = json::DecodeInto(in, got);
    EXPECT_EQ(got_err == nullptr, c.ok) << c.name << ": " << ErrText(got_err);
    // Members are looked at only on success, as a failed read may leave the record partly filled.
    if (c.ok) {
      EXPECT_EQ(got.Total, 1) << c.name;
      // Fatal, because the next line reads the first hit.
      ASSERT_EQ(got.Data.size(), 1u) << c.name;
      EXPECT_EQ(got.Data[0].Log, "a") << c.name;
    }
  }
}

}  // namespace
}  // namespace vurn::vurnsdk
