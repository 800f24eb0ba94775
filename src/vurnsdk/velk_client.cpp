/*
 * Creates the platform client: settings become a chain, whose key and transport the new object
 * takes over.
 */
#include "vurnsdk/velk_client.h"

#include <iostream>

#include "http/client.h"
#include "secrets/secrets.h"
#include "vurnsdk/velk_client_imp.h"

namespace vurn::vurnsdk {

// host_ and logger_ read config_, not the moved-from parameter, so the class must declare config_
// before them.
velkClientImp::velkClientImp(VelkConfig config, Chain chain)
    : config_(std::move(config)),
      host_(cleanHost(config_.Host)),
      logger_(config_.Logger ? config_.Logger
                             : std::make_shared<logging::Logger>(&secrets::StandardError())),
      kmac_(std::move(chain.kmac)),
      rpc_(std::make_shared<http::Client>(std::move(chain.transport))) {}

std::shared_ptr<VelkClient> NewVelkClient(VelkConfig config) {
  Chain chain = NewChain(config.AccessKey, config.SecretKey, config.UserAgent, config.Transport);
  // Moves config only now, since NewChain has to read it intact.
  return std::make_shared<velkClientImp>(std::move(config), std::move(chain));
}

}  // namespace vurn::vurnsdk
