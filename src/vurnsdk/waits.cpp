// The waits of VelkClient: the Sync* operations, each a write of stacks.cpp polled until done.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/thread.h"
#include "vurnsdk/velk_client_imp.h"
#include "vurnsdk/wait_records.h"

namespace vurn::vurnsdk {

constinit const NamedErr ErrWaitStackRunningTimeout("Timeout in wait4StackRunning");
constinit const NamedErr ErrWaitServiceRunningTimeout("Timeout in wait4ServiceRunning");
constinit const NamedErr ErrWaitServiceStoppedTimeout("Timeout in wait4ServiceStopped");

namespace {

// The polling task's completion signal: raising it never waits, so a task
// that outlives its wait ends on its own.
struct Done {
  std::mutex mu;
  std::condition_variable cv;
  bool raised = false;

  // The flag is set under the lock and stays set, so a Raise that comes before WaitFor is still
  // seen.
  void Raise() {
    std::lock_guard lock(mu);
    raised = true;
    cv.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return raised; });
  }
};

// A query made after the poller's own deadline: the poller gives up.
bool PastDeadline(const Err& e) { return ErrText(e) == "context deadline exceeded"; }

}  // namespace

// Starts a detached poller, then blocks until it raises done or WaitLimit passes. The caller's
// context is not handed in, so in the Sync operations it bounds the write alone. An empty stack
// name is polled as "default".
Err velkClientImp::wait(const WaitTarget& target, const std::string& stack_name,
                        const std::string& service) {
  const std::string stack = stack_name.empty() ? "default" : stack_name;
  // The poller may outlive the wait, and the client with it.
  std::shared_ptr<velkClientImp> self = shared_from_this();
  // Owned by both sides, because a late poller may still call Raise after wait has returned.
  auto done = std::make_shared<Done>();
  // Everything is captured by value, since the caller's references may be gone after a time-out;
  // the views inside target point at the string literals of wait_records.h.
  Err started = StartDetached([self, done, target, stack, service] {
    auto [ctx, cancel] = context::WithTimeout(context::Background(), self->config_.WaitLimit);
    for (;;) {
      Result<bool> reached = target.whole_stack ? self->stackRunning(ctx, stack)
                                                : self->serviceReached(ctx, target, stack, service);
      // Other query errors count as not yet and are tried again, so a lasting failure reaches the
      // caller as the target's time-out error, not as itself.
      if (!reached && PastDeadline(reached.error())) break;
      if (reached && *reached) {
        done->Raise();
        break;
      }
      std::this_thread::sleep_for(self->config_.WaitPeriod);
    }
    cancel();
  });
  // With no poller nothing would raise done, so the start error is returned without waiting.
  if (started) return started;
  if (done->WaitFor(config_.WaitLimit)) return nullptr;
  return *target.timeout;
}

// Checks the stack's own fields first, then takes its services one after another, each through a
// nested wait with its own poller and WaitLimit. One pass can therefore outlast the outer limit,
// and the outer poller can end only after that pass does.
Result<bool> velkClientImp::stackRunning(const context::Ctx& ctx, const std::string& stack) {
  auto info = GetStack(ctx, stack);
  if (!info) return Fail(info.error());
  if (!info->IsDeployed || info->Status != kStackRunning.status) return false;
  for (const std::string& service : info->Services.value_or(std::vector<std::string>{})) {
    // A service's time-out or start error only makes this pass false; the outer poller sleeps and
    // begins again with GetStack.
    if (wait(kServiceRunning, stack, service)) return false;
  }
  return true;
}

