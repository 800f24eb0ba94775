#include "context/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vurn::context {
namespace {

using std::chrono::milliseconds;

TEST(ContextTest, BackgroundNeverEnds) {
  auto bg = Background();
  EXPECT_FALSE(bg->CanEnd());
  EXPECT_EQ(bg->Err(), nullptr);
  EXPECT_FALSE(bg->WaitFor(milliseconds(1)));
  EXPECT_EQ(bg->OnDone([] { FAIL() << "background ended"; }), 0u);
}

TEST(ContextTest, CancelEndsTheContextAndItsChildrenOnce) {
  auto [parent, cancel] = WithCancel(nullptr);
  auto [child, cancel_child] = WithCancel(parent);
  static const int kKey = 0;
  auto valued = WithValue(child, &kKey, std::make_shared<int>(7));
  std::atomic<int> calls{0};
  valued->OnDone([&] { ++calls; });
  EXPECT_EQ(valued->Err(), nullptr);
  cancel();
  cancel();
  EXPECT_EQ(parent->Err(), ErrCanceled);
  EXPECT_EQ(child->Err(), ErrCanceled);
  EXPECT_EQ(valued->Err(), ErrCanceled);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(ErrText(ErrCanceled), "context canceled");
  // A callback added late runs at once.
  valued->OnDone([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
}

TEST(ContextTest, DeadlineEndsWithItsOwnReason) {
  auto [ctx, cancel] = WithTimeout(nullptr, milliseconds(50));
  EXPECT_TRUE(ctx->WaitFor(std::chrono::seconds(5)));
  EXPECT_EQ(ctx->Err(), ErrDeadlineExceeded);
  EXPECT_EQ(ErrText(ErrDeadlineExceeded), "context deadline exceeded");
  cancel();
  EXPECT_EQ(ctx->Err(), ErrDeadlineExceeded);

  auto [past, cancel_past] = WithTimeout(nullptr, milliseconds(0));
  EXPECT_EQ(past->Err(), ErrDeadlineExceeded);

  // A child's later deadline gives way to its parent's earlier one.
  auto [outer, c1] = WithTimeout(nullptr, milliseconds(30));
  auto [inner, c2] = WithTimeout(outer, std::chrono::hours(1));
  EXPECT_EQ(inner->Deadline(), outer->Deadline());
  EXPECT_TRUE(inner->WaitFor(std::chrono::seconds(5)));
  EXPECT_EQ(inner->Err(), ErrDeadlineExceeded);
}

TEST(ContextTest, ParentsOutliveNothingTheyDoNotOwn) {
  auto [parent, cancel] = WithCancel(nullptr);
  {
    auto [child, cancel_child] = WithCancel(parent);
    (void)cancel_child;
  }
  cancel();  // the child is gone; its callback on the parent must be too
  EXPECT_EQ(parent->Err(), ErrCanceled);
}

TEST(ContextTest, RemovedCallbacksDoNotRun) {
  auto [ctx, cancel] = WithCancel(nullptr);
  bool ran = false;
  uint64_t id = ctx->OnDone([&] { ran = true; });
  ctx->RemoveOnDone(id);
  cancel();
  EXPECT_FALSE(ran);
}

TEST(ContextTest, ValuesAreFoundThroughAncestors) {
  static const int kKey = 0;
  static const int kOther = 0;
  auto ctx = WithValue(nullptr, &kKey, std::make_shared<std::string>("v"));
  auto [child, cancel] = WithCancel(ctx);
  auto found = std::static_pointer_cast<const std::string>(child->Value(&kKey));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, "v");
  EXPECT_EQ(child->Value(&kOther), nullptr);
  EXPECT_FALSE(ctx->CanEnd());
}

TEST(ContextTest, ManyThreadsCancelAndWaitTogether) {
  auto [ctx, cancel] = WithCancel(nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> woke{0};
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, c = ctx] {
      if (c->WaitFor(std::chrono::seconds(10))) ++woke;
    });
  }
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { cancel(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(woke.load(), 16);
}

}  // namespace
}  // namespace vurn::context
