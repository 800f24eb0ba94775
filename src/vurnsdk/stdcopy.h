// The demultiplexer of an exec stream's output: frames of an 8-byte header
// (byte 0 the stream: 0 or 1 standard output, 2 standard error; bytes 4 to 7
// the payload length, big-endian) and the payload. Shared by both
// generations' exec streams. One call per stream, on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "vurnsdk/container_records.h"

namespace vurn::vurnsdk {

// Up to n bytes into buf; 0 at the end of the stream.
using StreamRead = std::function<Result<size_t>(char* buf, size_t n)>;

// The largest payload a frame may announce: a peer must not size our
// allocation beyond it.
inline constexpr uint64_t kMaxStdFrame = uint64_t{64} << 20;

extern const NamedErr ErrStdFrameTooLarge;  // "exec frame larger than 64 MiB"
extern const NamedErr ErrShortWrite;        // "short write"

// Copies every whole frame's payload to its writer in one Write (an empty
// payload as an empty write) and returns the payload bytes written. The
// stream ending between frames or inside one is success; the partial frame
// is dropped. Fails with the read's or the write's error, ErrShortWrite,
// ErrInvalidStdHeader for a stream byte above 2, or ErrStdFrameTooLarge
// before allocating for a larger frame. The buffer starts at 32777 bytes
// and grows only for a frame that does not fit.
Result<int64_t> StdCopy(StreamWriter& out, StreamWriter& err, const StreamRead& read);

}  // namespace vurn::vurnsdk
