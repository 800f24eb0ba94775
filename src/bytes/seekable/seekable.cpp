/*
 * Reads a request's body into one string and puts a replayable body in its place. New calls
 * ReadAll, wraps the string in a bytes::Reader and gives that reader both to the caller and,
 * through a ReadCloser, to the request. A ReadAll that succeeds by itself leaves the request's
 * body consumed.
 */
#include "bytes/seekable/seekable.h"

namespace vurn::seekable {

constinit const NamedErr ErrNoBody("no body");
constinit const NamedErr ErrTooLargeBody("too large body");
constinit const NamedErr ErrUnexpectedEOF("unexpected EOF");
constinit const NamedErr ErrEOF("EOF");

namespace {

// Reads served by the in-memory copy, Close by the body it replaced.
class ReadCloser : public http::Body {
 public:
  ReadCloser(std::shared_ptr<bytes::Reader> r, std::shared_ptr<http::Body> closer)
      : r_(std::move(r)), closer_(std::move(closer)) {}
  Result<size_t> Read(char* buf, size_t n) override { return r_->Read(buf, n); }
  void Close() override { closer_->Close(); }

 private:
  std::shared_ptr<bytes::Reader> r_;
  std::shared_ptr<http::Body> closer_;
};

}  // namespace

Result<std::string> ReadAll(http::Request& req) {
  int64_t length = req.content_length;
  if (length > MaxBodyLength) return Fail(ErrTooLargeBody);
  if (length == 0 || !req.body) return Fail(ErrNoBody);
  std::string buf;
  if (length > 0) {
    try {
      buf.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
      return Fail(MakeError("out of memory"));
    }
    size_t got = 0;
    while (got < buf.size()) {
      // A read may bring fewer bytes than asked, so the next one continues at got.
      Result<size_t> n = req.body->Read(buf.data() + got, buf.size() - got);
      if (!n) return Fail(n.error());
      if (*n == 0) return Fail(got == 0 ? ErrEOF : ErrUnexpectedEOF);
      got += *n;
    }
    return buf;
  }
  // Undeclared: stop one byte past the limit, so an over-long body is seen
  // without reading it to its end.
  const size_t cap = static_cast<size_t>(MaxBodyLength) + 1;
  Err read_err;
  try {
    char chunk[32768];
    while (buf.size() < cap) {
      // When reads fill the chunk, 512 of them reach the limit of 16777216 bytes, and the last
      // asks for 1 byte.
      Result<size_t> n = req.body->Read(chunk, std::min(sizeof chunk, cap - buf.size()));
      if (!n) {
        read_err = n.error();
        break;
      }
      if (*n == 0) break;
      buf.append(chunk, *n);
    }
  } catch (const std::bad_alloc&) {
    return Fail(MakeError("out of memory"));
  }
  if (buf.size() > static_cast<size_t>(MaxBodyLength)) {
    req.body = std::make_shared<http::PrefixBody>(std::move(buf), req.body, read_err);
    return Fail(ErrTooLargeBody);
  }
  // A read error drops the bytes gathered before it.
  if (read_err) return Fail(read_err);
  return buf;
}

Result<std::shared_ptr<bytes::Reader>> New(http::Request& req) {
  if (!req.body) return Fail(ErrNoBody);
  Result<std::string> all = ReadAll(req);
  if (!all) return Fail(all.error());
  auto r = std::make_shared<bytes::Reader>(std::move(*all));
  // Both share one position: once the caller has read from r, SeekToBegin is needed before the
  // request's body yields every byte again.
  req.body = std::make_shared<ReadCloser>(r, req.body);
  return r;
}

}  // namespace vurn::seekable
