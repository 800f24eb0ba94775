/*
 * Makes request ids and the loggers that carry them. An id packs the process id with a time stamp
 * that NextNanos keeps strictly growing within the process, and a Logger puts the id in its
 * X-Reqid header and its error lines. NewContext stores a logger under kKey, and FromContextSafe
 * takes it back out.
 */
#include "xlog/xlog.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>

#include "log/log.h"

namespace vurn::xlog {

namespace {

const uint32_t kPid = static_cast<uint32_t>(getpid());
std::atomic<uint64_t> g_last_nanos{0};
const char kKey = 0;  // the context key: its address is private to this file

uint64_t NextNanos() {
  uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
  uint64_t last = g_last_nanos.load(std::memory_order_relaxed);
  uint64_t next;
  // Two calls in one clock tick still differ: with last at 100 and now at 100, next is 101. A
  // failed exchange reloads last, so next is worked out again.
  do {
    next = now > last ? now : last + 1;
  } while (!g_last_nanos.compare_exchange_weak(last, next, std::memory_order_relaxed));
  return next;
}

}  // namespace

std::string FormReqId(uint32_t pid, uint64_t nanos) {
  unsigned char b[12];
  for (int i = 0; i < 4; i++) b[i] = static_cast<unsigned char>(pid >> (8 * i));
  for (int i = 0; i < 8; i++) b[4 + i] = static_cast<unsigned char>(nanos >> (8 * i));
  // 12 bytes encode to exactly 16 characters without padding; the 17th byte takes the terminating
  // NUL.
  unsigned char out[17];
  EVP_EncodeBlock(out, b, sizeof b);
  std::string id(reinterpret_cast<char*>(out), 16);
  for (char& c : id) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return id;
}

std::string defaultGenReqId() { return FormReqId(kPid, NextNanos()); }

Logger::Logger(std::string reqId, trace::Recorder* rec) : reqId_(std::move(reqId)), rec_(rec) {
  h_.Set("X-Reqid", reqId_);
}

void Logger::Xput(const std::vector<std::string>& logs) {
  for (const std::string& v : logs) h_.Add("X-Log", v);
  for (const std::string& v : logs) rec_->Kv("X-Log", v);
}

void Logger::Error(std::string_view msg, std::source_location at) const {
  (void)log::Std().Output(reqId_, log::Lerror, msg, at);
}

std::shared_ptr<Logger> NewDummy() {
  return std::make_shared<Logger>(defaultGenReqId(), trace::DummyRecorder());
}

// Without a stored logger each call makes a new one with its own id and leaves ctx as it was.
std::shared_ptr<Logger> FromContextSafe(const context::Ctx& ctx) {
  if (ctx) {
    if (auto v = ctx->Value(&kKey)) {
      return std::const_pointer_cast<Logger>(std::static_pointer_cast<const Logger>(v));
    }
  }
  return NewDummy();
}

context::Ctx NewContext(context::Ctx ctx, std::shared_ptr<Logger> logger) {
  return context::WithValue(std::move(ctx), &kKey, std::move(logger));
}

}  // namespace vurn::xlog
