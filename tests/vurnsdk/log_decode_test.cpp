// The log search's own page reader against the generic record reader: for
// every shape, the same records or the same error text, and the direct
// reading taken exactly where it is meant to be.
#include "vurnsdk/log_decode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "json/record.h"

namespace vurn::vurnsdk {
namespace {

// What a caller's record held before, so that "left as it was" shows.
LogsSearchResult Before() {
  // Values unlike the defaults: a reader that clears Total or Data where the other leaves them
  // alone gives a different text.
  LogsSearchResult r;
  r.Total = 7;
  r.Data.emplace_back().Log = "old";
  return r;
}

// Encoding the record compares all encoded members at once, and a mismatch prints as readable
// JSON. A failed encoding becomes text too, so it shows up in the comparison.
std::string Text(const LogsSearchResult& r) {
  auto text = json::Encode(r);
  return text ? *text : "encode failed: " + ErrText(text.error());
}

// Nine digits of fraction and an offset other than UTC, so lost precision or a dropped offset
// would show.
constexpr std::string_view kTime = "\"collectedAt\":\"2017-03-01T08:30:15.123456789+08:00\"";

// Each body is read three ways from equal starting records: by the direct reader alone, by the
// generic reader as the reference, and by DecodeLogsSearchResult, which chooses between them.
TEST(LogDecodeTest, ReadsEveryShapeAsTheGenericReader) {
  struct Case {
    const char* name;
    std::string body;
    // Kept apart from the result because a needless fallback gives the same records; only this
    // flag shows that the direct path was lost.
    bool taken;  // read directly, not handed to the generic reader
  };
  // A std::string, because the rows join it to literals with +.
  const std::string t(kTime);
  // The split is stricter than validity. The integer -9223372036854775807 is read directly, but
  // int64's least, one lower, is handed on although it fits. Repeated keys and nested or
  // fractional unknown members are handed on as well, while unknown strings, whole numbers,
  // booleans and nulls are skipped in place. Reading ends with the first value, so the x after the
  // closing brace doesn't matter.
  const Case cases[] = {
      {"empty object", "{}", true},
      {"a page",
       "{\"total\":2,\"data\":[{" + t +
           ",\"collectedAtNano\":1488328215123456789,\"log\":\"a\"},{" + t +
           ",\"collectedAtNano\":1488328215123456790,\"log\":\"b\"}]}",
       true},
      {"every member",
       "{\"data\":[{\"collectedAt\":\"2017-03-01T00:30:15Z\",\"collectedAtNano\":1,\"host\":\"h\","
       "\"log\":\"l\",\"path\":\"p\",\"pattern\":\"pa\",\"containerId\":\"ci\","
       "\"containerName\":\"cn\",\"jobInstance\":\"ji\",\"jobTask\":\"jt\",\"podIp\":\"10.0.0.2\","
       "\"podName\":\"default/web\",\"podVer\":\"v\",\"processName\":\"pn\",\"sip\":\"s\","
       "\"source\":\"stdout\",\"type\":\"ty\",\"requestApp\":\"ra\",\"gateId\":\"g\","
       "\"startAt\":\"2017-03-01T00:30:15.5-07:00\",\"method\":\"GET\",\"url\":\"/u\","
       "\"reqId\":\"r\",\"statusCode\":502,\"elapsedNano\":1500,\"requestHeader\":\"rh\","
       "\"requestParams\":\"rp\",\"requestBody\":\"rb\",\"responseHeader\":\"sh\","
       "\"responseBody\":\"sb\"}]}",
       true},
      {"keys in reverse order", "{\"data\":[{\"log\":\"x\",\"collectedAtNano\":5," + t + "}]}",
       true},
      {"short escapes", R"({"data":[{"log":"q\"b\\s\/\b\f\n\r\t\\\\t end"}]})", true},
      {"unicode escapes", R"({"data":[{"log":"\u00e9\u4E2D\ud83d\ude00\u0000"}]})", true},
      {"raw utf-8", "{\"data\":[{\"log\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\x7f\"}]}", true},
      {"escaped key", R"({"data":[{"\u006cog":"x"}],"tot\u0061l":3})", true},
      {"nulls leave members", R"({"total":null,"data":[{"log":null,"statusCode":null}]})", true},
      {"null hit", R"({"data":[null,{"log":"b"}]})", true},
      {"null data", R"({"data":null,"total":4})", true},
      {"empty data", R"({"data":[]})", true},
      {"integers at their limits",
       R"({"data":[{"statusCode":9223372036854775807,"elapsedNano":-9223372036854775807},)"
       R"({"statusCode":0,"elapsedNano":-0},{"statusCode":1000000000000000000}]})",
       true},
      {"unknown scalar members",
       R"({"x":"y","data":[{"a":true,"b":false,"c":null,"d":-12,)"
       R"("e":"\u00e9","log":"z"}],"z":1})",
       true},
      {"blanks and trailing bytes",
       " \r\n\t{ \"total\" : 1 ,\n\"data\" : [ { \"log\" : \"a\" } ] } x", true},
      // Left to the generic reader, which decides.
      {"float into an integer", R"({"data":[{"statusCode":1.0}]})", false},
      {"exponent into an integer", R"({"total":1e3})", false},
      {"integer past int64", R"({"data":[{"statusCode":9223372036854775808}]})", false},
      {"integer past uint64", R"({"total":18446744073709551616})", false},
      {"int64's least", R"({"data":[{"statusCode":-9223372036854775808}]})", false},
      {"number into a text", R"({"data":[{"log":5}]})", false},
      {"text into an integer", R"({"total":"5"})", false},
      {"repeated key, last null", R"({"data":[{"log":"a","log":null}]})", false},
      {"repeated total", R"({"total":1,"total":2})", false},
      {"nested unknown member", R"({"data":[{"extra":{"a":[1]},"log":"x"}]})", false},
      {"float unknown member", R"({"data":[{"extra":1.5,"log":"x"}]})", false},
      {"not a time", R"({"data":[{"collectedAt":"yesterday"}]})", false},
      {"escaped time", R"({"data":[{"collectedAt":"2017-03-01T00:30:15\u005a"}]})", true},
      {"invalid utf-8", "{\"data\":[{\"log\":\"\xff\"}]}", false},
      {"overlong utf-8", "{\"data\":[{\"log\":\"\xc0\xaf\"}]}", false},
      {"utf-16 surrogate in utf-8", "{\"data\":[{\"log\":\"\xed\xa0\x80\"}]}", false},
      {"control byte", "{\"data\":[{\"log\":\"a\x01\"}]}", false},
      {"lone low surrogate", R"({"data":[{"log":"\udc00"}]})", false},
      {"high surrogate alone", R"({"data":[{"log":"\ud800x"}]})", false},
      {"bad escape", R"({"data":[{"log":"\x"}]})", false},
      {"leading zero", R"({"total":01})", false},
      {"bare minus", R"({"total":-})", false},
      {"cut in a text", R"({"data":[{"log":"a)", false},
      {"cut after a hit", R"({"data":[{"log":"a"})", false},
      {"missing comma", R"({"data":[{"log":"a"}{"log":"b"}]})", false},
      {"trailing comma", R"({"data":[{"log":"a"},]})", false},
      {"data not a list", R"({"data":{}})", false},
      {"hit not an object", R"({"data":["a"]})", false},
      {"top-level null", "null", false},
      {"top-level list", "[]", false},
      {"byte order mark", "\xef\xbb\xbf{\"total\":1}", false},
      {"empty body", "", false},
  };
  for (const Case& c : cases) {
    LogsSearchResult direct = Before();
    EXPECT_EQ(detail::ReadLogsSearchText(c.body, direct), c.taken) << c.name;
    if (!c.taken) {
      // A refusal may come after some hits were already parsed, as with a trailing comma. The
      // record must still be untouched, or the generic reader would start from half-filled data.
      EXPECT_EQ(Text(direct), Text(Before())) << c.name << ": changed when refused";
    }

    LogsSearchResult want = Before();
    // Each reader gets its own stream, since reading uses it up.
    std::istringstream ref(c.body);
    Err want_err = json::DecodeInto(ref, want);
    LogsSearchResult got = Before();
    std::istringstream in(c.body);
    Err got_err = DecodeLogsSearchResult(in, got);
    // Success is mapped to an empty text, so one comparison covers both whether an error came and
    // what it says.
    EXPECT_EQ(got_err ? ErrText(got_err) : "", want_err ? ErrText(want_err) : "") << c.name;
    if (want_err) continue;  // a partly filled record is no one's to read
    EXPECT_EQ(Text(got), Text(want)) << c.name;
    if (c.taken) {
      // Checks the direct reader's own record, which the comparison above sees only through the
      // wrapper.
      EXPECT_EQ(Text(direct), Text(want)) << c.name;
    }
  }
}

