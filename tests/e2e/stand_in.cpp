// A newer release for the release tests: it answers "version" as vurn does,
// naming itself after its first argument, and is small enough to serve in
// every case (the sanitizer tree's vurn is some 300 MB). A case that needs a
// misbehaving release appends "\0mode:<name>" to the file, since the check
// runs it with no environment to pass a choice in.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Bulk in the middle of the file, so that a download takes many reads and any
// cut-off copy loses the section headers at the end, as a real program would.
[[gnu::used]] static const char kBulk[8 << 20] = {1};

// Some tests run the upgrade, and so this release's check, under a tracer,
// where LeakSanitizer fails every program it watches; the environment is
// cleared for the check, so the choice is built in.
extern "C" const char* __lsan_default_options();
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

// The mode the file's last bytes name, or "".
static const char* Mode(char (&buf)[64]) {
  int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  off_t end = fd < 0 ? -1 : lseek(fd, 0, SEEK_END);
  ssize_t n = end > 64 ? pread(fd, buf, sizeof buf - 1, end - 63) : -1;
  if (fd >= 0) close(fd);
  buf[n > 0 ? n : 0] = '\0';
  const char* at = static_cast<const char*>(memmem(buf, n > 0 ? n : 0, "mode:", 5));
  return at && at > buf && at[-1] == '\0' ? at + 5 : "";
}

int main(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "vurn";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  char buf[64];
  const char* mode = Mode(buf);
  // The children sleep until killed: whoever started the check must end them.
  if (std::strcmp(mode, "fork-close") == 0 && fork() == 0) {
    close(1);
    for (;;) pause();
  }
  if (std::strcmp(mode, "setsid-null") == 0 && fork() == 0) {
    setsid();
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (;;) pause();
  }
  if (std::strcmp(mode, "fork-pipe") == 0 && fork() == 0) {
    for (;;) pause();
  }
  // "detach:<marker>" and "regroup:<marker>" answer only after 4 s, and
  // every process of theirs carries the marker in its name, the one that
  // sleeps until killed with a "z" after it: a detached grandchild (fork,
  // setsid, fork) or a child in a group of its own.
  // "hang:<marker>" is "detach:<marker>" whose leader never answers. The
  // sleeper says "z" into the FIFO "<marker>.ready" in the folder it runs in,
  // if there is one, once it has its name: the test waits for that line.
  const bool hang = std::strncmp(mode, "hang:", 5) == 0;
  const bool detach = hang || std::strncmp(mode, "detach:", 7) == 0;
  if (detach || std::strncmp(mode, "regroup:", 8) == 0) {
    char marker[16] = {};
    std::snprintf(marker, sizeof marker - 1, "%s", std::strchr(mode, ':') + 1);
    prctl(PR_SET_NAME, marker);
    if (fork() == 0) {
      if (detach) {
        setsid();
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
      } else {
        setpgid(0, 0);
      }
      char ready[32];
      std::snprintf(ready, sizeof ready, "%s.ready", marker);
      marker[std::strlen(marker)] = 'z';
      prctl(PR_SET_NAME, marker);
      int fd = open(ready, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        (void)!write(fd, "z\n", 2);
        close(fd);
      }
      for (;;) pause();
    }
    while (hang) pause();
    sleep(4);
  }
  std::printf("%s version STAND-IN 0.6.2\n", name);
  return 0;
}
