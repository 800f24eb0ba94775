// Test programs end as vurn itself does: streams flushed, then _Exit. Lookups
// a test abandons on purpose are still running then, and must never meet the
// static destructors of a normal return from main.
#include <gmock/gmock.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "main/dirs.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// As tests/e2e/e2e.py reads it.
bool InCi() {
  const char* ci = std::getenv("CI");
  if (!ci || !*ci) return false;
  std::string v = ci;
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v != "0" && v != "false";
}

// The names tests/skips.txt allows to skip: each line's first word.
std::set<std::string> AllowedSkips() {
  std::set<std::string> names;
  std::ifstream in(vurn::testdirs::Source() + "/tests/skips.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    if (words >> name && name[0] != '#') names.insert(name);
  }
  return names;
}

// Under CI a skip fails unless the list names the test. It runs before the
// printer's OnTestEnd (end events go in reverse), which then reports a
// failure, and ctest sees no skip.
class SkipsFailInCi : public testing::EmptyTestEventListener {
 public:
  explicit SkipsFailInCi(std::set<std::string> allowed) : allowed_(std::move(allowed)) {}
  void OnTestEnd(const testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    if (allowed_.count(std::string(info.test_suite_name()) + "." + info.name())) return;
    ADD_FAILURE() << "a skip in a CI run, and tests/skips.txt does not name this test";
  }

 private:
  std::set<std::string> allowed_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (InCi())
    testing::UnitTest::GetInstance()->listeners().Append(new SkipsFailInCi(AllowedSkips()));
  int rc = RUN_ALL_TESTS();
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the exit-time leak check, so it runs here.
  if (__lsan_do_recoverable_leak_check() != 0 && rc == 0) rc = 1;
#endif
  std::_Exit(rc);
}
