#include <gtest/gtest.h>

extern "C" int vurn_absent_function(int);
extern "C" int vurn_absent_in_crypto(int);

namespace {

TEST(LazyStubs, AMissingLibraryOrFunctionEndsTheProcessWithStatus2) {
  EXPECT_EXIT(vurn_absent_function(1), testing::ExitedWithCode(2),
              "^vurn: libvurn-absent.so.0: cannot open shared object file");
  EXPECT_EXIT(vurn_absent_in_crypto(1), testing::ExitedWithCode(2),
              "^vurn: .*libcrypto.so.3: undefined symbol: vurn_absent_in_crypto\n$");
}

}  // namespace
