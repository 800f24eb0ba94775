// The copying half of an exec stream, shared by both generations' exec
// streams once the upgrade is accepted.
#pragma once

#include <functional>
#include <memory>

#include "base/error.h"
#include "http/body.h"
#include "http/rawconn.h"
#include "vurnsdk/container_records.h"

namespace vurn::vurnsdk {

// Starts the output copier (StdCopy of the connection to `out` and `err`)
// and then the input copier (`in` to the connection, 32768 bytes at a time)
// on detached threads that own what they use, and returns the first of
// their outcomes as it came: null at the end of the stream or of `in`,
// else the error. The other copier goes on until its next read or write
// fails on the connection, which the caller then closes. `renew`, when
// given, runs after every read of the connection that returns and before
// every read of `in`, on the copier's thread.
Err CopyExecStream(std::shared_ptr<http::RawConn> conn, std::shared_ptr<http::Body> in,
                   std::shared_ptr<StreamWriter> out, std::shared_ptr<StreamWriter> err,
                   std::function<void()> renew = nullptr);

}  // namespace vurn::vurnsdk
