/*
 * Shows one job instance as two tables, first the instance itself and then its tasks. A single
 * lookup supplies both, and the first table is written before the second is built. Each step's
 * error is wrapped with the name of the table it belongs to.
 */
#include <algorithm>
#include <vector>

#include "cli/utils/table/table.h"
#include "cli/vurn/commands/commands.h"
#include "cli/vurn/commands/jobs/jobs.h"
#include "cli/vurn/commands/jobs/rows.h"
#include "cli/vurn/frame/invoker.h"
#include "cli/vurn/shared/output/output.h"
#include "errors/errors.h"

namespace vurn {

cli::CommandPtr CmdJobsInstacesInspect(Vurn& v) {
  return std::make_shared<cli::Command>(cli::Command{
      .name = "inspect",
      .usage = "inspect a job instance",
      .args_usage = "<jobName> <jobInstanceId>",
      .flags = {cli::BoolFlag("no-header", "list jobs without header")},
      .action = WrapAction(v, JobsInstancesInspect),
  });
}

Err JobsInstancesInspect(Vurn& v, std::shared_ptr<vurnsdk::VelkClient> client,
                         JobsInstancesInspectArgs args) {
  auto instance = client->GetJobInstance(context::Background(), args.JobName, args.JobInstanceId);
  if (!instance) return errors::Wrap(instance.error(), "fail to get job instance");
  const vurnsdk::JobInstance& in = *instance;

  auto head = table::NewTable({"instance", "status", "created", "started", "finished"}, v.Term);
  if (Err e = head->Append({in.InstanceID, in.Status, TimeText(in.CreatedAt),
                            TimeText(in.StartedAt), TimeText(in.FinishedAt)})) {
    return errors::Wrap(e, "fail to list job instance");
  }
  auto text = head->Render({.NoHeader = args.NoHeader});
  if (!text) return errors::Wrap(text.error(), "fail to list job instance");
  // The added line feed sets the two tables apart. From here on standard output already holds the
  // instance table, so a later failure leaves partial output.
  if (Err e = WriteOut(v, *text + "\n")) return errors::Wrap(e, "fail to list job instance");

  // The record is reached through a const reference, so its tasks are copied before they are
  // sorted.
  std::vector<vurnsdk::JobTask> tasks = in.Tasks;
  // The sort has to be the stable one: sortJobTask calls a task without a start time equal to any
  // other, which is no valid order for std::sort.
  std::stable_sort(tasks.begin(), tasks.end(), sortJobTask);
  auto list = table::NewTable({"task", "name", "status", "created", "started", "finished"}, v.Term);
  for (const vurnsdk::JobTask& task : tasks) {
    if (Err e = list->Append({task.ID, task.Name, task.Status, TimeText(task.CreatedAt),
                              TimeText(task.StartedAt), TimeText(task.FinishedAt)})) {
      return errors::Wrap(e, "fail to list task");
    }
  }
  // `text` is used again; the instance table it held has been written by now.
  text = list->Render({.NoHeader = args.NoHeader});
  if (!text) return errors::Wrap(text.error(), "fail to list task");
  if (Err e = WriteOut(v, *text)) return errors::Wrap(e, "fail to list task");
  return nullptr;
}

}  // namespace vurn
