/*
 * Feeds StdCopy hand-built streams of frames and checks which writer got which bytes, in how many
 * writes and with what error. Frame builds the bytes, Pieces turns them into a reader that gives
 * out a limited number at a time, and two Recorders serve as the stdout and stderr sinks. Because
 * a Recorder keeps its writes apart, a payload that was split or merged on the way fails the
 * comparison.
 */
#include "vurnsdk/stdcopy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vurnsdk/errors.h"

namespace vurn::vurnsdk {
namespace {

// Keeps every write whole, so one payload must arrive as one write.
class Recorder : public StreamWriter {
 public:
  // The default limit never shortens a write; a smaller one makes Write report fewer bytes than it
  // was handed.
  explicit Recorder(size_t take_at_most = SIZE_MAX) : limit_(take_at_most) {}
  Result<size_t> Write(std::string_view data) override {
    writes.emplace_back(data);
    return std::min(data.size(), limit_);
  }
  std::vector<std::string> writes;

 private:
  size_t limit_;
};

// Passing `size` lets the header declare a length the payload does not have; UINT64_MAX stands for
// the true length.
std::string Frame(unsigned char stream, std::string_view payload, uint64_t size = UINT64_MAX) {
  if (size == UINT64_MAX) size = payload.size();
  std::string h(8, '\0');
  h[0] = static_cast<char>(stream);
  // The length goes big-endian into bytes 4 to 7: 40000 is 0x9c40 and becomes 00 00 9c 40.
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((size >> (8 * (3 - i))) & 0xff);
  return h + std::string(payload);
}

// Hands the bytes out in pieces of at most `piece`, so frames straddle reads.
StreamRead Pieces(const std::string& bytes, size_t piece) {
  // The offset must outlive this call, so the reader owns it through the shared pointer. `bytes`
  // is only referenced and has to outlive the reader.
  auto off = std::make_shared<size_t>(0);
  return [&bytes, piece, off](char* buf, size_t n) -> Result<size_t> {
    // Once all is handed out, k is 0, which marks the end of the stream.
    size_t k = std::min({n, piece, bytes.size() - *off});
    std::copy_n(bytes.data() + *off, k, buf);
    *off += k;
    return k;
  };
}

TEST(StdCopyTest, Frames) {
  const std::string big(40000, 'b');
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> out, err;
    Err error;  // null: success
  };
  const Case cases[] = {
      {"stdout as 0 and 1", Frame(0, "a") + Frame(1, "b"), {"a", "b"}, {}, nullptr},
      {"stderr", Frame(2, "oops") + Frame(1, "x"), {"x"}, {"oops"}, nullptr},
      {"empty frame is an empty write", Frame(1, "") + Frame(1, "z"), {"", "z"}, {}, nullptr},
      {"frame over the first buffer in one write", Frame(1, big), {big}, {}, nullptr},
      {"partial header dropped", Frame(1, "a") + "\x01\0\0", {"a"}, {}, nullptr},
      {"partial payload dropped", Frame(1, "a") + Frame(1, "abc", 9), {"a"}, {}, nullptr},
      {"stream byte 3", Frame(1, "a") + Frame(3, "b"), {"a"}, {}, ErrInvalidStdHeader},
      {"64 MiB + 1 refused", Frame(1, "", kMaxStdFrame + 1), {}, {}, ErrStdFrameTooLarge},
      {"4 GiB - 1 refused", Frame(1, "", 0xffffffffu), {}, {}, ErrStdFrameTooLarge},
      {"nothing at all", "", {}, {}, nullptr},
  };
  for (const Case& c : cases) {
    // Seven is one byte short of a header, so the header itself straddles two reads.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      Recorder out, err;
      Result<int64_t> n = StdCopy(out, err, Pieces(c.stream, piece));
      if (c.error) {
        ASSERT_FALSE(n) << c.name;
        EXPECT_EQ(n.error(), c.error) << c.name;
      } else {
        ASSERT_TRUE(n) << c.name << ": " << ErrText(n.error());
      }
      // Checked after failures too: frames ahead of a bad one must already have been delivered.
      EXPECT_EQ(out.writes, c.out) << c.name << " piece " << piece;
      EXPECT_EQ(err.writes, c.err) << c.name << " piece " << piece;
    }
  }
}

TEST(StdCopyTest, SixtyFourMiBStillGoesInOneWrite) {
  const std::string payload(kMaxStdFrame, 'x');
  const std::string stream = Frame(1, payload);
  Recorder out, err;
  Result<int64_t> n = StdCopy(out, err, Pieces(stream, 1 << 20));
  ASSERT_TRUE(n) << ErrText(n.error());
  EXPECT_EQ(*n, static_cast<int64_t>(kMaxStdFrame));
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0].size(), kMaxStdFrame);
}

TEST(StdCopyTest, ShortWriteAndReadErrorsEndTheCopy) {
  const std::string stream = Frame(1, "abc");
  // Takes 2 of the 3 payload bytes, which has to surface as ErrShortWrite.
  Recorder shorter(2), err;
  Result<int64_t> n = StdCopy(shorter, err, Pieces(stream, 100));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), ErrShortWrite);

  const Err broken = MakeError("reset");
  Recorder out;
  n = StdCopy(out, err, [&](char*, size_t) -> Result<size_t> { return Fail(broken); });
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), broken);
}

}  // namespace
}  // namespace vurn::vurnsdk
