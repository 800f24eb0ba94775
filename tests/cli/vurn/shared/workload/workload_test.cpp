#include "cli/vurn/shared/workload/workload.h"

#include <gtest/gtest.h>

namespace vurn {
namespace {

TEST(WorkloadTest, VolumeTexts) {
  struct Case {
    std::string text;
    std::string want;  // the volume written back as text, or the error text
  };
  const Case cases[] = {
      {"name=data,mountPath=/data", "name=data,unitType=,fsType=ext4,mountPath=/data"},
      {"mountPath=/db,unitType=SSD1_20G,name=db,fsType=xfs",
       "name=db,unitType=SSD1_20G,fsType=xfs,mountPath=/db"},
      {"name=a,name=b,mountPath=/m", "name=b,unitType=,fsType=ext4,mountPath=/m"},
      {"name=db", "missing volume field: mountPath"},
      {"mountPath=/db", "missing volume field: name"},
      {"", "bad args format: "},
      {"name=db,mountPath=/a=b", "bad args format: mountPath=/a=b"},
      {"name=db, mountPath=/db", "bad volume field:  mountPath"},
      {"Name=db", "bad volume field: Name"},
  };
  for (const Case& c : cases) {
    auto spec = volumeStringToSpec(c.text);
    EXPECT_EQ(spec ? specToVolumeString(*spec) : ErrText(spec.error()), c.want) << c.text;
  }
}

TEST(WorkloadTest, LogCollectorTexts) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"directory=/var/log,patterns=*.log|*.bak", "directory=/var/log,patterns=*.log|*.bak"},
      {"patterns=a", "directory=,patterns=a"},
      {"dir=/x", "bad logCollector field: dir"},
      {"folder=/x", "bad logCollector field: folder"},
      {"directory", "bad args format: directory"},
  };
  for (const Case& c : cases) {
    auto spec = logCollectorStringToSpec(c.text);
    EXPECT_EQ(spec ? specToLogCollectorString(*spec) : ErrText(spec.error()), c.want) << c.text;
  }
  auto spec = logCollectorStringToSpec("directory=/var/log,patterns=*.log|*.bak");
  ASSERT_TRUE(spec);
  EXPECT_EQ(spec->Patterns, (std::vector<std::string>{"*.log", "*.bak"}));
}

// The expected words are what a POSIX shell gives (shlex.split keeps a
// backslash-line feed as a line feed; the shell removes it).
TEST(WorkloadTest, ShellSplitGroupsLikeAShell) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string text;
    Words want;
  };
  const Case cases[] = {
      {"sh -c 'echo a b'", {"sh", "-c", "echo a b"}},
      {"  ./program  args1\targ2 ", {"./program", "args1", "arg2"}},
      {R"(echo "a \"b\" \$HOME \x")", {"echo", R"(a "b" $HOME \x)"}},
      {R"(a\ b c\\d)", {"a b", R"(c\d)"}},
      {R"(x'y'"z" '' "")", {"xyz", "", ""}},
      {"echo $HOME *", {"echo", "$HOME", "*"}},
      {"line\\\njoined", {"linejoined"}},
      {"a \\\n b", {"a", "b"}},
      {"\\\n", {}},
      {"a\\\n", {"a"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto words = ShellSplit(c.text);
    ASSERT_TRUE(words) << c.text << ": " << ErrText(words.error());
    EXPECT_EQ(*words, c.want) << c.text;
  }
  for (std::string bad : {"echo 'unterminated", "echo \"open", "trailing\\"}) {
    EXPECT_FALSE(ShellSplit(bad)) << bad;
  }
}

TEST(WorkloadTest, SortServiceIsByStackThenNameBytewise) {
  std::vector<vurnsdk::ServiceInfo> records(5);
  const char* names[][2] = {{"b", "z"}, {"b", "y"}, {"a", "z"}, {"a", "y"}, {"Q", "s"}};
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].Stack = names[i][0];
    records[i].Name = names[i][1];
  }
  std::stable_sort(records.begin(), records.end(), sortService);
  std::string order;
  for (const auto& r : records) order += r.Stack + "/" + r.Name + " ";
  EXPECT_EQ(order, "Q/s a/y a/z b/y b/z ");
}

}  // namespace
}  // namespace vurn
