/*
 * Keeps each repository's log hits as finished JSON text sorted by time, and answers a search by
 * finding the two ends of the time range and joining the texts between them. Every hit enters
 * through PutHits, also those from Generate and LoadJson, and PutHits restores the order that the
 * binary searches in Search depend on. The model also records each search it is asked and holds
 * the script of the real-time stream. Generate and LoadJson take no lock of their own, because the
 * methods they call lock the same non-recursive mutex.
 */
#include "fake/logs_model.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace vurn::fake {

namespace {

using Json = nlohmann::ordered_json;

// A hit whose time is missing or not an integer counts as time 0, and so sorts with the oldest.
int64_t Nano(const Json& hit) {
  auto it = hit.find("collectedAtNano");
  return it != hit.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Splits into whole seconds and a nine-digit rest: 1500000000 is second 1 and ".500000000". The
// zero padding matters, since a rest of 5 has to read ".000000005".
std::string Rfc3339(int64_t nano) {
  time_t secs = static_cast<time_t>(nano / 1000000000);
  struct tm utc {};
  gmtime_r(&secs, &utc);
  char buf[64];
  strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%S", &utc);
  char frac[16];
  snprintf(frac, sizeof(frac), ".%09lld", static_cast<long long>(nano % 1000000000));
  return std::string(buf) + frac + "Z";
}

// True only when the whole text is a number. Text that does not start with one, such as "*",
// leaves out as it was, and Search relies on that for open ends.
bool ReadInt(std::string_view text, int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Compact output. The replace handler swaps invalid UTF-8 for a replacement character where dump
// would otherwise throw.
std::string Render(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

void LogModel::PutHits(const std::string& repo, std::vector<Json> hits) {
  std::vector<StoredHit> rendered;
  rendered.reserve(hits.size());
  // Rendered before the lock is taken, so that a large batch does not hold up searches.
  for (const Json& h : hits) rendered.push_back({Nano(h), Render(h)});
  std::lock_guard lock(mu_);
  auto& list = hits_[repo];
  list.insert(list.end(), std::make_move_iterator(rendered.begin()),
              std::make_move_iterator(rendered.end()));
  // Stable, so hits of the same time stay in the order they were added.
  std::stable_sort(list.begin(), list.end(),
                   [](const StoredHit& a, const StoredHit& b) { return a.nano < b.nano; });
}

void LogModel::Generate(const std::string& repo, int64_t count, int64_t first_nano, int64_t step,
                        const Json& fields) {
  std::vector<Json> hits;
  hits.reserve(count);
  for (int64_t i = 0; i < count; ++i) {
    Json h = fields;
    int64_t nano = first_nano + i * step;
    // Set after the copy of fields, so it overrides a time given there. With first_nano 100 and
    // step 10, the hit with i = 2 is at 120.
    h["collectedAtNano"] = nano;
    h["collectedAt"] = Rfc3339(nano);
    if (!fields.contains("log")) h["log"] = "line " + std::to_string(i);
    hits.push_back(std::move(h));
  }
  PutHits(repo, std::move(hits));
}

void LogModel::SetPageLimit(int64_t limit) {
  std::lock_guard lock(mu_);
  page_limit_ = limit;
}

Err LogModel::LoadJson(std::string_view text) {
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return MakeError("fail to read fake state: logs");
  auto logs = root.find("logs");
  if (logs == root.end()) return nullptr;
  // The parts take effect one by one: pageLimit, hits, realtime, generate. An error in one leaves
  // the parts before it in force. Hits are added to those already stored, so loading the same text
  // twice doubles them.
  try {
    if (logs->contains("pageLimit")) SetPageLimit(logs->at("pageLimit").get<int64_t>());
    if (logs->contains("hits")) {
      for (auto& [repo, list] : logs->at("hits").items()) {
        PutHits(repo, list.get<std::vector<Json>>());
      }
    }
    if (logs->contains("realtime")) {
      const Json& r = logs->at("realtime");
      RealtimeScript script;
      // Each member left out keeps the default of a new RealtimeScript, not the value of the
      // script set before.
      script.status = r.value("status", script.status);
      script.upgrade_header = r.value("upgradeHeader", script.upgrade_header);
      script.body = r.value("body", script.body);
      script.first = r.value("first", script.first);
      script.chunks = r.value("chunks", script.chunks);
      script.hold_open = r.value("holdOpen", script.hold_open);
      SetRealtime(std::move(script));
    }
    if (logs->contains("generate")) {
      for (const Json& g : logs->at("generate")) {
        Generate(g.at("repo").get<std::string>(), g.at("count").get<int64_t>(),
                 g.value("firstNano", int64_t{0}), g.value("step", int64_t{1}),
                 g.value("fields", Json::object()));
      }
    }
  } catch (const std::exception& e) {
    return MakeError(std::string("fail to read fake state: logs: ") + e.what());
  }
  return nullptr;
}

std::string LogModel::Search(const LogSearch& search) {
  int64_t low = INT64_MIN, high = INT64_MAX;
  constexpr std::string_view kRange = "collectedAtNano:[";
  size_t at = search.q.find(kRange);
  if (at != std::string::npos) {
    size_t start = at + kRange.size();
    size_t to = search.q.find(" TO ", start);
    // Without both " TO " and "]" the range is ignored and the search covers every hit.
    size_t end = to == std::string::npos ? to : search.q.find(']', to);
    if (end != std::string::npos) {
      // "collectedAtNano:[100 TO 200]" sets low to 100 and high to 200, both inclusive. In "[* TO
      // 200]" low keeps its minimum, so the range is open below.
      ReadInt(std::string_view(search.q).substr(start, to - start), low);
      ReadInt(std::string_view(search.q).substr(to + 4, end - to - 4), high);
    }
  }
  bool desc = search.sort == "collectedAtNano:desc";
  std::lock_guard lock(mu_);
  searches_.push_back(search);
  // For an unknown repository this makes an empty list, so the answer is a total of 0 rather than
  // an error.
  const auto& list = hits_[search.repo];
  auto first = std::lower_bound(list.begin(), list.end(), low,
                                [](const StoredHit& h, int64_t v) { return h.nano < v; });
  auto last = std::upper_bound(list.begin(), list.end(), high,
                               [](int64_t v, const StoredHit& h) { return v < h.nano; });
  // With low above high, first can lie behind last; the test makes that a total of 0 instead of a
  // negative count.
  int64_t total = first < last ? last - first : 0;
  // The page shrinks in steps while total stays the full count. With 120 matches, no size and a
  // limit of 20, want goes from 50 to 20 and total still says 120. A negative size ends as an
  // empty page.
  int64_t want = search.size.value_or(kDefaultLogPageSize);
  if (page_limit_ > 0) want = std::min(want, page_limit_);
  want = std::max<int64_t>(0, std::min(want, total));
  // The compact form nlohmann writes for {"total": N, "data": [...]}.
  std::string out = "{\"total\":" + std::to_string(total) + ",\"data\":[";
  for (int64_t i = 0; i < want; ++i) {
    if (i > 0) out += ',';
    // Descending order reads the same range from its end: times 1, 2, 3 come out as 3, 2, 1, and a
    // short page holds the newest hits.
    out += (desc ? *(last - 1 - i) : *(first + i)).text;
  }
  out += "]}";
  return out;
}

std::vector<LogSearch> LogModel::Searches() const {
  std::lock_guard lock(mu_);
  return searches_;
}

void LogModel::SetRealtime(RealtimeScript script) {
  std::lock_guard lock(mu_);
  realtime_ = std::move(script);
}

// Returns a copy, so a stream already running keeps its script when a test sets another.
RealtimeScript LogModel::Realtime() const {
  std::lock_guard lock(mu_);
  return realtime_;
}

}  // namespace vurn::fake
