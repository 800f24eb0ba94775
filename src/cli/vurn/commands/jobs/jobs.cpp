/*
 * Fetches the jobs in one call and prints them as a table in the order received. The command also
 * carries the `instances` subcommands. Output is written after the last row has been added and the
 * table rendered, so an earlier error prints nothing.
 */
#include "cli/vurn/commands/jobs/jobs.h"

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/jobs/rows.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdJobs(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "jobs",
      .usage = "list jobs; manage jobs",
      .hidden = true,
      .flags = {cli::BoolFlag("no-header", "list jobs without header")},
      .subcommands = {CmdJobsInstances(v)},
      .action = WrapActionCheckArgsNum(v, Jobs, nullptr, 0),
  });
}

Err Jobs(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client, JobsArgs args) {
  auto jobs = client->ListJobs(context::Background());
  if (!jobs) return errors::Wrap(jobs.error(), "fail to list jobs");
  auto t = table::NewTable({"job", "last_status", "last_run", "mode", "run_at"}, v.Term);
  for (const vurnsdk::JobInfo& job : *jobs) {
    if (Err e = t->Append({job.Name, job.LastStatus, TimeText(job.LastRun), job.Mode,
                           job.Mode == "manual" ? "" : job.RunAt})) {
      return errors::Wrap(e, "fail to list jobs");
    }
  }
  // last_run is the column named for shortening when the terminal is too narrow for the table.
  auto text = t->Render({.NoHeader = args.NoHeader, .TruncateColumns = {"last_run"}});
  if (!text) return errors::Wrap(text.error(), "fail to list jobs");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list jobs");
  return nullptr;
}

}  // namespace vurn
