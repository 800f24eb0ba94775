// The `stacks` listing and its subcommands inspect, rm, start and stop: their
// argument records and handlers. Each makes its platform calls one after
// another with a context without deadline, and prints only what it lists,
// inspects or asks; a failed write to standard output is the command's
// error.
#pragma once

#include <memory>
#include <string>
#include <tuple>

#include "base/error.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

struct StacksArgs {
  bool NoHeader = false;
  static constexpr auto kFields = std::tuple{decode::Field{"NoHeader", &StacksArgs::NoHeader}};
};

// The table of stack, metadata ("[a=1 b=2]"), deployed (Y/N) and status in
// the platform's order; "fail to list stacks" around any failure.
Err Stacks(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksArgs args);

struct StacksInspectArgs {
  std::string Stack;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Stack", &StacksInspectArgs::Stack, "@args:0"}};
};

// The StackInfo as JSON indented by four blanks and a line feed; "fail to
// inspect stack" around any failure.
Err StacksInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksInspectArgs args);

struct StacksRmArgs {
  decode::List Stacks;
  bool Force = false;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Stacks", &StacksRmArgs::Stacks, "@args:0+"},
                 decode::Field{"Force", &StacksRmArgs::Force}};
};

// For each stack in order: read it (any failure is ErrNotFound), ask for
// its name unless forced, delete it. The first failure ends the command
// wrapped as "fail to delete stack"; stacks before it stay deleted, stacks
// after it are not touched.
Err StacksRm(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksRmArgs args);

struct StacksStartArgs {
  std::string Stack;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Stack", &StacksStartArgs::Stack, "@args:0"}};
};
// Asks the platform to start the stack; "fail to start stack" around its error.
Err StacksStart(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksStartArgs args);

struct StacksStopArgs {
  std::string Stack;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Stack", &StacksStopArgs::Stack, "@args:0"}};
};
// Asks the platform to stop the stack; "fail to stop stack" around its error.
Err StacksStop(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksStopArgs args);

struct StacksExportArgs {
  std::string Stack;
  std::string Output;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Stack", &StacksExportArgs::Stack, "@args:0"},
                 decode::Field{"Output", &StacksExportArgs::Output}};
};

// The stack file of the stack with the access points that lead to its
// services (only ports with a decimal backend port and backends of this
// stack), on standard output or into --output. "fail to export service"
// around every failure; nothing is written unless every call succeeded.
Err StacksExport(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksExportArgs args);

struct StacksRunArgs {
  std::string Stack;
  std::string FromFile;
  static constexpr auto kFields =
      std::tuple{decode::Field{"Stack", &StacksRunArgs::Stack, "@args:0"},
                 decode::Field{"FromFile", &StacksRunArgs::FromFile}};
};

// Creates the stack with every service of the file in one request, then
// each access point with its ports, in file order; prints nothing. Every
// request is built before the first call ("fail to run stack", "fail to read
// stack spec"); later failures are "fail to run stack", "fail to create ap
// for stack" and "fail to set ap port for stack", and nothing done is undone.
Err StacksRun(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, StacksRunArgs args);

}  // namespace vurn
