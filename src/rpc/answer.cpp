#include "rpc/answer.h"

namespace vurn::rpc {

BodyStreambuf::int_type BodyStreambuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (error_) return traits_type::eof();
  Result<size_t> n = body_->Read(buf_, sizeof buf_);
  if (!n) {
    error_ = n.error();
    return traits_type::eof();
  }
  if (*n == 0) return traits_type::eof();
  setg(buf_, buf_, buf_ + *n);
  return traits_type::to_int_type(*gptr());
}

Err DecodeBody(const Ret& ret, http::Response& resp) {
  BodyStreambuf sb(resp.body.get());
  std::istream in(&sb);
  Err e = ret.Decode(in);
  if (e && sb.error()) return sb.error();
  return e;
}

void Drain(http::Body& body) {
  char buf[16384];
  for (;;) {
    Result<size_t> n = body.Read(buf, sizeof buf);
    if (!n || *n == 0) return;
  }
}

std::string_view MediaType(std::string_view content_type) {
  std::string_view t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

int64_t DeclaredLength(const http::Response& resp) {
  int code = resp.status_code;
  if ((code >= 100 && code < 200) || code == 204 || code == 304) return 0;
  return resp.content_length;
}

bool HasJsonErrorBody(const http::Response& resp) {
  return resp.status_code > 299 && DeclaredLength(resp) != 0 && resp.body &&
         MediaType(resp.header.Get("Content-Type")) == "application/json";
}

const Err ErrOutOfMemory = MakeError("out of memory");

Err FinishCall(const Ret& ret, http::Response& resp, Err (*response_error)(http::Response&)) {
  Err result;
  try {
    int code = resp.status_code;
    if (code >= 200 && code <= 299) {
      if (ret && DeclaredLength(resp) != 0) result = DecodeBody(ret, resp);
      if (!result && code != 200) result = response_error(resp);
    } else {
      result = response_error(resp);
    }
  } catch (const std::bad_alloc&) {
    result = ErrOutOfMemory;
  }
  if (resp.body) {
    Drain(*resp.body);
    resp.body->Close();
  }
  return result;
}

Result<http::Request> NewBodyRequest(std::string_view method, std::string_view url,
                                     std::string_view body_type, std::shared_ptr<http::Body> body,
                                     int64_t length) {
  try {
    Result<http::Request> req = http::NewRequest(method, url);
    if (!req) return req;
    req->header.Set("Content-Type", std::string(body_type));
    http::SetBody(*req, std::move(body), length);
    return req;
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

Result<http::Request> NewJsonRequest(std::string_view method, std::string_view url,
                                     const JsonBody& value) {
  if (!value.Text()) return Fail(value.Text().error());
  try {
    Result<http::Request> req = http::NewRequest(method, url);
    if (!req) return req;
    req->header.Set("Content-Type", "application/json");
    http::SetBody(*req, *value.Text());
    return req;
  } catch (const std::bad_alloc&) {
    return Fail(ErrOutOfMemory);
  }
}

}  // namespace vurn::rpc
