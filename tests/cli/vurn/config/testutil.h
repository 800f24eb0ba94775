// Helpers shared by the store's tests: temporary directories, whole-file
// reads and writes, running a real tool, and running a step as an
// unprivileged user (root ignores file modes, which some tests are about).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vurn::testing {

constexpr uid_t kNobody = 65534;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vurn-config-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // Children may have been made read-only by a test.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
      if (!e.is_symlink()) chmod(e.path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  chmod(path.c_str(), mode);
}

inline mode_t FileMode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Runs argv[0] from PATH without a shell; its standard output, or "<failed>"
// when it cannot start or exits with another status than 0.
inline std::string RunTool(const std::vector<std::string>& args) {
  char out_tmpl[] = "/tmp/vurn-config-tool-XXXXXX";
  int out = mkstemp(out_tmpl);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  if (rc == 0) waitpid(pid, &status, 0);
  close(out);
  std::string text = ReadFile(out_tmpl);
  unlink(out_tmpl);
  if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<failed>";
  return text;
}

inline std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

inline std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// openssl's own EVP_BytesToKey (MD5, no salt, one round): the 32-byte key of
// AES-256 and the 16 bytes after it, which it prints as the vector.
inline std::string OpensslBytesToKey48(const std::string& secret) {
  std::string out = RunTool(
      {"openssl", "enc", "-aes-256-cfb", "-pass", "pass:" + secret, "-nosalt", "-md", "md5", "-P"});
  auto value = [&](const std::string& label) {
    size_t at = out.find(label + "=");
    if (at == std::string::npos) return std::string();
    at += label.size() + 1;
    return FromHex(out.substr(at, out.find('\n', at) - at));
  };
  return value("key") + value("iv ");
}

// This machine's host identifier, read the way an administrator would.
inline std::string TestHostIdentifier() {
  std::string line = ReadFile("/sys/class/dmi/id/product_uuid");
  std::string id = line.substr(0, line.find('\n'));
  if (id.empty()) {
    id = RunTool({"/sbin/sysctl", "-n", "kernel.random.boot_id"});
    if (!id.empty() && id.back() == '\n') id.pop_back();
  }
  return id;
}

// Gives `path` to the user that RunUnprivileged runs as; nothing when the
// tests do not run as root.
inline void GiveToTestUser(const std::string& path) {
  if (geteuid() != 0) return;
  if (lchown(path.c_str(), kNobody, kNobody) != 0) std::abort();
}

// Runs `step` in a child process and returns the text it returned there;
// "step crashed" when the child did not exit. The child ends with _exit, so
// nothing of the parent's (objects, gtest) runs twice.
inline std::string InChild(const std::function<std::string()>& step) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(fds[0]);
    std::string result = step();
    ssize_t n = write(fds[1], result.data(), result.size());
    (void)n;
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "step crashed";
  return result;
}

// Runs `step` as an unprivileged user and returns what it returned ("" for
// success, else a description of the failure). Under root the step runs in a
// child process that has dropped to uid/gid 65534 first.
inline std::string RunUnprivileged(const std::function<std::string()>& step) {
  if (geteuid() != 0) return step();
  return InChild([&]() -> std::string {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
      return "cannot drop privileges";
    }
    return step();
  });
}

}  // namespace vurn::testing
