// `vpn` and `vpn req`: one HTTP request into the private network of the
// current app's region, through the region's VPN proxy, signed with the
// current app's stored pair, and its answer printed.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/account_records.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct VpnArgs {
  static constexpr auto kFields = std::tuple{};
};

// Only carries `req`; the platform client it takes makes a bare `vpn` fail
// as every platform command does without a login or a key pair.
Err Vpn(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, VpnArgs args);

struct VpnReqArgs {
  std::string Url;
  std::string RequestMethod;
  std::string Data;
  bool Verbose = false;
  bool DisableAutoFormat = false;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Url", &VpnReqArgs::Url, "@args:0"},
      decode::Field{"RequestMethod", &VpnReqArgs::RequestMethod, "request"},
      decode::Field{"Data", &VpnReqArgs::Data}, decode::Field{"Verbose", &VpnReqArgs::Verbose},
      decode::Field{"DisableAutoFormat", &VpnReqArgs::DisableAutoFormat}};
};

// The method: --request as typed, else POST with --data, else GET; then
// doReq.
Err VpnReq(Vurn& v, std::shared_ptr<ConfigAPI> config, std::shared_ptr<vurnsdk::VelkClient> client,
           std::shared_ptr<RootAppAPI> rootApp, std::shared_ptr<AppAPI> app, VpnReqArgs args);

// "http://" before a URL without either scheme prefix and "/" for an empty
// path; the proxy is the region's product "vpnproxy" ("fail to start vpn
// proxy" around ErrVpnProxyNotSupported when there is none, or around the
// app and region lookups' errors). Every request goes through that proxy
// (never one from the environment), dialled by a fast dialer of its own;
// an https proxy is verified as any TLS peer. A body only with --data,
// chunked and without Content-Type, so it is not signed. The whole answer
// is read before anything is printed: with --verbose the request and answer
// heads (never Authorization), then the body, re-indented when it is JSON
// ("fail to format response in json" when it does not parse). A method
// that is no token or a URL holding a blank or control byte fails with
// "fail to make request" before anything is sent; so does any failure to
// send or read. Any status is success.
Err doReq(Vurn& v, ConfigAPI& config, RootAppAPI& rootApp, AppAPI& app, const VpnReqArgs& args);

}  // namespace vurn
