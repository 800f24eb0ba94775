// The stack file: the YAML document of one stack (its metadata, services and
// the access points that lead to them) that `stacks export` writes and
// `stacks run` reads, and the service export file, which is one entry of its
// services. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vurnsdk/ap_records.h"
#include "vurnsdk/stack_records.h"

namespace vurn::stackfile {

using vurnsdk::TextList;

// A mapping of the file in the order read or built; keys are unique.
template <class T>
using Entries = std::vector<std::pair<std::string, T>>;

// One service. Empty, zero and false values are not written; a list read as
// missing or null stays absent, an explicit [] present and empty.
struct ServiceExport {
  std::string Image;
  int64_t InstanceNum = 0;
  std::string Workdir;
  std::string AutoRestart;
  std::string Cmd;         // the words joined with single blanks
  std::string Entrypoint;  // the same
  TextList Envs;
  TextList Volumes;  // volume texts
  TextList Hosts;
  TextList Metadata;
  TextList LogCollectors;  // log-collector texts
  bool Stateful = false;
  int64_t StopGraceSec = 0;
  std::string UnitType;
  int64_t UpdateParallelism = 0;
  bool operator==(const ServiceExport&) const = default;
};

struct ApPortBackend {
  std::string Service;
  int64_t Weight = 0;
  bool operator==(const ApPortBackend&) const = default;
};

struct ApPort {
  int64_t BackendPort = 0;
  std::string Proto;
  std::vector<ApPortBackend> Backends;  // not written when empty
  bool operator==(const ApPort&) const = default;
};

struct ApExport {
  std::string Type;
  std::string Provider;
  std::string UnitType;   // "TRAFFIC" or "BW_<n>M"
  std::string Host;       // not written when empty
  Entries<ApPort> Ports;  // by frontend port text
  bool operator==(const ApExport&) const = default;
};

struct StackExport {
  TextList Metadata;
  std::optional<Entries<ServiceExport>> Services;  // by service name
  std::vector<ApExport> Aps;
  bool operator==(const StackExport&) const = default;
};

// The order of `services` and `ports` keys: texts compared byte by byte,
// except that runs of digits compare by their value whatever their length
// ("web2" < "web10", "80" < "443"); equal values ("01", "1") are equal, so
// std::stable_sort keeps their order.
bool NaturalLess(std::string_view a, std::string_view b);

// Whether `s` must be written quoted to be read back as this text by a
// YAML 1.1 reader: it would resolve as null, a boolean, a number, a
// timestamp, the value key "=" or the merge key "<<".
bool NeedsQuotes(std::string_view s);

// The platform's service records as exported: the command and entry point
// joined with blanks, volumes and log collectors in their text forms; name,
// confs and GPU ids are not carried.
ServiceExport serviceExportFromAPISpec(const vurnsdk::ServiceExportInfo& info);
ServiceExport serviceExportFromAPISpec(const vurnsdk::CreateServiceArgs& args);

// The stack's metadata and services (a later service of the same name
// replaces an earlier one, in its place) with the access points given.
StackExport generateStackExport(const vurnsdk::CreateStackArgs& stack, std::vector<ApExport> aps);

// The YAML text, keys in the format's order with `services` and `ports` in
// NaturalLess order, every text scalar (keys included) that NeedsQuotes
// double-quoted. Fails only when the writer does.
Result<std::string> WriteServiceExport(const ServiceExport& service);
Result<std::string> WriteStackExport(const StackExport& stack);

// Reads a stack file. Unknown keys are ignored; a missing or null value is
// empty; a text takes any scalar's text, an integer a YAML 1.1 integer within
// 64 bits, a boolean a YAML 1.1 boolean (quoted forms are texts); mapping
// keys are texts, a later duplicate replacing an earlier one in its place.
// An empty or comment-only document is the empty stack. Fails with
// "yaml: line L, column C: ..." for text that is no YAML, a top level that is
// no mapping, or a value of the wrong kind.
Result<StackExport> ReadStackExport(std::string_view text);

// The CreateServiceArgs of one `services` entry for the stack `stack`:
// `cmd` and `entrypoint` split at blanks outside quotes and brackets (quotes
// kept; empty gives a present, empty list), the volume and log-collector texts read, and in
// each env entry "{{stack}}" replaced by `stack`, then "{{service}}" by
// "<stack>/<name>" (`name` alone for the empty stack). No defaults. Errors:
// the splitter's and the readers', unwrapped.
Result<vurnsdk::CreateServiceArgs> CreateServiceFromExport(const std::string& stack,
                                                           const std::string& name,
                                                           const ServiceExport& service);

}  // namespace vurn::stackfile
