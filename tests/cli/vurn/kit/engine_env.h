// What the Engine tests share: environment variables set for one scope, and
// the reading of the Engine's credentials header.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vurn::images::enginetest {

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string& name, std::optional<std::string> value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points the Engine client at 127.0.0.1:`port` over plain TCP, whatever
// the Docker variables of the test's own environment say.
inline void UseEngineAt(ScopedEnv& env, int port) {
  env.Set("DOCKER_HOST", "tcp://127.0.0.1:" + std::to_string(port));
  env.Set("DOCKER_API_VERSION", std::nullopt);
  env.Set("DOCKER_CERT_PATH", std::nullopt);
  env.Set("DOCKER_TLS_VERIFY", std::nullopt);
}

// URL-safe or standard base64 back to bytes; stops at the padding.
inline std::string DecodeUrlBase64(std::string text) {
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) break;
    acc = acc << 6 | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  return out;
}

}  // namespace vurn::images::enginetest
