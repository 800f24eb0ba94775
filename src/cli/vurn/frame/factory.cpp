/*
 * Builds what handlers ask for by type: the logger, argument records, the configuration and the
 * platform, account and index clients. A client factory first turns away types it does not serve,
 * then loads the configuration, picks the current login, checks its keys, chooses a host and calls
 * a constructor from the shared builder table. The factories keep no client or configuration
 * between calls, so each request reads the login again. Failures are returned as errors, and an
 * empty value means only that the type is not served.
 */
#include "cli/vurn/frame/factory.h"

#include <cstdlib>

#include "cli/utils/decode/decode.h"
#include "cli/vurn/config/config.h"
#include "cli/vurn/frame/app_adaptor.h"
#include "errors/errors.h"
#include "http/redact.h"

namespace vurn {
namespace {

// Matches the shared_ptr type exactly; a request for a base or derived class of T does not match.
template <class T>
bool Is(std::type_index type) {
  return type == std::type_index(typeid(std::shared_ptr<T>));
}

// The name is read through the pointer at each call, so the string must outlive the factories. A
// null pointer selects "vurn".
std::shared_ptr<Config> LoadConfig(const std::string* app_name) {
  auto c = std::make_shared<Config>();
  // An unreadable store reads as an empty one, and refuses every save.
  (void)c->Load(app_name ? *app_name : "vurn");
  return c;
}

// The login named current, or an empty one when it names nothing stored.
RootAccessInfo CurrentLogin(const Config& c) {
  auto it = c.RootApps.find(c.CurrentRoot);
  return it == c.RootApps.end() ? RootAccessInfo{} : it->second;
}

std::string EnvOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

// Without a builder table the user agent stays empty and the transport null; the callers then fail
// for lack of a constructor. RootApp is left for the index factory to fill.
ClientSettings Settings(const FactoryDeps& d, const std::string& ak, const std::string& sk,
                        std::string host) {
  ClientSettings s{
      .AccessKey = mac::AccessKey(ak), .SecretKey = mac::SecretKey(sk), .Host = std::move(host)};
  if (d.builders && d.builders->UserAgent) s.UserAgent = d.builders->UserAgent();
  if (d.builders && d.builders->Transport) s.Transport = d.builders->Transport(d.logger);
  return s;
}

template <class F>
Result<std::any> Build(const F& builder, const ClientSettings& s, const char* what) {
  // Callers pass an empty function when the whole table is null, so a missing table and a missing
  // constructor end in the same error.
  if (!builder) return Fail(errors::Newf("{} client is not available in this build", what));
  return std::any(builder(s));
}

// Gives "{}" without hosts and the form "{a:x b:y}" for two. The size test puts a space before
// every entry but the first, and addresses pass through RedactedAddress because the text goes to
// the log.
std::string HostsText(const HostMap& hosts) {
  std::string out = "{";
  if (hosts) {
    for (const auto& [k, v] : *hosts)
      out += (out.size() > 1 ? " " : "") + k + ":" + http::RedactedAddress(v);
  }
  return out + "}";
}

}  // namespace

Result<std::any> LoggerFactory::Get(cli::Context&, std::type_index type) {
  if (!Is<logging::Logger>(type)) return std::any();
  return std::any(logger_);
}

Result<std::any> DecodeArgsFactory::Get(cli::Context& ctx, std::type_index type) {
  auto record = decode::FindRecord(type);
  if (!record) return std::any();
  return record->make(ctx);
}

Result<std::any> ApiFactory::Get(cli::Context&, std::type_index type) {
  bool velk = Is<vurnsdk::VelkClient>(type), v2 = Is<V2API>(type);
  // Types served elsewhere leave here, before the configuration is read.
  if (!velk && !v2) return std::any();
  auto c = LoadConfig(deps_.app_name);
  RootAccessInfo login = CurrentLogin(*c);
  // Also covers a missing login, since CurrentLogin then gives an empty record with no current
  // app.
  if (login.CurrentApp.empty()) return Fail(errors::Wrap(errors::ErrUserNotLogin, ""));
  // The keys come from the app's entry, not from the login. An app that is not stored leaves this
  // record empty and so fails the key check below.
  AccessInfo app;
  if (login.Apps) {
    auto it = login.Apps->find(login.CurrentApp);
    if (it != login.Apps->end()) app = it->second;
  }
  if (app.Ak.empty() || app.Sk.empty()) return Fail(errors::Wrap(errors::ErrAkSkNotExists, ""));
  // Unlike the account and index hosts, this one is not replaced by an environment variable here.
  std::string host = MapValue(app.Hosts, "api");
  deps_.logger->Debug("client", {{"api-host", http::RedactedAddress(host)}});
  ClientSettings s = Settings(deps_, app.Ak, app.Sk, host);
  if (v2) {
    s.UserAgent.clear();  // the second-generation client sets its own
    return Build(deps_.builders ? deps_.builders->NewV2Client : nullptr, s,
                 "second-generation API");
  }
  return Build(deps_.builders ? deps_.builders->NewVelkClient : nullptr, s, "platform");
}

Result<std::any> AppApiFactory::Get(cli::Context&, std::type_index type) {
  bool root = Is<RootAppAPI>(type), app = Is<AppAPI>(type);
  if (!root && !app) return std::any();
  auto c = LoadConfig(deps_.app_name);
  RootAccessInfo login = CurrentLogin(*c);
  // Logged before the checks, so the entry appears even when the request then fails. It holds the
  // app name and hosts but not the keys.
  deps_.logger->Debug("root app api", {{"auth", "{CurrentApp:" + login.CurrentApp +
                                                    " Hosts:" + HostsText(login.Hosts) + "}"}});
  // Only an unset login name fails here. A name with nothing stored under it gives an empty record
  // and fails the key check instead.
  if (c->CurrentRoot.empty()) return Fail(errors::Wrap(errors::ErrUserNotLogin, ""));
  if (login.Ak.empty() || login.Sk.empty()) {
    return Fail(errors::Wrap(errors::ErrAkSkNotExists, ""));
  }
  // A non-empty VELKAPPHOST goes before the login's stored host. It is read from the environment
  // at each request, not from AppHost.
  std::string host = EnvOr("VELKAPPHOST", MapValue(login.Hosts, "app"));
  deps_.logger->Debug("client", {{"app-host", http::RedactedAddress(host)}});
  if (!deps_.builders || !deps_.builders->NewAccountClient) {
    return Fail(errors::New("account client is not available in this build"));
  }
  std::shared_ptr<AccountClientAPI> client =
      deps_.builders->NewAccountClient(Settings(deps_, login.Ak, login.Sk, host));
  // The value must hold the very interface asked for, because any_cast does not convert between
  // pointer types. Root calls go to the client directly; app calls go through an adaptor that
  // shares ownership of it and fixes the current app.
  if (root) return std::any(std::shared_ptr<RootAppAPI>(client));
  return std::any(std::shared_ptr<AppAPI>(std::make_shared<appAdaptor>(login.CurrentApp, client)));
}

Result<std::any> IndexdApiFactory::Get(cli::Context&, std::type_index type) {
  if (!Is<IndexdAPI>(type)) return std::any();
  auto c = LoadConfig(deps_.app_name);
  if (c->CurrentRoot.empty()) return Fail(errors::Wrap(errors::ErrUserNotLogin, ""));
  RootAccessInfo login = CurrentLogin(*c);
  if (login.Ak.empty() || login.Sk.empty()) {
    return Fail(errors::Wrap(errors::ErrAkSkNotExists, ""));
  }
  std::string host = EnvOr("VELKINDEXHOST", MapValue(login.Hosts, "hub"));
  deps_.logger->Debug("client", {{"index-host", http::RedactedAddress(host)}});
  ClientSettings s = Settings(deps_, login.Ak, login.Sk, host);
  // The index client also needs the login's name, which Settings does not know.
  s.RootApp = c->CurrentRoot;
  return Build(deps_.builders ? deps_.builders->NewIndexClient : nullptr, s, "registry index");
}

Result<std::any> ConfigFactory::Get(cli::Context&, std::type_index type) {
  if (!Is<ConfigAPI>(type)) return std::any();
  // Each request gets a newly loaded object, converted to the interface pointer so that any_cast
  // finds that exact type.
  return std::any(std::shared_ptr<ConfigAPI>(LoadConfig(app_name_)));
}

std::vector<std::shared_ptr<Factory>> MakeFactories(const std::string* app_name,
                                                    std::shared_ptr<logging::Logger> logger,
                                                    std::shared_ptr<ClientBuilders> builders) {
  // The logger is copied because LoggerFactory takes it again below. The three client factories
  // get copies of deps and so share one builder table.
  FactoryDeps deps{app_name, std::move(builders), logger};
  return {std::make_shared<LoggerFactory>(logger),  std::make_shared<ApiFactory>(deps),
          std::make_shared<DecodeArgsFactory>(),    std::make_shared<AppApiFactory>(deps),
          std::make_shared<IndexdApiFactory>(deps), std::make_shared<ConfigFactory>(app_name)};
}

}  // namespace vurn
