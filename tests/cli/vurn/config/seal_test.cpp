#include "cli/vurn/config/seal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/vurn/config/testutil.h"

namespace vurn {
namespace {

using testing::FromHex;
using testing::OpensslBytesToKey48;
using testing::RunTool;
using testing::TempDir;
using testing::ToHex;
using testing::WriteFile;

TEST(SecretToKey, MatchesOpensslKeyDerivation) {
  const std::vector<std::string> secrets = {"", "hello", "0bdbe845-6cff-43a7-b67a-f17591e8f124",
                                            std::string(100, 'x'), "blanks and \xc3\xa9 utf-8"};
  for (const auto& secret : secrets) {
    std::string want = OpensslBytesToKey48(secret);
    ASSERT_EQ(want.size(), 48u) << secret;
    for (int n : {1, 15, 16, 17, 32, 48}) {
      EXPECT_EQ(ToHex(SecretToKey(secret, n)), ToHex(want.substr(0, n)))
          << "secret '" << secret << "' n=" << n;
    }
    EXPECT_EQ(SecretToKey(secret, 16), md5sum(secret)) << secret;
  }
  EXPECT_EQ(SecretToKey("hello", 0), "");
}

class SealTest : public ::testing::Test {
 protected:
  const std::string key_ = SecretToKey("seal-test-host", 32);
  TempDir dir_;
};

TEST_F(SealTest, SealedTextUnsealsWithOpenssl) {
  const std::vector<std::string> plains = {"",
                                           "k",
                                           std::string(15, 'a'),
                                           std::string(16, 'b'),
                                           std::string(17, 'c'),
                                           std::string("bin\0ary\xff", 8),
                                           std::string(100, 'z')};
  for (const auto& plain : plains) {
    auto sealed = EncryptSecretKey(key_, plain);
    ASSERT_TRUE(sealed) << plain;
    ASSERT_EQ(sealed->size(), 32 + 2 * plain.size()) << plain;
    EXPECT_EQ(sealed->find_first_not_of("0123456789abcdef"), std::string::npos) << *sealed;
    WriteFile(dir_ / "ct", FromHex(sealed->substr(32)));
    std::string out = RunTool({"openssl", "enc", "-d", "-aes-256-cfb", "-K", ToHex(key_), "-iv",
                               sealed->substr(0, 32), "-in", dir_ / "ct"});
    EXPECT_EQ(ToHex(out), ToHex(plain)) << "plain of " << plain.size() << " bytes";
    auto again = EncryptSecretKey(key_, plain);
    EXPECT_NE(*again, *sealed) << "every seal draws a new vector";
  }
}

TEST_F(SealTest, OpensslSealedTextUnseals) {
  const std::vector<std::string> plains = {"", "secret-key", std::string(33, 'q')};
  const std::string iv = "00112233445566778899aabbccddeeff";
  for (const auto& plain : plains) {
    WriteFile(dir_ / "pt", plain);
    std::string ct = RunTool(
        {"openssl", "enc", "-aes-256-cfb", "-K", ToHex(key_), "-iv", iv, "-in", dir_ / "pt"});
    auto got = DecryptSecretKey(key_, iv + ToHex(ct));
    ASSERT_TRUE(got) << plain;
    EXPECT_EQ(*got, plain);
  }
}

TEST_F(SealTest, UnsealFailures) {
  struct Case {
    const char* name;
    std::string sealed;
    bool ok;
  } cases[] = {
      {"not hex", "zz" + std::string(30, '0'), false},
      {"odd length", std::string(33, '0'), false},
      {"fewer than 16 bytes", std::string(30, '0'), false},
      {"empty", "", false},
      {"vector only", std::string(32, '0'), true},
      {"upper-case hex", std::string(32, 'A') + "FF", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecryptSecretKey(key_, c.sealed).has_value(), c.ok) << c.name;
  }
  EXPECT_FALSE(DecryptSecretKey("short", std::string(40, '0'))) << "key of 5 bytes";
  EXPECT_FALSE(EncryptSecretKey("short", "x")) << "key of 5 bytes";
}

TEST_F(SealTest, WrongKeyGivesOtherBytes) {
  auto sealed = EncryptSecretKey(key_, "vurn-sealed");
  auto other = DecryptSecretKey(SecretToKey("another-host", 32), *sealed);
  ASSERT_TRUE(other);
  EXPECT_NE(*other, "vurn-sealed");
}

// A fake sysctl that answers as the case says, and only to the fixed arguments.
std::string FakeSysctl(const TempDir& dir, const std::string& body) {
  std::string path = dir / "sysctl";
  WriteFile(path,
            "#!/bin/bash\n"
            "[ \"$#\" = 2 ] && [ \"$1\" = -n ] && [ \"$2\" = kernel.random.boot_id ] || "
            "{ echo wrong arguments; exit 0; }\n" +
                body + "\n",
            0700);
  return path;
}

// A file of /proc/<pid>, empty once that process is gone: its reads then fail
// (ESRCH), which a stream's iterator would throw.
std::string ProcFile(const std::filesystem::path& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Kills the live processes running "sleep <marker>"; how many there were.
int KillSleepers(const std::string& marker) {
  int found = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = ProcFile(e.path() / "cmdline");
    const std::string stat = ProcFile(e.path() / "stat");
    const bool zombie = stat.find(") Z") != std::string::npos;
    if (cmdline == "sleep" + std::string(1, '\0') + marker + std::string(1, '\0') && !zombie) {
      ::kill(std::stoi(pid), SIGKILL);
      ++found;
    }
  }
  return found;
}

TEST_F(SealTest, HostIdentifierSources) {
  struct Case {
    const char* name;
    const char* uuid;     // nullptr: no file
    const char* boot_id;  // nullptr: no file
    std::string sysctl_body;
    std::string want;
  } cases[] = {
      {"uuid first line", "UUID-1\nsecond\n", "file-id\n", "echo boot", "UUID-1"},
      {"uuid without newline", "UUID-2", nullptr, "echo boot", "UUID-2"},
      {"empty uuid line falls back", "\nUUID\n", nullptr, "echo boot-id", "boot-id"},
      {"no uuid file", nullptr, nullptr, "echo '  boot-id  '", "boot-id"},
      {"two words", nullptr, nullptr, "echo one two", ""},
      {"no words", nullptr, nullptr, "echo", ""},
      {"failing sysctl", nullptr, nullptr, "echo boot-id; exit 1", ""},
      {"stderr ignored", nullptr, nullptr, "echo noise >&2; echo boot-id", "boot-id"},
      {"kernel file instead of the tool", nullptr, "file-id\n", "echo tool-id", "file-id"},
      {"kernel file of two words", nullptr, "one two\n", "echo tool-id", "tool-id"},
      {"empty kernel file", nullptr, "", "echo tool-id", "tool-id"},
      {"past its limit", nullptr, nullptr, "echo boot-id; exec sleep 60", ""},
      {"detached children", nullptr, nullptr,
       "for i in $(seq 50); do setsid sleep 471.3 >/dev/null & done; echo boot-id", "boot-id"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string uuid = dir / "product_uuid", boot_id = dir / "boot_id";
    if (c.uuid) WriteFile(uuid, c.uuid);
    if (c.boot_id) WriteFile(boot_id, c.boot_id);
    EXPECT_EQ(HostIdentifierFrom(uuid, boot_id, FakeSysctl(dir, c.sysctl_body)), c.want) << c.name;
    EXPECT_EQ(KillSleepers("471.3"), 0) << c.name << ": processes it started outlived it";
  }
  // Without the tool the identifier stays empty, as stores sealed there expect.
  WriteFile(dir_ / "boot_id", "file-id\n");
  EXPECT_EQ(HostIdentifierFrom(dir_ / "none", dir_ / "boot_id", dir_ / "no-such-sysctl"), "")
      << "nothing runs";
}

TEST(MachineKey, FromHostIdentifierOrFallback) {
  EXPECT_EQ(MachineKeyFor(std::string("abc")), SecretToKey("abc", 32));
  EXPECT_EQ(MachineKeyFor(std::string()), SecretToKey("", 32));
  Result<std::string> failed = Fail(MakeError("no host information"));
  EXPECT_EQ(MachineKeyFor(failed), SecretToKey(VURN_CONFIG_FALLBACK_PASSPHRASE, 32));
  EXPECT_EQ(std::string(VURN_CONFIG_FALLBACK_PASSPHRASE).size(), 16u);

  std::string id = testing::TestHostIdentifier();
  EXPECT_EQ(ToHex(getEncryptKey()), ToHex(OpensslBytesToKey48(id).substr(0, 32)));
  EXPECT_EQ(getEncryptKey(), getEncryptKey());
}

}  // namespace
}  // namespace vurn
