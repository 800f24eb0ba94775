// The action invoker: turns a handler into the action the parser runs.
//
// The action answers the help option and completion requests without running
// the handler, checks the count of positional arguments, writes the
// "Environment" debug entry, then supplies each handler parameter by its
// type: the command-line context is passed through; every other type is
// asked of the factories of Vurn in their order, left to right, stopping at
// the first failure. Handlers are free functions `Err H(Vurn&, P...)`.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "cli/utils/decode/decode.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "cli/vurn/frame/client_builders.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// Answers a completion request itself and returns true, or returns false to
// hand it to the default completion.
using Completer = std::function<bool(cli::Context&)>;

// Types a factory serves besides argument records: every interface a
// factory hands out has its specialisation here, a new one its row below.
template <class T>
struct Injectable : std::false_type {};
template <>
struct Injectable<std::shared_ptr<logging::Logger>> : std::true_type {};
template <>
struct Injectable<std::shared_ptr<vurnsdk::VelkClient>> : std::true_type {};
template <>
struct Injectable<std::shared_ptr<V2API>> : std::true_type {};
template <>
struct Injectable<std::shared_ptr<RootAppAPI>> : std::true_type {};
template <>
struct Injectable<std::shared_ptr<AppAPI>> : std::true_type {};
template <>
struct Injectable<std::shared_ptr<IndexdAPI>> : std::true_type {};
class ConfigAPI;
template <>
struct Injectable<std::shared_ptr<ConfigAPI>> : std::true_type {};

// Whether `e` is, or holds anywhere inside it, ErrTooFewArguments or
// ErrTooManyArguments.
bool FindArgsError(const Err& e);

namespace detail {

// Asks the factories for `type`. A factory error is returned; no factory
// serving the type stops the program ("injection value not available for").
Result<std::any> Resolve(Vurn& v, cli::Context& ctx, std::type_index type, const char* name);

// Steps 1 to 4 of the action and the failure handling around `call`.
Err RunAction(Vurn& v, cli::Context& ctx, const Completer& completer, int64_t smallest,
              int64_t largest, const std::function<Err(cli::Context&)>& call);

template <class P>
struct Slot {
  using T = std::decay_t<P>;
  static_assert(Injectable<T>::value || decode::ArgsRecord<T>,
                "no factory serves this handler parameter type");
  std::optional<T> value;
  Err Fill(Vurn& v, cli::Context& ctx) {
    if constexpr (decode::ArgsRecord<T>) decode::Require<T>();
    auto got = Resolve(v, ctx, typeid(T), typeid(T).name());
    if (!got) return got.error();
    value = std::any_cast<T>(std::move(*got));
    return nullptr;
  }
  T& Get() { return *value; }
};

template <>
struct Slot<cli::Context&> {
  cli::Context* value = nullptr;
  Err Fill(Vurn&, cli::Context& ctx) {
    value = &ctx;
    return nullptr;
  }
  cli::Context& Get() { return *value; }
};

// Notes which argument records the actions of one closure type decode.
bool NoteRecords(std::type_index action, std::vector<std::type_index> records);

template <class... P>
std::vector<std::type_index> RecordsOf() {
  std::vector<std::type_index> out;
  (
      [&] {
        if constexpr (decode::ArgsRecord<std::decay_t<P>>) out.push_back(typeid(std::decay_t<P>));
      }(),
      ...);
  return out;
}

}  // namespace detail

// The argument record types an action made by WrapAction decodes, in
// parameter order; empty for any other action.
std::vector<std::type_index> ActionRecords(const cli::Action& action);

// Checks every command of `tree` and below: each flag that an argument
// record's field reads must be a flag of at least one of the commands whose
// action decodes that record (a record shared by two commands may read a flag
// only one of them has). Fails naming every record and flag that no such
// command defines; without the check such a field silently reads as empty.
Err CheckRecordFlags(const std::vector<cli::CommandPtr>& tree);

template <class... P>
cli::Action WrapActionCheckArgsRange(Vurn& v, Err (*handler)(Vurn&, P...), Completer completer,
                                     int64_t smallest, int64_t largest) {
  auto action = [&v, handler, completer = std::move(completer), smallest,
                 largest](cli::Context& ctx) {
    return detail::RunAction(v, ctx, completer, smallest, largest, [&](cli::Context& c) -> Err {
      std::tuple<detail::Slot<P>...> slots;
      Err failed;
      std::apply([&](auto&... s) { (void)(((failed = s.Fill(v, c)) == nullptr) && ...); }, slots);
      if (failed) return failed;
      return std::apply([&](auto&... s) { return handler(v, s.Get()...); }, slots);
    });
  };
  // The closure type is one per parameter list, so it names the records.
  static const bool noted = detail::NoteRecords(typeid(action), detail::RecordsOf<P...>());
  static_cast<void>(noted);
  return action;
}

template <class... P>
cli::Action WrapAction(Vurn& v, Err (*handler)(Vurn&, P...), Completer completer = nullptr) {
  return WrapActionCheckArgsRange(v, handler, std::move(completer),
                                  std::numeric_limits<int32_t>::min(),
                                  std::numeric_limits<int32_t>::max());
}

template <class... P>
cli::Action WrapActionCheckArgsNum(Vurn& v, Err (*handler)(Vurn&, P...), Completer completer,
                                   int64_t count) {
  return WrapActionCheckArgsRange(v, handler, std::move(completer), count, count);
}

// The placeholder handler of a command whose behaviour has not landed yet:
// it fails with "not implemented yet". The With form takes the injected
// values the real handler will take, so that the factories' refusals ("user
// not login", "ak/sk not exists") already come first.
Err NotImplemented(Vurn& v, cli::Context& ctx);
template <class... P>
Err NotImplementedWith(Vurn& v, cli::Context& ctx, P...) {
  return NotImplemented(v, ctx);
}
using VelkClientPtr = std::shared_ptr<vurnsdk::VelkClient>;
inline constexpr auto kNeedsPlatform = &NotImplementedWith<VelkClientPtr>;
inline constexpr auto kNeedsApp = &NotImplementedWith<std::shared_ptr<AppAPI>>;
inline constexpr auto kNeedsIndex = &NotImplementedWith<std::shared_ptr<IndexdAPI>>;
inline constexpr auto kNeedsConfig = &NotImplementedWith<std::shared_ptr<ConfigAPI>>;
inline constexpr auto kNeedsAccount =
    &NotImplementedWith<std::shared_ptr<ConfigAPI>, std::shared_ptr<RootAppAPI>>;
inline constexpr auto kNeedsVpn =
    &NotImplementedWith<std::shared_ptr<ConfigAPI>, VelkClientPtr, std::shared_ptr<RootAppAPI>,
                        std::shared_ptr<AppAPI>>;

}  // namespace vurn
