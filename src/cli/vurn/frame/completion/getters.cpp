/*
 * Gets clients for shell completion from the program's own factories and turns their listings into
 * candidates. The four getters differ only in the factory class, the client type and the message
 * they pass to Through. The sources then call the client with a background context and turn a
 * failed listing into an empty list.
 */
#include "cli/vurn/frame/completion/getters.h"

#include "cli/vurn/frame/factory.h"
#include "errors/errors.h"
#include "vurnsdk/account_records.h"

namespace vurn {
namespace {

// Factories keep no state, so the program's own factory of the kind serves
// exactly as a new one made for the call would.
template <class F, class T>
Result<std::shared_ptr<T>> Through(Vurn& v, cli::Context& ctx, const char* message) {
  // Stays empty when no factory of the kind exists or when it gives an empty value; the message
  // then stands alone.
  Err why;
  for (auto& f : v.Factories) {
    // A null entry also fails this cast and is skipped.
    if (!dynamic_cast<F*>(f.get())) continue;
    auto got = f->Get(ctx, typeid(std::shared_ptr<T>));
    // any_cast needs the exact stored type, so the factory must store shared_ptr<T> itself; a
    // pointer to a derived class would throw.
    if (got && got->has_value()) return std::any_cast<std::shared_ptr<T>>(*got);
    if (!got) why = got.error();
    // Only the first factory of the kind is asked, even if it failed.
    break;
  }
  return Fail(errors::Wrap(why, message));
}

}  // namespace

Result<std::shared_ptr<RootAppAPI>> GetAppClient(Vurn& v, cli::Context& ctx) {
  return Through<AppApiFactory, RootAppAPI>(v, ctx, "fail to create app api client");
}
Result<std::shared_ptr<vurnsdk::VelkClient>> GetApiClient(Vurn& v, cli::Context& ctx) {
  return Through<ApiFactory, vurnsdk::VelkClient>(v, ctx, "fail to create api client");
}
Result<std::shared_ptr<IndexdAPI>> GetIndexdClient(Vurn& v, cli::Context& ctx) {
  return Through<IndexdApiFactory, IndexdAPI>(v, ctx, "fail to create indexed client");
}
Result<std::shared_ptr<ConfigAPI>> GetConfigClient(Vurn& v, cli::Context& ctx) {
  return Through<ConfigFactory, ConfigAPI>(v, ctx, "fail to create config client");
}

std::vector<std::string> AppSuggestions::Suggest() {
  if (!client_) return {};
  auto ctx = context::Background();
  auto own = client_->ListApps(ctx);
  auto managed = client_->ListManagedApps(ctx);  // asked whatever the first gave
  if (!own || !managed) return {};
  std::vector<std::string> out;
  for (const auto& a : *own) out.push_back(a.URI);
  for (const auto& a : *managed) out.push_back(a.URI);
  return out;
}

std::vector<std::string> RegionSuggestions::Suggest() {
  if (!client_) return {};
  auto regions = client_->ListRegions(context::Background());
  if (!regions) return {};
  std::vector<std::string> out;
  for (const auto& r : *regions) out.push_back(r.Name);
  return out;
}

}  // namespace vurn
