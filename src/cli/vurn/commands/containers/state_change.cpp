/*
 * Applies one client call to a list of containers in turn, with the texts and the call taken from
 * the ContainerStateChange, so the subcommands differ only in that data.
 */
#include "cli/vurn/commands/containers/state_change.h"

#include <fmt/core.h>

#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/container_ips.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"

namespace vurn {

Err ChangeContainerStates(Vurn& v, const std::shared_ptr<vurnsdk::VelkClient>& client,
                          const std::vector<std::string>& refs,
                          const ContainerStateChange& change) {
  const ContainerIpsLookup lookup = ContainerIpsOf(client);
  for (const std::string& ref : refs) {
    Result<std::string> ip = parseContainer(lookup, ref);
    if (!ip) return errors::Wrap(ip.error(), change.wrap);
    // Written before the call, so a failed write ends the run with this container untouched.
    if (Err e = WriteOut(v, fmt::format(fmt::runtime(change.progress), ref))) return e;
    Err failed = ((*client).*change.call)(context::Background(), *ip);
    // The outcome is written before the call's error is returned, which completes the progress
    // line on failure too.
    if (Err e = WriteOut(v, failed ? " failed.\n" : " ok.\n")) return e;
    if (failed) return errors::Wrap(failed, change.wrap);
  }
  return nullptr;
}

}  // namespace vurn
