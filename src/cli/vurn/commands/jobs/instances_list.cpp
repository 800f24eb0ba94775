/*
 * Lists the first instances of a job with their states and times. The job record supplies the ids,
 * fanout::List looks each one up and sorts the records, and its collector fills a shared table
 * that is rendered once the whole fetch has succeeded. The footer and the table go out in one
 * write, so a failed lookup prints nothing.
 */
#include <algorithm>
#include <utility>
#include <vector>

#include "cli/utils/fanout/fanout.h"
#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/jobs/jobs.h"
#include "cli/vurn/commands/jobs/rows.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdJobsInstancesList(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "list",
      .usage = "list jobs instances; manage jobs instances",
      .args_usage = "<jobName>",
      .flags = {cli::IntFlag("n", "the number of instances would be listed", 10),
                cli::BoolFlag("no-header", "list jobs without header"),
                cli::BoolFlag("no-truncate",
                              "not truncate columns when term length is not large enough")},
      .action = WrapAction(v, JobsInstancesList),
  });
}

Err JobsInstancesList(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                      JobsInstancesArgs args) {
  auto job = client->GetJob(context::Background(), args.JobName);
  if (!job) return errors::Wrap(job.error(), "fail to get job");

  // The ids are chosen in the record's order before anything is fetched.
  const std::vector<std::string>& all = job->JobInstances;
  // Zero and negative N are handled before the cast, which would turn -1 into a huge unsigned
  // number. With N 10 and 3 ids, keep is 3, so the iterator range below stays inside the list.
  const size_t keep =
      args.N <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(args.N), all.size());
  std::vector<std::string> ids(all.begin(), all.begin() + static_cast<ptrdiff_t>(keep));

  // The collector may outlive this call after an error, so it owns the table.
  std::shared_ptr<table::Table> t(
      table::NewTable({"instance", "status", "created", "started", "finished"}, v.Term));
  // Lookups run concurrently, so the callbacks capture the client, the job's name and the table by
  // value and refer to no local of this function.
  Err e = fanout::List<std::string, vurnsdk::JobInstance>(
      std::move(ids), {.lookup =
                           [client, name = job->Name](const std::string& id) {
                             return client->GetJobInstance(context::Background(), name, id);
                           },
                       .before = sortJobInstance,
                       .collect = [t](std::vector<vurnsdk::JobInstance>& records) -> Err {
                         for (const auto& r : records) {
                           if (Err e = t->Append({r.InstanceID, r.Status, TimeText(r.CreatedAt),
                                                  TimeText(r.StartedAt), TimeText(r.FinishedAt)})) {
                             // An append error leaves the collector at once and becomes the
                             // outcome of the whole listing.
                             return e;
                           }
                         }
                         return nullptr;
                       }});
  if (e) return errors::Wrap(e, "fail to list job instances");

  auto text = t->Render({.NoHeader = args.NoHeader, .NoTruncate = args.NoTruncate});
  // The footer repeats N as it was asked for, not the number of rows: N 10 on a job with 3
  // instances reads "head 10 of total 3".
  if (!text) return errors::Wrap(text.error(), "fail to list job instances");
  *text += "\nJob instances: head " + std::to_string(args.N) + " of total " +
           std::to_string(all.size()) + ".";
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list job instances");
  return nullptr;
}

}  // namespace vurn
