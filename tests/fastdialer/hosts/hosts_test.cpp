/*
 * Checks the reading of literal IP addresses and the answers of a cache that looks up host names
 * in a hosts file. The address test runs a table of inputs through ParseLiteralIP. Most cache
 * tests write a real file under /tmp through TempHosts, give its path to a HostsCache and compare
 * the whole list that Lookup returns, so order and repeats count too. RefreshTest also hands the
 * cache a clock held in the fixture, which makes expiry testable without waiting. There the order
 * of write, clock step and lookup is the test itself, since a lookup's answer depends on what
 * earlier ones have loaded.
 */
#include "fastdialer/hosts/hosts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vurn::fastdialer::hosts {
namespace {

using Ips = std::vector<std::string>;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ParseLiteralIPTest, Table) {
  struct Case {
    const char* field;
    const char* want;  // null: no address
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"010.001.000.255", "10.1.0.255"},
      {"0000000001.2.3.4", "1.2.3.4"},
      {"1.2.3.256", nullptr},
      {"1.2.3.4.5", nullptr},
      {"1.2.3", nullptr},
      {"1..2.3", nullptr},
      {"1.2.3.4 ", nullptr},
      {"+1.2.3.4", nullptr},
      {"1.2.3.4%eth0", nullptr},
      {"::1", "::1"},
      {"::", "::"},
      {"0:0:0:0:0:0:0:1", "::1"},
      {"FE80:0000:0000:0000:0202:B3FF:FE1E:8329", "fe80::202:b3ff:fe1e:8329"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},     // first of two equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"00000000000001::", "1::"},  // any number of leading zeros
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::ffff:1.2.3.4", "1.2.3.4"},
      {"::FFFF:0102:0304", "1.2.3.4"},
      {"::1.2.3.4", "::102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:1.2.3.4", nullptr},  // dotted tail without "::" only after six groups
      {"::1.2.3.4:5", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1:2:3:4:5:6:7:8::", nullptr},
      {"1:2:3:4:5:6:7", nullptr},
      {"1::2::3", nullptr},
      {"1:::2", nullptr},
      {":1::2", nullptr},
      {"1::2:", nullptr},
      {"10000::", nullptr},
      {"g::1", nullptr},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"fe80::1%a%b", nullptr},  // the zone is after the last "%", so "fe80::1%a" is the address
      {"fe80::1%", "fe80::1"},
      {"%eth0", nullptr},
      {"%::1", nullptr},
      {"", nullptr},
      {"localhost", nullptr},
  };
  for (const Case& c : cases) {
    auto got = ParseLiteralIP(c.field);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.field << " gave " << got.value_or("");
    } else {
      // The placeholder equals no expected address, so a refused input shows up as a mismatch
      // instead of throwing.
      EXPECT_EQ(got.value_or("<none>"), c.want) << c.field;
    }
  }
}

// Owns a fresh directory and the path of a hosts file in it. The file does not exist until Write
// is called, and both are removed at the end of the scope.
class TempHosts {
 public:
  TempHosts() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/vurn-hosts-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/hosts";
  }
  ~TempHosts() {
    // The file goes first because rmdir removes only an empty directory. If a test has already
    // unlinked the file, this call just fails.
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }
  // Replaces the whole content. An mtime_sec of 0 leaves the time that the write itself gave the
  // file.
  void Write(const std::string& text, int64_t mtime_sec = 0) {
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // SetMtime runs; a later flush would overwrite the chosen time.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
    if (mtime_sec != 0) SetMtime(mtime_sec);
  }
  void SetMtime(int64_t sec) {
    // Access and modification time, in that order. With zero nanoseconds, two calls with the same
    // second give equal times.
    struct timespec times[2] = {{sec, 0}, {sec, 0}};
    utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }

 private:
  std::string dir_;
  std::string path_;
};

