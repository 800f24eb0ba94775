/*
 * Builds and renders the error value of the v2 client. ResponseError records the log values,
 * request id and status first, then lets a JSON body replace the message.
 */
#include "rpc/v2/error_info.h"

#include <new>

#include "json/value.h"
#include "rpc/answer.h"

namespace vurn::rpc::v2 {

// Also null for an rpc::ErrorInfo, which carries a status but is not a RespError.
const RespError* AsRespError(const vurn::Err& e) { return dynamic_cast<const RespError*>(e.get()); }

// The fallback is not stored: for a 404 with an empty Err this gives "Not Found", while
// ErrorDetail writes an empty "error".
std::string errorInfo::Error() const { return Err.empty() ? http::StatusText(Code) : Err; }

std::string errorInfo::ErrorDetail() const {
  try {
    json::Value v = json::Value::object();
    v["error"] = Err;
    v["reqid"] = Reqid;
    v["details"] = Details ? json::Value(*Details) : json::Value(nullptr);
    v["code"] = Code;
    return json::Dump(v).value_or("{}");
  } catch (...) {
    return "{}";
  }
}

vurn::Err ResponseError(http::Response& resp) {
  try {
    auto info = std::make_shared<errorInfo>();
    if (const auto* logs = resp.header.Values("X-Log")) info->Details = *logs;
    ErrorHead head = ReadErrorHead(resp);
    info->Reqid = std::move(head.reqid);
    info->Code = head.code;
    info->Err = std::move(head.err);
    if (!head.json) return info;
    Result<json::Value> v = json::Parse(*head.json);
    if (v && v->is_object()) {
      auto it = v->find("error");
      // Unlike in rpc::ResponseError, an empty text is accepted. A body such as {"error":5}, or
      // one that is not an object, keeps the head's message.
      if (it != v->end() && it->is_string()) info->Err = ErrorText(it->get<std::string>(), false);
    }
    return info;
  } catch (const std::bad_alloc&) {
    // The one exception here: the readers above return their errors as values.
    return ErrOutOfMemory;
  }
}

}  // namespace vurn::rpc::v2
