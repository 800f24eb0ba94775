// The implementation of VelkClient, shared by the files that hold its
// operations. Internal to this package.
//
// How the platform clients are laid out. Operations come in groups, one per
// family; a group is <group>.cpp with its operations and <group>_records.h
// with the records they send and receive and their JSON tables:
//
//   group        files (src/vurnsdk)                       routes
//   stacks       stacks.cpp, stack_records.h               /v3/stacks/...
//   waits        waits.cpp, wait_records.h                 none: Sync* poll the stacks routes
//   containers   containers.cpp, container_records.h       /v3/containers/<ip>/...
//   files        container_files.cpp,                      /v3/containers/<ip>/webdav/files/...
//                container_file_records.h
//   logs         logs.cpp, log_records.h                   /v3/logs/...
//   aps          aps.cpp, ap_records.h                     /v3/aps/...
//   jobs         jobs.cpp, job_records.h                   /v3/jobs/...
//   alerts       alerts.cpp, alert_records.h               /v3/alert/..., /v3/configservices/...,
//                                                          /v3/webproxy
//   accounts     accounts.cpp, account_records.h           the account client's /v3/info,
//                                                          /v3/apps/..., /v3/appspecs/..., ...
//   index        index.cpp, index_records.h                the registry index's /api/...
//
//   group        files (src/api, the second generation)    routes
//   services     services.cpp, service_records.h           /v2/images, /v2/services/...,
//                                                          /v2/pods/...
//   streams      streams.cpp, stream_records.h             /v2/exec/..., /v1/webdav/...
//   gates        gates.cpp, gate_records.h                 /v1/gates/..., /v1/floatingips/...,
//                                                          /v1/jobs/..., /v1/jobinstances/...
//
// The interface (velk_client.h), this class and the GoogleMock client
// (tests/vurnsdk/mock_velk_client.h) list the operations in the same
// sections, one per group in the table's order, and in the same order within
// a section; the interface gives each a one-line contract and its route
// ("GET /v3/stacks/<stack>"). Groups that have no operations yet have no
// section. The account, index and second-generation clients keep the same
// rule between their interfaces, implementations and fakes.
//
// An operation is a line or two of call.h: the verb, Url() of the path with
// each name put in through http::EscapePathSegment (StackSegment for a
// stack), and the records. The streams and the file operations, which are no
// JSON calls, build their requests themselves and sign with kmac().
//
// Each group of the fake platform adds its rows to the fake's route table in
// tests/fake/<group>_routes.cpp; a template names a one-segment parameter
// "{name}" and a path that may span several segments or be empty
// "{name...}". A new operation comes with its row there and its cases in
// tests/vurnsdk/velk_client_test.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/mac.h"
#include "rpc/client.h"
#include "vurnsdk/frame.h"
#include "vurnsdk/velk_client.h"
#include "vurnsdk/wait_records.h"

namespace vurn::vurnsdk {

class velkClientImp : public VelkClient, public std::enable_shared_from_this<velkClientImp> {
 public:
  // `chain` is NewChain of the settings (frame.h).
  velkClientImp(VelkConfig config, Chain chain);
  velkClientImp(const velkClientImp&) = delete;
  velkClientImp& operator=(const velkClientImp&) = delete;

  const VelkConfig& GetConfig() const override { return config_; }

