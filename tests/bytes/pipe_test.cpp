#include "bytes/pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vurn::bytes {
namespace {

TEST(PipeTest, AWriteEndsWhenReadersTookAllOfIt) {
  Pipe p = NewPipe();
  std::thread writer([&] {
    EXPECT_EQ(p.writer->Write("hello world"), nullptr);
    p.writer->Close();
  });
  std::string got;
  char buf[4];
  for (;;) {
    auto n = p.reader->Read(buf, sizeof(buf));
    ASSERT_TRUE(n) << ErrText(n.error());
    if (*n == 0) break;
    EXPECT_LE(*n, sizeof(buf));
    got.append(buf, *n);
  }
  writer.join();
  EXPECT_EQ(got, "hello world");
}

TEST(PipeTest, ClosingTheReadEndFailsTheWaitingWriteAndLaterReads) {
  Pipe p = NewPipe();
  std::thread writer([&] { EXPECT_EQ(p.writer->Write("never read"), ErrClosedPipe); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  p.reader->Close();
  writer.join();
  EXPECT_EQ(p.writer->Write("x"), ErrClosedPipe);
  char buf[4];
  auto n = p.reader->Read(buf, sizeof(buf));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), ErrClosedPipe);
}

TEST(PipeTest, ClosingTheWriteEndEndsTheStream) {
  Pipe p = NewPipe();
  p.writer->Close();
  char buf[4];
  auto n = p.reader->Read(buf, sizeof(buf));
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(p.writer->Write("x"), ErrClosedPipe);
}

}  // namespace
}  // namespace vurn::bytes
