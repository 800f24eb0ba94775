// Test programs end as vurn itself does: streams flushed, then _Exit. Lookups
// a test abandons on purpose are still running then, and must never meet the
// static destructors of a normal return from main.
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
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
