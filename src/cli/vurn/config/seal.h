// Sealing of the store's secrets: a key derived from the machine's host
// identifier, AES-256 in CFB mode with 128-bit feedback, and hexadecimal text.
//
// Keys and digests are byte strings held in std::string. Every function may be
// called from several threads at once.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vurn {

// Key bytes of length `n` from `secret`: block 1 = MD5(secret), block i =
// MD5(block i-1 + secret), the blocks joined and cut to n bytes (OpenSSL's
// EVP_BytesToKey with MD5, no salt, one round). n <= 0 gives "".
std::string SecretToKey(std::string_view secret, int n);

// The 16-byte MD5 digest of `data`.
std::string md5sum(std::string_view data);

// The 32-byte machine key: SecretToKey of the host identifier. Worked out on
// the first call and reused for the rest of the process.
std::string getEncryptKey();

// The key for a host identifier as the host-information facility gave it:
// SecretToKey(id, 32), or the key of the build's fallback pass phrase when the
// facility failed.
std::string MachineKeyFor(const Result<std::string>& host_id);

// The machine's host identifier: the first line of /sys/class/dmi/id/product_uuid
// when it is readable and not empty, else the single word that
// `/sbin/sysctl -n kernel.random.boot_id` prints (read from the kernel's file
// when the tool is there), else "". Never fails; the
// Result leaves room for a facility that can.
Result<std::string> HostIdentifier();

// HostIdentifier over other sources, for tests. `sysctl` is started directly
// (no shell) with the arguments "-n" "kernel.random.boot_id"; its output
// counts only when it exits with status 0 and prints exactly one word. When
// `sysctl` is executable and `boot_id_file` (the kernel file that the tool
// prints) holds exactly one word, that word is the answer and nothing runs.
std::string HostIdentifierFrom(const std::string& product_uuid_file,
                               const std::string& boot_id_file, const std::string& sysctl);

// Lower-case hexadecimal of 16 fresh random bytes (the vector) followed by the
// CFB ciphertext of `plain` under the 32-byte `key`: 32 + 2n characters. A
// failing random source ends the process ("panic: ..." and status 2). Fails
// only for a key of another length.
Result<std::string> EncryptSecretKey(std::string_view key, std::string_view plain);

// The inverse of EncryptSecretKey. Fails for text that is not hexadecimal,
// that decodes to fewer than 16 bytes, or for a key that is not 32 bytes. A
// wrong key is not detected: it gives wrong bytes.
Result<std::string> DecryptSecretKey(std::string_view key, std::string_view sealed);

}  // namespace vurn
