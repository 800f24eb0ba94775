/*
 * Offers stack and service names of the current app as completion candidates. CurrentVelkClient
 * asks the factories in order, and the sources read the client's stack listing through Stacks,
 * which turns a failure into an empty list.
 */
#include "cli/vurn/frame/completion/platform_sources.h"

#include <any>
#include <typeindex>

namespace vurn {

std::shared_ptr<vurnsdk::VelkClient> CurrentVelkClient(Vurn& v, cli::Context& ctx) {
  using Ptr = std::shared_ptr<vurnsdk::VelkClient>;
  for (const auto& f : v.Factories) {
    if (!f) continue;
    Result<std::any> got = f->Get(ctx, std::type_index(typeid(Ptr)));
    // An error ends the search, whereas an empty value only means that this factory does not serve
    // the type.
    if (!got) return nullptr;
    if (!got->has_value()) continue;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing.
    const Ptr* client = std::any_cast<Ptr>(&*got);
    return client ? *client : nullptr;
  }
  return nullptr;
}

std::vector<vurnsdk::StackInfo> PlatformSuggestions::Stacks() const {
  if (!client_) return {};
  auto stacks = client_->ListStacks(context::Background());
  return stacks ? std::move(*stacks) : std::vector<vurnsdk::StackInfo>{};
}

std::vector<std::string> StackSuggestions::Suggest() {
  std::vector<std::string> out;
  for (const auto& s : Stacks()) out.push_back(s.Name);
  return out;
}

std::vector<std::string> ServiceSuggestions::Suggest() {
  std::vector<std::string> out;
  for (const auto& s : Stacks()) {
    // A stack without a service list adds no candidates.
    if (!s.Services) continue;
    for (const auto& name : *s.Services) {
      out.push_back(s.Name == "default" ? name : s.Name + "/" + name);
    }
  }
  return out;
}

}  // namespace vurn
