#include "http/servers.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vurn::testing {

std::unique_ptr<Child> Child::Start(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  pid_t pid = fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  auto child = std::unique_ptr<Child>(new Child());
  child->pid_ = pid;
  child->out_ = fds[0];
  return child;
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

std::string Child::ReadLine() {
  std::string line;
  char c;
  while (true) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return line;
    if (read(out_, &c, 1) != 1 || c == '\n') return line;
    line += c;
  }
}

CaptureServer::CaptureServer(const std::string& tls_cert, const std::string& tls_key) {
  // The system's interpreter: a version-manager shim costs seconds under load.
  std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv = {
      python, std::string(VURN_SOURCE_DIR_FOR_SERVERS) + "/tests/http/capture_server.py"};
  if (!tls_cert.empty()) argv.insert(argv.end(), {"--tls", tls_cert, tls_key});
  child = Child::Start(argv);
  if (child) port = std::atoi(child->ReadLine().c_str());
}

std::string CaptureServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/vurn-test-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) path = tmpl;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

LoopbackListener::LoopbackListener(int backlog) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, backlog) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return;
  }
  port_ = ntohs(a.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

std::string LoopbackListener::Address() const { return "127.0.0.1:" + std::to_string(port_); }

void LoopbackListener::Shutdown() { shutdown(fd_, SHUT_RDWR); }

int FreePort() { return LoopbackListener(1).port(); }

int Shell(const std::string& command, std::string* output) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
    if (output != nullptr) output->append(buf, n);
  }
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakePki(const std::string& dir, const std::string& extra_name) {
  std::string names = "DNS:localhost,IP:127.0.0.1";
  if (!extra_name.empty()) names += ",DNS:" + extra_name;
  std::string script =
      "set -e; cd '" + dir +
      "';"
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj /CN=vurn-test-ca >/dev/null 2>&1;"
      "for n in localhost other; do "
      "  if [ $n = localhost ]; then san='" +
      names +
      "'; else san=DNS:other.test; fi;"
      "  openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj /CN=$n >/dev/null "
      "2>&1;"
      "  printf 'subjectAltName=%s\\nbasicConstraints=CA:FALSE\\n' \"$san\" > $n.ext;"
      "  openssl x509 -req -in $n.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "  -extfile $n.ext -out $n.pem >/dev/null 2>&1;"
      "done";
  return Shell(script) == 0;
}

}  // namespace vurn::testing
