// Signed platform calls per second that one client sustains with 32 tasks
// against the fake platform answering after a fixed latency, beside the
// ideal 32 / latency. "ratio" is the share of the ideal reached.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fake/platform.h"
#include "http/transport.h"
#include "vurnsdk/velk_client.h"

namespace {

constexpr int kTasks = 32;
constexpr int kCallsPerTask = 8;

// One fake per latency, started on first use and kept for the run.
vurn::fake::FakePlatform& Fake(int latency_ms) {
  static std::mutex mu;
  static std::map<int, std::unique_ptr<vurn::fake::FakePlatform>> fakes;
  std::lock_guard<std::mutex> lock(mu);
  auto& f = fakes[latency_ms];
  if (!f) {
    f = std::make_unique<vurn::fake::FakePlatform>();
    f->model().PutStack({"default", {{"web", {"10.0.0.2"}}}});
    vurn::fake::ServerOptions options;
    options.latency = std::chrono::milliseconds(latency_ms);
    options.record = false;
    if (f->Start(options) != nullptr) std::abort();
  }
  return *f;
}

void BM_SignedInspect32Tasks(benchmark::State& state) {
  const int latency_ms = static_cast<int>(state.range(0));
  auto& fake = Fake(latency_ms);
  namespace sdk = vurn::vurnsdk;
  auto client = sdk::NewVelkClient({.AccessKey = vurn::mac::AccessKey("AK"),
                                    .SecretKey = vurn::mac::SecretKey("SK"),
                                    .Host = fake.BaseUrl(),
                                    .UserAgent = "bench",
                                    .Transport = std::make_shared<vurn::http::Transport>()});
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::thread> tasks;
    tasks.reserve(kTasks);
    for (int t = 0; t < kTasks; ++t) {
      tasks.emplace_back([&] {
        for (int i = 0; i < kCallsPerTask; ++i) {
          if (!client->GetServiceInspect(nullptr, "", "web")) failures++;
        }
      });
    }
    for (auto& t : tasks) t.join();
  }
  if (failures > 0) state.SkipWithError("calls failed");
  const double calls = kTasks * kCallsPerTask;
  const double latency_s = latency_ms / 1000.0;
  using benchmark::Counter;
  state.counters["calls_per_s"] = Counter(calls, Counter::kIsIterationInvariantRate);
  state.counters["ideal_per_s"] = kTasks / latency_s;
  // calls per second times latency / 32, as a rate so it follows the timing
  state.counters["ratio"] = Counter(calls * latency_s / kTasks, Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SignedInspect32Tasks)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Arg(50)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
