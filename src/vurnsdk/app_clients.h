// The two lookups of the account client that build further clients, apart
// from its plain calls. Internal to this package.
#pragma once

#include <memory>
#include <string>

#include "vurnsdk/account_client.h"

namespace vurn::vurnsdk {

// GetIndexClient and GetVelkClient of `account` as account_client.h says.
// The lookups share `account` with tasks that may outlive the call.
Result<std::shared_ptr<IndexdAPI>> IndexClientOf(const std::shared_ptr<AccountClient>& account,
                                                 const context::Ctx& ctx);
Result<std::shared_ptr<VelkClient>> VelkClientOf(const std::shared_ptr<AccountClient>& account,
                                                 const context::Ctx& ctx,
                                                 const std::string& appURI);

}  // namespace vurn::vurnsdk
