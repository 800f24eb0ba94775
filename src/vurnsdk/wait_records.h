// Records of the waits: their limits and the states each wait ends on.
#pragma once

#include <string_view>

#include "base/error.h"

namespace vurn::vurnsdk {

// What a wait looks for: the stack's or service's own fields, then each
// container's status.
struct WaitTarget {
  bool whole_stack;                   // the stack, then each of its services running
  std::string_view state;             // ServiceInfo's; unused by the stack wait
  std::string_view status;            // StackInfo's or ServiceInfo's
  std::string_view container_status;  // ContainerInfo's; unused by the stack wait
  const NamedErr* timeout;            // the wait's time-out error
};

extern const NamedErr ErrWaitStackRunningTimeout;    // "Timeout in wait4StackRunning"
extern const NamedErr ErrWaitServiceRunningTimeout;  // "Timeout in wait4ServiceRunning"
extern const NamedErr ErrWaitServiceStoppedTimeout;  // "Timeout in wait4ServiceStopped"

// The stack wait also needs "isDeployed".
inline constexpr WaitTarget kStackRunning = {true, "", "RUNNING", "", &ErrWaitStackRunningTimeout};
inline constexpr WaitTarget kServiceRunning = {false, "DEPLOYED", "RUNNING", "RUNNING",
                                               &ErrWaitServiceRunningTimeout};
inline constexpr WaitTarget kServiceStopped = {false, "STOPPED", "NOT-RUNNING", "EXITED",
                                               &ErrWaitServiceStoppedTimeout};

}  // namespace vurn::vurnsdk