TEST(HostsCacheTest, LookupTable) {
  TempHosts file;
  file.Write(
      "# comment line\n"
      "127.0.0.1\tlocalhost\n"
      "::1 localhost ip6-localhost\r\n"
      "10.0.0.1 Web.Example.COM alias # hidden\n"
      "10.0.0.1 twice.example twice.example\n"
      "010.000.000.002 zeros.example\n"
      "fe80::0001%eth0 zoned.example\n"
      "%eth0 pct.example\n"
      "1.2.3.4.5 five.example\n"
      "10.0.0.9\n"
      "10.0.0.3 web.example.com\n"
      "  10.0.0.4   indented.example  \n"
      "10.0.0.5 last.example");  // a last line without a line feed counts
  HostsCache cache(file.path());
  struct Case {
    const char* host;
    Ips want;
  };
  // Addresses come in file order, and a name repeated on one line repeats its address. A final dot
  // makes no difference to "web.example.com", but "localhost." does not find "localhost".
  const Case cases[] = {
      {"localhost", {"127.0.0.1", "::1"}},
      {"LocalHost", {"127.0.0.1", "::1"}},
      {"localhost.", {}},
      {"ip6-localhost", {"::1"}},
      {"web.example.com", {"10.0.0.1", "10.0.0.3"}},
      {"WEB.EXAMPLE.com.", {"10.0.0.1", "10.0.0.3"}},
      {"alias", {"10.0.0.1"}},
      {"hidden", {}},
      {"twice.example", {"10.0.0.1", "10.0.0.1"}},
      {"zeros.example", {"10.0.0.2"}},
      {"zoned.example", {"fe80::1%eth0"}},
      {"pct.example", {}},
      {"five.example", {}},
      {"indented.example", {"10.0.0.4"}},
      {"last.example", {"10.0.0.5"}},
      {"missing.example", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache.Lookup(c.host), c.want) << c.host;
  }
}

TEST(HostsCacheTest, AnswerIsTheCallersCopy) {
  TempHosts file;
  file.Write("10.0.0.1 a.example\n");
  HostsCache cache(file.path());
  Ips first = cache.Lookup("a.example");
  first.push_back("9.9.9.9");
  EXPECT_EQ(cache.Lookup("a.example"), Ips{"10.0.0.1"});
}

// A line of 4096 bytes or more is dropped along with what follows it, while entries read before it
// stay.
TEST(HostsCacheTest, OverlongLineEndsTheReading) {
  struct Case {
    const char* name;
    size_t pad;  // the padded line's length, line feed not counted
    Ips before, after;
  };
  const Case cases[] = {
      {"4095 bytes fit", 4095, {"10.0.0.1"}, {"10.0.0.3"}},
      {"4096 bytes do not", 4096, {"10.0.0.1"}, {}},
  };
  for (const Case& c : cases) {
    std::string line = "10.0.0.2 long.example";
    // The text is 21 bytes, so 4074 or 4075 spaces follow. Address and name stand at the front, so
    // only the length can keep the entry out.
    line.append(c.pad - line.size(), ' ');
    TempHosts file;
    file.Write("10.0.0.1 before.example\n" + line + "\n10.0.0.3 after.example\n");
    HostsCache cache(file.path());
    EXPECT_EQ(cache.Lookup("before.example"), c.before) << c.name;
    EXPECT_EQ(cache.Lookup("after.example"), c.after) << c.name;
    EXPECT_EQ(cache.Lookup("long.example"), c.after.empty() ? Ips{} : Ips{"10.0.0.2"}) << c.name;
  }
  // The same rule for a last line that has no line feed.
  TempHosts file;
  std::string line = "10.0.0.2 long.example";
  file.Write("10.0.0.1 before.example\n" + line + std::string(4096 - line.size(), ' '));
  HostsCache cache(file.path());
  EXPECT_EQ(cache.Lookup("before.example"), Ips{"10.0.0.1"});
  EXPECT_EQ(cache.Lookup("long.example"), Ips{});
}

