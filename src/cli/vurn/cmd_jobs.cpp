/*
 * Builds the hidden `jobs` command and lists jobs as a five-column table. Jobs fetches the whole
 * list, appends one row per job, renders the table to text and writes it last, so a failure before
 * the write prints nothing. Errors from these stages share one wrapping text.
 */
#include "cli/vurn/cmd_jobs.h"

#include "cli/utils/errors/errors.h"
#include "cli/utils/table/table.h"
#include "cli/vurn/cmd.h"
#include "cli/vurn/commands.h"
#include "cli/vurn/jobs/jobs.h"
#include "cli/vurn/output/output.h"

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
    // Cells must follow the header order given to NewTable. A "manual" job gets an empty run_at
    // cell whatever its RunAt holds.
    if (Err e = t->Append({job.Name, job.LastStatus, TimeText(job.LastRun), job.Mode,
                           job.Mode == "manual" ? "" : job.RunAt})) {
      return errors::Wrap(e, "fail to list jobs");
    }
  }
  auto text = t->Render({.NoHeader = args.NoHeader, .TruncateColumns = {"last_run"}});
  if (!text) return errors::Wrap(text.error(), "fail to list jobs");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list jobs");
  return nullptr;
}

}  // namespace vurn
