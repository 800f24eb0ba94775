// The container lookup of parseContainer over a platform client.
#pragma once

#include <memory>

#include "cli/vurn/shared/refs/refs.h"
#include "context/context.h"

namespace vurn::vurnsdk {
class VelkClient;
}

namespace vurn {

// The IP addresses of a service's containers through GetServiceInspect
// (an empty stack is "default"), or the call's error unchanged. The lookup
// owns the client and the context; it may be called from several threads.
ContainerIpsLookup ContainerIpsOf(std::shared_ptr<vurnsdk::VelkClient> client,
                                  context::Ctx ctx = nullptr);

}  // namespace vurn
