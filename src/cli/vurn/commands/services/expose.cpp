/*
 * Opens a port of a service on a network access point of one of three types: internal IP, public
 * domain or public IP. ServicesExpose checks the reference and the port, inspects the service and
 * picks one helper by --publish-to. Each helper obtains its access point first, because SetApPort
 * needs the id, then sets a port with a single backend and returns the success line as text.
 * ServicesExpose writes that line, so the helpers produce no output themselves.
 */
#include <string>
#include <vector>

#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/services/services.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/aps/aps.h"
#include "cli/vurn/shared/output/output.h"
#include "cli/vurn/shared/refs/refs.h"
#include "errors/errors.h"
#include "rpc/error_info.h"

namespace vurn {

cli::CommandPtr CmdServicesExpose(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "expose",
      .usage = "expose a port of a service",
      .args_usage = "SERVICE:PORT",
      .flags = {cli::StringFlag("publish-to",
                                "publish the service to internet through 'public_ip' or 'domain'"),
                cli::StringFlag("proto", "protocol used for the port, support HTTP and TCP."),
                cli::StringFlag("provider", "provider of public IP"),
                cli::IntFlag(
                    "ap-port",
                    "listening port of AP (same as the exposing port of service if empty)"),
                cli::StringFlag("unit-type", "unit type of public IP, e.g: BW_1M"),
                cli::StringFlag("title", "title of AP")},
      .action = WrapAction(v, ServicesExpose),
  });
}

namespace {

// Fills in the stack when the reference has none, so a bare web ends up as service web in stack
// default. The helpers repeat this on their own parse, because they receive the service as the
// text the user typed, which their messages show.
ServiceRef DefaultStack(ServiceRef ref) {
  if (ref.stack.empty()) ref.stack = "default";
  return ref;
}

// The port with the service as its one backend of weight 10000.
vurnsdk::SetApPortArgs OneBackendPort(const ServiceRef& ref, int64_t backendPort,
                                      std::string proto) {
  return {.Proto = std::move(proto),
          .BackendPort = backendPort,
          .Backends = std::vector<vurnsdk::ApBackendArgs>{{ref.stack, ref.service, 10000}}};
}

}  // namespace

// Reuses the access point found under the service's host name and creates one only if there is
// none. Exposing two ports of a service one after the other can therefore end up on the same
// access point.
Result<std::string> exposeToInternalIp(vurnsdk::VelkClient& client,
                                       const std::string& fullServiceName, int64_t backendPort,
                                       const std::string& proto, int64_t listenPort,
                                       const std::string& title) {
  auto parsed = parseService(fullServiceName);
  if (!parsed) return Fail(parsed.error());
  const ServiceRef ref = DefaultStack(*parsed);
  const std::string host = ServiceHost(ref.stack, ref.service);

  std::string apid, ip;
  auto found = client.SearchAp(context::Background(), "host", host);
  // Only an answer that there is none makes a new one: a transient failure
  // must not leave a second access point behind.
  if (found && found->ApID != 0) {
    // The search gives a numeric id and CreateAp a string one; SetApPort takes the string form, so
    // this branch converts.
    apid = std::to_string(found->ApID);
    ip = found->IP;
  } else if (found || rpc::HttpCodeOf(found.error()) == 404) {
    // Reached when the search succeeds with ApID 0 or fails with HTTP 404; both count as no access
    // point for this host.
    auto created = client.CreateAp(context::Background(),
                                   {.Type = vurnsdk::kApInternalIp, .Host = host, .Title = title});
    if (!created) return Fail(errors::Wrap(created.error(), "Failed to create AP - "));
    apid = created->ApID;
    ip = created->IP;
  } else {
    return Fail(found.error());
  }

  // The listening port may differ from the service's own: web:8080 with --ap-port 80 sets port 80
  // with BackendPort 8080.
  const std::string listen = std::to_string(listenPort);
  if (client.SetApPort(context::Background(), apid, listen,
                       OneBackendPort(ref, backendPort, proto))) {
    return Fail(errors::New("Failed to open listening port for service " + fullServiceName));
  }
  return "Set internal access point " + ip + ":" + listen + " (" + host + ":" + listen + ")=>" +
         fullServiceName + ":" + std::to_string(backendPort) + " on " + proto + "\n";
}

