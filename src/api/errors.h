// The error values of the second-generation client. They are the platform
// clients' own values under this package's names, so an error either
// package returns matches both names; recognised by identity, never by text.
#pragma once

#include "vurnsdk/errors.h"

namespace vurn::api {

using vurnsdk::ErrInvalidStdHeader;  // "Unrecognized input header"
using vurnsdk::ErrNoSuchEntry;       // "no such entry"
using vurnsdk::ErrNoSuchExec;        // "no such exec"
using vurnsdk::ErrNoSuchProcess;     // "no such process"
using vurnsdk::ErrNotImplement;      // "not support"
using vurnsdk::ErrResultError;       // "result error"

}  // namespace vurn::api
