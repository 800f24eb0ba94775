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

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "context/context.h"
#include "http/body.h"
#include "http/message.h"
#include "logging/logger.h"
#include "mac/keys.h"
#include "vurnsdk/alert_records.h"
#include "vurnsdk/ap_records.h"
#include "vurnsdk/container_file_records.h"
#include "vurnsdk/container_records.h"
#include "vurnsdk/job_records.h"
#include "vurnsdk/log_records.h"
#include "vurnsdk/stack_records.h"

namespace vurn::vurnsdk {

// The settings of a platform client. Fill it with designated initialisers
// (.Host = ...): the keys are distinct types (keys.h) so a swap fails to build.
struct VelkConfig {
  mac::AccessKey AccessKey;  // empty: requests are not signed
  mac::SecretKey SecretKey;  // only the signature's key: never sent, never logged
  std::string Host;          // with or without scheme and trailing "/"
  std::string UserAgent;     // empty: GetDefaultUserAgent()
  std::shared_ptr<http::RoundTripper> Transport;  // innermost; null: the default transport
  std::shared_ptr<logging::Logger> Logger;        // null: one of the client's own (info level)
  // How long each wait of the Sync* operations polls, and its pause after an
  // unsuccessful pass; only tests change them.
  std::chrono::milliseconds WaitLimit{120000};
  std::chrono::milliseconds WaitPeriod{1000};
};

class VelkClient {
 public:
  virtual ~VelkClient() = default;

  // The settings exactly as given to NewVelkClient: the host uncleaned, a
  // null logger when none was given.
  virtual const VelkConfig& GetConfig() const = 0;

  // Stacks and services (stacks.cpp).

  // GET /v3/stacks: the stacks in the order of the answer (a null answer is an empty list).
  virtual Result<std::vector<StackInfo>> ListStacks(const context::Ctx& ctx) = 0;

  // POST /v3/stacks: the name goes in the body as given (no "default").
  virtual Err CreateStack(const context::Ctx& ctx, const CreateStackArgs& args) = 0;

  // GET /v3/stacks/<stack>: one stack; an unknown one is a 404 whose text holds "E20001".
  virtual Result<StackInfo> GetStack(const context::Ctx& ctx, const std::string& stack) = 0;

  // POST /v3/stacks/<stack>: replaces the stack's metadata.
  virtual Err UpdateStack(const context::Ctx& ctx, const std::string& stack,
                          const UpdateStackArgs& args) = 0;

  // DELETE /v3/stacks/<stack>: removes the stack.
  virtual Err DeleteStack(const context::Ctx& ctx, const std::string& stack) = 0;

  // GET /v3/stacks/<stack>/export: the stack as CreateStack would take it.
  virtual Result<CreateStackArgs> GetStackExport(const context::Ctx& ctx,
                                                 const std::string& stack) = 0;

  // POST /v3/stacks/<stack>/start: the body null.
  virtual Err StartStack(const context::Ctx& ctx, const std::string& stack) = 0;

  // POST /v3/stacks/<stack>/stop: the body null.
  virtual Err StopStack(const context::Ctx& ctx, const std::string& stack) = 0;

  // GET /v3/stacks/<stack>/services: the stack's services (a null answer is an empty list).
  virtual Result<std::vector<ServiceInfo>> ListServices(const context::Ctx& ctx,
                                                        const std::string& stack) = 0;

  // POST /v3/stacks/<stack>/services: adds a service to the stack.
  virtual Err CreateService(const context::Ctx& ctx, const std::string& stack,
                            const CreateServiceArgs& args) = 0;

  // GET /v3/stacks/<stack>/services/<service>/inspect: one service.
  virtual Result<ServiceInfo> GetServiceInspect(const context::Ctx& ctx, const std::string& stack,
                                                const std::string& service) = 0;

  // GET /v3/stacks/<stack>/services/<service>/export: the service as CreateService would take it.
  virtual Result<ServiceExportInfo> GetServiceExport(const context::Ctx& ctx,
                                                     const std::string& stack,
                                                     const std::string& service) = 0;

