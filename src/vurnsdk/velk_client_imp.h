// The implementation of VelkClient, shared by the files that hold its
// operations (one file per group of operations). Internal to this package.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mac/mac.h"
#include "rpc/client.h"
#include "vurnsdk/frame.h"
#include "vurnsdk/velk_client.h"

namespace vurn::vurnsdk {

class velkClientImp : public VelkClient {
 public:
  // `chain` is NewChain of the settings (frame.h).
  velkClientImp(VelkConfig config, Chain chain);
  velkClientImp(const velkClientImp&) = delete;
  velkClientImp& operator=(const velkClientImp&) = delete;

  const VelkConfig& GetConfig() const override { return config_; }
  Result<std::vector<StackInfo>> ListStacks(const context::Ctx& ctx) override;
  Result<ServiceInfo> GetServiceInspect(const context::Ctx& ctx, const std::string& stack,
                                        const std::string& service) override;

  // The streams sign with it; absent without an access key.
  const std::optional<mac::Mac>& kmac() const { return kmac_; }
  const std::string& host() const { return host_; }
  const std::shared_ptr<logging::Logger>& logger() const { return logger_; }

 private:
  // The cleaned host followed by `path` (already escaped).
  std::string Url(std::string_view path) const { return host_ + std::string(path); }

  const VelkConfig config_;
  const std::string host_;
  const std::shared_ptr<logging::Logger> logger_;
  const std::optional<mac::Mac> kmac_;
  const rpc::Client rpc_;
};

}  // namespace vurn::vurnsdk
