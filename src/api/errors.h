// The error values of the second-generation client. Each is made once,
// before main runs, and recognised by identity, never by its text: this
// package's ErrInvalidStdHeader is another value than vurnsdk's, which the
// exec stream returns.
#pragma once

#include "base/error.h"

namespace vurn::api {

extern const Err ErrInvalidStdHeader;  // "Unrecognized input header"; no operation returns it
extern const Err ErrNotImplement;      // "not support"; no operation returns it
extern const Err ErrNoSuchProcess;     // "no such process"
extern const Err ErrNoSuchExec;        // "no such exec"
extern const Err ErrResultError;       // "result error"
extern const Err ErrNoSuchEntry;       // "no such entry"

}  // namespace vurn::api
