/*
 * Turns one Config into a ready client: the host is trimmed, the key pair is taken if there is
 * one, and that choice decides between a signing RPC client and the default one.
 */
#include "api/client.h"

#include "zarvomac/zarvomac.h"

namespace vurn::api {

namespace {

std::optional<mac::Mac> MacOf(const Config& c) {
  if (c.AccessKey.empty()) return std::nullopt;
  return mac::Mac{c.AccessKey, c.SecretKey};
}

rpc::v2::Client RpcOf(const std::optional<mac::Mac>& m, const Config& c) {
  if (!m) return rpc::v2::DefaultClient();
  return rpc::v2::NewClientWithTransport(std::make_shared<zarvomac::Transport>(*m, c.Transport));
}

Config Cleaned(Config c) {
  c.Clean();
  return c;
}

}  // namespace

void Config::Clean() {
  while (!Host.empty() && Host.back() == '/') Host.pop_back();
}

// Each initialiser reads the member before it, so config_, mac_ and rpc_ must stay declared in
// this order.
Client::Client(Config config)
    : config_(Cleaned(std::move(config))), mac_(MacOf(config_)), rpc_(RpcOf(mac_, config_)) {}

std::shared_ptr<Client> New(Config config) { return std::make_shared<Client>(std::move(config)); }

}  // namespace vurn::api