  // Stacks and services (stacks.cpp).
  Result<std::vector<StackInfo>> ListStacks(const context::Ctx& ctx) override;
  Err CreateStack(const context::Ctx& ctx, const CreateStackArgs& args) override;
  Result<StackInfo> GetStack(const context::Ctx& ctx, const std::string& stack) override;
  Err UpdateStack(const context::Ctx& ctx, const std::string& stack,
                  const UpdateStackArgs& args) override;
  Err DeleteStack(const context::Ctx& ctx, const std::string& stack) override;
  Result<CreateStackArgs> GetStackExport(const context::Ctx& ctx,
                                         const std::string& stack) override;
  Err StartStack(const context::Ctx& ctx, const std::string& stack) override;
  Err StopStack(const context::Ctx& ctx, const std::string& stack) override;
  Result<std::vector<ServiceInfo>> ListServices(const context::Ctx& ctx,
                                                const std::string& stack) override;
  Err CreateService(const context::Ctx& ctx, const std::string& stack,
                    const CreateServiceArgs& args) override;
  Result<ServiceInfo> GetServiceInspect(const context::Ctx& ctx, const std::string& stack,
                                        const std::string& service) override;
  Result<ServiceExportInfo> GetServiceExport(const context::Ctx& ctx, const std::string& stack,
                                             const std::string& service) override;
  Err UpdateService(const context::Ctx& ctx, const std::string& stack, const std::string& service,
                    const UpdateServiceArgs& args) override;
  Err DeleteService(const context::Ctx& ctx, const std::string& stack,
                    const std::string& service) override;
  Err DeployService(const context::Ctx& ctx, const std::string& stack, const std::string& service,
                    const DeployServiceArgs& args) override;
  Err ScaleService(const context::Ctx& ctx, const std::string& stack, const std::string& service,
                   const ScaleServiceArgs& args) override;
  Err StartService(const context::Ctx& ctx, const std::string& stack,
                   const std::string& service) override;
  Err StopService(const context::Ctx& ctx, const std::string& stack,
                  const std::string& service) override;
  Err ExtendServiceVolume(const context::Ctx& ctx, const std::string& stack,
                          const std::string& service, const std::string& volume,
                          const ExtendVolumeArgs& args) override;
  Err DeleteServiceVolume(const context::Ctx& ctx, const std::string& stack,
                          const std::string& service, const std::string& volume) override;
  Err SetServiceNatIP(const context::Ctx& ctx, const std::string& stack, const std::string& service,
                      const SetServiceNatIPArgs& args) override;
  Result<std::string> GetServiceNatIP(const context::Ctx& ctx, const std::string& stack,
                                      const std::string& service) override;

  // Waits (waits.cpp).
  Err SyncCreateStack(const context::Ctx& ctx, const CreateStackArgs& args) override;
  Err SyncUpdateStack(const context::Ctx& ctx, const std::string& stack,
                      const UpdateStackArgs& args) override;
  Err SyncCreateService(const context::Ctx& ctx, const std::string& stack,
                        const CreateServiceArgs& args) override;
  Err SyncUpdateService(const context::Ctx& ctx, const std::string& stack,
                        const std::string& service, const UpdateServiceArgs& args) override;
  Err SyncDeployService(const context::Ctx& ctx, const std::string& stack,
                        const std::string& service, const DeployServiceArgs& args) override;
  Err SyncScaleService(const context::Ctx& ctx, const std::string& stack,
                       const std::string& service, const ScaleServiceArgs& args) override;
  Err SyncStartService(const context::Ctx& ctx, const std::string& stack,
                       const std::string& service) override;
  Err SyncStopService(const context::Ctx& ctx, const std::string& stack,
                      const std::string& service) override;
  Err SyncExtendServiceVolume(const context::Ctx& ctx, const std::string& stack,
                              const std::string& service, const std::string& volume,
                              const ExtendVolumeArgs& args) override;
  Err SyncDeleteServiceVolume(const context::Ctx& ctx, const std::string& stack,
                              const std::string& service, const std::string& volume) override;

  // Containers (containers.cpp).
  Result<ContainerInfo> GetContainerInspect(const context::Ctx& ctx,
                                            const std::string& ip) override;
  Result<std::vector<std::string>> ListContainers(const context::Ctx& ctx,
                                                  const ListContainersArgs& args) override;
  Err StartContainer(const context::Ctx& ctx, const std::string& ip) override;
  Err StopContainer(const context::Ctx& ctx, const std::string& ip) override;
  Err RestartContainer(const context::Ctx& ctx, const std::string& ip) override;
  Err CommitContainerImage(const context::Ctx& ctx, const std::string& ip,
                           const CommitContainerImageArgs& args) override;
  Result<ExecContainerRet> ExecContainer(const context::Ctx& ctx, const std::string& ip,
                                         const ExecContainerArgs& args) override;
  Err ResizeContainerExecTerm(const context::Ctx& ctx, const std::string& ip,
                              const std::string& execId,
                              const ResizeContainerExecTermArgs& args) override;
  Err StartContainerExec(const context::Ctx& ctx, const std::string& ip, const std::string& execId,
                         const StartContainerExecArgs& args, StartContainerExecOpts opts) override;

