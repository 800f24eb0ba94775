/* Loads what the transport's first request loads, and nothing else: either
 * libcurl (with everything its package links) and its global set-up, or only
 * what an HTTP/1.1 client needs under it (libssl, libcrypto, zlib) and
 * OpenSSL's set-up. Built and run by bench/load/load.sh. */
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

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "curl";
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
