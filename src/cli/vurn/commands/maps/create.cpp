/*
 * Creates an access point and opens its listening ports. All port specifications are decoded into
 * a map keyed by listening port before the platform is called, so a bad one ends the command with
 * nothing created. CreateAp then gives the id that the SetApPort calls need. A port that fails is
 * passed over while the rest are still tried, and nothing already made is undone. The summary
 * lists the ports that opened, and the last port error is returned after it.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "cli/utils/suggestions/sources.h"
#include "cli/utils/suggestions/suggestions.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/maps/entries.h"
#include "cli/vurn/commands/maps/maps.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/flags.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

namespace {

bool CompleteMapsCreate(Vurn& v, cli::Context& ctx) {
  SuggestionsMap m;
  // The types are offered in lower case after the word "create"; MapsCreate puts the chosen one in
  // upper case before it is used.
  AddSuggestions(m,
                 std::make_shared<SimpleSuggestions>(
                     std::vector<std::string>{"internal_ip", "public_ip", "domain"}),
                 {"create"});
  AddApSettingSuggestions(m);
  return AutoCompleteWithSuggestionsMap(v.cmdArgs, ctx, m);
}

Result<int64_t> PortNumber(std::string_view value) {
  auto n = ParseDecimal(value);
  if (!n) return Fail(errors::New("Invalid port number - " + std::string(value)));
  return *n;
}

// Decodes the value of "backends". Items are separated by "|" because "," already separates the
// keys of a port specification. "web|prod/api@500" appends {default, web, 10000} and {prod, api,
// 500}. Items ahead of a bad one are already in `out` when the error returns, so the caller has to
// drop the list.
Err DecodeBackends(std::string_view value, std::vector<vurnsdk::ApBackendArgs>& out) {
  for (std::string_view b : SplitEvery(value, '|')) {
    auto at = SplitEvery(b, '@');
    if (at.size() > 2) {
      return errors::New("Bad format of backend service specification: " + std::string(b));
    }
    auto name = SplitEvery(at[0], '/');
    if (name.size() > 2) {
      return errors::New("Bad format of backend service name specification: " + std::string(at[0]));
    }
    vurnsdk::ApBackendArgs backend{
        .Stack = "default", .Service = std::string(name[0]), .Weight = 10000};
    if (name.size() == 2) backend = {std::string(name[0]), std::string(name[1]), 10000};
    if (at.size() == 2) {
      auto w = ParseDecimal(at[1]);
      if (!w) {
        return errors::New("Bad format of backend weight specification: " + std::string(at[1]));
      }
      // A written weight of 0 keeps the default, so "web@0" gets 10000. ParseBackendItems differs
      // here: it keeps the 0.
      if (*w != 0) backend.Weight = *w;
    }
    out.push_back(std::move(backend));
  }
  return nullptr;
}

// The service alone in the stack "default", else "stack/service".
std::string BackendName(const vurnsdk::ApBackendArgs& b) {
  return b.Stack == "default" ? b.Service : b.Stack + "/" + b.Service;
}

}  // namespace

cli::CommandPtr CmdMapsCreate(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "create",
      .usage = "create a new network access point",
      .description = "options for MAP_TYPE are 'internal_ip', 'public_ip' and 'domain'",
      .args_usage = "MAP_TYPE",
      .flags =
          Joined({cli::StringFlag("p, ports",
                                  "specification of listening ports when create access point. e.g. "
                                  "'listen=80,backendPort=8000,backends=svc1'"),
                  cli::StringFlag("provider", "provider of public IP"),
                  cli::StringFlag("unit-type", "Unit type of public IP, example: BW_1M"),
                  cli::StringFlag("host", "internal hostname of the AP for others to refer to"),
                  cli::StringFlag("title", "title of new AP")},
                 ApAccessFlags()),
      .action =
          WrapAction(v, MapsCreate, [&v](cli::Context& ctx) { return CompleteMapsCreate(v, ctx); }),
  });
}

// Reads one "key=value,..." text, such as "listen=80,backendPort=8000,backends=svc1", into FPort
// 80, BPort 8000 and one backend. A port of 0 means the key was not given; the listening port is
// settled later by MapsCreate, which knows the type. Ports are not checked against a range here.
Result<MapsPortSpec> decodePortSpec(std::string_view spec) {
  MapsPortSpec out;
  bool have_backends = false;
  for (std::string_view item : SplitEvery(spec, ',')) {
    auto kv = SplitEvery(item, '=');
    // An item must hold exactly one "=", so neither a protocol nor a backend name can contain that
    // character.
    if (kv.size() != 2) return Fail(errors::New("Invalid port spec format: " + std::string(item)));
    std::string_view key = kv[0], value = kv[1];
    if (key == "listen") {
      if (out.FPort != 0) return Fail(errors::New("Cannot specify listen port for multiple times"));
      auto n = PortNumber(value);
      if (!n) return Fail(n.error());
      out.FPort = *n;
    } else if (key == "proto") {
      if (!out.Proto.empty())
        return Fail(errors::New("Cannot specify protocol for multiple times"));
      out.Proto = std::string(value);
    } else if (key == "backendPort") {
      if (out.BPort != 0) {
        return Fail(errors::New("Cannot specify backend port for multiple times"));
      }
      auto n = PortNumber(value);
      if (!n) return Fail(n.error());
      out.BPort = *n;
    } else if (key == "backends") {
      if (have_backends) {
        return Fail(errors::New("Cannot specify backend services for multiple times"));
      }
      // The key is remembered by its own flag, so the test for a repeat does not depend on how
      // many backends the first one produced.
      have_backends = true;
      if (Err e = DecodeBackends(value, out.Backends)) return Fail(std::move(e));
    }
  }
  return out;
}

Err MapsCreate(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
               MapsCreateArgs args) {
  // Upper case has to come before both the request and the comparison with kApDomain below;
  // otherwise "domain" and "DOMAIN" could be treated differently.
  args.Type = UpperAscii(std::move(args.Type));
  args.UnitType = UpperAscii(std::move(args.UnitType));
  const vurnsdk::CreateApArgs create{.Type = args.Type,
                                     .Provider = args.Provider,
                                     .Bandwidth = args.Bandwidth,
                                     .UnitType = args.UnitType,
                                     .Host = args.Host,
                                     .Title = args.Title,
                                     .RequireAuth = args.RequireAuth,
                                     .UIDWhiteList = args.UidWhitelist,
                                     .UIDBlackList = args.UidBlacklist};

  // Ascending listening ports: the order they are opened and printed in.
  std::map<int64_t, vurnsdk::SetApPortArgs> ports;
  for (const std::string& item : args.Ports.value_or(std::vector<std::string>{})) {
    auto spec = decodePortSpec(item);
    if (!spec) return errors::Wrap(spec.error(), "Bad specifiction of listening ports");
    int64_t listen = spec->FPort;
    // The default is filled in before the duplicate test, so for a domain "backends=a" and
    // "listen=80,backends=b" collide on port 80. For other types a missing port stays 0 and is
    // sent as such.
    if (listen == 0 && args.Type == vurnsdk::kApDomain) listen = 80;
    if (ports.contains(listen)) {
      return errors::New("Cannot specify one listening port for multiple times: " +
                         std::to_string(listen));
    }
    vurnsdk::SetApPortArgs port{.Proto = spec->Proto, .BackendPort = spec->BPort};
    // Backends stays absent, rather than present and empty, when the specification names none.
    if (!spec->Backends.empty()) port.Backends = std::move(spec->Backends);
    ports.emplace(listen, std::move(port));
  }

  auto ap = client->CreateAp(context::Background(), create);
  if (!ap) return errors::Wrap(ap.error(), "failed to create network access point");

  Err last;
  std::vector<std::pair<int64_t, std::string>> opened;
  for (const auto& [listen, port] : ports) {
    if (Err e = client->SetApPort(context::Background(), ap->ApID, std::to_string(listen), port)) {
      // The access point exists by now, so one refused port does not keep the others from opening.
      // A later failure replaces an earlier one in `last`.
      last = std::move(e);
      continue;
    }
    // This affects the printed text only; the request has already gone out with BackendPort as
    // decoded. For a domain with "listen=80,backends=svc1" the line shows "svc1:80 on HTTP", and
    // with backendPort=8000 added it shows "svc1:8000 on HTTP".
    const int64_t shown_port = port.BackendPort != 0 ? port.BackendPort : listen;
    std::string desc;
    for (const auto& b : port.Backends.value_or(std::vector<vurnsdk::ApBackendArgs>{})) {
      if (!desc.empty()) desc += ",";
      desc += BackendName(b) + ":" + std::to_string(shown_port);
    }
    desc += " on ";
    if (!port.Proto.empty()) {
      desc += UpperAscii(port.Proto);
    } else {
      // The type comes from the platform's answer, and the protocol named here is a display
      // default; the request carried an empty Proto.
      desc += ap->Type == vurnsdk::kApDomain ? "HTTP" : "TCP";
    }
    opened.emplace_back(listen, std::move(desc));
  }

  std::string type = ap->Type;
  for (char& c : type) {
    // Turns a type such as "INTERNAL_IP" into "internal ip". The cast to unsigned char is needed
    // because std::tolower is undefined for negative values other than EOF.
    c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string head = "Created " + type + " " + ap->IP;
  if (ap->Domains && !ap->Domains->empty()) {
    // An unreadable suffix is not reported; the domains then end in ".".
    const std::string suffix = getSysDomainSuffix(*rootAppClient, *appClient).value_or("");
    for (const std::string& d : *ap->Domains) {
      // A name without a dot is completed with the system suffix, so "web" becomes "web." followed
      // by the suffix; a name that has a dot is printed unchanged.
      head += d.find('.') == std::string::npos ? d + "." + suffix : d;
    }
  }
  std::string out;
  for (const auto& [listen, desc] : opened) {
    out += head + ":" + std::to_string(listen) + " => " + desc + "\n";
  }
  // Covers both a command without ports and one whose ports all failed: the new access point is
  // still reported, on a line of its own.
  if (opened.empty()) out = head + "\n";
  // The summary goes out before the port error is returned, so the user learns what was created
  // even when the command fails. A write error takes precedence over `last`.
  if (Err e = WriteOut(v, out)) return e;
  return last;
}

}  // namespace vurn