  // POST /v3/stacks/<stack>/services/<service>: a new specification.
  virtual Err UpdateService(const context::Ctx& ctx, const std::string& stack,
                            const std::string& service, const UpdateServiceArgs& args) = 0;

  // DELETE /v3/stacks/<stack>/services/<service>: removes the service.
  virtual Err DeleteService(const context::Ctx& ctx, const std::string& stack,
                            const std::string& service) = 0;

  // POST /v3/stacks/<stack>/services/<service>/deploy: a step of a manual update.
  virtual Err DeployService(const context::Ctx& ctx, const std::string& stack,
                            const std::string& service, const DeployServiceArgs& args) = 0;

  // POST /v3/stacks/<stack>/services/<service>/scale: a new container count.
  virtual Err ScaleService(const context::Ctx& ctx, const std::string& stack,
                           const std::string& service, const ScaleServiceArgs& args) = 0;

  // POST /v3/stacks/<stack>/services/<service>/start: the body null.
  virtual Err StartService(const context::Ctx& ctx, const std::string& stack,
                           const std::string& service) = 0;

  // POST /v3/stacks/<stack>/services/<service>/stop: the body null.
  virtual Err StopService(const context::Ctx& ctx, const std::string& stack,
                          const std::string& service) = 0;

  // POST /v3/stacks/<stack>/services/<service>/volumes/<volume>/extend: a larger size unit for the
  // volume.
  virtual Err ExtendServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                  const std::string& service, const std::string& volume,
                                  const ExtendVolumeArgs& args) = 0;

