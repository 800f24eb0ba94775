// The factories that supply handler parameters. Each serves its own types
// and gives an empty value for every other type, so the invoker asks the
// next one. Every served client, adaptor or configuration is new: API
// factories read the configuration afresh and build a new client with its
// own transport each time.
#pragma once

#include <memory>
#include <string>

#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Serves the program's logger.
class LoggerFactory : public Factory {
 public:
  explicit LoggerFactory(std::shared_ptr<logging::Logger> logger) : logger_(std::move(logger)) {}
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;

 private:
  std::shared_ptr<logging::Logger> logger_;
};

// Serves argument records: a new record filled from the running command.
class DecodeArgsFactory : public Factory {
 public:
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;
};

// What the configuration-reading factories share: the program's name, which
// names the store (read when a value is served, after Run has set it), the
// client constructors and the logger.
struct FactoryDeps {
  const std::string* app_name = nullptr;
  std::shared_ptr<ClientBuilders> builders;
  std::shared_ptr<logging::Logger> logger;
};

// Serves vurnsdk::VelkClient and V2API for the current app of the current
// login: "user not login" without a current app, "ak/sk not exists" when
// the app has no key pair. The host is the app's stored "api" host.
class ApiFactory : public Factory {
 public:
  explicit ApiFactory(FactoryDeps deps) : deps_(std::move(deps)) {}
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;

 private:
  FactoryDeps deps_;
};

// Serves RootAppAPI and AppAPI with the current login's own key pair: "user
// not login" without a current login, "ak/sk not exists" when the login has
// no key pair. The host is the login's "app" host, or VELKAPPHOST when set.
class AppApiFactory : public Factory {
 public:
  explicit AppApiFactory(FactoryDeps deps) : deps_(std::move(deps)) {}
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;

 private:
  FactoryDeps deps_;
};

// Serves IndexdAPI like AppApiFactory, with the login's "hub" host or
// VELKINDEXHOST.
class IndexdApiFactory : public Factory {
 public:
  explicit IndexdApiFactory(FactoryDeps deps) : deps_(std::move(deps)) {}
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;

 private:
  FactoryDeps deps_;
};

// Serves ConfigAPI: a freshly loaded configuration. Never fails.
class ConfigFactory : public Factory {
 public:
  explicit ConfigFactory(const std::string* app_name) : app_name_(app_name) {}
  Result<std::any> Get(cli::Context& ctx, std::type_index type) override;

 private:
  const std::string* app_name_;
};

// The six factories in the order main puts them into Vurn::Factories.
std::vector<std::shared_ptr<Factory>> MakeFactories(const std::string* app_name,
                                                    std::shared_ptr<logging::Logger> logger,
                                                    std::shared_ptr<ClientBuilders> builders);

}  // namespace vurn
