#include "cli/utils/fanout/fanout.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"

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
  // The default is for lookups that must come, on a loaded machine too.
  int AwaitArrived(int n, std::chrono::milliseconds limit = 60s) {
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

// The first CPU this thread may run on.
int FirstCpu() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  return cpu;
}

void PinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

// Whether the thread of that stat file sleeps.
bool Sleeping(const std::string& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(") ");
  return name_end != std::string::npos && text.compare(name_end + 2, 1, "S") == 0;
}

// Waits until every other thread of the process has slept through two looks
// in a row: the pool's workers are all back to idle, none on its way there.
void AwaitOthersAsleep() {
  const std::string self = std::to_string(gettid());
  const auto end = std::chrono::steady_clock::now() + 60s;
  for (int quiet = 0; quiet < 2 && std::chrono::steady_clock::now() < end;) {
    bool all = true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const std::string tid = task.path().filename();
      if (tid != self && !Sleeping(task.path() / "stat")) all = false;
    }
    quiet = all ? quiet + 1 : 0;
    std::this_thread::yield();
  }
}

std::vector<int> Numbers(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i);
  return out;
}

// Offers `n` numbers, as long as the listing takes them.
Err OfferNumbers(const Offer<int>& offer, int n) {
  for (int i = 0; i < n; ++i) {
    if (!offer(i)) break;
  }
  return nullptr;
}

TEST(FanoutTest, AFoundItemPastTheLimitWaitsForALookupToEnd) {
  auto gate = std::make_shared<Gate>();
  auto collected = std::make_shared<size_t>(0);
  std::atomic<int> offered = 0;
  Err outcome;
  std::thread launcher([&] {
    outcome = ListFound<int, int>(
        [&](const Offer<int>& offer) {
          for (int i = 0; i <= kInFlight && offer(i); ++i) ++offered;
          return Err();
        },
        {.lookup = [gate](const int& i) -> Result<int> {
           gate->Pass();
           return i;
         },
         .collect =
             [collected](std::vector<int>& records) {
               *collected = records.size();
               return Err();
             }});
  });
  EXPECT_EQ(gate->AwaitArrived(kInFlight), kInFlight);
  EXPECT_EQ(gate->AwaitArrived(kInFlight + 1, 200ms), kInFlight)
      << "a 33rd lookup started with 32 in flight";
  EXPECT_LE(offered.load(), kInFlight) << "the launcher went on past the limit";
  gate->Open();
  launcher.join();
  EXPECT_EQ(outcome, nullptr);
  EXPECT_EQ(gate->most_in_flight, kInFlight);
  EXPECT_EQ(*collected, static_cast<size_t>(kInFlight + 1));
}

