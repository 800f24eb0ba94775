// The rule of test_main.cpp that a skip in a CI run fails unless
// tests/skips.txt names the test: this program runs again on a probe that
// skips, under several values of CI.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The probe's output as a failure shows it: its "[  SKIPPED ]" line would
// make ctest report this test as skipped, whatever its outcome.
std::string Shown(std::string out) {
  const std::string mark = "[  SKIPPED ]";
  for (size_t at = 0; (at = out.find(mark, at)) != std::string::npos;) {
    out.replace(at, mark.size(), "[  skipped ]");
  }
  return out;
}

// Skips only when the check below runs it.
TEST(CiSkipRule, Probe) {
  if (!std::getenv("VURN_SKIP_PROBE")) return;
  GTEST_SKIP() << "the probe skips";
}

TEST(CiSkipRule, AnUnlistedSkipFailsOnlyInCi) {
  std::array<char, 4096> self{};
  ASSERT_GT(readlink("/proc/self/exe", self.data(), self.size() - 1), 0);
  struct Case {
    const char* ci;
    bool fails;
  } cases[] = {{"true", true}, {"1", true},  {"TRUE", true},
               {"", false},    {"0", false}, {"false", false}};
  for (const Case& c : cases) {
    std::string command = std::string("env CI='") + c.ci + "' VURN_SKIP_PROBE=1 '" + self.data() +
                          "' --gtest_filter=CiSkipRule.Probe 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string out;
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), run)) > 0;) out.append(buf.data(), n);
    int status = pclose(run);
    ASSERT_TRUE(WIFEXITED(status)) << "CI=" << c.ci << ": " << Shown(out);
    EXPECT_EQ(WEXITSTATUS(status) != 0, c.fails) << "CI=" << c.ci << ": " << Shown(out);
    EXPECT_EQ(out.find("tests/skips.txt does not name this test") != std::string::npos, c.fails)
        << "CI=" << c.ci << ": " << Shown(out);
  }
}

}  // namespace
