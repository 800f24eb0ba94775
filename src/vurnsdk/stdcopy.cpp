/*
 * Splits one framed byte stream between two writers. A single buffer collects bytes until a whole
 * frame is held; its header picks the writer and gives the length, the payload goes out, and the
 * remaining bytes move to the front for the next round.
 */
#include "vurnsdk/stdcopy.h"

#include <cstring>
#include <vector>

#include "vurnsdk/errors.h"

namespace vurn::vurnsdk {

constinit const NamedErr ErrStdFrameTooLarge("exec frame larger than 64 MiB");
constinit const NamedErr ErrShortWrite("short write");

namespace {
constexpr size_t kHeader = 8;
constexpr size_t kFirstBuffer = 32 * 1024 + kHeader + 1;
}  // namespace

Result<int64_t> StdCopy(StreamWriter& out, StreamWriter& err, const StreamRead& read) {
  std::vector<char> buf(kFirstBuffer);
  size_t have = 0;
  int64_t written = 0;
  // Reads until `need` bytes are buffered; false at the end of the stream.
  auto fill = [&](size_t need) -> Result<bool> {
    while (have < need) {
      // Asks for all the free room, so bytes of later frames may arrive too. The room is never
      // zero, as a zero-byte result would pass for the end of the stream.
      Result<size_t> n = read(buf.data() + have, buf.size() - have);
      if (!n) return Fail(n.error());
      if (*n == 0) return false;
      have += *n;
    }
    return true;
  };
  for (;;) {
    Result<bool> got = fill(kHeader);
    if (!got) return Fail(got.error());
    if (!*got) return written;
    StreamWriter* to = nullptr;
    switch (static_cast<unsigned char>(buf[0])) {
      case 0:
      case 1:
        to = &out;
        break;
      case 2:
        to = &err;
        break;
      default:
        return Fail(ErrInvalidStdHeader);
    }
    const auto* h = reinterpret_cast<const unsigned char*>(buf.data());
    // Header bytes 4 to 7 of 0, 0, 1, 2 give 256 + 2 = 258.
    const uint64_t size =
        (uint64_t{h[4]} << 24) | (uint64_t{h[5]} << 16) | (uint64_t{h[6]} << 8) | uint64_t{h[7]};
    if (size > kMaxStdFrame) return Fail(ErrStdFrameTooLarge);
    const size_t frame = kHeader + static_cast<size_t>(size);
    if (frame > buf.size()) buf.resize(frame + 1);
    got = fill(frame);
    if (!got) return Fail(got.error());
    if (!*got) return written;
    Result<size_t> n = to->Write(std::string_view(buf.data() + kHeader, size));
    if (!n) return Fail(n.error());
    if (*n < size) return Fail(ErrShortWrite);
    written += static_cast<int64_t>(size);
    // The ranges may overlap, hence memmove: with 25 bytes held and a frame of 10, bytes 10 to 24
    // move to 0 to 14.
    std::memmove(buf.data(), buf.data() + frame, have - frame);
    have -= frame;
  }
}

}  // namespace vurn::vurnsdk
