// The real platform clients behind the factories' table of constructors.
#pragma once

#include "cli/vurn/frame/client_builders.h"

namespace vurn {

// NewVelkClient and NewAccountClient (key pair, host and agent as the
// settings give them, no logger), NewV2Client (key pair, host and transport;
// the client sets its own agent), NewIndexClient (the same with the login's
// name, no token host), GetCLIUserAgent and GetVelkAgentTransport over
// NewTransport. The other constructors stay empty until their clients exist.
// Never fails.
ClientBuilders MakeClientBuilders();

}  // namespace vurn
