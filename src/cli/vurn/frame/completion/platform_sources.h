// The suggestion sources that ask the platform about the current app.
//
// The completer builds the client before the time-limited task starts
// (CurrentVelkClient: the configuration is local) and hands it to the
// source, which owns it; the source's one platform call then runs on the
// task, so a platform that does not answer costs at most the limit.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/frame/vurn.h"
#include "vurnsdk/velk_client.h"

namespace vurn {

// The platform client of the current app as the program's factories build
// it for a handler; null when none can be built (no login, no key pair, no
// constructor). Never fails; writes nothing but the factory's debug entry.
std::shared_ptr<vurnsdk::VelkClient> CurrentVelkClient(Vurn& v, cli::Context& ctx);

// What the platform sources share: the client and its stack listing.
class PlatformSuggestions : public Suggestions {
 public:
  explicit PlatformSuggestions(std::shared_ptr<vurnsdk::VelkClient> client)
      : client_(std::move(client)) {}

 protected:
  // The stacks; empty without a client or when the listing fails.
  std::vector<vurnsdk::StackInfo> Stacks() const;

 private:
  std::shared_ptr<vurnsdk::VelkClient> client_;
};

// The names of the app's stacks in the platform's order; nothing without a
// client or when the listing fails.
class StackSuggestions : public PlatformSuggestions {
 public:
  using PlatformSuggestions::PlatformSuggestions;
  std::vector<std::string> Suggest() override;
};

// Every service of every stack, stack by stack: the service name alone in
// the stack "default", "stack/service" elsewhere; nothing without a client
// or when the listing fails.
class ServiceSuggestions : public PlatformSuggestions {
 public:
  using PlatformSuggestions::PlatformSuggestions;
  std::vector<std::string> Suggest() override;
};

// A command's completer offering `Source` over the current app's client after
// any of `keys` (subcommand names or a flag's forms); where it prints nothing
// the default completion answers.
template <class Source>
std::function<bool(cli::Context&)> PlatformCompleter(Vurn& v, std::vector<std::string> keys) {
  return [&v, keys = std::move(keys)](cli::Context& ctx) {
    SuggestionsMap m;
    auto source = std::make_shared<Source>(CurrentVelkClient(v, ctx));
    for (const std::string& key : keys) AddSuggestions(m, source, {key});
    return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
  };
}

}  // namespace vurn