  // Container files (container_files.cpp).
  Err UploadToContainer(const context::Ctx& ctx, const std::string& ip, const std::string& path,
                        std::shared_ptr<http::Body> body) override;
  Result<std::shared_ptr<http::Body>> DownloadFromContainer(const context::Ctx& ctx,
                                                            const std::string& ip,
                                                            const std::string& path) override;
  Result<std::shared_ptr<http::Body>> StatContainerFile(const context::Ctx& ctx,
                                                        const std::string& ip,
                                                        const std::string& path,
                                                        const StatContainerFileArgs& args) override;
  Err MkdirInContainer(const context::Ctx& ctx, const std::string& ip,
                       const std::string& path) override;

  // Logs (logs.cpp).
  Result<LogsSearchResult> SearchContainerLogs(const context::Ctx& ctx,
                                               const SearchContainerLogsArgs& args) override;
  Result<std::shared_ptr<http::Body>> GetContainerLogsRealtime(
      const context::Ctx& ctx, const std::string& ip, const std::string& since,
      const std::string& tail, GetContainerLogsRealtimeOpts opts) override;

  // Access points (aps.cpp).
  Result<std::vector<ListApInfo>> ListAps(const context::Ctx& ctx,
                                          const ListApsArgs& args) override;
  Result<ListApInfo> CreateAp(const context::Ctx& ctx, const CreateApArgs& args) override;
  Result<FullApInfo> SearchAp(const context::Ctx& ctx, const std::string& mode,
                              const std::string& searchArg) override;
  Result<FullApInfo> GetAp(const context::Ctx& ctx, const std::string& apid) override;
  Err UpdateAp(const context::Ctx& ctx, const std::string& apid,
               const SetApDescArgs& args) override;
  Err DeleteAp(const context::Ctx& ctx, const std::string& apid) override;
  Err SetApPort(const context::Ctx& ctx, const std::string& apid, const std::string& port,
                const SetApPortArgs& args) override;
  Err DeleteApPort(const context::Ctx& ctx, const std::string& apid,
                   const std::string& port) override;
  Err EnableApPort(const context::Ctx& ctx, const std::string& apid,
                   const std::string& port) override;
  Err DisableApPort(const context::Ctx& ctx, const std::string& apid,
                    const std::string& port) override;
  Result<std::map<std::string, std::string>> GetHealthcheck(const context::Ctx& ctx,
                                                            const std::string& apid,
                                                            const std::string& port) override;
  Err ApSetContainer(const context::Ctx& ctx, const std::string& apid, const std::string& port,
                     const std::optional<std::vector<SetApContainerOptionsArgs>>& args) override;
  Err SetApPortRange(const context::Ctx& ctx, const std::string& apid, const std::string& fromPort,
                     const std::string& toPort, const SetApPortRangeArgs& args) override;
  Err DeleteApPortRange(const context::Ctx& ctx, const std::string& apid,
                        const std::string& fromPort, const std::string& toPort) override;
  Err EnableApPortRange(const context::Ctx& ctx, const std::string& apid,
                        const std::string& fromPort, const std::string& toPort) override;
  Err DisableApPortRange(const context::Ctx& ctx, const std::string& apid,
                         const std::string& fromPort, const std::string& toPort) override;
  Err PublishUserDomain(const context::Ctx& ctx, const std::string& apid,
                        const SetUserDomainArgs& args) override;
  Err UnpublishUserDomain(const context::Ctx& ctx, const std::string& apid,
                          const SetUserDomainArgs& args) override;
  Result<std::vector<std::string>> ListProviders(const context::Ctx& ctx) override;

  // Jobs (jobs.cpp).
  Result<std::vector<JobInfo>> ListJobs(const context::Ctx& ctx) override;
  Result<JobInfo> GetJob(const context::Ctx& ctx, const std::string& name) override;
  Err CreateJob(const context::Ctx& ctx, const CreateJobArgs& args) override;
  Err UpdateJob(const context::Ctx& ctx, const std::string& name,
                const UpdateJobArgs& args) override;
  Err DeleteJob(const context::Ctx& ctx, const std::string& name) override;
  Result<JobInstanceID> RunJob(const context::Ctx& ctx, const std::string& name,
                               const RunJobArgs& args) override;
  Result<JobInstance> GetJobInstance(const context::Ctx& ctx, const std::string& name,
                                     const std::string& id) override;
  Err DeleteJobInstance(const context::Ctx& ctx, const std::string& name,
                        const std::string& id) override;
  Err StopJobInstance(const context::Ctx& ctx, const std::string& name,
                      const std::string& id) override;

