/*
 * Builds the error value for an answer and reads it back as a status or as JSON. ResponseError
 * starts from what ReadErrorHead found and lets a decodable JSON body refine it; HttpCodeOf and
 * FieldsJson work on the finished value.
 */
#include "rpc/error_info.h"

#include <new>

#include "json/record.h"
#include "json/value.h"
#include "rpc/answer.h"

namespace vurn::rpc {

namespace {

struct ErrorBody {
  std::string error;
  std::string key;
  // The underscore keeps the member clear of the errno macro; JsonFields maps it to the plain
  // name.
  int64_t errno_ = 0;
};
constexpr auto JsonFields(json::Of<ErrorBody>) {
  return json::Fields(json::F("error", &ErrorBody::error), json::F("key", &ErrorBody::key),
                      json::F("errno", &ErrorBody::errno_));
}

}  // namespace

int HttpCodeOf(const vurn::Err& e) {
  auto* c = dynamic_cast<const HttpCoder*>(e.get());
  return c ? c->HttpCode() : 0;
}

std::string ErrorInfo::FieldsJson() const {
  try {
    json::Value v = json::Value::object();
    if (!Err.empty()) v["error"] = Err;
    if (!Key.empty()) v["key"] = Key;
    if (!Reqid.empty()) v["reqid"] = Reqid;
    if (Errno != 0) v["errno"] = Errno;
    v["code"] = Code;
    return json::Dump(v).value_or("{}");
  } catch (...) {
    return "{}";
  }
}

vurn::Err ResponseError(http::Response& resp) {
  try {
    auto info = std::make_shared<ErrorInfo>();
    ErrorHead head = ReadErrorHead(resp);
    info->Reqid = std::move(head.reqid);
    info->Code = head.code;
    info->Err = std::move(head.err);
    if (!head.json) return info;
    Result<ErrorBody> body = json::Decode<ErrorBody>(*head.json);
    // A body that fails to decode or has an empty error leaves the head's message in place, and
    // its other members are dropped: {"error":"","key":"k","errno":5} leaves Key empty and Errno
    // 0.
    if (body && !body->error.empty()) {
      info->Err = ErrorText(body->error, false);
      info->Key = std::move(body->key);
      info->Errno = body->errno_;
    }
    return info;
  } catch (const std::bad_alloc&) {
    // The one exception here: the readers above return their errors as values.
    return ErrOutOfMemory;
  }
}

}  // namespace vurn::rpc
