// The fake platform's logs: stored hits per repository ("pod" answers the
// search of RepoType "container", "access" of "access") and the script of
// the real-time stream.
//
// LogModel is not copyable; every method may be called from several threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vurn::fake {

// How the real-time route answers.
struct RealtimeScript {
  int status = 101;            // anything else is refused with `body`
  bool upgrade_header = true;  // false: a 101 without Upgrade
  std::string body;
  std::string first;                // sent in the head's packet
  std::vector<std::string> chunks;  // each in a write of its own, after the head
  bool hold_open = false;           // else the server closes after the chunks
};

// What one search asked for, from its decoded query.
struct LogSearch {
  std::string repo;
  std::string q;  // decoded
  std::optional<int64_t> size;
  std::string sort;
};

class LogModel {
 public:
  LogModel() = default;
  LogModel(const LogModel&) = delete;
  LogModel& operator=(const LogModel&) = delete;

  // Adds hits (JSON objects, each with "collectedAtNano") to a repository.
  void PutHits(const std::string& repo, std::vector<nlohmann::ordered_json> hits);
  // Adds `count` hits at first_nano, first_nano + step, ...: each is
  // `fields` with collectedAtNano, collectedAt (UTC) and, unless `fields`
  // has one, log "line <i>" (i from 0).
  void Generate(const std::string& repo, int64_t count, int64_t first_nano, int64_t step,
                const nlohmann::ordered_json& fields = nlohmann::ordered_json::object());
  // The most hits a page holds (0: no limit); the platform's page size
  // applies when no size is asked for.
  void SetPageLimit(int64_t limit);
  // Reads {"logs": {"pageLimit": N, "hits": {"pod": [...]},
  //                 "generate": [{"repo", "count", "firstNano", "step", "fields"}]}}
  // of a state file; a file without "logs" changes nothing.
  Err LoadJson(std::string_view text);

  // The JSON text of the answer to a search: total = hits in the
  // collectedAtNano:[A TO B] range of q (every hit without one), data = the
  // page in the sort's order.
  std::string Search(const LogSearch& search);
  std::vector<LogSearch> Searches() const;

  void SetRealtime(RealtimeScript script);
  RealtimeScript Realtime() const;

 private:
  // A hit's text is rendered once, when stored, so that a page costs its
  // copies only.
  struct StoredHit {
    int64_t nano = 0;
    std::string text;
  };
  mutable std::mutex mu_;
  std::map<std::string, std::vector<StoredHit>> hits_;  // by repo, by nano
  int64_t page_limit_ = 0;
  std::vector<LogSearch> searches_;
  RealtimeScript realtime_;
};

// The platform's own page size.
inline constexpr int64_t kDefaultLogPageSize = 50;

}  // namespace vurn::fake
