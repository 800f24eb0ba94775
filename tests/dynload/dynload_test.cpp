// Runs as one test: what it checks is the order in which the process loads
// the libraries, from its start.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool Loaded(const char* soname) {
  void* h = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

std::string Hex(const unsigned char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    static const char kDigits[] = "0123456789abcdef";
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

TEST(LazyStubs, LoadEachLibraryAtItsFirstCallAndPassEveryArgument) {
  ASSERT_FALSE(Loaded("libcrypto.so.3"));
  ASSERT_FALSE(Loaded("libssl.so.3"));
  ASSERT_FALSE(Loaded("libz.so.1"));

  // Six arguments, one of them a pointer returned by another stub.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_md5(), nullptr), 1);
  EXPECT_EQ(Hex(md, len), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_TRUE(Loaded("libcrypto.so.3"));
  EXPECT_FALSE(Loaded("libssl.so.3"));

  // Structures returned by value (through a hidden first argument).
  // Kept for the process's life, as the signer keeps its own.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  ASSERT_NE(mac, nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  char sha1[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha1, 0),
                         OSSL_PARAM_construct_end()};
  const std::string data = "what do ya want for nothing?";
  ASSERT_EQ(EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>("Jefe"), 4, params), 1);
  ASSERT_EQ(EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()),
            1);
  size_t out = 0;
  ASSERT_EQ(EVP_MAC_final(ctx, md, &out, sizeof md), 1);
  EXPECT_EQ(Hex(md, out), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EVP_MAC_CTX_free(ctx);

  // libcurl is linked in and loads nothing until it sets up TLS; then its
  // calls into libssl arrive through the stubs, from several threads at once.
  EXPECT_EQ(std::string(curl_easy_strerror(CURLE_UNKNOWN_OPTION)),
            "An unknown option was passed in to libcurl");
  EXPECT_FALSE(Loaded("libssl.so.3"));
  std::vector<CURLcode> inits(8, CURLE_FAILED_INIT);
  std::vector<std::thread> threads;
  for (auto& init : inits) {
    threads.emplace_back([&init] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  }
  for (auto& t : threads) t.join();
  for (CURLcode init : inits) EXPECT_EQ(init, CURLE_OK);
  EXPECT_TRUE(Loaded("libssl.so.3"));
  EXPECT_FALSE(Loaded("libcurl.so.4"));

  // Only what the transport uses is built in; zlib loads at its first call.
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->libz_version, nullptr);
  EXPECT_TRUE(Loaded("libz.so.1"));
  std::string protocols;
  for (const char* const* p = info->protocols; *p != nullptr; ++p)
    protocols += std::string(*p) + " ";
  EXPECT_EQ(protocols, "http https ");
  EXPECT_EQ(info->features & (CURL_VERSION_HTTP2 | CURL_VERSION_IDN | CURL_VERSION_PSL |
                              CURL_VERSION_BROTLI | CURL_VERSION_ZSTD | CURL_VERSION_GSSAPI),
            0);

  // Options arrive; a protocol left out of the build is refused.
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp"), CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_EQ(curl_easy_setopt(h, static_cast<CURLoption>(99999), 1L), CURLE_UNKNOWN_OPTION);
  curl_easy_cleanup(h);
  curl_global_cleanup();
}

}  // namespace
