// The opening of the streams that upgrade an HTTP/1.1 connection to raw TCP
// (the container exec and the real-time log stream): the request, the dial,
// the answer's head and body, and the check that the upgrade was accepted.
// Internal to this package. Any thread; each call owns its connection.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "http/message.h"
#include "http/rawconn.h"
#include "mac/mac.h"

namespace vurn::vurnsdk {

// A request with no body and the headers Content-Type "application/json",
// Connection "Upgrade" and Upgrade "tcp", signed with `kmac` when present.
// Fails with the URL parser's or the signer's error. Nothing else of a
// client's chain applies: no request id, no user agent, no proxy, no dump.
Result<http::Request> NewUpgradeRequest(std::string_view method, std::string_view url,
                                        const std::optional<mac::Mac>& kmac);

// An answer to an upgrade request: the connection, whose reads start with
// the bytes that came after the head, and the body's text (none for a 101):
// on one line, line breaks shown as "\n", and past 64 KiB cut and marked
// "… (cut at 64 KiB)", the rest left unread.
struct UpgradeAnswer {
  std::shared_ptr<http::RawConn> conn;
  std::string body;
};

// DialUpgrade up to the check of the answer, which is the caller's: any
// status is returned. The head is taken in by reads of at most `head_read`
// bytes. The errors are DialUpgrade's but the last.
Result<UpgradeAnswer> DialForUpgrade(http::Request& req, size_t head_read = http::kHeadRead);

// Dials the request's host (at 443 for https and 80 otherwise when it names
// no port; 10 s for connecting and the handshake together), sends the
// request and reads the answer's head, then, unless the answer is 101, its
// body to the end or to 64 KiB (the text of UpgradeAnswer::body). An answer that accepts the
// upgrade (101, a Connection header holding "upgrade" in any case, a non-empty Upgrade header)
// gives the connection, whose reads start with the bytes that came with the head. Errors, the
// connection closed on each:
//   "<dial step> err: <error>"             the TLS or TCP dial failed;
//   "try send request: <error>"
//   "try receive response: <error>"
//   "try read response body: <body so far> <error>"
//   "<refused>: <status code> <body>"      any other answer.
Result<std::shared_ptr<http::RawConn>> DialUpgrade(http::Request& req, std::string_view refused);

}  // namespace vurn::vurnsdk