// The service's own fields must match before a container is queried. A missing or empty ip list
// passes on those fields alone.
Result<bool> velkClientImp::serviceReached(const context::Ctx& ctx, const WaitTarget& target,
                                           const std::string& stack, const std::string& service) {
  auto info = GetServiceInspect(ctx, stack, service);
  if (!info) return Fail(info.error());
  if (info->State != target.state || info->Status != target.status) return false;
  for (const std::string& ip : info->ContainerIps.value_or(std::vector<std::string>{})) {
    // Each container query gets a full WaitLimit rather than what is left of ctx. Its failure
    // gives false, not an error, so it does not end the poller through PastDeadline.
    auto [fresh, cancel] = context::WithTimeout(context::Background(), config_.WaitLimit);
    auto container = GetContainerInspect(fresh, ip);
    cancel();
    if (!container || container->Status != target.container_status) return false;
  }
  return true;
}

Err velkClientImp::SyncCreateStack(const context::Ctx& ctx, const CreateStackArgs& args) {
  if (Err e = CreateStack(ctx, args)) return e;
  return wait(kStackRunning, args.Name, "");
}

Err velkClientImp::SyncUpdateStack(const context::Ctx& ctx, const std::string& stack,
                                   const UpdateStackArgs& args) {
  if (Err e = UpdateStack(ctx, stack, args)) return e;
  return wait(kStackRunning, stack, "");
}

Err velkClientImp::SyncCreateService(const context::Ctx& ctx, const std::string& stack,
                                     const CreateServiceArgs& args) {
  if (Err e = CreateService(ctx, stack, args)) return e;
  return wait(kServiceRunning, stack, args.Name);
}

Err velkClientImp::SyncUpdateService(const context::Ctx& ctx, const std::string& stack,
                                     const std::string& service, const UpdateServiceArgs& args) {
  if (Err e = UpdateService(ctx, stack, service, args)) return e;
  // A manual update returns once the write has succeeded, without waiting for a running service.
  if (args.ManualUpdate) return nullptr;
  return wait(kServiceRunning, stack, service);
}

Err velkClientImp::SyncDeployService(const context::Ctx& ctx, const std::string& stack,
                                     const std::string& service, const DeployServiceArgs& args) {
  if (Err e = DeployService(ctx, stack, service, args)) return e;
  const std::string& op = args.Operation;
  // The first word, cut at spaces only and compared with case, decides whether to wait. "
  // COMPLETE now" gives from 2 and the next space at 10, so substr(2, 8) is "COMPLETE"; with no
  // later space the huge count is clamped to the end. An empty or blank string gives "" and no
  // wait.
  size_t from = op.find_first_not_of(' ');
  std::string word = from == std::string::npos ? "" : op.substr(from, op.find(' ', from) - from);
  if (word != "COMPLETE" && word != "ROLLBACK") return nullptr;
  return wait(kServiceRunning, stack, service);
}

Err velkClientImp::SyncScaleService(const context::Ctx& ctx, const std::string& stack,
                                    const std::string& service, const ScaleServiceArgs& args) {
  if (Err e = ScaleService(ctx, stack, service, args)) return e;
  return wait(kServiceRunning, stack, service);
}

Err velkClientImp::SyncStartService(const context::Ctx& ctx, const std::string& stack,
                                    const std::string& service) {
  if (Err e = StartService(ctx, stack, service)) return e;
  return wait(kServiceRunning, stack, service);
}

Err velkClientImp::SyncStopService(const context::Ctx& ctx, const std::string& stack,
                                   const std::string& service) {
  if (Err e = StopService(ctx, stack, service)) return e;
  return wait(kServiceStopped, stack, service);
}

Err velkClientImp::SyncExtendServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                           const std::string& service, const std::string& volume,
                                           const ExtendVolumeArgs& args) {
  if (Err e = ExtendServiceVolume(ctx, stack, service, volume, args)) return e;
  return wait(kServiceRunning, stack, service);
}

Err velkClientImp::SyncDeleteServiceVolume(const context::Ctx& ctx, const std::string& stack,
                                           const std::string& service, const std::string& volume) {
  if (Err e = DeleteServiceVolume(ctx, stack, service, volume)) return e;
  return wait(kServiceRunning, stack, service);
}

}  // namespace vurn::vurnsdk