// A cache over a temporary file with a clock the test moves.
class RefreshTest : public ::testing::Test {
 protected:
  RefreshTest() : cache_(file_.path(), [this] { return now_.load(); }) {}
  void Advance(nanoseconds d) { now_ = now_.load() + d; }

  // Members are built in this order, so the path and the clock exist before cache_ takes them, and
  // they outlive it.
  TempHosts file_;
  std::atomic<nanoseconds> now_{seconds(1000)};
  HostsCache cache_;
};

TEST_F(RefreshTest, ChangesSeenOnlyAfterFiveSecondsAndWhenStatusDiffers) {
  file_.Write("10.0.0.1 a.example\n", 1'000'000);
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.1"});

  // Size and time change, but within 5 s the file is not looked at.
  file_.Write("10.0.0.22 a.example\n", 1'000'100);
  // The first load was at 1000 s, so this is one nanosecond short of 1005 s. The next step lands
  // exactly on it, and that already counts as expired.
  Advance(seconds(5) - nanoseconds(1));
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.1"});
  Advance(nanoseconds(1));
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.22"});

  // Same size and same modification time: never seen.
  file_.Write("10.0.0.33 a.example\n", 1'000'100);
  // Far beyond the expiry, so only the unchanged size (20 bytes) and time can hold back the new
  // address.
  Advance(seconds(60));
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.22"});

  // Same size, another time: seen.
  file_.SetMtime(1'000'200);
  Advance(seconds(5));
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.33"});
}

TEST_F(RefreshTest, RemovedFileKeepsLastEntriesAndIsLookedForAgain) {
  file_.Write("10.0.0.1 a.example\n", 1'000'000);
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.1"});
  unlink(file_.path().c_str());
  Advance(seconds(6));
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.1"});
  // The clock now stands at 1007 s. Had the failed check at 1006 s set an expiry, it would last
  // until 1011 s and hide the restored file below.
  Advance(seconds(1));
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.1"});
  // Back again, found at the very next lookup: the missing file set no new expiry.
  file_.Write("10.0.0.2 a.example\n", 1'000'500);
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.2"});
}

TEST_F(RefreshTest, FileWithoutEntriesIsCheckedAtEveryLookup) {
  file_.Write("# nothing yet\n", 1'000'000);
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{});
  // No time passes, yet the next lookup sees the new file.
  file_.Write("10.0.0.1 a.example\n", 1'000'001);
  EXPECT_EQ(cache_.Lookup("a.example"), Ips{"10.0.0.1"});
}

TEST(HostsCacheTest, NoFileAnswersNothing) {
  HostsCache cache("/nonexistent/vurn/hosts");
  EXPECT_EQ(cache.Lookup("localhost"), Ips{});
  EXPECT_EQ(cache.Lookup("localhost"), Ips{});
}

// A FIFO without a writer or a device without an end in the file's place
// answers nothing, at once and within the read's bound.
TEST(HostsCacheTest, ANodeInPlaceOfTheFileAnswersNothing) {
  char dir[] = "/tmp/vurn-hosts-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/fifo";
  // A plain blocking open of a FIFO for reading waits for a writer, so a cache that did this would
  // hang here rather than fail an expectation.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    HostsCache cache(path);
    EXPECT_EQ(cache.Lookup("localhost"), Ips{}) << path;
  }
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST(HostsCacheTest, ConcurrentLookups) {
  TempHosts file;
  file.Write("10.0.0.1 a.example\n10.0.0.2 b.example\n");
  HostsCache& cache = SharedCache(file.path());
  EXPECT_EQ(&cache, &SharedCache(file.path()));
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references, valid because the threads are joined before the test returns.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Threads of odd and even t ask for different names at the same step: t=1, i=0 asks for
        // a.example, t=0, i=0 for b.example.
        const char* host = (t + i) % 2 ? "a.example" : "b.example";
        Ips want{(t + i) % 2 ? "10.0.0.1" : "10.0.0.2"};
        if (cache.Lookup(host) != want) ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace vurn::fastdialer::hosts
