// Records of the log stream and the log search, with their JSON tables.
//
// A Hit member's tag lists the repositories ("pod", "access") whose log view
// may show it as an extra field; an empty tag is never shown. The line
// format reads the tags through json::ForEachField. Plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "chan/chan.h"
#include "json/record.h"
#include "json/time.h"

namespace vurn::vurnsdk {

// Not sent as JSON: the path and the query of SearchContainerLogs.
struct SearchContainerLogsArgs {
  std::string RepoType;  // required: "container" or "access"
  std::string Query;     // in the log store's query language
  int64_t From = 0;      // 0: not sent
  int64_t Size = 0;      // 0: not sent, the platform's page size
  std::string Sort;      // "collectedAtNano:asc", ...; empty: not sent
};

// One stored log line. Times keep the offset they were sent with.
struct Hit {
  json::Time CollectedAt;
  int64_t CollectedAtNano = 0;  // Unix nanoseconds
  std::string Host;
  std::string Log;
  std::string Path;
  std::string Pattern;
  std::string ContainerId;
  std::string ContainerName;
  std::string JobInstance;
  std::string JobTask;
  std::string PodIp;
  std::string PodName;
  std::string PodVer;
  std::string ProcessName;
  std::string Sip;
  std::string Source;
  std::string Type;
  std::string RequestApp;
  std::string GateId;
  json::Time StartAt;
  std::string Method;
  std::string Url;
  std::string ReqId;
  int64_t StatusCode = 0;
  int64_t ElapsedNano = 0;
  std::string RequestHeader;
  std::string RequestParams;
  std::string RequestBody;
  std::string ResponseHeader;
  std::string ResponseBody;
};
constexpr auto JsonFields(json::Of<Hit>) {
  using json::F;
  constexpr auto k = json::kAlways;
  return json::Fields(
      F("collectedAt", &Hit::CollectedAt, k, "pod,access"),
      F("collectedAtNano", &Hit::CollectedAtNano, k), F("host", &Hit::Host, k),
      F("log", &Hit::Log, k, "pod"), F("path", &Hit::Path, k, "pod"),
      F("pattern", &Hit::Pattern, k, "pod"), F("containerId", &Hit::ContainerId, k),
      F("containerName", &Hit::ContainerName, k), F("jobInstance", &Hit::JobInstance, k, "pod"),
      F("jobTask", &Hit::JobTask, k, "pod"), F("podIp", &Hit::PodIp, k, "pod"),
      F("podName", &Hit::PodName, k, "pod"), F("podVer", &Hit::PodVer, k),
      F("processName", &Hit::ProcessName, k), F("sip", &Hit::Sip, k),
      F("source", &Hit::Source, k, "pod"), F("type", &Hit::Type, k, "access"),
      F("requestApp", &Hit::RequestApp, k, "access"), F("gateId", &Hit::GateId, k, "access"),
      F("startAt", &Hit::StartAt, k, "access"), F("method", &Hit::Method, k, "access"),
      F("url", &Hit::Url, k, "access"), F("reqId", &Hit::ReqId, k, "access"),
      F("statusCode", &Hit::StatusCode, k, "access"),
      F("elapsedNano", &Hit::ElapsedNano, k, "access"),
      F("requestHeader", &Hit::RequestHeader, k, "access"),
      F("requestParams", &Hit::RequestParams, k, "access"),
      F("requestBody", &Hit::RequestBody, k, "access"),
      F("responseHeader", &Hit::ResponseHeader, k, "access"),
      F("responseBody", &Hit::ResponseBody, k, "access"));
}

struct LogsSearchResult {
  int64_t Total = 0;      // hits of the whole query
  std::vector<Hit> Data;  // this page, in the order asked for
};
constexpr auto JsonFields(json::Of<LogsSearchResult>) {
  return json::Fields(json::F("total", &LogsSearchResult::Total),
                      json::F("data", &LogsSearchResult::Data));
}

// The caller's side of a real-time log stream. Both channels belong to the
// caller.
struct GetContainerLogsRealtimeOpts {
  // A signal or its closing stops the stream.
  std::shared_ptr<chan::Chan<chan::Signal>> ExitCh;
  // Receives the stream's outcome once (null: no error); may be null.
  std::shared_ptr<chan::Chan<Err>> ErrorCh;
};

}  // namespace vurn::vurnsdk
