// The pieces every platform client of a command is built from: the
// command-line user agent, the agent transport with its verbose dump, and
// the HTTP transport that dials through a fast dialer.
#pragma once

#include <memory>
#include <string>

#include "http/message.h"
#include "logging/logger.h"

namespace vurn {

// "vurn/<track>-<version> (<build>, <commit>, <build time>) <SDK agent>",
// formed afresh at each call.
std::string GetCLIUserAgent();

// Forwards each request to its inner transport. When VELKDEBUG is exactly
// "verbose" (read at every call) it also writes "[REQ]" (url, method,
// header, body) and, when the exchange succeeded, "[RESP]" (header, status,
// resp-time, body) at debug level, with secrets shown empty. The bodies are
// copied into memory for that and put back unchanged; a read error while
// copying is handed on to whoever reads the body, after the bytes read.
// Keeps no state between calls: one value serves concurrent calls.
class VelkAgentTransport : public http::RoundTripper {
 public:
  VelkAgentTransport(std::shared_ptr<http::RoundTripper> transport,
                     std::shared_ptr<logging::Logger> logger)
      : transport_(std::move(transport)), logger_(std::move(logger)) {}

  Result<http::Response> RoundTrip(http::Request& req) override;
  std::shared_ptr<http::RoundTripper> Inner() const override { return transport_; }

  const std::shared_ptr<http::RoundTripper>& transport() const { return transport_; }
  const std::shared_ptr<logging::Logger>& logger() const { return logger_; }

 private:
  std::shared_ptr<http::RoundTripper> transport_;
  std::shared_ptr<logging::Logger> logger_;
};

// A new agent transport. No logger: one of its own on standard error at
// level info (so its dump never shows). No transport: NewTransport().
std::shared_ptr<VelkAgentTransport> GetVelkAgentTransport(
    std::shared_ptr<logging::Logger> logger, std::shared_ptr<http::RoundTripper> transport);

// A new HTTP transport: 30 s connect time-out, 30 s TCP keep-alive, the
// default TLS handshake limit (10 s), the proxy from the environment, and a fast dialer of its
// own (its memory cache is this transport's; the cache file is shared).
std::shared_ptr<http::RoundTripper> NewTransport();

}  // namespace vurn
