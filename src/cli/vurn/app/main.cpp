// The executable's entry.
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli/vurn/app/run.h"
#include "cli/vurn/app/sdk_builders.h"
#include "cli/vurn/app/update_hint.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/tree.h"
#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/factory.h"
#include "trace/trace.h"

int main(int argc, char** argv) {
  vurn::trace::SetUp();  // ends the process when the random source fails
  std::signal(SIGPIPE, SIG_IGN);
  vurn::InitSettings();

  auto logger = std::make_shared<vurn::logging::Logger>(&std::cerr);
  if (vurn::DebugOn()) {
    logger->SetLevel(vurn::logging::Level::kDebug);
    vurn::logging::Default().SetLevel(vurn::logging::Level::kDebug);
  }

  vurn::Vurn v;
  auto builders = std::make_shared<vurn::ClientBuilders>(vurn::MakeClientBuilders());
  v.Factories = vurn::MakeFactories(&v.AppName, logger, builders);
  v.Logger = logger;
  v.repo_config_url = vurn::VurnRepoConfigUrl;
#ifdef VURN_INDEX_OVERRIDE_VARIABLE
  // Only the test tree's copy of the program is built with this.
  if (const char* o = std::getenv(VURN_INDEX_OVERRIDE_VARIABLE); o && *o) v.repo_config_url = o;
#endif
  v.latest_version = vurn::MakeReleaseLookup(v.repo_config_url, logger);

  std::vector<std::string> args(argv, argv + argc);
  vurn::Err e = vurn::Run(v, args, vurn::BuildCommandTreeFor);

  // Abandoned tasks (the update hint's lookup) may still run: end without
  // static destructors.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(e ? 255 : 0);
}
