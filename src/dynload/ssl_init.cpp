// libcurl initialises OpenSSL's TLS library in curl_global_init, whether or
// not a transfer ever uses TLS; through the stubs that call alone would load
// libssl and set up OpenSSL's configuration and providers at every command's
// first request, plain HTTP included. So the call is recorded here and made,
// with the same options, as soon as libssl is bound for a TLS transfer:
// before its first function runs, so the system's OpenSSL configuration still
// applies to every connection.
#include <openssl/ssl.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "dynload/dynload.h"

extern "C" __attribute__((visibility("hidden"))) int vurn_dl_real_OPENSSL_init_ssl(
    uint64_t opts, const OPENSSL_INIT_SETTINGS* settings);

namespace {

std::mutex mu;
bool bound = false;      // libssl is bound: calls go straight through
bool requested = false;  // a call waits for the binding
uint64_t pending = 0;    // the options of the calls waiting, joined

}  // namespace

extern "C" __attribute__((visibility("hidden"))) int OPENSSL_init_ssl(
    uint64_t opts, const OPENSSL_INIT_SETTINGS* settings) {
  {
    std::lock_guard<std::mutex> lock(mu);
    // Settings point into the caller's memory, which may be gone by then.
    if (!bound && settings == nullptr) {
      requested = true;
      pending |= opts;
      return 1;
    }
  }
  return vurn_dl_real_OPENSSL_init_ssl(opts, settings);
}

extern "C" __attribute__((visibility("hidden"))) void vurn_dl_loaded(size_t library) {
  if (std::strcmp(vurn::dynload::kLibraries[library], "libssl.so.3") != 0) return;
  std::lock_guard<std::mutex> lock(mu);
  bound = true;
  if (requested) vurn_dl_real_OPENSSL_init_ssl(pending, nullptr);
}
