#include "rpc/v2/error_info.h"

#include "json/value.h"
#include "rpc/answer.h"

namespace vurn::rpc::v2 {

const RespError* AsRespError(const vurn::Err& e) { return dynamic_cast<const RespError*>(e.get()); }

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
    Result<json::Value> v = cut ? Fail(ErrAnswerTooLarge) : json::Parse(text);
    if (v && v->is_object()) {
      auto it = v->find("error");
      if (it != v->end() && it->is_string()) {
        info->Err = ErrorText(it->get<std::string>(), false);
        return info;
      }
    }
    info->Err = ErrorText(text, cut);
    return info;
  } catch (...) {
    return ErrOutOfMemory;
  }
}

}  // namespace vurn::rpc::v2
