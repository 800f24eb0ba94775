// The process's heap bound, met through each allocator the program has: the
// process ends with one line and 255, the held program killed and the
// partial file gone. Each case runs in a forked child.
#include "ceiling/ceiling.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "file/guard.h"
#include "proc/run.h"

namespace vurn::ceiling {
namespace {

constexpr size_t kRoom = size_t{32} << 20;

void ByNew() {
  std::vector<std::unique_ptr<char[]>> kept;
  for (;;) kept.push_back(std::make_unique<char[]>(1 << 20));
}

void ByYaml() {
  std::string doc;
  for (int i = 0; i < 2'000'000; ++i) doc += "- a\n";
  SetBound(InUse() + kRoom);
  YAML::Node n = YAML::Load(doc);
  (void)n;
}

void ByCurl() {
  std::string text(kRoom / 2, ' ');
  SetBound(InUse() + kRoom);
  for (std::vector<char*> kept;;) {
    kept.push_back(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  }
}

void ByTheCLibrary() {
  std::string text(1 << 20, 'x');
  for (std::vector<char*> kept;;) kept.push_back(strdup(text.c_str()));
}

void ByFourThreads() {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(ByNew);
  for (auto& t : threads) t.join();
}

struct Case {
  const char* name;
  void (*allocate)();
  // The held program in a group of its own, whose child is the one that
  // must be gone: the group is held, not only its leader.
  bool own_group = false;
};

[[noreturn]] void Past(const Case& c, const std::string& dir) {
  // Should the bound not hold, the child ends at this one instead of the machine's.
  rlimit space = {size_t{1} << 30, size_t{1} << 30};
  setrlimit(RLIMIT_AS, &space);
  // The held program must not hold the death test's pipe open past our end.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  std::ofstream(dir + "/partial") << "half";
  file::Guard guard(dir + "/partial");
  std::string pid_file = dir + "/pid";
  const std::string publish = " > " + pid_file + ".new && mv " + pid_file + ".new " + pid_file;
  std::thread([&c, publish] {
    if (c.own_group) {
      (void)proc::Run({.path = "/bin/sh",
                       .args = {"-c", "sleep 600 & echo $!" + publish + "; wait"},
                       .own_group = true});
    } else {
      (void)proc::Run(
          {.path = "/bin/sh", .args = {"-c", "echo $$" + publish + " && exec sleep 600"}});
    }
  }).detach();
  while (!std::filesystem::exists(pid_file)) std::this_thread::yield();
  SetBound(InUse() + kRoom);
  c.allocate();
  _exit(7);
}

// True once the process of `pid` has ended; false after 60 s.
bool Ended(pid_t pid) {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p = {fd, POLLIN, 0};
  bool ended = poll(&p, 1, 60'000) == 1;
  close(fd);
  return ended;
}

TEST(CeilingDeathTest, EveryAllocatorEndsTheProcessAtTheBound) {
  if (BuildBound() == 0) GTEST_SKIP() << "the build counts no allocation";
  // Forked where it stands, so that the checks after each case stay the parent's.
  GTEST_FLAG_SET(death_test_style, "fast");
  const Case cases[] = {
      {"operator new", ByNew},
      {"yaml-cpp", ByYaml},
      {"libcurl", ByCurl},
      {"the C library", ByTheCLibrary},
      {"four threads at once", ByFourThreads},
      {"operator new, the held program in a group of its own", ByNew, true},
  };
  for (const Case& c : cases) {
    std::string dir = testing::TempDir() + "ceiling_test." + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    EXPECT_EXIT(Past(c, dir), testing::ExitedWithCode(255), "^ERROR out of memory\n$") << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/partial")) << c.name;
    pid_t held = 0;
    std::ifstream(dir + "/pid") >> held;
    ASSERT_GT(held, 0) << c.name;
    EXPECT_TRUE(Ended(held)) << c.name << ": the held program lives";
    std::filesystem::remove_all(dir);
  }
}

TEST(CeilingTest, FreedBlocksComeOffTheCount) {
  if (BuildBound() == 0) GTEST_SKIP() << "the build counts no allocation";
  size_t before = InUse();
  auto* block = static_cast<char*>(std::malloc(kRoom));
  asm volatile("" : : "r"(block) : "memory");  // kept, not folded away
  EXPECT_GE(InUse(), before + kRoom);
  block = static_cast<char*>(std::realloc(block, 2 * kRoom));
  asm volatile("" : : "r"(block) : "memory");
  EXPECT_GE(InUse(), before + 2 * kRoom);
  std::free(block);
  EXPECT_LT(InUse(), before + kRoom);
}

// What libcurl and the C library take by calloc counts, and a block shrunk
// (in place or moved) gives back what it shed: else the count only grows.
TEST(CeilingTest, CallocAndShrinkingReallocAreCounted) {
  if (BuildBound() == 0) GTEST_SKIP() << "the build counts no allocation";
  const size_t big = size_t{64} << 20;
  size_t before = InUse();
  void* zeroed = std::calloc(1, big);
  asm volatile("" : : "r"(zeroed) : "memory");
  EXPECT_GE(InUse(), before + big) << "calloc";
  std::free(zeroed);
  auto* block = static_cast<char*>(std::malloc(16));
  block = static_cast<char*>(std::realloc(block, big));
  asm volatile("" : : "r"(block) : "memory");
  const size_t grown = InUse();
  block = static_cast<char*>(std::realloc(block, 16));
  asm volatile("" : : "r"(block) : "memory");
  EXPECT_LT(InUse() + big - (size_t{1} << 20), grown) << "a realloc that shrinks";
  std::free(block);
}

}  // namespace
}  // namespace vurn::ceiling
