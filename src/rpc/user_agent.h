// The SDK RPC client's default user agent. The SDK's user-agent transport
// replaces it on the wire, so it shows only where that layer is absent.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn::rpc {

// The error for an application name that SetAppName refuses.
extern const NamedErr ErrInvalidArgument;  // "invalid argument"

// Forms the user agent "ZarvoCpp/7.0.0 (linux; amd64; <name>) <compiler>".
// A name holding anything but ASCII letters, digits, "_", "-", "." and
// blanks fails with ErrInvalidArgument and changes nothing. Called at start
// (with the empty name the agent already has); thread-safe.
Err SetAppName(std::string_view name);

// The current default user agent. Thread-safe.
std::string UserAgent();

}  // namespace vurn::rpc
