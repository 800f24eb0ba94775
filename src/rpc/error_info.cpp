#include "rpc/error_info.h"

#include "json/record.h"
#include "json/value.h"
#include "rpc/answer.h"

namespace vurn::rpc {

namespace {

struct ErrorBody {
  std::string error;
  std::string key;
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
    info->Reqid = resp.header.Get("X-Reqid");
    info->Code = resp.status_code;
    if (!HasJsonErrorBody(resp)) return info;
    std::string text;
    bool cut = false;
    if (vurn::Err e = ReadErrorBody(*resp.body, &text, &cut)) {
      info->Err = e->Text();
      return info;
    }
    // The rest of a long refusal goes with the connection, unread.
    if (cut) resp.body->Close();
    Result<ErrorBody> body = cut ? Fail(ErrAnswerTooLarge) : json::Decode<ErrorBody>(text);
    if (body && !body->error.empty()) {
      info->Err = ErrorText(body->error, false);
      info->Key = std::move(body->key);
      info->Errno = body->errno_;
    } else {
      info->Err = ErrorText(text, cut);
    }
    return info;
  } catch (const std::bad_alloc&) {
    return ErrOutOfMemory;
  }
}

}  // namespace vurn::rpc
