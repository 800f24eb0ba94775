#include "http/decode.h"

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace vurn::http {

namespace {

constexpr size_t kBlock = 16384;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One field's names in their order, blanks and empty names dropped.
void AddNames(std::string_view field, std::vector<std::string_view>* names) {
  while (!field.empty()) {
    size_t comma = std::min(field.find(','), field.size());
    std::string_view name = field.substr(0, comma);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
      name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
      name.remove_suffix(1);
    if (!name.empty()) names->push_back(name);
    field.remove_prefix(std::min(comma + 1, field.size()));
  }
}

void Undo(const std::vector<std::string>* fields, bool transfer, Codings* out) {
  if (fields == nullptr) return;
  std::vector<std::string_view> names;
  for (const std::string& f : *fields) AddNames(f, &names);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (SameName(*it, "identity") || SameName(*it, "none")) continue;
    if (transfer && SameName(*it, "chunked")) continue;
    if (SameName(*it, "gzip") || SameName(*it, "x-gzip")) {
      out->undo.push_back(Codings::kGzip);
    } else if (SameName(*it, "deflate")) {
      out->undo.push_back(Codings::kDeflate);
    } else {
      out->undo.push_back(Codings::kUnknown);
    }
  }
}

Err ZlibError(const z_stream& z) {
  return MakeError(std::string("Error while processing content unencoding: ") +
                   (z.msg != nullptr ? z.msg : "Unknown failure within decompression software."));
}

// One coding: its input block, taken from the stage below it (or the wire),
// and zlib's state.
struct Stage {
  enum State { kFresh, kInflating, kTrailer };  // kTrailer: past the end mark
  Codings::Kind kind;
  State state = kFresh;
  bool open = false;  // zlib's state made and not ended
  z_stream z{};
  std::unique_ptr<char[]> block;  // made at the first fill, never cleared
  size_t size = 0;                // of block, filled
  size_t off = 0;
  size_t fills = 0;
  bool produced = false;
  size_t trailer = 0;  // bytes still taken after the end, for raw deflate

  explicit Stage(Codings::Kind k) : kind(k) {}
  ~Stage() {
    if (open) inflateEnd(&z);
  }
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  bool Start(int bits) {
    if (open) inflateEnd(&z);
    z = {};
    open = inflateInit2(&z, bits) == Z_OK;
    return open;
  }
};

class DecodedBody : public Body {
 public:
  DecodedBody(std::shared_ptr<Body> raw, const Codings& codings) : raw_(std::move(raw)) {
    for (Codings::Kind k : codings.undo) stages_.push_back(std::make_unique<Stage>(k));
  }

  Result<size_t> Read(char* buf, size_t n) override {
    if (err_) return Fail(err_);
    if (n == 0) return size_t{0};
    Result<size_t> got = Produce(stages_.size(), buf, n);
    if (!got) {
      err_ = got.error();
      raw_->Close();
    }
    return got;
  }

  void Close() override { raw_->Close(); }

 private:
  // Up to `n` bytes of the output of the first `k` stages: the wire's for 0.
  Result<size_t> Produce(size_t k, char* out, size_t n) {
    if (k == 0) return raw_->Read(out, n);
    Stage& s = *stages_[k - 1];
    for (;;) {
      if (s.off == s.size) {
        if (!s.block) s.block = std::make_unique_for_overwrite<char[]>(kBlock);
        Result<size_t> got = Produce(k - 1, s.block.get(), kBlock);
        if (!got) return got;
        s.size = *got;
        s.off = 0;
        if (*got == 0) {
          // An empty body is one, but a stream must reach its end mark: a
          // short answer is not to be taken for a whole one.
          if (s.state == Stage::kTrailer || s.fills == 0) return size_t{0};
          return Fail(MakeError(
              "Error while processing content unencoding: the compressed stream ended early"));
        }
        ++s.fills;
      }
      if (s.kind == Codings::kUnknown) {
        return Fail(MakeError(
            "Unrecognized content encoding type. libcurl understands deflate, gzip content "
            "encodings."));
      }
      if (s.state == Stage::kTrailer) {
        size_t take = std::min(s.trailer, s.size - s.off);
        s.trailer -= take;
        s.off += take;
        if (s.off < s.size) return Fail(MakeError(curl_easy_strerror(CURLE_WRITE_ERROR)));
        continue;
      }
      if (s.state == Stage::kFresh && !s.open) {
        // gzip's zlib also takes a zlib header, as libcurl sets it up.
        if (!s.Start(s.kind == Codings::kGzip ? MAX_WBITS + 32 : MAX_WBITS))
          return Fail(ZlibError(s.z));
      }
      s.z.next_in = reinterpret_cast<Bytef*>(s.block.get() + s.off);
      s.z.avail_in = static_cast<uInt>(s.size - s.off);
      s.z.next_out = reinterpret_cast<Bytef*>(out);
      s.z.avail_out = static_cast<uInt>(std::min<size_t>(n, UINT32_MAX));
      const size_t had = s.z.avail_out;
      int status = inflate(&s.z, Z_NO_FLUSH);
      s.off = s.size - s.z.avail_in;
      const size_t made = had - s.z.avail_out;
      if (made > 0) s.produced = true;
      switch (status) {
        case Z_OK:
        case Z_BUF_ERROR:
          if (made > 0) return made;
          continue;
        case Z_STREAM_END:
          inflateEnd(&s.z);
          s.open = false;
          s.state = Stage::kTrailer;
          if (made > 0) return made;
          continue;
        case Z_DATA_ERROR:
          // Some servers send deflate without its zlib header: read again as
          // raw, while nothing was made of the first bytes, taking up to four
          // unknown bytes after its end.
          if (s.kind == Codings::kDeflate && s.state == Stage::kFresh && !s.produced &&
              s.fills == 1) {
            if (!s.Start(-MAX_WBITS)) return Fail(ZlibError(s.z));
            s.state = Stage::kInflating;
            s.off = 0;
            s.trailer = 4;
            continue;
          }
          return Fail(ZlibError(s.z));
        default:
          return Fail(ZlibError(s.z));
      }
    }
  }

  std::shared_ptr<Body> raw_;
  std::vector<std::unique_ptr<Stage>> stages_;
  Err err_;
};

}  // namespace

Codings ReadCodings(const std::vector<std::string>* content,
                    const std::vector<std::string>* transfer) {
  Codings out;
  Undo(transfer, true, &out);
  Undo(content, false, &out);
  return out;
}

std::shared_ptr<Body> NewDecodedBody(std::shared_ptr<Body> raw, Codings codings) {
  if (codings.undo.empty()) return raw;
  return std::make_shared<DecodedBody>(std::move(raw), codings);
}

}  // namespace vurn::http
