/*
 * Turns an HTTP request into a raw two-way connection. A request is built and signed by
 * NewUpgradeRequest, sent by DialForUpgrade, and checked by DialUpgrade, which hands over the
 * connection only after a complete upgrade answer. Callers who want to judge a refusal themselves
 * use DialForUpgrade directly.
 */
#include "vurnsdk/upgrade.h"

#include <fmt/core.h>

#include "ctype/ctype.h"
#include "rpc/answer.h"

namespace vurn::vurnsdk {

Result<http::Request> NewUpgradeRequest(std::string_view method, std::string_view url,
                                        const std::optional<mac::Mac>& kmac) {
  auto req = http::NewRequest(method, url);
  if (!req) return Fail(req.error());
  req->header.Set("Content-Type", "application/json");
  req->header.Set("Connection", "Upgrade");
  req->header.Set("Upgrade", "tcp");
  // Signing comes last, when the method, URL and headers are all in place.
  if (kmac) {
    if (Err e = kmac->SignRequest(*req)) return Fail(e);
  }
  return req;
}

namespace {

// Every Connection field counts: a proxy may have split the list.
bool HoldsUpgrade(const http::Header& header) {
  const auto* values = header.Values("Connection");
  if (values == nullptr) return false;
  for (const auto& v : *values) {
    // Lower-cased and searched as a substring, so "keep-alive, Upgrade" matches.
    if (ctype::ToLower(v).find("upgrade") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Any answer that can be read is a success here, even a refusal; the caller must check the status.
// The body stays empty for 101.
Result<UpgradeAnswer> DialForUpgrade(http::Request& req, size_t head_read) {
  auto conn = http::DialRaw(req, std::chrono::seconds(10), head_read);
  if (!conn) {
    const auto* raw = ErrAs<http::RawConnError>(conn.error());
    if (raw == nullptr) return Fail(conn.error());
    switch (raw->step) {
      case http::RawConnError::kDial: {
        std::string_view step = req.url.scheme == "https" ? "tls dial" : "tcp dial";
        return Fail(MakeError(fmt::format("{} err: {}", step, ErrText(raw->err))));
      }
      case http::RawConnError::kSend:
        return Fail(MakeError("try send request: " + ErrText(raw->err)));
      case http::RawConnError::kReceive:
        return Fail(MakeError("try receive response: " + ErrText(raw->err)));
    }
    return Fail(conn.error());
  }
  UpgradeAnswer answer{*conn, ""};
  if (answer.conn->head().status_code != 101) {
    // A refusal is shown on one line and cut like any error answer; a cut
    // body leaves the connection good only for closing, as every refusal is.
    std::string raw;
    const size_t bound = rpc::ErrorReadBound();
    Err e = answer.conn->ReadBody(&raw, bound);
    // More bytes than the bound mean that the text was cut.
    answer.body = rpc::ErrorText(raw, raw.size() > bound);
    if (e) {
      answer.conn->Close();
      return Fail(MakeError(fmt::format("try read response body: {} {}", answer.body, ErrText(e))));
    }
  }
  return answer;
}

Result<std::shared_ptr<http::RawConn>> DialUpgrade(http::Request& req, std::string_view refused) {
  Result<UpgradeAnswer> answer = DialForUpgrade(req);
  if (!answer) return Fail(answer.error());
  const http::Response& head = answer->conn->head();
  // Status 101 alone is not enough: both upgrade headers must be present too.
  bool accepted =
      head.status_code == 101 && HoldsUpgrade(head.header) && !head.header.Get("Upgrade").empty();
  if (!accepted) {
    answer->conn->Close();
    return Fail(MakeError(fmt::format("{}: {} {}", refused, head.status_code, answer->body)));
  }
  return answer->conn;
}

}  // namespace vurn::vurnsdk
