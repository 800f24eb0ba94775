// Runs as one test: what it checks is the order in which the process loads
// the libraries, from its start.
#define OPENSSL_API_COMPAT 10101
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/aes.h>
#include <openssl/md5.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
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

// What the callbacks of the ex-data index below saw: each TLS context made
// and freed hands them the index's two values.
struct ExData {
  std::atomic<int> made{0}, freed{0}, copied{0}, wrong{0};
};
ExData ex_data;
const long kArgl = 0x5eed;

void OnNew(void*, void*, CRYPTO_EX_DATA*, int, long argl, void* argp) {
  (argl == kArgl && argp == &ex_data ? ex_data.made : ex_data.wrong)++;
}
void OnFree(void*, void*, CRYPTO_EX_DATA*, int, long argl, void* argp) {
  (argl == kArgl && argp == &ex_data ? ex_data.freed : ex_data.wrong)++;
}
int OnDup(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void**, int, long, void*) {
  ex_data.copied++;
  return 1;
}

TEST(LazyStubs, LoadEachLibraryAtItsFirstCallAndPassEveryArgument) {
  ASSERT_FALSE(Loaded("libcrypto.so.3"));
  ASSERT_FALSE(Loaded("libssl.so.3"));
  ASSERT_FALSE(Loaded("libz.so.1"));

  // The first call of libcrypto passes six arguments through the binding
  // entry, each a register of its own; the TLS contexts made below show
  // that every one arrived where it belongs.
  int index =
      CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL_CTX, kArgl, &ex_data, OnNew, OnDup, OnFree);
  EXPECT_GT(index, 0);
  EXPECT_TRUE(Loaded("libcrypto.so.3"));

  unsigned char md[MD5_DIGEST_LENGTH];
  ASSERT_NE(MD5(reinterpret_cast<const unsigned char*>("abc"), 3, md), nullptr);
  EXPECT_EQ(Hex(md, sizeof md), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_FALSE(Loaded("libssl.so.3"));

  // Six arguments, the first block of CFB128-AES256 in NIST SP 800-38A.
  const unsigned char key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                 0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
  const unsigned char plain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                   0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
  unsigned char iv[16];
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(i);
  AES_KEY schedule;
  ASSERT_EQ(AES_set_encrypt_key(key, 256, &schedule), 0);
  unsigned char out[16];
  int num = 0;
  AES_cfb128_encrypt(plain, out, sizeof out, &schedule, iv, &num, AES_ENCRYPT);
  EXPECT_EQ(Hex(out, sizeof out), "dc7e84bfda79164b7ecd8486985d3860");

  // libcurl is linked in and loads nothing at its initialisation, not even
  // libssl, whose set-up waits for the first TLS context; that one then
  // loads it, from several threads at once, with OpenSSL's configuration
  // applied (here one that raises the lowest protocol).
  const std::string conf = testing::TempDir() + "dynload_openssl.cnf";
  std::ofstream(conf) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\n"
                         "system_default = tls\n[tls]\nMinProtocol = TLSv1.3\n";
  ASSERT_EQ(setenv("OPENSSL_CONF", conf.c_str(), 1), 0);
  EXPECT_EQ(std::string(curl_easy_strerror(CURLE_UNKNOWN_OPTION)),
            "An unknown option was passed in to libcurl");
  std::vector<CURLcode> inits(8, CURLE_FAILED_INIT);
  std::vector<std::thread> threads;
  for (auto& init : inits) {
    threads.emplace_back([&init] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  }
  for (auto& t : threads) t.join();
  for (CURLcode init : inits) EXPECT_EQ(init, CURLE_OK);
  EXPECT_FALSE(Loaded("libssl.so.3"));
  std::vector<long> lowest(8, 0);
  threads.clear();
  for (auto& v : lowest) {
    threads.emplace_back([&v] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
      if (ctx == nullptr) return;
      v = SSL_CTX_get_min_proto_version(ctx);
      SSL_CTX_free(ctx);
    });
  }
  for (auto& t : threads) t.join();
  for (long v : lowest) EXPECT_EQ(v, TLS1_3_VERSION);
  EXPECT_EQ(ex_data.made, 8);
  EXPECT_EQ(ex_data.freed, 8);
  EXPECT_EQ(ex_data.copied, 0);
  EXPECT_EQ(ex_data.wrong, 0);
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