// Gives `text` in blocks of `block` bytes, then throws as the answer's cap
// does, from the read that needs the next block.
class CappedBuf : public std::streambuf {
 public:
  CappedBuf(std::string text, size_t block) : text_(std::move(text)), block_(block) {}

 protected:
  // Follows the streambuf contract: return the current byte without consuming it, and refill only
  // when the get area is empty. The get area points straight into text_, so that string must not
  // change while reading.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Throws where an ordinary buffer would report end of file, so a reader that needs one more
    // byte can't mistake the cap for the end of the body. The input functions of std::istream
    // catch this and set badbit; reads made through rdbuf() let it pass.
    if (at_ >= text_.size()) throw Cap{};
    // The last block may be short: the 30 bytes of the cut case below come as 8, 8, 8 and 6, and
    // the fifth refill throws.
    size_t n = std::min(block_, text_.size() - at_);
    char* p = text_.data() + at_;
    at_ += n;
    setg(p, p, p + n);
    return traits_type::to_int_type(*p);
  }

 private:
  // Private and not derived from std::exception, so outside code can take it only with catch
  // (...).
  struct Cap {};
  std::string text_;
  size_t block_;
  // Start of the next block; the bytes before it have already been handed out.
  size_t at_ = 0;
};

TEST(LogDecodeTest, ACapMidwayDecidesByWhatWasRead) {
  struct Case {
    const char* name;
    std::string before_cap;
    bool ok;
  };
  // In the first row the value ends at byte 32 of 43, so the cap lies behind it and must not turn
  // a complete page into an error. The second lacks the closing ]} and has to fail.
  const Case cases[] = {
      {"value complete before the cap", R"({"total":1,"data":[{"log":"a"}]}   trailing)", true},
      {"value cut by the cap", R"({"total":1,"data":[{"log":"a"})", false},
  };
  for (const Case& c : cases) {
    CappedBuf ref_buf(c.before_cap, 8);
    std::istream ref(&ref_buf);
    LogsSearchResult want;
    Err want_err = json::DecodeInto(ref, want);
    // Fixes the generic reader's verdict first, so that the check on DecodeLogsSearchResult below
    // rests on a confirmed reference.
    ASSERT_EQ(want_err == nullptr, c.ok) << c.name;

    CappedBuf buf(c.before_cap, 8);
    std::istream in(&buf);
    LogsSearchResult got;
    Err got_err = DecodeLogsSearchResult(in, got);
    EXPECT_EQ(got_err == nullptr, c.ok) << c.name << ": " << ErrText(got_err);
    // After a failure the record may be half filled, so it is compared only on success.
    if (c.ok) {
      EXPECT_EQ(Text(got), Text(want)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vurn::vurnsdk
