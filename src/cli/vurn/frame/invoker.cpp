/*
 * Runs a command's action around its handler and supplies the handler's parameters. RunAction
 * settles help, completion and the argument count before it invokes the call it was given; that
 * call fills each parameter through Resolve, which walks the factories. Apart from that, a locked
 * process-wide registry maps each action's closure type to the argument records it decodes.
 * NoteRecords fills it while actions are wrapped, and CheckRecordFlags reads it through
 * ActionRecords, so the tree must be built before it is checked.
 */
#include "cli/vurn/frame/invoker.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>

#include "cli/vurn/env/env.h"
#include "cli/vurn/frame/completion/autocomplete.h"
#include "errors/errors.h"
#include "http/redact.h"
#include "secrets/secrets.h"

namespace vurn {
namespace {

// __cxa_demangle allocates its result with malloc, hence the free, which also accepts the null of
// a failed call. On failure the raw name is returned.
std::string Demangle(const char* name) {
  int status = 0;
  char* s = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : name;
  std::free(s);
  return out;
}

// _Exit runs no destructors and flushes no streams, so both outputs are flushed by hand, standard
// output first. The process ends with status 2.
[[noreturn]] void Stop(const std::string& message) {
  std::cout.flush();
  std::ostream& err = secrets::StandardError();
  err << "panic: " << message << "\n";
  err.flush();
  std::_Exit(2);
}

struct ActionRegistry {
  std::mutex mu;
  std::map<std::type_index, std::vector<std::type_index>> records;
};

// The registry is never destroyed, so it stays usable while other static objects are torn down.
ActionRegistry& Actions() {
  static auto* registry = new ActionRegistry();
  return *registry;
}

// Each command of the tree with the flag names it defines, depth first.
void Collect(const std::vector<cli::CommandPtr>& level,
             std::map<std::type_index, std::set<std::string>>& flags_by_record,
             std::map<std::type_index, std::string>& users) {
  for (const auto& c : level) {
    if (!c) continue;
    for (std::type_index r : ActionRecords(c->action)) {
      // Flags of all commands sharing a record are merged: if one defines --a and another --b, a
      // record reading both passes.
      auto& names = flags_by_record[r];
      for (const auto& f : c->flags) {
        for (auto& n : f->Names()) names.insert(n);
      }
      auto& who = users[r];
      who += (who.empty() ? "" : ", ") + c->name;
    }
    Collect(c->subcommands, flags_by_record, users);
  }
}

// Writes nothing unless debugging is on. An errors::Error anywhere ErrAs finds it supplies its
// detail as the message; the plain text goes into the "error" field either way.
void FailureEntry(Vurn& v, const Err& e) {
  if (!DebugOn()) return;
  const auto* x = ErrAs<errors::Error>(e);
  v.Logger->Error(x ? x->Detail() : e->Text(), {{"error", e->Text()}});
}

}  // namespace

bool FindArgsError(const Err& e) {
  if (!e) return false;
  if (e == errors::ErrTooFewArguments || e == errors::ErrTooManyArguments) return true;
  const auto* x = ErrAs<errors::Error>(e);
  if (!x) return false;
  // An error can hold two others, so both branches are searched; a null one ends the recursion.
  return FindArgsError(x->Underlying()) || FindArgsError(x->Cause());
}

std::vector<std::type_index> ActionRecords(const cli::Action& action) {
  if (!action) return {};
  ActionRegistry& r = Actions();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.records.find(action.target_type());
  return it == r.records.end() ? std::vector<std::type_index>{} : it->second;
}

Err CheckRecordFlags(const std::vector<cli::CommandPtr>& tree) {
  std::map<std::type_index, std::set<std::string>> flags_by_record;
  std::map<std::type_index, std::string> users;
  Collect(tree, flags_by_record, users);
  std::string faults;
  for (const auto& [type, defined] : flags_by_record) {
    auto record = decode::FindRecord(type);
    if (!record) continue;
    for (const auto& name : record->flags()) {
      if (defined.count(name)) continue;
      faults += (faults.empty() ? "" : "; ") + record->name + " reads --" + name +
                ", which none of its commands (" + users[type] + ") defines";
    }
  }
  // All faults are gathered before returning, so one run reports every mismatch, joined by "; ".
  return faults.empty() ? nullptr : MakeError(faults);
}

namespace detail {

// Wrapping handlers with the same parameter list reuses one closure type and hence one entry. The
// constant true lets the caller run this from a static initialiser.
bool NoteRecords(std::type_index action, std::vector<std::type_index> records) {
  ActionRegistry& r = Actions();
  std::lock_guard<std::mutex> lock(r.mu);
  r.records.insert_or_assign(action, std::move(records));
  return true;
}

Result<std::any> Resolve(Vurn& v, cli::Context& ctx, std::type_index type, const char* name) {
  for (auto& f : v.Factories) {
    auto got = f->Get(ctx, type);
    // The error test must come first: only a successful result may be asked whether its std::any
    // is empty, which means "not mine, try the next factory".
    if (!got) return got;
    if (got->has_value()) return got;
  }
  Stop("injection value not available for " + Demangle(name));
}

Err RunAction(Vurn& v, cli::Context& ctx, const Completer& completer, int64_t smallest,
              int64_t largest, const std::function<Err(cli::Context&)>& call) {
  // Help and completion come before the count check, so both work on a command line with too few
  // or too many arguments.
  if (ctx.Bool("help")) {
    cli::ShowHelp(ctx);
    return nullptr;
  }
  if (ctx.Bool("generate-bash-completion")) {
    if (!(completer && completer(ctx))) DefaultCommandComplete(v, ctx);
    return nullptr;
  }
  // Signed on purpose of the comparison: WrapAction passes a negative lower bound, which an
  // unsigned comparison would turn into a huge one. With both bounds 1, no argument is too few and
  // two are too many.
  auto n = static_cast<int64_t>(ctx.NArg());
  if (n < smallest) {
    cli::ShowHelp(ctx);
    return errors::ErrTooFewArguments;
  }
  if (n > largest) {
    cli::ShowHelp(ctx);
    return errors::ErrTooManyArguments;
  }
  v.Logger->Debug("Environment", {{"VELKDEBUG", DebugOn()},
                                  {"AccountHost", http::RedactedAddress(AccountHost)},
                                  {"AppHost", http::RedactedAddress(AppHost)},
                                  {"IndexHost", http::RedactedAddress(IndexHost)},
                                  {"VersionNumber", VersionNumber},
                                  {"Command", ctx.CommandName()}});
  Err e = call(ctx);
  if (!e) return nullptr;
  // A handler may find the count wrong itself, so its error is searched too and gets the same help
  // text.
  if (FindArgsError(e)) cli::ShowHelp(ctx);
  FailureEntry(v, e);
  return e;
}

}  // namespace detail

Err NotImplemented(Vurn&, cli::Context&) { return MakeError("not implemented yet"); }

}  // namespace vurn