// Asks for a new access point on each call, without searching for an existing one. The listening
// port is fixed at 80 with HTTP, so --proto and --ap-port play no part here.
Result<std::string> exposeToPublicDomain(vurnsdk::VelkClient& client, RootAppAPI& rootAppClient,
                                         AppAPI& appClient, const std::string& fullServiceName,
                                         int64_t backendPort, const std::string& title) {
  auto parsed = parseService(fullServiceName);
  if (!parsed) return Fail(parsed.error());
  const ServiceRef ref = DefaultStack(*parsed);
  auto created =
      client.CreateAp(context::Background(), {.Type = vurnsdk::kApDomain, .Title = title});
  if (!created) return Fail(errors::Wrap(created.error(), "Failed to create AP - "));
  if (Err e = client.SetApPort(context::Background(), created->ApID, "80",
                               OneBackendPort(ref, backendPort, "HTTP"))) {
    return Fail(errors::Wrap(e, "Failed to open listening port for service " + fullServiceName));
  }
  auto suffix = getSysDomainSuffix(rootAppClient, appClient);
  if (!suffix) return Fail(suffix.error());
  std::string out = "Set public domain";
  // A name without a dot is completed with the system suffix: web with suffix apps.test prints as
  // web.apps.test, while a name that has a dot is printed as it is. An absent Domains list adds no
  // name to the line.
  for (const std::string& d : created->Domains.value_or(std::vector<std::string>{})) {
    out += " " + (d.find('.') == std::string::npos ? d + "." + *suffix : d);
  }
  return out + " => " + fullServiceName + ":" + std::to_string(backendPort) + "\n";
}

// Like the domain variant, this creates an access point on each call. ServicesExpose has already
// refused an empty unitType. The IP in the message comes from the answer of CreateAp, so it is
// known only after creation.
Result<std::string> exposeToPublicIp(vurnsdk::VelkClient& client,
                                     const std::string& fullServiceName, int64_t backendPort,
                                     const std::string& proto, const std::string& provider,
                                     int64_t listenPort, const std::string& unitType,
                                     const std::string& title) {
  auto parsed = parseService(fullServiceName);
  if (!parsed) return Fail(parsed.error());
  const ServiceRef ref = DefaultStack(*parsed);
  auto created = client.CreateAp(
      context::Background(),
      {.Type = vurnsdk::kApPublicIp, .Provider = provider, .UnitType = unitType, .Title = title});
  if (!created) {
    return Fail(errors::Wrap(created.error(),
                             "Failed to create AP of type public IP from provider " + provider));
  }
  const std::string listen = std::to_string(listenPort);
  if (Err e = client.SetApPort(context::Background(), created->ApID, listen,
                               OneBackendPort(ref, backendPort, proto))) {
    return Fail(errors::Wrap(e, "Failed to open listening port for service " + fullServiceName));
  }
  return "Set public IP provided by " + provider + " " + created->IP + ":" + listen + " => " +
         fullServiceName + ":" + std::to_string(backendPort) + " on " + proto + "\n";
}

// The order matters: the text checks come first, then the inspect request, and last the helper
// that creates things. A mistyped port or a service that cannot be inspected thus leaves no access
// point behind.
Err ServicesExpose(Vurn& v, VelkClientRef client, RootAppRef rootAppClient, AppRef appClient,
                   ServicesExposeArgs args) {
  auto parts = SplitEvery(args.ServicePort, ':');
  if (parts.size() != 2) {
    return errors::New("Failed to expose service, bad format of service and port specification");
  }
  const std::string service(parts[0]);
  auto parsed = parseService(service);
  if (!parsed) return errors::Wrap(parsed.error(), "Failed to expose service");
  const ServiceRef ref = DefaultStack(*parsed);
  auto port = ParseDecimal(parts[1]);
  // The parse can fail, so port is tested before it is dereferenced. The range has both ends
  // included: 1 and 65535 pass, 0 and 65536 do not.
  if (!port || *port < 1 || *port > 65535) {
    return errors::New("Bad port number: " + std::string(parts[1]));
  }
  if (!client->GetServiceInspect(context::Background(), ref.stack, ref.service)) {
    return errors::New("Service " + service + " does not exist");
  }

  const std::string proto = args.Proto.empty() ? "TCP" : args.Proto;
  // An ApPort of 0 means that no listening port was chosen, so web:8080 alone listens on 8080.
  const int64_t listen = args.ApPort != 0 ? args.ApPort : *port;
  // Each branch below either assigns line or returns at once, so the check after them always sees
  // a helper's result.
  Result<std::string> line;
  std::string target;
  if (args.PublishTo.empty()) {
    target = " to internal IP";
    line = exposeToInternalIp(*client, service, *port, proto, listen, args.Title);
  } else if (args.PublishTo == "domain") {
    target = " to public domain";
    line = exposeToPublicDomain(*client, *rootAppClient, *appClient, service, *port, args.Title);
  } else if (args.PublishTo == "public_ip") {
    if (args.UnitType.empty())
      return errors::New("Must specify unit type when publish to public IP");
    target = " to public IP";
    line = exposeToPublicIp(*client, service, *port, proto, args.Provider, listen, args.UnitType,
                            args.Title);
  } else {
    return errors::New("Cannot publish to public as type " + args.PublishTo +
                       " , not supported or invalid.");
  }
  if (!line) return errors::Wrap(line.error(), "failed to expose " + service + target);
  return WriteOut(v, *line);
}

}  // namespace vurn