  // DELETE /v3/stacks/<stack>/services/<service>/volumes/<volume>: removes the volume.
  virtual Err DeleteServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                  const std::string& service, const std::string& volume) = 0;

  // POST /v3/stacks/<stack>/services/<service>/natip: the service's outbound address.
  virtual Err SetServiceNatIP(const context::Ctx& ctx, const std::string& stack,
                              const std::string& service, const SetServiceNatIPArgs& args) = 0;

  // GET /v3/stacks/<stack>/services/<service>/natip: the answer is one JSON string; a 200 of
  // declared length 0 is "".
  virtual Result<std::string> GetServiceNatIP(const context::Ctx& ctx, const std::string& stack,
                                              const std::string& service) = 0;

  // Waits (waits.cpp). Each runs its write with the caller's context and
  // returns the write's error unchanged; then it polls, with contexts of its
  // own, until the target state holds (nil) or WaitLimit has passed (the
  // wait's time-out error of wait_records.h). Polls that fail are retried
  // after WaitPeriod.

  // CreateStack, then the stack named in args running.
  virtual Err SyncCreateStack(const context::Ctx& ctx, const CreateStackArgs& args) = 0;
  // UpdateStack, then the stack running.
  virtual Err SyncUpdateStack(const context::Ctx& ctx, const std::string& stack,
                              const UpdateStackArgs& args) = 0;
  // CreateService, then the service named in args running.
  virtual Err SyncCreateService(const context::Ctx& ctx, const std::string& stack,
                                const CreateServiceArgs& args) = 0;
  // UpdateService, then the service running; no wait for a manual update.
  virtual Err SyncUpdateService(const context::Ctx& ctx, const std::string& stack,
                                const std::string& service, const UpdateServiceArgs& args) = 0;
  // DeployService, then the service running when the operation's first word is COMPLETE or
  // ROLLBACK.
  virtual Err SyncDeployService(const context::Ctx& ctx, const std::string& stack,
                                const std::string& service, const DeployServiceArgs& args) = 0;
  // ScaleService, then the service running.
  virtual Err SyncScaleService(const context::Ctx& ctx, const std::string& stack,
                               const std::string& service, const ScaleServiceArgs& args) = 0;
  // StartService, then the service running.
  virtual Err SyncStartService(const context::Ctx& ctx, const std::string& stack,
                               const std::string& service) = 0;
  // StopService, then the service stopped.
  virtual Err SyncStopService(const context::Ctx& ctx, const std::string& stack,
                              const std::string& service) = 0;
  // ExtendServiceVolume, then the service running.
  virtual Err SyncExtendServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                      const std::string& service, const std::string& volume,
                                      const ExtendVolumeArgs& args) = 0;
  // DeleteServiceVolume, then the service running.
  virtual Err SyncDeleteServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                      const std::string& service, const std::string& volume) = 0;

  // Containers (containers.cpp). Addresses and exec ids go into the path
  // as one segment each, which leaves IPs and ids unchanged.

  // GET /v3/containers/<ip>/inspect: one container.
  virtual Result<ContainerInfo> GetContainerInspect(const context::Ctx& ctx,
                                                    const std::string& ip) = 0;
  // GET /v3/containers[?stack=<stack>][&service=<service>] (a service alone:
  // "?service="): the containers' IPs. Query values escaped.
  virtual Result<std::vector<std::string>> ListContainers(const context::Ctx& ctx,
                                                          const ListContainersArgs& args) = 0;
  // POST /v3/containers/<ip>/start, /stop, /restart with the body "null".
  virtual Err StartContainer(const context::Ctx& ctx, const std::string& ip) = 0;
  virtual Err StopContainer(const context::Ctx& ctx, const std::string& ip) = 0;
  virtual Err RestartContainer(const context::Ctx& ctx, const std::string& ip) = 0;
  // POST /v3/containers/<ip>/commit {"image": ...}.
  virtual Err CommitContainerImage(const context::Ctx& ctx, const std::string& ip,
                                   const CommitContainerImageArgs& args) = 0;
  // POST /v3/containers/<ip>/exec {"command": [...]}: the new exec's id.
  virtual Result<ExecContainerRet> ExecContainer(const context::Ctx& ctx, const std::string& ip,
                                                 const ExecContainerArgs& args) = 0;
  // POST /v3/containers/<ip>/exec/<exec id>/resize {"height", "width"}.
  virtual Err ResizeContainerExecTerm(const context::Ctx& ctx, const std::string& ip,
                                      const std::string& execId,
                                      const ResizeContainerExecTermArgs& args) = 0;
  // POST /v3/containers/<ip>/exec/<exec id>/start, upgraded to a raw byte
  // stream: dialled by the call itself (10 s for connect and TLS, the peer
  // verified), signed with the key when there is one, and sent past every
  // transport of the client (no request id, no agent). Only 101 with a
  // Connection holding "upgrade" and a non-empty Upgrade is accepted. Then
  // the connection's frames go to OutStream and ErrStream and InStream to
  // the connection until either direction ends; the input ending ends the
  // exchange with success. Runs on the caller's thread and returns the
  // result it hands to opts.Done (container_records.h says the handshake):
  //  - those of NewUpgradeRequest and DialUpgrade (upgrade.h), refused
  //    answers as "not a upgrade proto code: <status> <body>";
  //  - "copy data: <error>" for a copier's failure (stdcopy.h) other than a
  //    closed pipe, which is a normal end.
  // The context and the mode are not used.
  virtual Err StartContainerExec(const context::Ctx& ctx, const std::string& ip,
                                 const std::string& execId, const StartContainerExecArgs& args,
                                 StartContainerExecOpts opts) = 0;

  // Container files (container_files.cpp): WebDAV requests on
  // /v3/containers/<ip>/webdav/files<path>, the path cleaned as a rooted
  // path (never above "/", no trailing "/") and percent-encoded but for
  // letters, digits and "-_.~$&+,/:;=@". Sent with Do through the client's
  // chain without a content type, so the signer never reads a body. 404
  // gives ErrNoSuchEntry, an unexpected status ErrResultError; no body is
  // handed back with an error. Debug lines "webdav request" (url, method)
  // and "webdav result" (code, header) never show the request's headers.

  // PUT, the reader's bytes streamed chunked. 201 and 204 are success.
  virtual Err UploadToContainer(const context::Ctx& ctx, const std::string& ip,
                                const std::string& path, std::shared_ptr<http::Body> body) = 0;
  // GET; on 200 the answer's body, open, for the caller to read and close.
  virtual Result<std::shared_ptr<http::Body>> DownloadFromContainer(const context::Ctx& ctx,
                                                                    const std::string& ip,
                                                                    const std::string& path) = 0;
  // PROPFIND with Depth "infinity" (-1) or the decimal depth; on 200 or 207
  // the multistatus document, open (ReadResourceStat reads it). 405 is
  // ErrNoSuchEntry too.
  virtual Result<std::shared_ptr<http::Body>> StatContainerFile(
      const context::Ctx& ctx, const std::string& ip, const std::string& path,
      const StatContainerFileArgs& args) = 0;
  // MKCOL; 200 and 201 are success.
  virtual Err MkdirInContainer(const context::Ctx& ctx, const std::string& ip,
                               const std::string& path) = 0;

  // Logs (logs.cpp).

  // GET /v3/logs/search/<repoType>, then "?" and q (form-escaped), from,
  // size and sort, each only when set: one page of hits. An empty RepoType
  // fails with "RepoType could not be empty" and sends nothing.
  virtual Result<LogsSearchResult> SearchContainerLogs(const context::Ctx& ctx,
                                                       const SearchContainerLogsArgs& args) = 0;

  // GET /v3/logs/containers/<ip>/realtime?since=<since>&tail=<tail>, upgraded
  // to raw TCP on a connection of its own (upgrade.h: signed, nothing else of
  // the chain; its errors, the refusal being "get container logs realtime
  // failed: <status> <body>"). The reader yields the log bytes at the
  // reader's pace; a task of its own copies the connection into it and, when
  // the connection ends, hands opts.ErrorCh its outcome (null, or "copy data
  // from conn: <error>"), waiting for a taker or ExitCh. A signal on ExitCh
  // or its closing stops the stream, nothing being handed over. Either way
  // the connection and both ends of the reader are then closed: later reads
  // fail with bytes::ErrClosedPipe. Closing the reader ends the stream with
  // no error. The context is not consulted.
  virtual Result<std::shared_ptr<http::Body>> GetContainerLogsRealtime(
      const context::Ctx& ctx, const std::string& ip, const std::string& since,
      const std::string& tail, GetContainerLogsRealtimeOpts opts) = 0;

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

  // Jobs (jobs.cpp). Names and ids go into the path as one segment each.

  // GET /v3/jobs: the app's jobs in the order of the answer.
  virtual Result<std::vector<JobInfo>> ListJobs(const context::Ctx& ctx) = 0;
  // GET /v3/jobs/<name>: one job.
  virtual Result<JobInfo> GetJob(const context::Ctx& ctx, const std::string& name) = 0;
  // POST /v3/jobs: a new job.
  virtual Err CreateJob(const context::Ctx& ctx, const CreateJobArgs& args) = 0;
  // POST /v3/jobs/<name>: changes the job.
  virtual Err UpdateJob(const context::Ctx& ctx, const std::string& name,
                        const UpdateJobArgs& args) = 0;
  // DELETE /v3/jobs/<name>: removes the job.
  virtual Err DeleteJob(const context::Ctx& ctx, const std::string& name) = 0;
  // POST /v3/jobs/<name>/run: starts a run; the new instance's id.
  virtual Result<JobInstanceID> RunJob(const context::Ctx& ctx, const std::string& name,
                                       const RunJobArgs& args) = 0;
  // GET /v3/jobs/<name>/instances/<id>: one instance with its tasks.
  virtual Result<JobInstance> GetJobInstance(const context::Ctx& ctx, const std::string& name,
                                             const std::string& id) = 0;
  // DELETE /v3/jobs/<name>/instances/<id>: removes the instance.
  virtual Err DeleteJobInstance(const context::Ctx& ctx, const std::string& name,
                                const std::string& id) = 0;
  // POST /v3/jobs/<name>/instances/<id>/stop: no body, the form content type.
  virtual Err StopJobInstance(const context::Ctx& ctx, const std::string& name,
                              const std::string& id) = 0;

  // Alert rules, config service specs and the web proxy (alerts.cpp). Every
  // value goes into the path as one segment, an empty stack staying an empty
  // segment (/v3/alert/stacks//services/<service>: no "default" here), and
  // the level into "?level=" escaped as a query value, only when not empty.
  // A rule is read as a list; a write replaces the rule of its level whole.
  // The deletions carry AlertLevelArgs as JSON ({} for an empty level).

  // GET /v3/alert/containers/<ip>[?level=<level>].
  virtual Result<std::vector<ContainerAlertInfo>> GetContainerAlert(const context::Ctx& ctx,
                                                                    const std::string& ip,
                                                                    const std::string& level) = 0;
  // POST /v3/alert/containers/<ip>.
  virtual Err UpdateContainerAlert(const context::Ctx& ctx, const std::string& ip,
                                   const UpdateContainerAlertArgs& args) = 0;
  // DELETE /v3/alert/containers/<ip> {"level": ...}.
  virtual Err DeleteContainerAlert(const context::Ctx& ctx, const std::string& ip,
                                   const std::string& level) = 0;
  // GET /v3/alert/stacks/<stack>/services/<service>[?level=<level>].
  virtual Result<std::vector<ContainerAlertInfo>> GetServiceAlert(const context::Ctx& ctx,
                                                                  const std::string& stack,
                                                                  const std::string& service,
                                                                  const std::string& level) = 0;
  // POST /v3/alert/stacks/<stack>/services/<service>.
  virtual Err UpdateServiceAlert(const context::Ctx& ctx, const std::string& stack,
                                 const std::string& service,
                                 const UpdateContainerAlertArgs& args) = 0;
  // DELETE /v3/alert/stacks/<stack>/services/<service> {"level": ...}.
  virtual Err DeleteServiceAlert(const context::Ctx& ctx, const std::string& stack,
                                 const std::string& service, const std::string& level) = 0;
  // POST /v3/alert/stacks/<stack>/services/<service>/all: the rule for every
  // container of the service.
  virtual Err UpdateAllContainerAlert(const context::Ctx& ctx, const std::string& stack,
                                      const std::string& service,
                                      const UpdateContainerAlertArgs& args) = 0;
  // GET /v3/alert/aps/<apid>[?level=<level>].
  virtual Result<std::vector<ApAlertInfo>> GetApAlert(const context::Ctx& ctx,
                                                      const std::string& apid,
                                                      const std::string& level) = 0;
  // POST /v3/alert/aps/<apid>.
  virtual Err UpdateApAlert(const context::Ctx& ctx, const std::string& apid,
                            const UpdateApAlertArgs& args) = 0;
  // DELETE /v3/alert/aps/<apid> {"level": ...}.
  virtual Err DeleteApAlert(const context::Ctx& ctx, const std::string& apid,
                            const std::string& level) = 0;
  // GET /v3/configservices (a null answer is an empty list).
  virtual Result<std::vector<ConfigServiceSpecInfo>> ListConfigServiceSpecs(
      const context::Ctx& ctx) = 0;
  // POST /v3/configservices.
  virtual Err CreateConfigServiceSpec(const context::Ctx& ctx,
                                      const CreateConfigServiceSpecArgs& args) = 0;
  // GET /v3/configservices/<namespace>.
  virtual Result<ConfigServiceSpecInfo> GetConfigServiceSpec(const context::Ctx& ctx,
                                                             const std::string& ns) = 0;
  // POST /v3/configservices/<namespace>.
  virtual Err UpdateConfigServiceSpec(const context::Ctx& ctx, const std::string& ns,
                                      const UpdateConfigServiceSpecArgs& args) = 0;
  // DELETE /v3/configservices/<namespace>, no body.
  virtual Err DeleteConfigServiceSpec(const context::Ctx& ctx, const std::string& ns) = 0;
  // POST /v3/webproxy: a one-time URL for the backend.
  virtual Result<WebProxyInfo> GetWebProxy(const context::Ctx& ctx,
                                           const GetWebProxyArgs& args) = 0;
};

// Never fails; a host that does not form a URL fails every call before
// anything is sent. The chain, outer to inner: the signer (only with an
// access key), the user-agent transport, the given transport.
std::shared_ptr<VelkClient> NewVelkClient(VelkConfig config);

}  // namespace vurn::vurnsdk
