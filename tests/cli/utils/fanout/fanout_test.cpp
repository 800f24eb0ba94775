#include "cli/utils/fanout/fanout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <string>
#include <vector>

namespace vurn::fanout {
namespace {

using namespace std::chrono_literals;

// A gate the lookups wait at until the test opens it, counting who came.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  int in_flight = 0;
  int most_in_flight = 0;
  bool open = false;

  void Pass() {
    std::unique_lock lock(mu);
    ++arrived;
    most_in_flight = std::max(most_in_flight, ++in_flight);
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    --in_flight;
  }
  // Waits until `n` lookups have arrived or the time is up; the count then.
  int AwaitArrived(int n, std::chrono::milliseconds limit = 2000ms) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, limit, [&] { return arrived >= n; });
    return arrived;
  }
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

std::vector<int> Numbers(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i);
  return out;
}

TEST(FanoutTest, TheThirtyThirdLookupWaitsForASlot) {
  auto gate = std::make_shared<Gate>();
  auto collected = std::make_shared<std::vector<int>>();
  std::thread launcher;
  std::atomic<bool> done = false;
  Err outcome;
  launcher = std::thread([&] {
    outcome = List<int, int>(Numbers(33), {.lookup =
                                               [gate](const int& i) -> Result<int> {
                                                 gate->Pass();
                                                 return i;
                                               },
                                           .collect =
                                               [collected](std::vector<int>& records) {
                                                 *collected = records;
                                                 return Err();
                                               }});
    done = true;
  });
  EXPECT_EQ(gate->AwaitArrived(32), 32);
  EXPECT_EQ(gate->AwaitArrived(33, 200ms), 32) << "a 33rd lookup started with 32 in flight";
  gate->Open();
  launcher.join();
  EXPECT_EQ(outcome, nullptr);
  EXPECT_EQ(gate->most_in_flight, 32);
  EXPECT_EQ(collected->size(), 33u);
}

// Each listing holds all 32 lookups at once; the threads that served one
// serve the next instead of 32 new ones a listing.
TEST(FanoutTest, ListingsReuseTheProcessWorkers) {
  constexpr int kRounds = 10;
  static std::atomic<int> threads = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto all_in = std::make_shared<std::latch>(kInFlight);
    Err e = List<int, int>(Numbers(kInFlight), {.lookup = [all_in](const int& i) -> Result<int> {
                             thread_local bool counted = false;
                             if (!counted) ++threads;
                             counted = true;
                             all_in->arrive_and_wait();
                             return i;
                           }});
    ASSERT_EQ(e, nullptr) << "round " << round;
  }
  // A thread a lookup would be 320; a worker still on its way back to idle
  // when the next listing starts is replaced, so not exactly 32 either.
  EXPECT_LT(threads.load(), kRounds * kInFlight / 2);
}

TEST(FanoutTest, FirstValueKeepsTheFirst) {
  FirstValue<int> v;
  EXPECT_TRUE(v.Offer(1));
  EXPECT_FALSE(v.Offer(2));
  EXPECT_EQ(v.Wait(), 1);
}

TEST(FanoutTest, OrdersStablyAndCollectsEveryRecord) {
  struct Rec {
    std::string key;
    int seq;
  };
  // Arrival order is random; the stable order over equal keys is arrival, so
  // only the keys are compared.
  std::vector<std::string> keys = {"b", "a", "B", "a", "c", "b"};
  std::vector<Rec> got;
  Err e = List<int, Rec>(
      Numbers(static_cast<int>(keys.size())),
      {.lookup = [&](const int& i) -> Result<Rec> { return Rec{keys[i], i}; },
       .before = [](const Rec& a, const Rec& b) { return a.key < b.key; },
       .collect =
           [&](std::vector<Rec>& records) {
             got = records;
             return Err();
           }});
  ASSERT_EQ(e, nullptr);
  std::vector<std::string> order;
  for (const Rec& r : got) order.push_back(r.key);
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a", "a", "b", "b", "c"}));
}

TEST(FanoutTest, Outcomes) {
  const Err kLookup = MakeError("lookup failed");
  const Err kCollect = MakeError("collect failed");
  struct Case {
    const char* name;
    int items;
    int failing_from;  // lookups of this index and after fail
    bool collector_fails;
    Err want;
  };
  const Case cases[] = {
      {"nothing to look up", 0, 1, false, nullptr},
      {"all good", 40, 40, false, nullptr},
      {"one failure wins over the collector", 40, 39, true, kLookup},
      {"every lookup failing", 100, 0, false, kLookup},
      {"the collector's own failure", 5, 5, true, kCollect},
  };
  for (const Case& c : cases) {
    Err e = List<int, int>(Numbers(c.items),
                           {.lookup = [&](const int& i) -> Result<int> {
                              if (i >= c.failing_from) return Fail(kLookup);
                              return i;
                            },
                            .collect = [&](std::vector<int>&) {
                              return c.collector_fails ? kCollect : Err();
                            }});
    EXPECT_EQ(e, c.want) << c.name;
  }
}

// An error ends the listing while other lookups hang; they are abandoned.
TEST(FanoutTest, AnErrorDoesNotWaitForHangingLookups) {
  auto gate = std::make_shared<Gate>();
  const Err kBad = MakeError("bad gateway");
  auto start = std::chrono::steady_clock::now();
  Err e = List<int, int>(Numbers(51), {.lookup = [gate, kBad](const int& i) -> Result<int> {
                                         if (i == 5) return Fail(kBad);
                                         gate->Pass();
                                         return i;
                                       }});
  EXPECT_EQ(e, kBad);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  gate->Open();  // the abandoned tasks own the gate and end on their own
}

}  // namespace
}  // namespace vurn::fanout
