// The platform client of one app: its settings, its constructor and the
// interface every command reaches the platform API through.
//
// Each operation sends one signed request to the cleaned host and succeeds
// only on status 200; any other answer (201 and 204 included) gives the RPC
// layer's rpc::ErrorInfo, whose text is the server's message (empty when the
// answer carried none). Transport errors, a context that has already ended
// (nothing is sent then) and JSON decoding errors of the answer are returned
// as they come. A result is meaningful only on success. Names put into a path
// are escaped as one segment each (http::EscapePathSegment); an empty stack
// name stands for the stack "default".
//
// A client holds nothing a call changes: any number of tasks may call one
// client at once. The operations come in sections, one per group of
// operations (velk_client_imp.h says how the groups are laid out).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "http/message.h"
#include "logging/logger.h"
#include "vurnsdk/ap_records.h"
#include "vurnsdk/keys.h"
#include "vurnsdk/stack_records.h"

namespace vurn::vurnsdk {

// The settings of a platform client. Fill it with designated initialisers
// (.Host = ...): the keys are distinct types (keys.h) so a swap fails to build.
struct VelkConfig {
  vurnsdk::AccessKey AccessKey;  // empty: requests are not signed
  vurnsdk::SecretKey SecretKey;  // only the signature's key: never sent, never logged
  std::string Host;              // with or without scheme and trailing "/"
  std::string UserAgent;         // empty: GetDefaultUserAgent()
  std::shared_ptr<http::RoundTripper> Transport;  // innermost; null: the default transport
  std::shared_ptr<logging::Logger> Logger;        // null: one of the client's own (info level)
};

class VelkClient {
 public:
  virtual ~VelkClient() = default;

  // The settings exactly as given to NewVelkClient: the host uncleaned, a
  // null logger when none was given.
  virtual const VelkConfig& GetConfig() const = 0;

  // Stacks and services (stacks.cpp).

  // GET /v3/stacks: the stacks in the order of the answer (a null answer is
  // an empty list).
  virtual Result<std::vector<StackInfo>> ListStacks(const context::Ctx& ctx) = 0;

  // GET /v3/stacks/<stack>/services/<service>/inspect: one service.
  virtual Result<ServiceInfo> GetServiceInspect(const context::Ctx& ctx, const std::string& stack,
                                                const std::string& service) = 0;

  // Access points (aps.cpp). An apid is the access point's id in decimal, a
  // port a listening port in decimal; both are put in as one path segment.

  // GET /v3/aps, with at most one filter: ?title=, else ?stack=, else
  // ?service=, form-encoded (a blank as "+", "/" as %2F).
  virtual Result<std::vector<ListApInfo>> ListAps(const context::Ctx& ctx,
                                                  const ListApsArgs& args) = 0;
  // POST /v3/aps: the new access point.
  virtual Result<ListApInfo> CreateAp(const context::Ctx& ctx, const CreateApArgs& args) = 0;
  // GET /v3/aps/search?<mode>=<searchArg>: the one access point that
  // matches. Key and value keep every byte but those that would change the
  // query's structure (http::EscapeQueryValue).
  virtual Result<FullApInfo> SearchAp(const context::Ctx& ctx, const std::string& mode,
                                      const std::string& searchArg) = 0;
  // GET /v3/aps/<apid>.
  virtual Result<FullApInfo> GetAp(const context::Ctx& ctx, const std::string& apid) = 0;
  // POST /v3/aps/<apid>.
  virtual Err UpdateAp(const context::Ctx& ctx, const std::string& apid,
                       const SetApDescArgs& args) = 0;
  // DELETE /v3/aps/<apid>.
  virtual Err DeleteAp(const context::Ctx& ctx, const std::string& apid) = 0;
  // POST /v3/aps/<apid>/<port>: opens the port or replaces its description.
  virtual Err SetApPort(const context::Ctx& ctx, const std::string& apid, const std::string& port,
                        const SetApPortArgs& args) = 0;
  // DELETE /v3/aps/<apid>/<port>.
  virtual Err DeleteApPort(const context::Ctx& ctx, const std::string& apid,
                           const std::string& port) = 0;
  // POST /v3/aps/<apid>/<port>/enable with the body null.
  virtual Err EnableApPort(const context::Ctx& ctx, const std::string& apid,
                           const std::string& port) = 0;
  // POST /v3/aps/<apid>/<port>/disable with the body null.
  virtual Err DisableApPort(const context::Ctx& ctx, const std::string& apid,
                            const std::string& port) = 0;
  // GET /v3/aps/<apid>/<port>/healthcheck: backend key
  // ("a.b.c.d.service.stack") to its state.
  virtual Result<std::map<std::string, std::string>> GetHealthcheck(const context::Ctx& ctx,
                                                                    const std::string& apid,
                                                                    const std::string& port) = 0;
  // POST /v3/aps/<apid>/<port>/setcontainer: the ratios; an absent list is
  // sent as null, an empty one as [].
  virtual Err ApSetContainer(const context::Ctx& ctx, const std::string& apid,
                             const std::string& port,
                             const std::optional<std::vector<SetApContainerOptionsArgs>>& args) = 0;
  // POST /v3/aps/<apid>/portrange/<fromPort>/<toPort>.
  virtual Err SetApPortRange(const context::Ctx& ctx, const std::string& apid,
                             const std::string& fromPort, const std::string& toPort,
                             const SetApPortRangeArgs& args) = 0;
  // DELETE /v3/aps/<apid>/portrange/<fromPort>/<toPort>.
  virtual Err DeleteApPortRange(const context::Ctx& ctx, const std::string& apid,
                                const std::string& fromPort, const std::string& toPort) = 0;
  // POST /v3/aps/<apid>/portrange/<fromPort>/<toPort>/enable with the body null.
  virtual Err EnableApPortRange(const context::Ctx& ctx, const std::string& apid,
                                const std::string& fromPort, const std::string& toPort) = 0;
  // POST /v3/aps/<apid>/portrange/<fromPort>/<toPort>/disable with the body null.
  virtual Err DisableApPortRange(const context::Ctx& ctx, const std::string& apid,
                                 const std::string& fromPort, const std::string& toPort) = 0;
  // POST /v3/aps/<apid>/publish: binds a custom domain.
  virtual Err PublishUserDomain(const context::Ctx& ctx, const std::string& apid,
                                const SetUserDomainArgs& args) = 0;
  // POST /v3/aps/<apid>/unpublish.
  virtual Err UnpublishUserDomain(const context::Ctx& ctx, const std::string& apid,
                                  const SetUserDomainArgs& args) = 0;
  // GET /v3/aps/providers: the providers of public IPs.
  virtual Result<std::vector<std::string>> ListProviders(const context::Ctx& ctx) = 0;
};

// Never fails; a host that does not form a URL fails every call before
// anything is sent. The chain, outer to inner: the signer (only with an
// access key), the user-agent transport, the given transport.
std::shared_ptr<VelkClient> NewVelkClient(VelkConfig config);

}  // namespace vurn::vurnsdk
