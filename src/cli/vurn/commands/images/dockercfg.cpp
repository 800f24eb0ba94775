#include "cli/vurn/commands/images/dockercfg.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "errors/errors.h"
#include "proc/run.h"

namespace vurn::images {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

std::string SystemText(int code) { return std::strerror(code); }

// The file's bytes; nullopt when it does not exist.
Result<std::optional<std::string>> ReadIfPresent(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Fail(errors::New("open " + path + ": " + SystemText(errno)));
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return Fail(errors::New("read " + path + ": " + SystemText(code)));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

bool OnPath(const std::string& program) {
  std::string path = Env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string file = dir + "/" + program;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

Err MakeDirs(const std::string& dir) {
  if (dir.empty()) return nullptr;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return nullptr;
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (Err e = MakeDirs(dir.substr(0, slash))) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return errors::New("mkdir " + dir + ": " + SystemText(errno));
  }
  return nullptr;
}

// A new file beside the target, renamed over it; a symbolic link is written
// through to what it names.
Err WriteAtomically(std::string path, const std::string& bytes) {
  char resolved[PATH_MAX];
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) &&
      ::realpath(path.c_str(), resolved) != nullptr) {
    path = resolved;
  }
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  if (Err e = MakeDirs(dir)) return e;
  std::string tmp = dir + "/.config.json.XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return errors::New("create a file in " + dir + ": " + SystemText(errno));
  ::fchmod(fd, 0600);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return errors::New("write " + tmp + ": " + SystemText(code));
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return errors::New("write " + tmp + ": " + SystemText(code));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return errors::New("rename " + tmp + ": " + SystemText(code));
  }
  return nullptr;
}

// Runs "docker-credential-<name> store" with `input` on its standard input;
// its output only ever becomes the error's text.
Err RunHelper(const std::string& name, const std::string& input) {
  std::string program = "docker-credential-" + name;
  auto ran = proc::Run({.path = program, .args = {"store"}, .input = input, .keep_stderr = true});
  if (!ran) return errors::New("exec: \"" + program + "\": " + ran.error()->Text());
  const int status = ran->status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return nullptr;
  std::string& output = ran->output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  std::string why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "ended by a signal";
  return errors::New(output.empty() ? why : why + ": " + output);
}

}  // namespace

Result<DockerConfig> LoadDefaultConfigFile() {
  DockerConfig config;
  std::string dir = Env("DOCKER_CONFIG");
  if (dir.empty()) dir = Env("HOME") + "/.docker";
  config.path = dir + "/config.json";
  config.doc = json::Value::object();

  auto fail = [](Err e) { return Fail(errors::Wrap(std::move(e), "fail to load config file")); };
  auto text = ReadIfPresent(config.path);
  if (!text) return fail(text.error());
  if (*text) {
    if ((*text)->find_first_not_of(" \t\r\n") != std::string::npos) {
      auto doc = json::Parse(**text);
      if (!doc) return fail(doc.error());
      if (!doc->is_object()) return fail(errors::New(config.path + " is not a JSON object"));
      config.doc = std::move(*doc);
    }
  } else {
    // The older file holds the auths object itself.
    std::string legacy = Env("HOME") + "/.dockercfg";
    auto old = ReadIfPresent(legacy);
    if (!old) return fail(old.error());
    if (*old && (*old)->find_first_not_of(" \t\r\n") != std::string::npos) {
      auto doc = json::Parse(**old);
      if (!doc) return fail(doc.error());
      if (!doc->is_object()) return fail(errors::New(legacy + " is not a JSON object"));
      config.doc["auths"] = std::move(*doc);
    }
  }
  auto store = config.doc.find("credsStore");
  if (store != config.doc.end() && store->is_string())
    config.credsStore = store->get<std::string>();
  auto auths = config.doc.find("auths");
  bool has_logins = auths != config.doc.end() && auths->is_object() && !auths->empty();
  if (config.credsStore.empty() && !has_logins && OnPath("docker-credential-secretservice")) {
    config.credsStore = "secretservice";
  }
  return config;
}

Err StoreCredentials(DockerConfig& config, const AuthConfig& auth) {
  if (!config.credsStore.empty()) {
    json::Value msg = json::Value::object();
    msg["ServerURL"] = auth.serveraddress;
    msg["Username"] = auth.identitytoken.empty() ? auth.username : "<token>";
    msg["Secret"] = auth.identitytoken.empty() ? auth.password : auth.identitytoken;
    auto text = json::Dump(msg);
    if (!text) return text.error();
    return RunHelper(config.credsStore, *text);
  }
  json::Value doc = config.doc;
  if (!doc.contains("auths") || !doc["auths"].is_object()) doc["auths"] = json::Value::object();
  json::Value entry = json::Value::object();
  entry["auth"] = Base64(auth.username + ":" + auth.password);
  if (!auth.identitytoken.empty()) entry["identitytoken"] = auth.identitytoken;
  doc["auths"][auth.serveraddress] = std::move(entry);
  auto text = json::Dump(doc, json::DumpOptions{.indent = 2});
  if (!text) return text.error();
  *text = (*text) + "\n";
  if (Err e = WriteAtomically(config.path, *text)) return e;
  config.doc = std::move(doc);
  return nullptr;
}

}  // namespace vurn::images
