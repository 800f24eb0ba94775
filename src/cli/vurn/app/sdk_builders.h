// The real platform clients behind the factories' table of constructors,
// and the container lookup of parseContainer over a platform client.
#pragma once

#include <memory>

#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/shared/refs/refs.h"
#include "context/context.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// NewVelkClient and NewAccountClient (key pair, host and agent as the
// settings give them, no logger), NewV2Client (key pair, host and transport;
// the client sets its own agent), NewIndexClient (the same with the login's
// name, no token host), GetCLIUserAgent and GetVelkAgentTransport over
// NewTransport. The other constructors stay empty until their clients exist.
// Never fails.
ClientBuilders MakeClientBuilders();

// The IP addresses of a service's containers through GetServiceInspect
// (an empty stack is "default"), or the call's error unchanged. The lookup
// owns the client and the context; it may be called from several threads.
ContainerIpsLookup ContainerIpsOf(std::shared_ptr<vurnsdk::VelkClient> client,
                                  context::Ctx ctx = nullptr);

}  // namespace vurn
