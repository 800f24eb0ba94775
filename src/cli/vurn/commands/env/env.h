// The `env` command: the shell script that turns on completion.
#pragma once

#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/parser/parser.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

struct EnvArgs {
  bool Zsh = false;
  static constexpr auto kFields = std::tuple{decode::Field{"Zsh", &EnvArgs::Zsh, "zsh"}};
};

// The completion script for the program named `name` (bash; under zsh with
// the two autoload lines first). The typed words reach the program as
// literal arguments, never evaluated by the shell; the program run is the
// typed program word, also literal but for a leading ~/; the name is
// shell-quoted where it needs to be.
std::string CompletionScript(const std::string& name, bool zsh);

// Decodes EnvArgs itself and writes CompletionScript(v.AppName, ...) in one
// write (WriteOut: a failed write is an error, a closed pipe ends quietly).
Err Env(Vurn& v, cli::Context& ctx);

}  // namespace vurn
