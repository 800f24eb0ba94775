// The command tree: one builder per command path, each a free function of
// Vurn that returns the finished command with its flags, its action and its
// subcommands (built by calling the subcommand builders once each). Each
// command path has its own file, `vurn services run` in
// commands/services/run.cpp; a noun's argument records and handlers are
// declared in its commands/<noun>/<noun>.h (as version/version.h is).
//
// What a handler may use: the streams, the logger and the terminal of Vurn;
// the interfaces its parameters inject (the platform clients, AppAPI,
// ConfigAPI); src/cli/utils/*; its own noun's folder; and shared/. Never the
// HTTP stack, the fast dialer or the store's files directly (`vpn req` alone
// builds its own transport), and never another noun's folder: logic two
// nouns share goes into shared/.
//
// Actions keep a reference to the Vurn they were built with, so the tree must
// not outlive it. Builders only allocate; they never fail and never touch the
// world. Build the tree once per run, on one thread.
#pragma once

#include <vector>

#include "cli/parser/parser.h"
#include "cli/vurn/frame/vurn.h"

namespace vurn {

// The 18 top-level commands, in the order the program registers and lists
// them; each builder is called exactly once.
std::vector<cli::CommandPtr> BuildCommandTree(Vurn& v);

// `stacks`: rm, export, run, inspect, start, stop.
cli::CommandPtr CmdStacks(Vurn& v);
cli::CommandPtr CmdStacksRm(Vurn& v);
cli::CommandPtr CmdStacksExport(Vurn& v);
cli::CommandPtr CmdStacksRun(Vurn& v);
cli::CommandPtr CmdStacksInspect(Vurn& v);
cli::CommandPtr CmdStacksStart(Vurn& v);
cli::CommandPtr CmdStacksStop(Vurn& v);

// `services`: its own list takes no positional argument.
cli::CommandPtr CmdServices(Vurn& v);
// `services run`: 17 flags; the first 15 may also come from its option file.
cli::CommandPtr CmdServicesRun(Vurn& v);
cli::CommandPtr CmdServicesInspect(Vurn& v);
cli::CommandPtr CmdServicesRm(Vurn& v);
cli::CommandPtr CmdServicesScale(Vurn& v);
cli::CommandPtr CmdServicesExport(Vurn& v);
cli::CommandPtr CmdServicesExtendVolume(Vurn& v);
cli::CommandPtr CmdServicesRmVolume(Vurn& v);
cli::CommandPtr CmdServicesStart(Vurn& v);
cli::CommandPtr CmdServicesStop(Vurn& v);
cli::CommandPtr CmdServicesUpdate(Vurn& v);
cli::CommandPtr CmdServicesDeploy(Vurn& v);
cli::CommandPtr CmdServicesExpose(Vurn& v);
cli::CommandPtr CmdServicesUnexpose(Vurn& v);
cli::CommandPtr CmdServicesSetNat(Vurn& v);
cli::CommandPtr CmdServicesGetNat(Vurn& v);

// `jobs` (hidden): its own list takes no positional argument; `instances`
// has no action of its own and only holds list and inspect.
cli::CommandPtr CmdJobs(Vurn& v);
cli::CommandPtr CmdJobsInstances(Vurn& v);
cli::CommandPtr CmdJobsInstancesList(Vurn& v);
cli::CommandPtr CmdJobsInstacesInspect(Vurn& v);

cli::CommandPtr CmdSsh(Vurn& v);

// `maps`: its own list and `ip-providers` take no positional argument.
cli::CommandPtr CmdMaps(Vurn& v);
cli::CommandPtr CmdMapsCreate(Vurn& v);
cli::CommandPtr CmdMapsInspect(Vurn& v);
cli::CommandPtr CmdMapsUpdate(Vurn& v);
cli::CommandPtr CmdMapsHealthCheck(Vurn& v);
cli::CommandPtr CmdMapsSetPort(Vurn& v);
cli::CommandPtr CmdMapsIPProviders(Vurn& v);
cli::CommandPtr CmdMapsSetWeightRatio(Vurn& v);
cli::CommandPtr CmdMapsReleasePort(Vurn& v);
cli::CommandPtr CmdMapsRm(Vurn& v);
cli::CommandPtr CmdMapsBindDomain(Vurn& v);
cli::CommandPtr CmdMapsUnbindDomain(Vurn& v);
cli::CommandPtr CmdMapsSetPortRange(Vurn& v);
cli::CommandPtr CmdMapsReleasePortRange(Vurn& v);

cli::CommandPtr CmdEnv(Vurn& v);
cli::CommandPtr CmdLogin(Vurn& v);
cli::CommandPtr CmdInfo(Vurn& v);

cli::CommandPtr CmdVpn(Vurn& v);
cli::CommandPtr CmdVpnReq(Vurn& v);

cli::CommandPtr CmdLogs(Vurn& v);
cli::CommandPtr CmdLogsSearch(Vurn& v);
cli::CommandPtr CmdLogsTail(Vurn& v);

cli::CommandPtr CmdImages(Vurn& v);
cli::CommandPtr CmdImagesRm(Vurn& v);
cli::CommandPtr CmdImagesPush(Vurn& v);
cli::CommandPtr CmdImagesPull(Vurn& v);
cli::CommandPtr CmdImagesLoginDockerRegistry(Vurn& v);

cli::CommandPtr CmdUpgrade(Vurn& v);
// `version`: prints the program's name and version text (ShowVersion).
cli::CommandPtr CmdVersion(Vurn& v);

// `containers` and `ps` list the same containers; only `containers` has the
// subcommands and the gpu column.
cli::CommandPtr CmdContainers(Vurn& v);
cli::CommandPtr CmdContainersInspect(Vurn& v);
cli::CommandPtr CmdContainersScp(Vurn& v);
cli::CommandPtr CmdContainersCommit(Vurn& v);
cli::CommandPtr CmdContainersStop(Vurn& v);
cli::CommandPtr CmdContainersStart(Vurn& v);
cli::CommandPtr CmdContainersRestart(Vurn& v);
cli::CommandPtr CmdPs(Vurn& v);

cli::CommandPtr CmdApps(Vurn& v);
cli::CommandPtr CmdAppsCreate(Vurn& v);
cli::CommandPtr CmdAppsRm(Vurn& v);
cli::CommandPtr CmdAppsSwitch(Vurn& v);
cli::CommandPtr CmdAppsGrant(Vurn& v);
cli::CommandPtr CmdAppsRevoke(Vurn& v);
cli::CommandPtr CmdListGrants(Vurn& v);

cli::CommandPtr CmdLogout(Vurn& v);

// `alert`: methods, maps, services, containers; each rule group holds
// set-alert, del-alert, append-method, subtract-method, update-threshold.
cli::CommandPtr CmdAlerts(Vurn& v);
cli::CommandPtr CmdAlertMethods(Vurn& v);
cli::CommandPtr CmdAlertMethodAdd(Vurn& v);
cli::CommandPtr CmdAlertMethodUpdate(Vurn& v);
cli::CommandPtr CmdAlertMethodRemove(Vurn& v);
cli::CommandPtr CmdAlertMaps(Vurn& v);
cli::CommandPtr CmdMapsSetAlert(Vurn& v);
cli::CommandPtr CmdMapsDelAlert(Vurn& v);
cli::CommandPtr CmdMapsAppendAlertMethod(Vurn& v);
cli::CommandPtr CmdMapsSubtractAlertMethod(Vurn& v);
cli::CommandPtr CmdMapsUpdateAlertThreshold(Vurn& v);
cli::CommandPtr CmdAlertServices(Vurn& v);
cli::CommandPtr CmdServicesSetAlert(Vurn& v);
cli::CommandPtr CmdServicesDelAlert(Vurn& v);
cli::CommandPtr CmdServicesAppendAlertMethod(Vurn& v);
cli::CommandPtr CmdServicesSubtractAlertMethod(Vurn& v);
cli::CommandPtr CmdServicesUpdateAlertThreshold(Vurn& v);
cli::CommandPtr CmdAlertContainers(Vurn& v);
cli::CommandPtr CmdContainersSetAlert(Vurn& v);
cli::CommandPtr CmdContainersDelAlert(Vurn& v);
cli::CommandPtr CmdContainersAppendAlertMethod(Vurn& v);
cli::CommandPtr CmdContainersSubtractAlertMethod(Vurn& v);
cli::CommandPtr CmdContainersUpdateAlertThreshold(Vurn& v);

}  // namespace vurn
