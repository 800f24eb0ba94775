// Built together with the order's own source under _GLIBCXX_DEBUG, so the
// library's checked iterators watch the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cli/vurn/shared/workload/workload.h"

namespace vurn {
namespace {

using namespace std::string_literals;

vurnsdk::ContainerInfo Record(std::string stack, std::string service, std::string ip,
                              int64_t revision = 0) {
  vurnsdk::ContainerInfo c;
  c.Stack = std::move(stack);
  c.Service = std::move(service);
  c.Ip = std::move(ip);
  c.Revision = revision;
  return c;
}

std::string Order(const std::vector<vurnsdk::ContainerInfo>& records) {
  std::string out;
  for (const auto& r : records) {
    out += r.Stack + "/" + r.Service + "/" + r.Ip + "#" + std::to_string(r.Revision) + " ";
  }
  return out;
}

TEST(ContainerOrderTest, StackServiceThenAddressThenText) {
  struct Case {
    std::vector<vurnsdk::ContainerInfo> in;
    std::string want;
  };
  const Case cases[] = {
      // numeric, not text order
      {{Record("", "web", "10.0.0.10"), Record("", "web", "10.0.0.9")},
       "/web/10.0.0.9#0 /web/10.0.0.10#0 "},
      // stack before service before address
      {{Record("b", "a", "1.1.1.1"), Record("a", "b", "1.1.1.1"), Record("a", "a", "9.9.9.9")},
       "a/a/9.9.9.9#0 a/b/1.1.1.1#0 b/a/1.1.1.1#0 "},
      // a text that is no address compares by text
      {{Record("", "s", "zz"), Record("", "s", "10.0.0.2"), Record("", "s", "11")},
       "/s/10.0.0.2#0 /s/11#0 /s/zz#0 "},
      // IPv4 in its mapped form sorts below most IPv6 addresses
      {{Record("", "s", "fd00::1"), Record("", "s", "200.0.0.1"), Record("", "s", "::1")},
       "/s/::1#0 /s/200.0.0.1#0 /s/fd00::1#0 "},
      // the same address in two spellings falls back to the text
      {{Record("", "s", "::ffff:10.0.0.1"), Record("", "s", "10.0.0.1")},
       "/s/10.0.0.1#0 /s/::ffff:10.0.0.1#0 "},
      // a NUL ends no address: the text is none, after every address
      {{Record("", "s", "10.0.0.10\0"s), Record("", "s", "10.0.0.9")},
       "/s/10.0.0.9#0 /s/10.0.0.10\0#0 "s},
      // the three that made a cycle while an address met a text as text
      {{Record("", "s", "10.0.0.1x"), Record("", "s", "10.0.0.10"), Record("", "s", "10.0.0.9")},
       "/s/10.0.0.9#0 /s/10.0.0.10#0 /s/10.0.0.1x#0 "},
      {{Record("", "s", "10.0.0.10"), Record("", "s", "10.0.0.1x"), Record("", "s", "10.0.0.9")},
       "/s/10.0.0.9#0 /s/10.0.0.10#0 /s/10.0.0.1x#0 "},
      {{Record("", "s", "a"), Record("", "s", "10.0.0.1"), Record("", "s", ""),
        Record("", "s", "1.2.3")},
       "/s/10.0.0.1#0 /s/#0 /s/1.2.3#0 /s/a#0 "},
      // records equal under every step keep their order
      {{Record("", "s", "10.0.0.1", 2), Record("", "s", "10.0.0.1", 1)},
       "/s/10.0.0.1#2 /s/10.0.0.1#1 "},
  };
  for (const Case& c : cases) {
    auto records = c.in;
    std::stable_sort(records.begin(), records.end(), sortContainer);
    EXPECT_EQ(Order(records), c.want) << Order(c.in);
  }
}

const char* const kMixedIps[] = {"10.0.0.9",  "10.0.0.10",       "10.0.0.5x", "::1",
                                 "",          "fe80::1",         "1.2.3",     "255.255.255.255",
                                 "010.0.0.1", "::ffff:10.0.0.9", "a",         "10.0.0.10 ",
                                 "10.0.0.1x", "9.0.0.1",         "0.0.0.0",   "::"};

// What a sort may be given: never a < a, never both a < b and b < a, and
// a < b < c gives a < c, with equivalence (neither before the other) as
// transitive as well. Every triple of addresses and texts.
TEST(ContainerOrderTest, IsAStrictWeakOrder) {
  std::vector<vurnsdk::ContainerInfo> r;
  for (const char* ip : kMixedIps) r.push_back(Record("", "s", ip));
  auto less = [&](size_t i, size_t j) { return sortContainer(r[i], r[j]); };
  auto same = [&](size_t i, size_t j) { return !less(i, j) && !less(j, i); };
  for (size_t a = 0; a < r.size(); ++a) {
    EXPECT_FALSE(less(a, a)) << r[a].Ip;
    for (size_t b = 0; b < r.size(); ++b) {
      EXPECT_FALSE(less(a, b) && less(b, a)) << r[a].Ip << " / " << r[b].Ip;
      for (size_t c = 0; c < r.size(); ++c) {
        const std::string names = "\"" + r[a].Ip + "\" \"" + r[b].Ip + "\" \"" + r[c].Ip + "\"";
        EXPECT_FALSE(less(a, b) && less(b, c) && !less(a, c)) << names;
        EXPECT_FALSE(same(a, b) && same(b, c) && !same(a, c)) << names;
      }
    }
  }
}

// Many records of mixed addresses and texts: the sort loses and duplicates
// nothing, groups by stack and service, and leaves each group in order.
TEST(ContainerOrderTest, TwoThousandMixedRecordsSortSafely) {
  const auto& ips = kMixedIps;
  std::mt19937 random(15);
  std::vector<vurnsdk::ContainerInfo> records;
  for (int i = 0; i < 2000; ++i) {
    records.push_back(Record("stack" + std::to_string(random() % 3),
                             "svc" + std::to_string(random() % 4), ips[random() % std::size(ips)],
                             i));
  }
  // A group of valid addresses only, which must come out in address order.
  for (int i = 0; i < 50; ++i) {
    records.push_back(Record(
        "clean", "svc",
        "10.0." + std::to_string(random() % 4) + "." + std::to_string(random() % 256), 2000 + i));
  }
  std::shuffle(records.begin(), records.end(), random);
  auto sorted = records;
  std::stable_sort(sorted.begin(), sorted.end(), sortContainer);

  auto by_revision = [](const auto& x, const auto& y) { return x.Revision < y.Revision; };
  auto a = records, b = sorted;
  std::sort(a.begin(), a.end(), by_revision);
  std::sort(b.begin(), b.end(), by_revision);
  ASSERT_EQ(Order(a), Order(b));

  for (size_t i = 1; i < sorted.size(); ++i) {
    const auto& p = sorted[i - 1];
    const auto& q = sorted[i];
    ASSERT_LE(std::tie(p.Stack, p.Service), std::tie(q.Stack, q.Service)) << i;
    EXPECT_FALSE(sortContainer(q, p)) << p.Ip << " before " << q.Ip;
  }
}

}  // namespace
}  // namespace vurn
