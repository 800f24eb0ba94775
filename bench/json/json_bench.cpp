// Decoding and encoding a service listing: a few hundred records shaped like
// the platform's service records (nested specs, lists, times, maps).
#include <benchmark/benchmark.h>

#include "json/record.h"

namespace vurn::json {
namespace {

struct LogCollector {
  std::string Directory;
  std::optional<std::vector<std::string>> Patterns;
};
// Ties each JSON key to a member pointer. The unnamed Of<LogCollector> parameter only picks the
// overload by type, so each record here has a table of its own.
constexpr auto JsonFields(Of<LogCollector>) {
  return Fields(F("directory", &LogCollector::Directory), F("patterns", &LogCollector::Patterns));
}

// Service holds this record twice, so a field added here is coded twice per service. The optional
// lists can tell an absent list from an empty one, which a plain vector could not.
struct Spec {
  std::string AutoRestart;
  std::optional<std::vector<std::string>> Command, EntryPoint, Envs, Hosts;
  std::string Image;
  std::optional<std::vector<LogCollector>> LogCollectors;
  int64_t StopGraceSec = 0;
  std::string WorkDir, UnitType;
};
// The optional lists here carry kOmitAbsent, while LogCollector's Patterns and the optional lists
// of Service carry no flag, so the listing exercises both kinds.
constexpr auto JsonFields(Of<Spec>) {
  return Fields(F("autoRestart", &Spec::AutoRestart), F("command", &Spec::Command, kOmitAbsent),
                F("entryPoint", &Spec::EntryPoint, kOmitAbsent),
                F("envs", &Spec::Envs, kOmitAbsent), F("hosts", &Spec::Hosts, kOmitAbsent),
                F("image", &Spec::Image), F("logCollectors", &Spec::LogCollectors, kOmitAbsent),
                F("stopGraceSec", &Spec::StopGraceSec, kOmitEmpty), F("workDir", &Spec::WorkDir),
                F("unitType", &Spec::UnitType));
}

struct Volume {
  std::string FsType, MountPath, Name, UnitType;
};
constexpr auto JsonFields(Of<Volume>) {
  return Fields(F("fsType", &Volume::FsType), F("mountPath", &Volume::MountPath),
                F("name", &Volume::Name), F("unitType", &Volume::UnitType));
}

struct Service {
  std::optional<std::vector<std::string>> ContainerIps;
  int64_t InstanceNum = 0, UpdateParallelism = 0;
  std::optional<std::vector<std::string>> Metadata;
  std::string Name;
  int64_t Revision = 0;
  Spec spec;
  std::string Stack, State;
  bool Stateful = false;
  std::string Status;
  Spec UpdateSpec;
  std::optional<std::vector<Volume>> Volumes;
  int64_t UpdateProgress = 0;
  Time CreatedAt, UpdatedAt;
  std::map<std::string, std::string> Labels;
};
constexpr auto JsonFields(Of<Service>) {
  return Fields(F("containerIps", &Service::ContainerIps), F("instanceNum", &Service::InstanceNum),
                F("updateParallelism", &Service::UpdateParallelism),
                F("metadata", &Service::Metadata), F("name", &Service::Name),
                F("revision", &Service::Revision), F("spec", &Service::spec),
                F("stack", &Service::Stack), F("state", &Service::State),
                F("stateful", &Service::Stateful), F("status", &Service::Status),
                F("updateSpec", &Service::UpdateSpec), F("volumes", &Service::Volumes),
                F("updateProgress", &Service::UpdateProgress), F("createdAt", &Service::CreatedAt),
                F("updatedAt", &Service::UpdatedAt), F("labels", &Service::Labels, kOmitEmpty));
}

// Builds n records from the index alone, so each run and each benchmark gets the same data. An n
// of 0 gives an empty vector.
std::vector<Service> Listing(int n) {
  std::vector<Service> out;
  for (int i = 0; i < n; ++i) {
    Service s;
    s.Name = "service-" + std::to_string(i);
    // Seven stack names repeat: i = 9 gives stack-2.
    s.Stack = "stack-" + std::to_string(i % 7);
    // The remainder keeps the third octet within 0 to 249: i = 260 gives 10, the same pair of
    // addresses as record 10.
    s.ContainerIps = std::vector<std::string>{"10.0." + std::to_string(i % 250) + ".1",
                                              "10.0." + std::to_string(i % 250) + ".2"};
    s.InstanceNum = 2;
    s.UpdateParallelism = 1;
    // Present but empty, unlike spec.EntryPoint and spec.Hosts, which stay absent.
    s.Metadata.emplace();
    s.Revision = i;
    s.spec.AutoRestart = "on_failure";
    s.spec.Command = std::vector<std::string>{"/bin/server", "--port", "8080"};
    s.spec.Envs = std::vector<std::string>{"MODE=prod", "REGION=one", "LEVEL=info"};
    s.spec.Image = "registry.example/app/web:1." + std::to_string(i);
    s.spec.LogCollectors =
        std::vector<LogCollector>{{"/var/log", std::vector<std::string>{"*.log"}}};
    s.spec.StopGraceSec = 30;
    s.spec.WorkDir = "/srv";
    s.spec.UnitType = "1U1G";
    // The copy must come after the last assignment to spec; a field set later would be missing
    // from UpdateSpec.
    s.UpdateSpec = s.spec;
    s.State = "DEPLOYED";
    s.Status = "RUNNING";
    s.Volumes = std::vector<Volume>{{"ext4", "/data", "data", "10G"}};
    // CreatedAt gets non-zero second and third arguments, the latter 28800, and UpdatedAt gets
    // zeros, so the text holds times of both kinds.
    s.CreatedAt = Time::FromUnix(1700000000 + i, 123456789, 8 * 3600);
    s.UpdatedAt = Time::FromUnix(1700100000 + i, 0, 0);
    s.Labels = {{"team", "web"}, {"tier", "front"}};
    out.push_back(std::move(s));
  }
  return out;
}

void BM_Decode(benchmark::State& state) {
  // The text is made before the loop and so is not timed.
  const std::string text = *Encode(Listing(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // The result is local to the loop body, so freeing the decoded records counts towards each
    // iteration.
    Result<std::vector<Service>> list = Decode<std::vector<Service>>(text);
    benchmark::DoNotOptimize(list);
  }
  // Each iteration handles state.range(0) records, so items per second means records per second:
  // 10 iterations at 300 count as 3000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Decode)->Arg(300);

// The parse alone, to see what walking the field tables adds to it.
void BM_ParseOnly(benchmark::State& state) {
  // Must stay the same input as in BM_Decode, or the two times cannot be compared.
  const std::string text = *Encode(Listing(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    Result<Value> v = Parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseOnly)->Arg(300);

void BM_Encode(benchmark::State& state) {
  const std::vector<Service> list = Listing(static_cast<int>(state.range(0)));
  // One encode outside the loop gives the size; the list is const, so the timed encodes have the
  // same input.
  const size_t bytes = Encode(list)->size();
  for (auto _ : state) {
    Result<std::string> text = Encode(list);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Encode)->Arg(300);

// Encodes the same records as BM_Encode with 4 as the second argument. It reports no bytes, so
// compare the two by items per second.
void BM_EncodeIndented(benchmark::State& state) {
  const std::vector<Service> list = Listing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Result<std::string> text = Encode(list, 4);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeIndented)->Arg(300);

}  // namespace
}  // namespace vurn::json

BENCHMARK_MAIN();
