/*
 * Runs WriteExportFile against real files in temporary directories and then checks the bytes, the
 * permission bits and the names left in the directory. A failed save to a regular file must leave
 * the old content whole, while a pipe or a descriptor the process already holds is written
 * straight through. FileOps lets a case swap a single system call for a failing one, and the
 * directory listing exposes any stray file a save leaves behind.
 */
#include "cli/vurn/shared/stackfile/export_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/vurn/config/testutil.h"

namespace vurn::stackfile {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The mask drops the file type bits, so the result compares directly with a mode such as 0600.
// stat follows links, and a failed stat gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared with a
// literal list.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportFileTest, NewAndExistingFilesAndLinks) {
  TempDir dir;
  // With this mask a plain create with 0666 would give 0644, so the 0600 below has to come from
  // the writer. The mask belongs to the whole process and is put back at the end.
  mode_t old_mask = umask(022);
  ASSERT_EQ(WriteExportFile(dir / "new.yml", "a: 1\n"), nullptr);
  EXPECT_EQ(ReadFile(dir / "new.yml"), "a: 1\n");
  EXPECT_EQ(ModeOf(dir / "new.yml"), 0600u);

  // The old text is longer than the new one, so a write without truncation would leave a tail, and
  // 0640 tells a kept mode from the 0600 of a new file.
  WriteFile(dir / "old.yml", "a much longer old content\n", 0640);
  ASSERT_EQ(WriteExportFile(dir / "old.yml", "b: 2\n"), nullptr);
  EXPECT_EQ(ReadFile(dir / "old.yml"), "b: 2\n");
  EXPECT_EQ(ModeOf(dir / "old.yml"), 0640u);

  std::filesystem::create_symlink("old.yml", dir / "link.yml");
  ASSERT_EQ(WriteExportFile(dir / "link.yml", "c: 3\n"), nullptr);
  // A rename over the link itself would make it a regular file and leave old.yml at "b: 2".
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.yml"));
  EXPECT_EQ(ReadFile(dir / "old.yml"), "c: 3\n");
  EXPECT_EQ(ModeOf(dir / "old.yml"), 0640u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"link.yml", "new.yml", "old.yml"}));
  umask(old_mask);

  EXPECT_NE(WriteExportFile(dir / "missing/x.yml", "x"), nullptr);
}

TEST(ExportFileTest, AFailedSaveLeavesTheOldFile) {
  struct Case {
    const char* name;
    FileOps ops;
    const char* err;
  };
  const Case cases[] = {
      {"write",
       {.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; }},
       "write "},
      {"short writes then a failure",
       {.write = [](int fd, const void* p, size_t n) -> ssize_t {
         // The count outlives each call: the first call writes "new", 3 of the 12 bytes, and the
         // second fails, so a save straight into o.yml would leave it cut short.
         static int calls = 0;
         if (++calls % 2 == 0) return errno = EIO, -1;
         return ::write(fd, p, n > 3 ? 3 : n);
       }},
       "write "},
      {"sync", {.fsync = [](int) { return errno = EIO, -1; }}, "sync "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "o.yml", "old\n", 0644);
    Err e = WriteExportFile(dir / "o.yml", "new content\n", c.ops);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(ErrText(e).rfind(c.err, 0), 0u) << c.name << ": " << ErrText(e);
    EXPECT_EQ(ReadFile(dir / "o.yml"), "old\n") << c.name;
    EXPECT_EQ(ModeOf(dir / "o.yml"), 0644u) << c.name;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"o.yml"}) << c.name;
  }
}

TEST(ExportFileTest, WritesInPlaceWhatIsNoRegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The read end must exist before the export, because opening a fifo for writing waits for a
  // reader, or fails if nonblocking. O_NONBLOCK lets this open return without a writer.
  int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(WriteExportFile(dir / "fifo", "piped\n"), nullptr);
  char buf[16] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf), "piped\n");
  close(reader);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"fifo"});
}

// An export to /dev/stdout that the shell redirected into a file is written
// through the descriptor where it stands: what the shell line wrote before
// and after stays, as `cat` into the same redirection would leave it.
TEST(ExportFileTest, ADescriptorOfOursIsWrittenWhereItStands) {
  struct Case {
    const char* name;
    int flags;  // the shell's open of the redirection
    const char* before;
    const char* target;
  };
  const Case cases[] = {
      {"> out.txt", O_WRONLY | O_CREAT | O_TRUNC, "", "/dev/stdout"},
      {">> log.txt", O_WRONLY | O_CREAT | O_APPEND, "old log\n", "/dev/stdout"},
      {"> out.txt by /dev/fd/1", O_WRONLY | O_CREAT | O_TRUNC, "", "/dev/fd/1"},
      {"> out.txt by /proc/self/fd/1", O_WRONLY | O_CREAT | O_TRUNC, "", "/proc/self/fd/1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir / "out.txt";
    WriteFile(out, c.before);
    EXPECT_EQ(testing::InChild([&]() -> std::string {
                int fd = open(out.c_str(), c.flags, 0644);
                if (fd < 0 || dup2(fd, 1) != 1) return "no redirection";
                close(fd);
                // This moves the offset to 7. The 13 bytes of the export must land there and move
                // it to 20, where the trailer follows; opening the path afresh would start at 0
                // and overwrite the header.
                if (write(1, "header\n", 7) != 7) return "no header";
                Err e = WriteExportFile(c.target, "services: {}\n");
                if (write(1, "trailer\n", 8) != 8) return "no trailer";
                return e ? ErrText(e) : "";
              }),
              "")
        << c.name;
    EXPECT_EQ(ReadFile(out), std::string(c.before) + "header\nservices: {}\ntrailer\n") << c.name;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.txt"}) << c.name;
  }
}

}  // namespace
}  // namespace vurn::stackfile
