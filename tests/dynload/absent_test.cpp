#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dynload/dynload.h"

extern "C" int vurn_absent_function(int);
extern "C" int vurn_absent_in_crypto(int);
extern "C" int vurn_args_snprintf(char*, size_t, const char*, ...);
extern "C" double vurn_threads_hypot(double, double);

// What the program undoes before a failed load ends it; here a mark that it
// ran, and ran before the error line.
extern "C" void vurn_dl_failed() {
  static const char kMark[] = "tidied\n";
  (void)!write(STDERR_FILENO, kMark, sizeof kMark - 1);
}

// Loads by library, to see that several first callers load it once.
std::atomic<int> g_loads[8];
extern "C" void vurn_dl_loaded(size_t library) { g_loads[library].fetch_add(1); }

namespace {

TEST(LazyStubs, AMissingLibraryOrFunctionEndsTheProcessWithOneErrorLineAndStatus255) {
  EXPECT_EXIT(vurn_absent_function(1), testing::ExitedWithCode(255),
              "^tidied\nERROR cannot load libvurn-absent.so.0: cannot open shared object file: "
              "No such file or directory\n$");
  EXPECT_EXIT(
      vurn_absent_in_crypto(1), testing::ExitedWithCode(255),
      "^tidied\nERROR cannot load libcrypto.so.3: undefined symbol: vurn_absent_in_crypto\n$");
}

// The first call binds the library with the caller's arguments in flight:
// six in integer registers, eight in vector registers with their count in
// %al, and more on the stack; each is printed where it must appear.
TEST(LazyStubs, TheFirstCallPassesEveryArgumentOn) {
  char buf[128];
  int n = vurn_args_snprintf(buf, sizeof buf,
                             "%d %d %d|%.1f %.1f %.1f %.1f %.1f %.1f %.1f %.1f|%d %.1f", 3, 4, 5,
                             0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 6, 8.5);
  const std::string want = "3 4 5|0.5 1.5 2.5 3.5 4.5 5.5 6.5 7.5|6 8.5";
  EXPECT_EQ(std::string(buf), want);
  EXPECT_EQ(n, static_cast<int>(want.size()));
  // A size that cuts the text: the second argument arrived too.
  EXPECT_EQ(vurn_args_snprintf(buf, 4, "%d%d", 12, 345), 5);
  EXPECT_EQ(std::string(buf), "123");
}

// Threads released together into a library's first call: each gets its own
// answer, the library is loaded once, and the binding shows no data race
// under the thread checker.
TEST(LazyStubs, FirstCallsFromSeveralThreadsAtOnceLoadTheLibraryOnce) {
  std::atomic<bool> go{false};
  std::vector<double> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&go, &got, i] {
      while (!go.load()) std::this_thread::yield();
      got[i] =
          vurn_threads_hypot(3.0 * static_cast<double>(i + 1), 4.0 * static_cast<double>(i + 1));
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], 5.0 * static_cast<double>(i + 1)) << i;
  size_t libm = 0;
  while (libm < vurn::dynload::kLibraryCount &&
         vurn::dynload::kLibraries[libm] != std::string("libm.so.6")) {
    ++libm;
  }
  ASSERT_LT(libm, vurn::dynload::kLibraryCount);
  ASSERT_LT(libm, std::size(g_loads));
  EXPECT_EQ(g_loads[libm].load(), 1);
}

}  // namespace
