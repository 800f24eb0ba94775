/*
 * Turns an HTTP answer into a decoded value or an error, and builds requests with a body.
 * FinishCall picks the path by status: a 2xx body is decoded straight off the connection through a
 * capped stream buffer, anything else goes to the client's error reader, which can start from
 * ReadErrorHead. Both paths meet again in FinishCall, which drains and closes the body. Running
 * out of memory while decoding or building a request comes back as an error value instead of an
 * exception.
 */
#include "rpc/answer.h"

#include "secrets/secrets.h"

namespace vurn::rpc {

BodyStreambuf::int_type BodyStreambuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // The error sticks: once a read has failed or the cap was passed, the body is not read again.
  if (error_) return traits_type::eof();
  Result<size_t> n = body_->Read(buf_, sizeof buf_);
  if (!n) {
    error_ = n.error();
    return traits_type::eof();
  }
  if (*n == 0) return traits_type::eof();
  // A chunk that crosses the cap is dropped whole: with 10 bytes left and 16 read, none of the 16
  // reaches the decoder. An answer of exactly the limit passes, since left_ may fall to 0 and the
  // next read then finds the end.
  if (*n > left_) {
    error_ = ErrAnswerTooLarge;
    throw AnswerCapReached{};
  }
  left_ -= *n;
  setg(buf_, buf_, buf_ + *n);
  return traits_type::to_int_type(*gptr());
}

Err DecodeBody(const Ret& ret, http::Response& resp) {
  BodyStreambuf sb(resp.body.get());
  std::istream in(&sb);
  Err e;
  try {
    e = ret.Decode(in);
  } catch (const AnswerCapReached&) {
    return ErrAnswerTooLarge;
  }
  // Looked at only when decoding failed: a value decoded without error stands even if the stream
  // recorded a read error.
  if (e && sb.error()) return sb.error();
  if (e == json::TooLargeError()) return ErrAnswerTooBig;
  return e;
}

void Drain(http::Body& body) {
  char buf[16384];
  // A body of exactly the cap gets one more read, to meet its end; past the cap the loop stops, at
  // most one buffer beyond it.
  for (size_t read = 0; read <= kMaxAnswerBytes;) {
    Result<size_t> n = body.Read(buf, sizeof buf);
    if (!n || *n == 0) return;
    read += *n;
  }
}

std::string ErrorText(std::string_view text, bool cut) {
  const secrets::Shown shown = secrets::Cut(text, kMaxErrorBytes, cut);
  std::string out;
  // The cut note takes 19 bytes; the rest is for lone line breaks, which grow from one byte to
  // two.
  out.reserve(shown.text.size() + 32);
  for (size_t k = 0; k < shown.text.size(); ++k) {
    const char c = shown.text[k];
    if (c == '\r' || c == '\n') {
      out += "\\n";
      // A CR LF pair counts as one break, so "a\r\nb" shows a single \n between the letters.
      if (c == '\r' && k + 1 < shown.text.size() && shown.text[k + 1] == '\n') ++k;
    } else {
      out += c;
    }
  }
  if (shown.cut) out += "\u2026 (cut at 64 KiB)";
  return out;
}

size_t ErrorReadBound() { return kMaxErrorBytes + secrets::LongestForm(); }

Err ReadErrorBody(http::Body& body, std::string* out, bool* cut) {
  const size_t bound = ErrorReadBound();
  // The one extra byte tells a body that just fits from a longer one. If the longest form is 100
  // bytes, the bound is 65636: a body of that size is whole, while 65637 bytes read mean it was
  // cut.
  Err e = http::ReadAll(body, out, bound + 1);
  *cut = out->size() > bound;
  return e;
}

ErrorHead ReadErrorHead(http::Response& resp) {
  ErrorHead head;
  head.reqid = resp.header.Get("X-Reqid");
  head.code = resp.status_code;
  if (!HasJsonErrorBody(resp)) return head;
  std::string text;
  bool cut = false;
  if (Err e = ReadErrorBody(*resp.body, &text, &cut)) {
    head.err = e->Text();
    return head;
  }
  // The rest of a long refusal goes with the connection, unread.
  if (cut) resp.body->Close();
  // Must come before the move below, which takes the text it reads.
  head.err = ErrorText(text, cut);
  if (!cut) head.json = std::move(text);
  return head;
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

constinit const NamedErr ErrOutOfMemory("out of memory");
constinit const NamedErr ErrAnswerTooLarge("the answer is larger than 64 MiB");
constinit const NamedErr ErrAnswerTooBig("the answer takes more than 96 MiB of memory");

Err FinishCall(const Ret& ret, http::Response& resp, Err (*response_error)(http::Response&)) {
  Err result;
  try {
    int code = resp.status_code;
    if (code >= 200 && code <= 299) {
      // An undeclared length is -1, so such a body is decoded too.
      if (ret && DeclaredLength(resp) != 0) result = DecodeBody(ret, resp);
      // A 2xx other than 200 still goes to response_error, after its body was decoded; a decoding
      // error is kept in preference.
      if (!result && code != 200) result = response_error(resp);
    } else {
      result = response_error(resp);
    }
  } catch (const std::bad_alloc&) {
    result = ErrOutOfMemory;
  }
  // Outside the try, so the body is also closed after memory ran out.
  if (resp.body) {
    // What follows a cap is dropped with the connection.
    if (result != ErrAnswerTooLarge) Drain(*resp.body);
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
  // An encoder's error is returned before any request is built.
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
