// The seam by which the factories build the platform clients: what a client
// is built with and the table of constructors main fills.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/v2_api.h"
#include "logging/logger.h"
#include "mac/keys.h"
#include "vurnsdk/account_api.h"
#include "vurnsdk/index_api.h"

namespace vurn {

namespace http {
class RoundTripper;
}
namespace vurnsdk {
class VelkClient;
}

// The interfaces handlers receive, under the names the frame gives them.
using api::V2API;
using vurnsdk::AccountAppCalls;
using vurnsdk::AccountClientAPI;
using vurnsdk::IndexdAPI;
using vurnsdk::RootAppAPI;

// What a client is built with.
struct ClientSettings {
  mac::AccessKey AccessKey;
  mac::SecretKey SecretKey;
  std::string Host;
  std::string RootApp;  // the index client only: the login's name
  std::string UserAgent;
  std::shared_ptr<http::RoundTripper> Transport;
};

// The client constructors, filled by main; tests put recording fakes here.
// An empty builder makes the factory fail with a clear error.
struct ClientBuilders {
  std::function<std::shared_ptr<vurnsdk::VelkClient>(const ClientSettings&)> NewVelkClient;
  std::function<std::shared_ptr<api::V2API>(const ClientSettings&)> NewV2Client;
  std::function<std::shared_ptr<vurnsdk::AccountClientAPI>(const ClientSettings&)> NewAccountClient;
  std::function<std::shared_ptr<vurnsdk::IndexdAPI>(const ClientSettings&)> NewIndexClient;
  // The command-line user agent and a new agent transport over the default
  // transport, logging to the given logger.
  std::function<std::string()> UserAgent;
  std::function<std::shared_ptr<http::RoundTripper>(std::shared_ptr<logging::Logger>)> Transport;
};

}  // namespace vurn
