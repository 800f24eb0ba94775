/*
 * Checks the encoding and uniqueness of request ids, and that a logger carries its id and values
 * in its header and survives a trip through a context.
 */
#include "xlog/xlog.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace vurn::xlog {
namespace {

TEST(ReqId, WorkedExample) {
  // The first number is 0x12345678, laid out low byte first: 78 56 34 encodes to "eFY0".
  EXPECT_EQ(FormReqId(305419896, 1488352800123456789ULL), "eFY0EhUN0W_8sKcU");
}

TEST(ReqId, OneProcessIdsShareTheirStartAndNeverRepeat) {
  std::string a = defaultGenReqId(), b = defaultGenReqId();
  EXPECT_NE(a, b);
  // Five characters hold 30 bits, all from the 32-bit first number; the sixth already mixes in the
  // time.
  EXPECT_EQ(a.substr(0, 5), b.substr(0, 5));
  std::mutex mu;
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++) {
        // Generated outside the lock, so that the threads really compete.
        std::string id = defaultGenReqId();
        std::lock_guard<std::mutex> l(mu);
        seen.insert(id);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 16000u);
  for (const std::string& id : seen) {
    ASSERT_EQ(id.size(), 16u) << id;
    ASSERT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << id;
  }
}

TEST(Logger, CarriesItsIdAndXLogValues) {
  auto l = NewDummy();
  EXPECT_EQ(l->Header().Get("X-Reqid"), l->ReqId());
  EXPECT_EQ(l->T(), trace::DummyRecorder());
  l->Xput({"a", "b"});
  l->Xput({"c"});
  EXPECT_EQ(*l->Header().Values("X-Log"), (std::vector<std::string>{"a", "b", "c"}));

  EXPECT_EQ(FromContextSafe(NewContext(nullptr, l)), l);
  // A null context yields a new logger with its own id.
  auto fresh = FromContextSafe(nullptr);
  EXPECT_NE(fresh->ReqId(), l->ReqId());
}

}  // namespace
}  // namespace vurn::xlog
