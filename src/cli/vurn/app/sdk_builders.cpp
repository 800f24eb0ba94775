/*
 * Fills a table of functions that make the API clients, the user agent text and the HTTP
 * transport. Nothing is made until an entry is called, and each client takes its keys, host and
 * transport from the settings passed in that call. The functions capture nothing, so the table may
 * be copied and outlive this call.
 */
#include "cli/vurn/app/sdk_builders.h"

#include "api/client.h"
#include "cli/vurn/transport/transport.h"
#include "vurnsdk/account_client.h"
#include "vurnsdk/index_api.h"

namespace vurn {

namespace {

// A client's settings from the factory's: both clients take the same five.
template <class Config>
Config ConfigOf(const ClientSettings& s) {
  // Fields of Config beyond these five keep their defaults.
  Config c;
  c.AccessKey = s.AccessKey;
  c.SecretKey = s.SecretKey;
  c.Host = s.Host;
  c.UserAgent = s.UserAgent;
  c.Transport = s.Transport;
  return c;
}

}  // namespace

ClientBuilders MakeClientBuilders() {
  ClientBuilders b;
  b.NewVelkClient = [](const ClientSettings& s) {
    return vurnsdk::NewVelkClient(ConfigOf<vurnsdk::VelkConfig>(s));
  };
  b.NewV2Client = [](const ClientSettings& s) -> std::shared_ptr<api::V2API> {
    // The settings' UserAgent is not handed on here.
    return api::New({.AccessKey = s.AccessKey,
                     .SecretKey = s.SecretKey,
                     .Host = s.Host,
                     .Transport = s.Transport});
  };
  b.NewAccountClient = [](const ClientSettings& s) {
    return vurnsdk::NewAccountClient(ConfigOf<vurnsdk::AccountConfig>(s));
  };
  b.NewIndexClient = [](const ClientSettings& s) {
    // Written out because RootApp is not among the fields ConfigOf copies.
    return vurnsdk::NewIndexClient({.AccessKey = s.AccessKey,
                                    .SecretKey = s.SecretKey,
                                    .Host = s.Host,
                                    .RootApp = s.RootApp,
                                    .UserAgent = s.UserAgent,
                                    .Transport = s.Transport});
  };
  b.UserAgent = [] { return GetCLIUserAgent(); };
  b.Transport = [](std::shared_ptr<logging::Logger> logger) -> std::shared_ptr<http::RoundTripper> {
    return GetVelkAgentTransport(std::move(logger), nullptr);
  };
  return b;
}

}  // namespace vurn
