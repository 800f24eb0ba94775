// The error values of the platform clients. Each is made once, before main
// runs; callers recognise one by comparing with the value itself, never by
// its text.
#pragma once

#include "base/error.h"

namespace vurn::vurnsdk {

extern const NamedErr ErrParseQuotaError;   // "parse app quota error"
extern const NamedErr ErrInvalidAppURI;     // "app uri is invalid"
extern const NamedErr ErrInvalidStdHeader;  // "Unrecognized input header"
extern const NamedErr ErrNotImplement;      // "not support"
extern const NamedErr ErrNoSuchProcess;     // "no such process"
extern const NamedErr ErrNoSuchExec;        // "no such exec"
extern const NamedErr ErrResultError;       // "result error"
extern const NamedErr ErrNoSuchEntry;       // "no such entry"

}  // namespace vurn::vurnsdk
