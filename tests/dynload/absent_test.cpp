#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>

extern "C" int vurn_absent_function(int);
extern "C" int vurn_absent_in_crypto(int);
extern "C" int vurn_args_snprintf(char*, size_t, const char*, ...);

// What the program undoes before a failed load ends it; here a mark that it
// ran, and ran before the error line.
extern "C" void vurn_dl_failed() {
  static const char kMark[] = "tidied\n";
  (void)!write(STDERR_FILENO, kMark, sizeof kMark - 1);
}

namespace {

TEST(LazyStubs, AMissingLibraryOrFunctionEndsTheProcessWithOneErrorLineAndStatus255) {
  EXPECT_EXIT(vurn_absent_function(1), testing::ExitedWithCode(255),
              "^tidied\nERROR cannot load libvurn-absent.so.0: cannot open shared object file: "
              "No such file or directory\n$");
  EXPECT_EXIT(vurn_absent_in_crypto(1), testing::ExitedWithCode(255),
              "^tidied\nERROR cannot load libcrypto.so.3: undefined symbol: vurn_absent_in_crypto\n$");
}

// The first call binds the library with the caller's arguments in flight:
// six in integer registers, eight in vector registers with their count in
// %al, and more on the stack; each is printed where it must appear.
TEST(LazyStubs, TheFirstCallPassesEveryArgumentOn) {
  char buf[128];
  int n = vurn_args_snprintf(buf, sizeof buf, "%d %d %d|%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f|%d %.1f",
                             3, 4, 5, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 6, 8.5);
  const std::string want = "3 4 5|0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5|6 8.5";
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(n, static_cast<int>(want.size()));
  // A size that cuts the text: the second argument arrived too.
  EXPECT_EQ(vurn_args_snprintf(buf, 4, "%d%d", 12, 345), 5);
  EXPECT_EQ(std::string(buf), "123");
}

}  // namespace
