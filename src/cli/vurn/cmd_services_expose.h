// `services expose` and `services unexpose`: their argument records,
// handlers and the three targets of expose. Kept apart from the other
// `services` commands because they work on access points.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/cmd_maps.h"
#include "cli/vurn/vurn.h"

namespace vurn {

struct ServicesExposeArgs {
  std::string ServicePort;
  std::string PublishTo;
  std::string Proto;
  std::string Provider;
  int64_t ApPort = 0;
  std::string UnitType;
  std::string Title;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ServicePort", &ServicesExposeArgs::ServicePort, "@args:0"},
      decode::Field{"PublishTo", &ServicesExposeArgs::PublishTo},
      decode::Field{"Proto", &ServicesExposeArgs::Proto},
      decode::Field{"Provider", &ServicesExposeArgs::Provider},
      decode::Field{"ApPort", &ServicesExposeArgs::ApPort},
      decode::Field{"UnitType", &ServicesExposeArgs::UnitType},
      decode::Field{"Title", &ServicesExposeArgs::Title},
  };
};

// Checks SERVICE:PORT, then that the service exists, then opens one port
// whose only backend is the service on the target `publish-to` names: the
// service's internal IP (found again by its host name, created only when
// the search answers that there is none), a new domain or a new public IP.
Err ServicesExpose(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                   ServicesExposeArgs args);

// The targets; each gives the line to print. `fullServiceName` is SERVICE
// as typed.
Result<std::string> exposeToInternalIp(vurnsdk::VelkClient& client,
                                       const std::string& fullServiceName, int64_t backendPort,
                                       const std::string& proto, int64_t listenPort,
                                       const std::string& title);
Result<std::string> exposeToPublicDomain(vurnsdk::VelkClient& client, RootAppAPI& rootAppClient,
                                         AppAPI& appClient, const std::string& fullServiceName,
                                         int64_t backendPort, const std::string& title);
Result<std::string> exposeToPublicIp(vurnsdk::VelkClient& client,
                                     const std::string& fullServiceName, int64_t backendPort,
                                     const std::string& proto, const std::string& provider,
                                     int64_t listenPort, const std::string& unitType,
                                     const std::string& title);

struct ServicesUnexposeArgs {
  std::string ServicePort;
  static constexpr auto kFields = std::tuple{
      decode::Field{"ServicePort", &ServicesUnexposeArgs::ServicePort, "@args:0"},
  };
};

// Takes the service out of every port with that backend port on the access
// points listed for it; a port left without backends is deleted. Prints
// nothing.
Err ServicesUnexpose(Vurn& v, VelkClientRef client, ServicesUnexposeArgs args);

}  // namespace vurn
