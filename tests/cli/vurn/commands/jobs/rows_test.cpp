/*
 * Checks the helpers behind the job tables: TimeText, which formats a time in its own offset, and
 * the two comparators that order instances and tasks. The comparators are run through
 * std::stable_sort, because equal elements have to keep their input order for the expected results
 * to hold. The last test sorts a large generated list in which many tasks have no start time.
 */
#include "cli/vurn/commands/jobs/rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zone/scoped_zone.h"

namespace vurn {
namespace {

// A text that does not parse fails the test but yields the zero time, so the remaining cases still
// run.
json::Time At(const char* text) {
  auto t = json::Time::Parse(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : json::Time();
}

TEST(JobsTest, TimeText) {
  struct Case {
    const char* rfc;  // null: the zero time
    const char* want;
  };
  // A numeric offset is printed twice, while both Z and +00:00 come out as "+0000 UTC". Fractions
  // lose their trailing zeros, .120 becoming .12, and keep up to nine digits.
  const Case cases[] = {
      {nullptr, "0001-01-01 00:00:00 +0000 UTC"},
      {"2026-03-04T05:06:07.5-03:00", "2026-03-04 05:06:07.5 -0300 -0300"},
      {"2026-03-04T05:06:07Z", "2026-03-04 05:06:07 +0000 UTC"},
      {"2026-03-04T05:06:07+00:00", "2026-03-04 05:06:07 +0000 UTC"},
      {"2026-12-31T23:59:59.123456789+05:45", "2026-12-31 23:59:59.123456789 +0545 +0545"},
      {"2026-01-02T03:04:05.120+09:00", "2026-01-02 03:04:05.12 +0900 +0900"},
  };
  // The value's own offset is shown, whatever the process's zone.
  zone::ScopedZone zone;
  for (const char* tz : {"UTC", "Asia/Tokyo", "America/Sao_Paulo"}) {
    zone::ScopedZone::Set(tz);
    for (const auto& c : cases) {
      // Names both zone and input, since the same cases run once under each of the three zones.
      SCOPED_TRACE(std::string(tz) + " " + (c.rfc ? c.rfc : "zero"));
      EXPECT_EQ(TimeText(c.rfc ? At(c.rfc) : json::Time()), c.want);
    }
  }
}

TEST(JobsTest, InstancesNewestFirst) {
  std::vector<vurnsdk::JobInstance> in = {
      {.InstanceID = "old", .CreatedAt = At("2026-03-04T05:06:07Z")},
      {.InstanceID = "frac", .CreatedAt = At("2026-03-04T05:06:07.5Z")},
      // The same instant as "frac" at another offset: no later.
      {.InstanceID = "same", .CreatedAt = At("2026-03-04T08:06:07.5+03:00")},
      {.InstanceID = "new", .CreatedAt = At("2026-03-05T00:00:00Z")},
      {.InstanceID = "zero"},
  };
  // "frac" and "same" are one instant, 08:06:07.5 at +03:00 being 05:06:07.5 UTC, so neither sorts
  // before the other and the stable sort keeps "frac" first, as in the input. The instance without
  // a creation time is the oldest and ends up last.
  std::stable_sort(in.begin(), in.end(), sortJobInstance);
  std::string order;
  for (const auto& i : in) order += i.InstanceID + " ";
  EXPECT_EQ(order, "new frac same old zero ");
}

TEST(JobsTest, TasksByStartTimeUnstartedAnywhere) {
  std::vector<vurnsdk::JobTask> tasks = {
      {.ID = "c", .StartedAt = At("2026-03-04T14:20:00Z")},
      {.ID = "a", .StartedAt = At("2026-03-04T14:05:00Z")},
      {.ID = "b", .StartedAt = At("2026-03-04T14:12:00Z")},
  };
  std::stable_sort(tasks.begin(), tasks.end(), sortJobTask);
  EXPECT_EQ(tasks[0].ID + tasks[1].ID + tasks[2].ID, "abc");
  // A task without a start time ties with a started one in both directions. Such ties do not carry
  // over: a ties with the unstarted task and so does c, yet a sorts before c.
  EXPECT_FALSE(sortJobTask(tasks[0], vurnsdk::JobTask{}));
  EXPECT_FALSE(sortJobTask(vurnsdk::JobTask{}, tasks[0]));
}

// The comparator is no strict weak order; the checked library and the
// sanitizers would report a sort that relies on one. Started tasks that no
// unstarted one separates keep their order by start time.
TEST(JobsTest, TwoThousandTasksSortSafely) {
  std::vector<vurnsdk::JobTask> tasks(2000);
  // A fixed seed and unsigned arithmetic, which wraps around on overflow, give the same list on
  // each run.
  unsigned seed = 7;
  for (size_t i = 0; i < tasks.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    tasks[i].ID = std::to_string(i);
    // Tasks whose seed is divisible by 3 stay unstarted; the others start within a window of 5000
    // seconds, so equal start times can occur too.
    if (seed % 3 != 0) tasks[i].StartedAt = json::Time::FromUnix(1700000000 + (seed >> 8) % 5000);
  }
  std::vector<vurnsdk::JobTask> sorted = tasks;
  std::stable_sort(sorted.begin(), sorted.end(), sortJobTask);
  ASSERT_EQ(sorted.size(), tasks.size());
  std::vector<std::string> before, after;
  for (const auto& t : tasks) before.push_back(t.ID);
  for (const auto& t : sorted) after.push_back(t.ID);
  // Both id lists are sorted as text because the check is about lost or doubled tasks, not about
  // the order the comparator gave.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after) << "every task is kept once";
}

}  // namespace
}  // namespace vurn
