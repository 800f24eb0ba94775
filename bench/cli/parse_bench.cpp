// Reading a stack file of many services and a log query of many terms, at 10k
// and 100k items. Both readers are meant to be linear: the fitted O(N) line's
// RMS stays small and the time per item (items_per_second) at 100k stays near
// the one at 10k; a quadratic reader took ten times as long per item.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/utils/logservice/logservice.h"
#include "cli/vurn/shared/stackfile/stackfile.h"

namespace vurn {
namespace {

std::string StackFile(int64_t services) {
  std::string text = "services:\n";
  for (int64_t k = 0; k < services; ++k) {
    text += "  web" + std::to_string(k) + ":\n    image: web:1\n    instance-num: 2\n";
  }
  return text;
}

void BM_ReadStackExport(benchmark::State& state) {
  const std::string text = StackFile(state.range(0));
  for (auto _ : state) {
    auto stack = stackfile::ReadStackExport(text);
    if (!stack || stack->Services->size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("stack file not read");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadStackExport)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ParseQuery(benchmark::State& state) {
  std::string text = "reqId:r0";
  for (int64_t k = 1; k < state.range(0); ++k)
    text += (k % 2 ? ",reqId:r" : "|reqId:r") + std::to_string(k);
  logservice::queryParser parser;
  for (auto _ : state) {
    auto query = parser.parseQuery(text);
    if (!query) {
      state.SkipWithError("query not parsed");
      break;
    }
    benchmark::DoNotOptimize(query);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseQuery)
    ->RangeMultiplier(10)
    ->Range(10000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace vurn

BENCHMARK_MAIN();
