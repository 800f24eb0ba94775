/* Loads what the transport's first request loads, and nothing else: either
 * libcurl (with everything its package links) and its global set-up, or only
 * what an HTTP/1.1 client needs under it (libssl, libcrypto, zlib) and
 * OpenSSL's set-up. Built with VURN_BUILT_CURL and linked with the project's
 * own libcurl archive (and libssl, libcrypto, zlib), "built" runs that
 * archive's global set-up instead. Built and run by bench/load/load.sh. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static void* Open(const char* name) {
  void* h = dlopen(name, RTLD_NOW | RTLD_GLOBAL);
  if (h == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return NULL;
  }
  return h;
}

#ifdef VURN_BUILT_CURL
int curl_global_init(long flags);
#endif

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "curl";
#ifdef VURN_BUILT_CURL
  if (strcmp(what, "built") == 0) return curl_global_init(3 /* CURL_GLOBAL_DEFAULT */) != 0;
#endif
  if (strcmp(what, "curl") == 0) {
    void* h = Open("libcurl.so.4");
    if (h == NULL) return 1;
    int (*init)(long) = (int (*)(long))dlsym(h, "curl_global_init");
    return init == NULL || init(3 /* CURL_GLOBAL_DEFAULT */) != 0;
  }
  if (strcmp(what, "openssl") == 0) {
    if (Open("libz.so.1") == NULL || Open("libcrypto.so.3") == NULL) return 1;
    void* h = Open("libssl.so.3");
    if (h == NULL) return 1;
    int (*init)(unsigned long long, const void*) =
        (int (*)(unsigned long long, const void*))dlsym(h, "OPENSSL_init_ssl");
    return init == NULL || init(0, NULL) != 1;
  }
  return 0; /* "none": the process alone */
}
