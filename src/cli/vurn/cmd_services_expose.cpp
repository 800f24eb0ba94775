/*
 * Builds the `expose` command for a SERVICE:PORT argument; its action wraps kNeedsPlatform.
 */
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"

namespace vurn {

// By the help of `ap-port`, "svc1:8080" without that flag listens on 8080 as well. `provider` and
// `unit-type` describe a public IP, so they have no bearing on a domain.
cli::CommandPtr CmdServicesExpose(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "expose",
      .usage = "expose a port of a service",
      .args_usage = "SERVICE:PORT",
      .flags = {cli::StringFlag("publish-to",
                                "publish the service to internet through 'public_ip' or 'domain'"),
                cli::StringFlag("proto", "protocol used for the port, support HTTP and TCP."),
                cli::StringFlag("provider", "provider of public IP"),
                cli::IntFlag(
                    "ap-port",
                    "listening port of AP (same as the exposing port of service if empty)"),
                cli::StringFlag("unit-type", "unit type of public IP, e.g: BW_1M"),
                cli::StringFlag("title", "title of AP")},
      .action = WrapAction(v, kNeedsPlatform),
  });
}

}  // namespace vurn
