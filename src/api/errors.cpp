/*
 * Builds the client's named error values from fixed message text, one MakeError call for each
 * name.
 */
#include "api/errors.h"

namespace vurn::api {

const Err ErrInvalidStdHeader = MakeError("Unrecognized input header");
const Err ErrNotImplement = MakeError("not support");
const Err ErrNoSuchProcess = MakeError("no such process");
const Err ErrNoSuchExec = MakeError("no such exec");
const Err ErrResultError = MakeError("result error");
const Err ErrNoSuchEntry = MakeError("no such entry");

}  // namespace vurn::api