  // Alert rules, config service specs and the web proxy (alerts.cpp).
  Result<std::vector<ContainerAlertInfo>> GetContainerAlert(const context::Ctx& ctx,
                                                            const std::string& ip,
                                                            const std::string& level) override;
  Err UpdateContainerAlert(const context::Ctx& ctx, const std::string& ip,
                           const UpdateContainerAlertArgs& args) override;
  Err DeleteContainerAlert(const context::Ctx& ctx, const std::string& ip,
                           const std::string& level) override;
  Result<std::vector<ContainerAlertInfo>> GetServiceAlert(const context::Ctx& ctx,
                                                          const std::string& stack,
                                                          const std::string& service,
                                                          const std::string& level) override;
  Err UpdateServiceAlert(const context::Ctx& ctx, const std::string& stack,
                         const std::string& service, const UpdateContainerAlertArgs& args) override;
  Err DeleteServiceAlert(const context::Ctx& ctx, const std::string& stack,
                         const std::string& service, const std::string& level) override;
  Err UpdateAllContainerAlert(const context::Ctx& ctx, const std::string& stack,
                              const std::string& service,
                              const UpdateContainerAlertArgs& args) override;
  Result<std::vector<ApAlertInfo>> GetApAlert(const context::Ctx& ctx, const std::string& apid,
                                              const std::string& level) override;
  Err UpdateApAlert(const context::Ctx& ctx, const std::string& apid,
                    const UpdateApAlertArgs& args) override;
  Err DeleteApAlert(const context::Ctx& ctx, const std::string& apid,
                    const std::string& level) override;
  Result<std::vector<ConfigServiceSpecInfo>> ListConfigServiceSpecs(
      const context::Ctx& ctx) override;
  Err CreateConfigServiceSpec(const context::Ctx& ctx,
                              const CreateConfigServiceSpecArgs& args) override;
  Result<ConfigServiceSpecInfo> GetConfigServiceSpec(const context::Ctx& ctx,
                                                     const std::string& ns) override;
  Err UpdateConfigServiceSpec(const context::Ctx& ctx, const std::string& ns,
                              const UpdateConfigServiceSpecArgs& args) override;
  Err DeleteConfigServiceSpec(const context::Ctx& ctx, const std::string& ns) override;
  Result<WebProxyInfo> GetWebProxy(const context::Ctx& ctx, const GetWebProxyArgs& args) override;

  // GET /v3/aps?<filterKey>=<filterValue>, both kept but for the bytes that
  // would change the query's structure. Not part of VelkClient; nothing
  // calls it.
  Result<std::vector<ListApInfo>> ListApsFilter(const context::Ctx& ctx,
                                                const std::string& filterKey,
                                                const std::string& filterValue);
  // The streams sign with it; absent without an access key.
  const std::optional<mac::Mac>& kmac() const { return kmac_; }
  const std::string& host() const { return host_; }
  const std::shared_ptr<logging::Logger>& logger() const { return logger_; }

 private:
  // One wait of waits.cpp; a stack wait ignores `service`.
  Err wait(const WaitTarget& target, const std::string& stack, const std::string& service);
  // One pass of a poller: whether the target holds; a failed query's error.
  Result<bool> stackRunning(const context::Ctx& ctx, const std::string& stack);
  Result<bool> serviceReached(const context::Ctx& ctx, const WaitTarget& target,
                              const std::string& stack, const std::string& service);

  // The cleaned host followed by `path` (already escaped).
  std::string Url(std::string_view path) const { return host_ + std::string(path); }
  // One WebDAV exchange of the file operations: built, logged, sent with Do.
  Result<http::Response> Webdav(const context::Ctx& ctx, std::string_view method,
                                const std::string& ip, const std::string& path,
                                std::shared_ptr<http::Body> body, std::string_view depth);

  const VelkConfig config_;
  const std::string host_;
  const std::shared_ptr<logging::Logger> logger_;
  const std::optional<mac::Mac> kmac_;
  const rpc::Client rpc_;
};

}  // namespace vurn::vurnsdk
