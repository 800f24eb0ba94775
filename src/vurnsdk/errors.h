// The error values of the platform clients. Each is made once, before main
// runs; callers recognise one by comparing with the value itself, never by
// its text.
#pragma once

#include "base/error.h"

namespace vurn::vurnsdk {

extern const Err ErrParseQuotaError;   // "parse app quota error"
extern const Err ErrInvalidAppURI;     // "app uri is invalid"
extern const Err ErrInvalidStdHeader;  // "Unrecognized input header"
extern const Err ErrNotImplement;      // "not support"
extern const Err ErrNoSuchProcess;     // "no such process"
extern const Err ErrNoSuchExec;        // "no such exec"
extern const Err ErrResultError;       // "result error"
extern const Err ErrNoSuchEntry;       // "no such entry"

}  // namespace vurn::vurnsdk
