#include "cli/vurn/transport/transport.h"

#include <fmt/core.h>

#include <chrono>
#include <iostream>

#include "cli/vurn/env/env.h"
#include "cli/vurn/transport/mask.h"
#include "fastdialer/fastdialer.h"
#include "http/redact.h"
#include "http/transport.h"
#include "rpc/answer.h"
#include "secrets/secrets.h"
#include "vurnsdk/useragent.h"

namespace vurn {

namespace {

// Reads a body for the dump and puts an equal one in its place; returns the
// body as the dump shows it, masked. The read stops one byte past the answer
// cap; the rest stays unread behind it, so the reader meets the same cap as
// without the dump. A body past the cap is not shown: its reader fails at
// the cap all the same. The dump holds the body for its reader and the
// masked text, and writes the line in pieces (logging::Logger::LogLong).
std::string TakeBody(std::shared_ptr<http::Body>& body) {
  std::string bytes;
  Err err = http::ReadAll(*body, &bytes, rpc::kMaxAnswerBytes + 1);
  std::string shown = bytes.size() > rpc::kMaxAnswerBytes
                          ? std::string("(larger than 64 MiB, not shown)")
                          : MaskBody(bytes);
  if (err) {
    body->Close();
    body = std::make_shared<http::PrefixBody>(std::move(bytes), nullptr, err);
  } else {
    // What the copy left unread follows it, and Close still reaches the old body.
    body = std::make_shared<http::PrefixBody>(std::move(bytes), body);
  }
  return shown;
}

std::string Elapsed(std::chrono::steady_clock::duration d) {
  double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  if (ns < 1e3) return fmt::format("{}ns", ns);
  if (ns < 1e6) return fmt::format("{:.3f}µs", ns / 1e3);
  if (ns < 1e9) return fmt::format("{:.3f}ms", ns / 1e6);
  return fmt::format("{:.3f}s", ns / 1e9);
}

}  // namespace

std::string GetCLIUserAgent() {
  return fmt::format("vurn/{}-{} ({}, {}, {}) {}", ReleaseTrack, VersionNumber, BuildNumber,
                     GitCommitHash, BuildTime, vurnsdk::GetDefaultUserAgent());
}

Result<http::Response> VelkAgentTransport::RoundTrip(http::Request& req) {
  auto start = std::chrono::steady_clock::now();
  bool dump = VELKDEBUG == "verbose";
  if (dump) {
    std::string body;
    if (req.body) body = TakeBody(req.body);
    logger_->LogLong(logging::Level::kDebug, "[REQ]",
                     {{"url", http::RedactedUrl(req.url)},
                      {"method", req.method},
                      {"header", DumpHeader(req.header)}},
                     "body", body);
  }
  auto resp = transport_->RoundTrip(req);
  if (dump && resp) {
    std::string body;
    if (resp->body) body = TakeBody(resp->body);
    logger_->LogLong(logging::Level::kDebug, "[RESP]",
                     {{"header", DumpHeader(resp->header)},
                      {"status", resp->status},
                      {"resp-time", Elapsed(std::chrono::steady_clock::now() - start)}},
                     "body", body);
  }
  return resp;
}

std::shared_ptr<VelkAgentTransport> GetVelkAgentTransport(
    std::shared_ptr<logging::Logger> logger, std::shared_ptr<http::RoundTripper> transport) {
  if (!logger)
    logger = std::make_shared<logging::Logger>(&secrets::StandardError(), logging::Level::kInfo);
  if (!transport) transport = NewTransport();
  return std::make_shared<VelkAgentTransport>(std::move(transport), std::move(logger));
}

std::shared_ptr<http::RoundTripper> NewTransport() {
  http::TransportOptions options;
  options.connect_timeout = std::chrono::seconds(30);
  options.keep_alive = std::chrono::seconds(30);
  options.proxy = http::ProxyFromEnvironment();
  options.resolver = fastdialer::NewFastDialer();
  return std::make_shared<http::Transport>(std::move(options));
}

}  // namespace vurn
