#include "chan/chan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vurn::chan {
namespace {

using namespace std::chrono_literals;

TEST(ChanTest, UnbufferedSendWaitsForItsReceiver) {
  Chan<int> ch;
  std::atomic<bool> delivered{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(7));
    delivered = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(delivered.load());
  EXPECT_EQ(ch.Recv(), std::optional<int>(7));
  sender.join();
  EXPECT_TRUE(delivered.load());
}

TEST(ChanTest, BufferedHoldsItsCapacityAndCloseDrainsThenSaysClosed) {
  Chan<int> ch(2);
  EXPECT_TRUE(ch.Send(1));
  EXPECT_TRUE(ch.Send(2));
  std::atomic<bool> third{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.Send(3));
    third = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(third.load());
  EXPECT_EQ(ch.Recv(), std::optional<int>(1));
  sender.join();
  ch.Close();
  ch.Close();
  EXPECT_FALSE(ch.Send(4));
  EXPECT_EQ(ch.Recv(), std::optional<int>(2));
  EXPECT_EQ(ch.Recv(), std::optional<int>(3));
  EXPECT_EQ(ch.Recv(), std::nullopt);
}

TEST(ChanTest, CloseWakesWaitingSendersAndReceivers) {
  Chan<int> to_send, to_recv;
  std::thread sender([&] { EXPECT_FALSE(to_send.Send(1)); });
  std::thread receiver([&] { EXPECT_EQ(to_recv.Recv(), std::nullopt); });
  std::this_thread::sleep_for(20ms);
  to_send.Close();
  to_recv.Close();
  sender.join();
  receiver.join();
}

TEST(ChanTest, SelectTakesTheReadyCaseAndLeavesTheOther) {
  struct Case {
    const char* name;
    bool close_exit;  // else a value on `values`
    int want;
  };
  for (const Case& c : {Case{"value", false, 0}, Case{"exit closed", true, 1}}) {
    Chan<int> values;
    Chan<Signal> exit;
    std::thread other([&] {
      std::this_thread::sleep_for(20ms);
      if (c.close_exit) {
        exit.Close();
      } else {
        values.Send(5);
      }
    });
    std::optional<int> got;
    std::optional<Signal> sig;
    RecvCase<int> a(values, &got);
    RecvCase<Signal> b(exit, &sig);
    EXPECT_EQ(Select(a, b), c.want) << c.name;
    other.join();
    EXPECT_EQ(got.has_value(), !c.close_exit) << c.name;
  }
}

TEST(ChanTest, SelectSendGivesUpWhenTheOtherCaseFires) {
  Chan<int> out;  // nobody receives
  Chan<Signal> exit;
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    exit.Send(Signal{});
  });
  bool sent = true;
  std::optional<Signal> sig;
  SendCase<int> a(out, 9, &sent);
  RecvCase<Signal> b(exit, &sig);
  EXPECT_EQ(Select(a, b), 1);
  stopper.join();
  EXPECT_TRUE(sig.has_value());
  // The withdrawn offer is gone: a receiver now finds nothing.
  out.Close();
  EXPECT_EQ(out.Recv(), std::nullopt);
}

// Two senders race for one select: exactly one value is taken, the other
// sender still waits for a receiver of its own.
TEST(ChanTest, SelectCompletesOnlyOneOfTwoRacingCounterparts) {
  for (int round = 0; round < 200; ++round) {
    Chan<int> a, b;
    std::atomic<int> done{0};
    std::thread sa([&] {
      if (a.Send(1)) ++done;
    });
    std::thread sb([&] {
      if (b.Send(2)) ++done;
    });
    std::optional<int> ga, gb;
    RecvCase<int> ra(a, &ga);
    RecvCase<int> rb(b, &gb);
    int fired = Select(ra, rb);
    ASSERT_NE(ga.has_value(), gb.has_value()) << round;
    ASSERT_EQ(fired == 0, ga.has_value()) << round;
    // The loser is delivered to a plain receive, not lost and not doubled.
    std::optional<int> rest = fired == 0 ? b.Recv() : a.Recv();
    ASSERT_EQ(rest, std::optional<int>(fired == 0 ? 2 : 1)) << round;
    sa.join();
    sb.join();
    ASSERT_EQ(done.load(), 2) << round;
  }
}

}  // namespace
}  // namespace vurn::chan
