#include "cli/vurn/config/seal.h"

// The block functions of MD5 and AES run without OpenSSL's providers: every
// command reads the store, and setting the providers up (the configuration
// file, the algorithm tables) costs more than the rest of libcrypto's load.
// The older interface declares them without the deprecation of 3.0.
#define OPENSSL_API_COMPAT 10101
#include <fcntl.h>
#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "ctype/ctype.h"
#include "file/file.h"
#include "proc/run.h"

namespace vurn {
namespace {

constexpr int kBlock = 16;
constexpr size_t kKeySize = 32;

// CFB is a stream mode: the output has the input's length, and both
// directions use the block cipher's encryption.
Result<std::string> Cfb(std::string_view key, std::string_view iv, std::string_view in,
                        bool encrypt) {
  if (key.size() != kKeySize) return Fail(MakeError("crypto/aes: invalid key size"));
  AES_KEY schedule;
  if (AES_set_encrypt_key(reinterpret_cast<const unsigned char*>(key.data()), 256, &schedule) !=
      0) {
    return Fail(MakeError("crypto/aes: cipher failed"));
  }
  unsigned char feedback[kBlock];
  std::memcpy(feedback, iv.data(), kBlock);
  std::string out(in.size(), '\0');
  int used = 0;
  AES_cfb128_encrypt(reinterpret_cast<const unsigned char*>(in.data()),
                     reinterpret_cast<unsigned char*>(out.data()), in.size(), &schedule, feedback,
                     &used, encrypt ? AES_ENCRYPT : AES_DECRYPT);
  OPENSSL_cleanse(&schedule, sizeof schedule);
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

Result<std::string> Unhex(std::string_view text) {
  if (text.size() % 2 != 0) return Fail(MakeError("encoding/hex: odd length hex string"));
  std::string out(text.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = ctype::HexDigit(text[2 * i]), lo = ctype::HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return Fail(MakeError("encoding/hex: invalid byte"));
    out[i] = static_cast<char>(hi << 4 | lo);
  }
  return out;
}

// Splits on ASCII white space, as the boot id's output is read.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!cur.empty()) words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
}

// Runs `path` with `args` (no shell) and returns its standard output when it
// exits with status 0 within a few seconds. Nothing it starts has a reason
// to outlive it, unlike a credential helper's agent: a group of its own.
Result<std::string> RunProgram(const std::string& path, std::vector<std::string> args) {
  auto ran = proc::Run({.path = path,
                        .args = std::move(args),
                        .output_limit = 4096,
                        .limit = std::chrono::seconds(5),
                        .own_group = true,
                        .grace = std::chrono::milliseconds(100)});
  if (!ran) return Fail(MakeError("cannot start " + path));
  if (!ran->in_time || !WIFEXITED(ran->status) || WEXITSTATUS(ran->status) != 0) {
    return Fail(MakeError(path + " failed"));
  }
  return std::move(ran->output);
}

}  // namespace

std::string md5sum(std::string_view data) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

std::string SecretToKey(std::string_view secret, int n) {
  if (n <= 0) return "";
  std::string key;
  std::string block;
  int blocks = (n - 1) / kBlock + 1;
  for (int i = 0; i < blocks; ++i) {
    block = md5sum(block + std::string(secret));
    key += block;
  }
  key.resize(static_cast<size_t>(n));
  return key;
}

std::string MachineKeyFor(const Result<std::string>& host_id) {
  if (!host_id) return SecretToKey(VURN_CONFIG_FALLBACK_PASSPHRASE, kKeySize);
  return SecretToKey(*host_id, kKeySize);
}

std::string getEncryptKey() {
  static const std::string key = MachineKeyFor(HostIdentifier());
  return key;
}

std::string HostIdentifierFrom(const std::string& product_uuid_file,
                               const std::string& boot_id_file, const std::string& sysctl) {
  auto uuid = file::ReadWhole(product_uuid_file, {.max_bytes = 4096});
  if (uuid) {
    std::string line = uuid->substr(0, uuid->find('\n'));
    if (!line.empty()) return line;
  }
  // Starting the tool is a good share of every command's start-up, and the
  // kernel's file is what it prints. Without the tool the identifier stays
  // "", so stores sealed there keep their key.
  if (access(sysctl.c_str(), X_OK) == 0) {
    auto text = file::ReadWhole(boot_id_file, {.max_bytes = 4096});
    auto words = Words(text ? *text : std::string());
    if (words.size() == 1) return words[0];
  }
  auto out = RunProgram(sysctl, {"-n", "kernel.random.boot_id"});
  if (!out) return "";
  auto words = Words(*out);
  return words.size() == 1 ? words[0] : "";
}

Result<std::string> HostIdentifier() {
  return HostIdentifierFrom("/sys/class/dmi/id/product_uuid", "/proc/sys/kernel/random/boot_id",
                            "/sbin/sysctl");
}

Result<std::string> EncryptSecretKey(std::string_view key, std::string_view plain) {
  unsigned char iv[kBlock];
  if (RAND_bytes(iv, kBlock) != 1) {
    std::cout.flush();
    std::cerr << "panic: the system random source failed" << std::endl;
    std::_Exit(2);
  }
  std::string_view ivs(reinterpret_cast<const char*>(iv), kBlock);
  auto sealed = Cfb(key, ivs, plain, true);
  if (!sealed) return Fail(sealed.error());
  return Hex(ivs) + Hex(*sealed);
}

Result<std::string> DecryptSecretKey(std::string_view key, std::string_view sealed) {
  auto bytes = Unhex(sealed);
  if (!bytes) return Fail(bytes.error());
  if (bytes->size() < kBlock) return Fail(MakeError("ciphertext too short"));
  std::string_view all(*bytes);
  return Cfb(key, all.substr(0, kBlock), all.substr(kBlock), false);
}

}  // namespace vurn
