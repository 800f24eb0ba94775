// A newer release for the release tests: it answers "version" as vurn does,
// naming itself after its first argument, and is small enough to serve in
// every case (the sanitizer tree's vurn is some 300 MB).
#include <cstdio>
#include <cstring>

// Bulk in the middle of the file, so that a download takes many reads and any
// cut-off copy loses the section headers at the end, as a real program would.
[[gnu::used]] static const char kBulk[8 << 20] = {1};

int main(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "vurn";
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  std::printf("%s version STAND-IN 0.6.2\n", name);
  return 0;
}
