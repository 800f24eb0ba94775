// Test helpers: child processes (servers started by a test and stopped when
// it ends), the one loopback listener of in-process servers, temporary
// directories and a test PKI made with openssl.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vurn::testing {

// A process started by a test; killed (by its id) and reaped on destruction.
class Child {
 public:
  // Starts argv; its standard output is readable through ReadLine.
  static std::unique_ptr<Child> Start(const std::vector<std::string>& argv);
  ~Child();
  // One line of the child's standard output ("" at its end or after 30 s).
  std::string ReadLine();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// The capture server of capture_server.py on 127.0.0.1; `tls_cert` and
// `tls_key` make it speak TLS.
struct CaptureServer {
  explicit CaptureServer(const std::string& tls_cert = "", const std::string& tls_key = "");
  std::unique_ptr<Child> child;
  int port = 0;
  std::string Url(const std::string& path) const;
};

// A new directory under /tmp, removed with its content on destruction.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  std::string path;
};

// A TCP socket listening on 127.0.0.1 at a port the system chose; closed on
// destruction. Not copyable.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int fd() const { return fd_; }
  // 0 when the socket could not be set up.
  int port() const { return port_; }
  // "127.0.0.1:" and the port.
  std::string Address() const;
  // Wakes a thread blocked in accept, which then fails; accepts no more.
  void Shutdown();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// Runs a shell command; returns its exit status and appends its output.
int Shell(const std::string& command, std::string* output = nullptr);

// A CA and two server certificates signed by it, in `dir`: ca.pem;
// localhost.pem/.key (localhost, 127.0.0.1); other.pem/.key (other.test).
bool MakePki(const std::string& dir, const std::string& extra_name = "");

}  // namespace vurn::testing
