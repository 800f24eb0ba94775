// A GoogleMock VelkClient for command tests that only need the calls made
// and their answers; tests where the wire matters use the fake platform. The
// operations stand in the sections and order of velk_client.h.
#pragma once

#include <gmock/gmock.h>

#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {

// Replaces the whole client with gmock methods, so a command under test can be checked by the
// calls it makes and fed the answers it needs. No method here calls another or keeps state:
// creating a stack does not make it show up in a listing, and a stop does not change what an
// inspect returns, unless the test scripts it so. Calls that depend on each other therefore need
// their own actions, and a sequence where the order matters. A call with no expectation gets
// gmock's default result and a warning; wrapping the class in StrictMock turns it into a failure.
class MockVelkClient : public VelkClient {
 public:
  // The result is a reference, for which gmock has no default, so a test that reaches this needs
  // ReturnRef on a VelkConfig that outlives the calls.
  MOCK_METHOD(const VelkConfig&, GetConfig, (), (const, override));

  // Stacks and services.
  MOCK_METHOD(Result<std::vector<StackInfo>>, ListStacks, (const context::Ctx& ctx), (override));
  // Without an action this returns a default-made Err, which equals nullptr and means success. The
  // same goes for the other methods that return Err, so a test of a failure path has to return an
  // error explicitly.
  MOCK_METHOD(Err, CreateStack, (const context::Ctx& ctx, const CreateStackArgs& args), (override));
  MOCK_METHOD(Result<StackInfo>, GetStack, (const context::Ctx& ctx, const std::string& stack),
              (override));
  MOCK_METHOD(Err, UpdateStack,
              (const context::Ctx& ctx, const std::string& stack, const UpdateStackArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteStack, (const context::Ctx& ctx, const std::string& stack), (override));
  // The answer has the type that CreateStack and SyncCreateStack take, so one value can serve both
  // as the scripted export and as the expected argument of a later create.
  MOCK_METHOD(Result<CreateStackArgs>, GetStackExport,
              (const context::Ctx& ctx, const std::string& stack), (override));
  MOCK_METHOD(Err, StartStack, (const context::Ctx& ctx, const std::string& stack), (override));
  MOCK_METHOD(Err, StopStack, (const context::Ctx& ctx, const std::string& stack), (override));
  MOCK_METHOD(Result<std::vector<ServiceInfo>>, ListServices,
              (const context::Ctx& ctx, const std::string& stack), (override));
  MOCK_METHOD(Err, CreateService,
              (const context::Ctx& ctx, const std::string& stack, const CreateServiceArgs& args),
              (override));
  // The stack comes before the service here and in the other service calls. Both are strings, so
  // swapped matchers compile and only show up as an unmatched call.
  MOCK_METHOD(Result<ServiceInfo>, GetServiceInspect,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  // This returns a different type from GetServiceInspect, so a test that uses both has to script
  // each one.
  MOCK_METHOD(Result<ServiceExportInfo>, GetServiceExport,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  MOCK_METHOD(Err, UpdateService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const UpdateServiceArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  MOCK_METHOD(Err, DeployService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const DeployServiceArgs& args),
              (override));
  MOCK_METHOD(Err, ScaleService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const ScaleServiceArgs& args),
              (override));
  MOCK_METHOD(Err, StartService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  MOCK_METHOD(Err, StopService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  // Three strings of one type stand in a row: stack, service, volume. Distinct values for them,
  // such as "s", "web" and "v1", let a test catch a mix-up that equal values would hide.
  MOCK_METHOD(Err, ExtendServiceVolume,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const std::string& volume, const ExtendVolumeArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteServiceVolume,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const std::string& volume),
              (override));
  MOCK_METHOD(Err, SetServiceNatIP,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const SetServiceNatIPArgs& args),
              (override));
  // The result is a bare string inside a Result, so an empty address with success and a failed
  // lookup are separate answers that a test can script apart.
  MOCK_METHOD(Result<std::string>, GetServiceNatIP,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));

  // Waits.
  MOCK_METHOD(Err, SyncCreateStack, (const context::Ctx& ctx, const CreateStackArgs& args),
              (override));
  // Each method in this group has the parameters of its namesake without Sync, but is a separate
  // mock method. An expectation on UpdateStack is not met by a call to SyncUpdateStack, so the
  // test has to name the one the command is meant to use. Nothing waits here: the answer comes
  // back as soon as the action returns.
  MOCK_METHOD(Err, SyncUpdateStack,
              (const context::Ctx& ctx, const std::string& stack, const UpdateStackArgs& args),
              (override));
  MOCK_METHOD(Err, SyncCreateService,
              (const context::Ctx& ctx, const std::string& stack, const CreateServiceArgs& args),
              (override));
  MOCK_METHOD(Err, SyncUpdateService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const UpdateServiceArgs& args),
              (override));
  MOCK_METHOD(Err, SyncDeployService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const DeployServiceArgs& args),
              (override));
  MOCK_METHOD(Err, SyncScaleService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const ScaleServiceArgs& args),
              (override));
  MOCK_METHOD(Err, SyncStartService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  MOCK_METHOD(Err, SyncStopService,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service),
              (override));
  // As in ExtendServiceVolume, the size change travels in args, so a test has to match args as
  // well as the three names to pin down the whole call.
  MOCK_METHOD(Err, SyncExtendServiceVolume,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const std::string& volume, const ExtendVolumeArgs& args),
              (override));
  MOCK_METHOD(Err, SyncDeleteServiceVolume,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const std::string& volume),
              (override));

  // Containers.
  MOCK_METHOD(Result<ContainerInfo>, GetContainerInspect,
              (const context::Ctx& ctx, const std::string& ip), (override));
  // The list holds only strings, not ContainerInfo records, so code that lists containers and then
  // looks into each of them also needs GetContainerInspect scripted for each string returned.
  MOCK_METHOD(Result<std::vector<std::string>>, ListContainers,
              (const context::Ctx& ctx, const ListContainersArgs& args), (override));
  // The ip is the only key of this call, so a test with several containers can set one expectation
  // per address and give each its own result.
  MOCK_METHOD(Err, StartContainer, (const context::Ctx& ctx, const std::string& ip), (override));
  MOCK_METHOD(Err, StopContainer, (const context::Ctx& ctx, const std::string& ip), (override));
  MOCK_METHOD(Err, RestartContainer, (const context::Ctx& ctx, const std::string& ip), (override));
  MOCK_METHOD(Err, CommitContainerImage,
              (const context::Ctx& ctx, const std::string& ip,
               const CommitContainerImageArgs& args),
              (override));
  // The mock does not tie this answer to the execId of the two calls below. A test that cares has
  // to match the execId there against the value it returned here.
  MOCK_METHOD(Result<ExecContainerRet>, ExecContainer,
              (const context::Ctx& ctx, const std::string& ip, const ExecContainerArgs& args),
              (override));
  MOCK_METHOD(Err, ResizeContainerExecTerm,
              (const context::Ctx& ctx, const std::string& ip, const std::string& execId,
               const ResizeContainerExecTermArgs& args),
              (override));
  // opts is passed by value, so an action works on its own copy, and assigning to a field of it
  // does not reach the caller.
  MOCK_METHOD(Err, StartContainerExec,
              (const context::Ctx& ctx, const std::string& ip, const std::string& execId,
               const StartContainerExecArgs& args, StartContainerExecOpts opts),
              (override));

  // Container files.
  MOCK_METHOD(Err, UploadToContainer,
              (const context::Ctx& ctx, const std::string& ip, const std::string& path,
               std::shared_ptr<http::Body> body),
              (override));
  // Return hands out the same Body object on every call, so a second call would get a stream that
  // may already have been read. When more than one download is expected, use an action that makes
  // a new body each time.
  MOCK_METHOD(Result<std::shared_ptr<http::Body>>, DownloadFromContainer,
              (const context::Ctx& ctx, const std::string& ip, const std::string& path),
              (override));
  // This too answers with a stream and not with a record, so the test has to supply the bytes that
  // the command is going to read.
  MOCK_METHOD(Result<std::shared_ptr<http::Body>>, StatContainerFile,
              (const context::Ctx& ctx, const std::string& ip, const std::string& path,
               const StatContainerFileArgs& args),
              (override));
  MOCK_METHOD(Err, MkdirInContainer,
              (const context::Ctx& ctx, const std::string& ip, const std::string& path),
              (override));

  // Logs.
  MOCK_METHOD(Result<LogsSearchResult>, SearchContainerLogs,
              (const context::Ctx& ctx, const SearchContainerLogsArgs& args), (override));
  // opts is a copy, but its ExitCh and ErrorCh are shared pointers, so an action can send on the
  // channels the caller holds. Returning only a reader sends nothing: a command that waits on
  // ErrorCh for the outcome would block until the action or the test provides one.
  MOCK_METHOD(Result<std::shared_ptr<http::Body>>, GetContainerLogsRealtime,
              (const context::Ctx& ctx, const std::string& ip, const std::string& since,
               const std::string& tail, GetContainerLogsRealtimeOpts opts),
              (override));

  // Access points.
  MOCK_METHOD(Result<std::vector<ListApInfo>>, ListAps,
              (const context::Ctx& ctx, const ListApsArgs& args), (override));
  // This returns the record type that ListAps lists, while SearchAp and GetAp return FullApInfo,
  // so one prepared value cannot serve all four.
  MOCK_METHOD(Result<ListApInfo>, CreateAp, (const context::Ctx& ctx, const CreateApArgs& args),
              (override));
  // The mode comes before the search text, and both are strings, so a matcher for one is accepted
  // in the place of the other.
  MOCK_METHOD(Result<FullApInfo>, SearchAp,
              (const context::Ctx& ctx, const std::string& mode, const std::string& searchArg),
              (override));
  MOCK_METHOD(Result<FullApInfo>, GetAp, (const context::Ctx& ctx, const std::string& apid),
              (override));
  MOCK_METHOD(Err, UpdateAp,
              (const context::Ctx& ctx, const std::string& apid, const SetApDescArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteAp, (const context::Ctx& ctx, const std::string& apid), (override));
  // The port is text, so an equality matcher compares characters: "80" does not match "080".
  MOCK_METHOD(Err, SetApPort,
              (const context::Ctx& ctx, const std::string& apid, const std::string& port,
               const SetApPortArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteApPort,
              (const context::Ctx& ctx, const std::string& apid, const std::string& port),
              (override));
  MOCK_METHOD(Err, EnableApPort,
              (const context::Ctx& ctx, const std::string& apid, const std::string& port),
              (override));
  MOCK_METHOD(Err, DisableApPort,
              (const context::Ctx& ctx, const std::string& apid, const std::string& port),
              (override));
  using HealthMap = std::map<std::string, std::string>;
  // The alias keeps the comma of the map type out of the macro call. Written inline and without
  // parentheses, std::map<std::string, std::string> would be split there into two macro arguments.
  MOCK_METHOD(Result<HealthMap>, GetHealthcheck,
              (const context::Ctx& ctx, const std::string& apid, const std::string& port),
              (override));
  using ContainerRatios = std::optional<std::vector<SetApContainerOptionsArgs>>;
  // The optional gives two kinds of nothing: no list, and a list with no entries. They compare
  // unequal, so an expectation has to say which one it wants, std::nullopt or an empty vector.
  MOCK_METHOD(Err, ApSetContainer,
              (const context::Ctx& ctx, const std::string& apid, const std::string& port,
               const ContainerRatios& args),
              (override));
  // The range is two separate strings, lower end first going by their names, and the mock checks
  // neither order nor format. A call with "8010" and "8000" is recorded like one with "8000" and
  // "8010".
  MOCK_METHOD(Err, SetApPortRange,
              (const context::Ctx& ctx, const std::string& apid, const std::string& fromPort,
               const std::string& toPort, const SetApPortRangeArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteApPortRange,
              (const context::Ctx& ctx, const std::string& apid, const std::string& fromPort,
               const std::string& toPort),
              (override));
  MOCK_METHOD(Err, EnableApPortRange,
              (const context::Ctx& ctx, const std::string& apid, const std::string& fromPort,
               const std::string& toPort),
              (override));
  MOCK_METHOD(Err, DisableApPortRange,
              (const context::Ctx& ctx, const std::string& apid, const std::string& fromPort,
               const std::string& toPort),
              (override));
  MOCK_METHOD(Err, PublishUserDomain,
              (const context::Ctx& ctx, const std::string& apid, const SetUserDomainArgs& args),
              (override));
  // This takes the same argument type as PublishUserDomain, so only the method name in the
  // expectation tells the two operations apart.
  MOCK_METHOD(Err, UnpublishUserDomain,
              (const context::Ctx& ctx, const std::string& apid, const SetUserDomainArgs& args),
              (override));
  MOCK_METHOD(Result<std::vector<std::string>>, ListProviders, (const context::Ctx& ctx),
              (override));

  // Jobs.
  MOCK_METHOD(Result<std::vector<JobInfo>>, ListJobs, (const context::Ctx& ctx), (override));
  MOCK_METHOD(Result<JobInfo>, GetJob, (const context::Ctx& ctx, const std::string& name),
              (override));
  MOCK_METHOD(Err, CreateJob, (const context::Ctx& ctx, const CreateJobArgs& args), (override));
  MOCK_METHOD(Err, UpdateJob,
              (const context::Ctx& ctx, const std::string& name, const UpdateJobArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteJob, (const context::Ctx& ctx, const std::string& name), (override));
  // The answer is a JobInstanceID, while the instance calls below take the id as a string, so a
  // test that follows a run through has to keep both in step.
  MOCK_METHOD(Result<JobInstanceID>, RunJob,
              (const context::Ctx& ctx, const std::string& name, const RunJobArgs& args),
              (override));
  MOCK_METHOD(Result<JobInstance>, GetJobInstance,
              (const context::Ctx& ctx, const std::string& name, const std::string& id),
              (override));
  MOCK_METHOD(Err, DeleteJobInstance,
              (const context::Ctx& ctx, const std::string& name, const std::string& id),
              (override));
  MOCK_METHOD(Err, StopJobInstance,
              (const context::Ctx& ctx, const std::string& name, const std::string& id),
              (override));

  // Alert rules, config service specs and the web proxy.
  MOCK_METHOD(Result<std::vector<ContainerAlertInfo>>, GetContainerAlert,
              (const context::Ctx& ctx, const std::string& ip, const std::string& level),
              (override));
  // Reading and deleting take a level as a parameter, but updating does not, so an expectation
  // here has no level argument to match and can only look at args.
  MOCK_METHOD(Err, UpdateContainerAlert,
              (const context::Ctx& ctx, const std::string& ip,
               const UpdateContainerAlertArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteContainerAlert,
              (const context::Ctx& ctx, const std::string& ip, const std::string& level),
              (override));
  MOCK_METHOD(Result<std::vector<ContainerAlertInfo>>, GetServiceAlert,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const std::string& level),
              (override));
  MOCK_METHOD(Err, UpdateServiceAlert,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const UpdateContainerAlertArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteServiceAlert,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const std::string& level),
              (override));
  // The parameters are the same as those of UpdateServiceAlert, so calling one in place of the
  // other compiles; an expectation on the exact method is what catches it.
  MOCK_METHOD(Err, UpdateAllContainerAlert,
              (const context::Ctx& ctx, const std::string& stack, const std::string& service,
               const UpdateContainerAlertArgs& args),
              (override));
  MOCK_METHOD(Result<std::vector<ApAlertInfo>>, GetApAlert,
              (const context::Ctx& ctx, const std::string& apid, const std::string& level),
              (override));
  MOCK_METHOD(Err, UpdateApAlert,
              (const context::Ctx& ctx, const std::string& apid, const UpdateApAlertArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteApAlert,
              (const context::Ctx& ctx, const std::string& apid, const std::string& level),
              (override));
  MOCK_METHOD(Result<std::vector<ConfigServiceSpecInfo>>, ListConfigServiceSpecs,
              (const context::Ctx& ctx), (override));
  MOCK_METHOD(Err, CreateConfigServiceSpec,
              (const context::Ctx& ctx, const CreateConfigServiceSpecArgs& args), (override));
  MOCK_METHOD(Result<ConfigServiceSpecInfo>, GetConfigServiceSpec,
              (const context::Ctx& ctx, const std::string& ns), (override));
  MOCK_METHOD(Err, UpdateConfigServiceSpec,
              (const context::Ctx& ctx, const std::string& ns,
               const UpdateConfigServiceSpecArgs& args),
              (override));
  MOCK_METHOD(Err, DeleteConfigServiceSpec, (const context::Ctx& ctx, const std::string& ns),
              (override));
  MOCK_METHOD(Result<WebProxyInfo>, GetWebProxy,
              (const context::Ctx& ctx, const GetWebProxyArgs& args), (override));
};

}  // namespace vurn::vurnsdk
