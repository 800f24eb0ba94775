// The conversions of a service as read into a service as written.
#include "api/pod_records.h"

namespace vurn::api {

namespace {

// Shared body of both service conversions; lb_of chooses the balancer form, and everything else is
// built the same way.
template <class Sync, class LbOf>
Sync ServiceToSync(const ServiceGetSpec& s, LbOf lb_of) {
  Sync out;
  out.Title = s.Title;
  out.Metadata = s.Metadata;
  // An absent balancer goes through lb_of as a default LbGetSpec, so Lb is filled by the same
  // converter in either case.
  out.Lb = lb_of(s.Lb.value_or(LbGetSpec{}));
  // Engaged before the check, so a service without pods gives an empty map, not an absent one.
  out.Pods.emplace();
  if (s.Pods) {
    for (const auto& [name, pod] : *s.Pods) out.Pods->emplace(name, ToSyncConfig(pod));
  }
  return out;
}

}  // namespace

PodVersion GetLastPodVersion(const PodGetConfig& pod) {
  if (!pod.Items || pod.Items->empty()) return {};
  return pod.Items->back();
}

PodSyncConfig ToSyncConfig(const PodGetConfig& pod) {
  PodSyncConfig out;
  out.InstanceNum = pod.InstanceNum;
  // Only InstanceNum is set by now; PodSpec stays absent and is written as null.
  if (!pod.Items || pod.Items->empty()) return out;
  // A copy, so the moves below leave the caller's pod untouched.
  PodVersion latest = GetLastPodVersion(pod);
  out.PodSpec = std::move(latest.PodSpec);
  out.Base = std::move(latest.Hid);
  out.Progress = latest.Progress;
  return out;
}

LbSyncSpec ToSyncSpec(const LbGetSpec& lb) { return {lb.Protos, lb.Options, lb.Upstream}; }

LbSyncSpecV2 ToSyncSpecV2(const LbGetSpec& lb) {
  const LbOptions& o = lb.Options;
  // Filled by position: the order must follow LbOptionsV2's members, as swapped integers would
  // still compile.
  return {lb.Protos,
          LbOptionsV2{o.NextUpstream, o.NextUpstreamTries, o.MaxFails, o.FailTimeMs,
                      o.TcpSessionTimeoutS, o.HttpSessionTimeoutS},
          lb.Upstream};
}

ServiceSyncSpec ToSyncSpec(const ServiceGetSpec& service) {
  return ServiceToSync<ServiceSyncSpec>(service,
                                        [](const LbGetSpec& lb) { return ToSyncSpec(lb); });
}

ServiceSyncSpecV2 ToSyncSpecV2(const ServiceGetSpec& service) {
  return ServiceToSync<ServiceSyncSpecV2>(service,
                                          [](const LbGetSpec& lb) { return ToSyncSpecV2(lb); });
}

}  // namespace vurn::api
