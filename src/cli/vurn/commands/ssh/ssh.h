// The argument record and handler of `ssh`.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct SshArgs {
  std::string Container;
  decode::List CmdArgs;
  static constexpr auto kFields = std::tuple{
      decode::Field{"Container", &SshArgs::Container, "@args:0"},
      decode::Field{"CmdArgs", &SshArgs::CmdArgs, "@args:1*"},
  };
};

// Runs the command (without one: the container user's login shell, looked
// up first) in the container, joined to this terminal. Input that is not a
// terminal is never forwarded. A terminal input is put in raw mode once the
// stream is ready, and restored on every way out (SIGINT then ends the
// process with status 0, SIGTERM, SIGHUP and SIGQUIT by the signal); the
// remote window follows standard output's size. Ends with the stream's
// result: parseContainer's error unchanged, "fail to login" when the exec
// cannot be made, "fail to set terminal", or the stream's error; the remote
// command's status is not fetched.
Err Ssh(Vurn& v, cli::Context& ctx, std::shared_ptr<vurnsdk::VelkClient> client, SshArgs args);

}  // namespace vurn
