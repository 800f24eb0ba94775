// Taking a request's body into memory so that it can be both signed and sent.
// A request and the reader made for it belong to one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "bytes/reader.h"
#include "http/message.h"

namespace vurn::seekable {

// The largest body taken into memory.
inline constexpr int64_t MaxBodyLength = 16777216;

extern const NamedErr ErrNoBody;        // "no body"
extern const NamedErr ErrTooLargeBody;  // "too large body"
// A body that ended before its declared length: "unexpected EOF" after some
// bytes, "EOF" when none came.
extern const NamedErr ErrUnexpectedEOF;
extern const NamedErr ErrEOF;

// The whole body of `req`, read under MaxBodyLength by its declared length:
// over the limit fails with ErrTooLargeBody before any read; 0 (or no body)
// fails with ErrNoBody; a positive length reads exactly that many bytes (a
// shorter body fails with ErrUnexpectedEOF or ErrEOF, a read error is
// returned as it is) and leaves the rest unread. An undeclared length reads
// to the end; a body longer than the limit fails with ErrTooLargeBody and the
// request's body is replaced by one that still yields every byte in order.
Result<std::string> ReadAll(http::Request& req);

// The whole body as a reader at its start, and the request's body replaced
// by a body over the same reader whose Close closes the former body, so the
// transport sends the very bytes that the reader hands out. Fails with
// ErrNoBody for a request without a body, else as ReadAll.
Result<std::shared_ptr<bytes::Reader>> New(http::Request& req);

}  // namespace vurn::seekable
