/*
 * Defines the package's shared error objects; constinit makes the compiler reject one that would
 * need run-time initialization, so static initializers in other files can already use them.
 */
#include "vurnsdk/errors.h"

namespace vurn::vurnsdk {

constinit const NamedErr ErrParseQuotaError("parse app quota error");
constinit const NamedErr ErrInvalidAppURI("app uri is invalid");
constinit const NamedErr ErrInvalidStdHeader("Unrecognized input header");
constinit const NamedErr ErrNotImplement("not support");
constinit const NamedErr ErrNoSuchProcess("no such process");
constinit const NamedErr ErrNoSuchExec("no such exec");
constinit const NamedErr ErrResultError("result error");
constinit const NamedErr ErrNoSuchEntry("no such entry");

}  // namespace vurn::vurnsdk