TEST(FanoutTest, TheThirtyThirdLookupWaitsForASlot) {
  // Workers an earlier listing left idle are fewer than this listing needs:
  // the pool must start the rest. They sleep on the launcher's CPU at idle
  // priority, so that none takes its task while the launcher hands out the
  // listing's 32: a pool that counts on them then starts too few. (Workers
  // keep that CPU and priority; the later tests here do not mind.)
  const int cpu = FirstCpu();
  {
    std::mutex mu;
    std::set<pid_t> workers;
    auto lookup = [&](const int& i) -> Result<int> {
      PinTo(cpu);
      sched_param normal{};
      pthread_setschedparam(pthread_self(), SCHED_IDLE, &normal);
      std::lock_guard lock(mu);
      workers.insert(gettid());
      return i;
    };
    ASSERT_EQ((List<int, int>(Numbers(4), {.lookup = lookup})), nullptr);
    // Asleep, they are idle.
    for (pid_t tid : workers) {
      const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
      for (int tries = 0; tries < 100000 && !Sleeping(stat); ++tries) std::this_thread::yield();
    }
  }
  auto gate = std::make_shared<Gate>();
  auto collected = std::make_shared<std::vector<int>>();
  std::thread launcher;
  std::atomic<bool> done = false;
  Err outcome;
  launcher = std::thread([&] {
    PinTo(cpu);
    outcome = List<int, int>(Numbers(33), {.lookup = [gate](const int& i) -> Result<int> {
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
// serve the next instead of 32 new ones a listing. A listing starts once the
// workers are back to idle: how fast they get there is the machine's load,
// not the pool's doing.
TEST(FanoutTest, ListingsReuseTheProcessWorkers) {
  constexpr int kRounds = 10;
  static std::atomic<int> threads = 0;
  for (int round = 0; round < kRounds; ++round) {
    AwaitOthersAsleep();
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
  // A thread a lookup would be 320; the pool may hold more than 32 idle
  // workers, and which of them serve a listing is theirs to race for.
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
  Err e = List<int, Rec>(Numbers(static_cast<int>(keys.size())),
                         {.lookup = [&](const int& i) -> Result<Rec> {
                            return Rec{keys[i], i};
                          },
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
  const Err kLaunch = MakeError("launch failed");
  struct Case {
    const char* name;
    int items;
    int failing_from;  // lookups of this index and after fail
    bool collector_fails;
    bool launcher_fails;  // after its last offer; found items only
    Err want;
  };
  const Case cases[] = {
      {"nothing to look up", 0, 1, false, false, nullptr},
      {"all good", 40, 40, false, false, nullptr},
      {"one failure wins over the collector", 40, 39, true, false, kLookup},
      {"every lookup failing", 100, 0, false, false, kLookup},
      {"the collector's own failure", 5, 5, true, false, kCollect},
      {"the launcher's own failure", 40, 40, true, true, kLaunch},
      {"the launcher failing with nothing offered", 0, 0, false, true, kLaunch},
  };
  // After an error the other lookups and the collector are abandoned and may
  // run past this case, past the test too: they own what they read.
  for (const Case& c : cases) {
    const Listing<int, int> listing{
        .lookup = [c, kLookup](const int& i) -> Result<int> {
          if (i >= c.failing_from) return Fail(kLookup);
          return i;
        },
        .collect = [c,
                    kCollect](std::vector<int>&) { return c.collector_fails ? kCollect : Err(); }};
    if (!c.launcher_fails) {
      EXPECT_EQ((List<int, int>(Numbers(c.items), listing)), c.want) << c.name;
    }
    Err e = ListFound<int, int>(
        [&](const Offer<int>& offer) {
          OfferNumbers(offer, c.items);
          return c.launcher_fails ? kLaunch : Err();
        },
        listing);
    EXPECT_EQ(e, c.want) << c.name << ", found";
  }
}

// Once a lookup has failed the launcher is told to stop: one at a time, the
// second offer waits for the first lookup, which fails.
TEST(FanoutTest, AFoundItemsErrorStopsTheLauncher) {
  const Err kBad = MakeError("bad gateway");
  std::vector<bool> taken;
  Err e = ListFound<int, int>(
      [&](const Offer<int>& offer) {
        for (int i = 0; i < 3; ++i) taken.push_back(offer(i));
        return Err();
      },
      {.lookup = [kBad](const int&) -> Result<int> { return Fail(kBad); }}, 1);
  EXPECT_EQ(e, kBad);
  EXPECT_EQ(taken, (std::vector<bool>{true, false, false}));
}

// A record keeps its reading's charge until the collector has had it:
// readings one at a time, each far within the budget, fail once the records
// kept and the next reading pass it together.
TEST(FanoutTest, RecordsKeepTheirChargeUntilCollected) {
  constexpr size_t kBudget = size_t{4} << 20;
  // A reading of 600,000 characters builds some 1.2 MiB: three fit beside
  // each other, four do not.
  auto text = std::make_shared<const std::string>("[\"" + std::string(600000, 'x') + "\"]");
  const Listing<int, json::Value> listing{
      .lookup = [text](const int&) { return json::Parse(*text); }, .budget = kBudget};
  struct Case {
    const char* name;
    bool found;  // through ListFound, else List
    int items;
    Err want;
  };
  const Case cases[] = {
      {"as many as fit, known up front", false, 3, nullptr},
      {"one more than fit, known up front", false, 4, json::TooLargeError()},
      {"as many as fit, found", true, 3, nullptr},
      {"one more than fit, found", true, 4, json::TooLargeError()},
  };
  for (const Case& c : cases) {
    Err e = c.found ? ListFound<int, json::Value>(
                          [&](const Offer<int>& offer) { return OfferNumbers(offer, c.items); },
                          listing, 1)
                    : List<int, json::Value>(Numbers(c.items), listing, 1);
    EXPECT_EQ(e, c.want) << c.name << ": " << (e ? ErrText(e) : "ok");
  }
}

// The records' room is charged before the first lookup: a listing that
// could not hold its records ends at once with the budget's error, having
// looked up nothing.
TEST(FanoutTest, RecordsTooManyToHoldEndTheListingBeforeItsFirstLookup) {
  using Record = std::array<char, 4096>;
  constexpr size_t kBudget = size_t{4} << 20;
  struct Case {
    int items;
    Err want;
    int lookups;
  };
  const Case cases[] = {
      {1000, nullptr, 1000},
      {static_cast<int>(kBudget / sizeof(Record)) + 1, json::TooLargeError(), 0},
  };
  for (const Case& c : cases) {
    std::atomic<int> looked{0};
    const Listing<int, Record> listing{.lookup = [&looked](const int&) -> Result<Record> {
                                         ++looked;
                                         return Record{};
                                       },
                                       .budget = kBudget};
    Err e = List<int, Record>(Numbers(c.items), listing, 4);
    EXPECT_EQ(e, c.want) << c.items << ": " << (e ? ErrText(e) : "ok");
    EXPECT_EQ(looked.load(), c.lookups) << c.items;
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

// The failing lookup's worker offers its error before it counts itself out:
// otherwise the other worker may end last in between, collect, and offer
// success first. That window is a few instructions wide, so both lookups of
// a round share one CPU, the failing one at idle priority: the other one's
// wake-up, at a time swept over the rounds, then takes the CPU wherever the
// failing worker is, that window included.
TEST(FanoutTest, AnErrorBesideTheLastSuccessStillWins) {
  const Err kBad = MakeError("bad gateway");
  const int cpu = FirstCpu();
  // Bounded in rounds and time; the swapped order failed within 7,000
  // rounds in each of a dozen runs.
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < until; ++round) {
    const long sleep_ns = 1000 * (round % 60);
    auto both = std::make_shared<std::latch>(2);
    auto lookup = [kBad, cpu, sleep_ns, both](const int& i) -> Result<int> {
      PinTo(cpu);
      prctl(PR_SET_TIMERSLACK, 1UL);
      both->arrive_and_wait();
      // Best effort: without privilege a worker idle once stays idle.
      sched_param normal{};
      if (i == 0) {
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &normal);
        return Fail(kBad);
      }
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
      timespec t{0, sleep_ns};
      nanosleep(&t, nullptr);
      return i;
    };
    ASSERT_EQ((List<int, int>(Numbers(2), {.lookup = lookup})), kBad) << "round " << round;
  }
}

// VmSize, as an address-space limit counts it.
size_t MappedBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

// A listing that never ends (a lookup left to a worker that never started)
// fails the child here rather than at ctest's time-out, saying so.
void OnStuck(int) {
  static const char kSaid[] = "the listing did not end within 60 s\n";
  (void)!write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
  _exit(3);
}

// In a new process (GoogleTest's threadsafe death test runs the test anew,
// so the pool has no worker yet): limits its address space to what it maps
// now and `stacks` workers' stacks more, lists 40 items and writes the outcome.
[[noreturn]] void ListUnderLimit(double stacks, bool found) {
  std::signal(SIGALRM, OnStuck);
  alarm(60);
  const size_t stack = 2 << 20;  // a worker's
  const auto limit = static_cast<rlim_t>(MappedBytes() + stacks * static_cast<double>(stack));
  const rlimit as{limit, limit};
  if (setrlimit(RLIMIT_AS, &as) != 0) _exit(2);
  size_t collected = 0;
  const Listing<int, int> listing{.lookup = [](const int& i) -> Result<int> { return i; },
                                  .collect =
                                      [&](std::vector<int>& records) {
                                        collected = records.size();
                                        return Err();
                                      }};
  Err e = found ? ListFound<int, int>(
                      [](const Offer<int>& offer) { return OfferNumbers(offer, 40); }, listing)
                : List<int, int>(Numbers(40), listing);
  std::fprintf(stderr, "outcome: %s, %zu collected\n", e ? ErrText(e).c_str() : "ok", collected);
  _exit(0);
}

// A worker's stack that cannot be mapped ends the listing with an error, or,
// once one worker runs, leaves its lookups to the workers there are.
TEST(FanoutTest, AThreadThatCannotStartNeverEndsTheProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "no address-space limit fits a sanitized program";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    double stacks;  // room for this many thread stacks
    bool found;     // through ListFound, else List
    const char* want;
  };
  const Case cases[] = {
      {"no thread can start", 0.5, false, "outcome: cannot start a thread: .+, 0 collected"},
      {"one thread can start", 1.5, false, "outcome: ok, 40 collected"},
      {"no thread can start, items found", 0.5, true,
       "outcome: cannot start a thread: .+, 0 collected"},
      {"one thread can start, items found", 1.5, true, "outcome: ok, 40 collected"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(ListUnderLimit(c.stacks, c.found), testing::ExitedWithCode(0), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vurn::fanout
