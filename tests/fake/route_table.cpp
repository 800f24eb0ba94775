#include "fake/route_table.h"

#include "ctype/ctype.h"

namespace vurn::fake {

namespace {

bool IsParam(const std::string& segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

std::vector<std::string> SplitTemplate(std::string_view path_template) {
  std::vector<std::string> out;
  if (!path_template.empty() && path_template.front() == '/') path_template.remove_prefix(1);
  size_t start = 0;
  while (true) {
    size_t slash = path_template.find('/', start);
    out.emplace_back(path_template.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = ctype::HexDigit(text[i + 1]), lo = ctype::HexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> PathSegments(std::string_view raw_path) {
  std::vector<std::string> out;
  for (const std::string& raw : SplitTemplate(raw_path)) out.push_back(PercentDecode(raw));
  return out;
}

size_t RouteTable::Add(std::string_view method, std::string_view path_template) {
  for (size_t i = 0; i < routes_.size(); ++i) {
    if (routes_[i].method == method && routes_[i].path_template == path_template) return i;
  }
  routes_.push_back(
      Entry{std::string(method), std::string(path_template), SplitTemplate(path_template)});
  return routes_.size() - 1;
}

RouteTable::Match RouteTable::Find(std::string_view method,
                                   const std::vector<std::string>& segments) const {
  Match match;
  // Rank: one flag per segment (literal 1, parameter 0), then the exact
  // method; the greatest rank wins, so the first literal decides.
  std::vector<int> best_rank;
  for (size_t i = 0; i < routes_.size(); ++i) {
    const Entry& e = routes_[i];
    if (e.segments.size() != segments.size()) continue;
    std::vector<int> rank;
    bool fits = true;
    for (size_t s = 0; s < segments.size() && fits; ++s) {
      bool param = IsParam(e.segments[s]);
      fits = param ? !segments[s].empty() : e.segments[s] == segments[s];
      rank.push_back(param ? 0 : 1);
    }
    if (!fits) continue;
    if (e.method != method && e.method != "*") {
      match.other_method = true;
      continue;
    }
    rank.push_back(e.method == method ? 1 : 0);
    if (!match.index || rank > best_rank) {
      match.index = i;
      best_rank = std::move(rank);
    }
  }
  if (!match.index) return match;
  match.other_method = false;
  const Entry& best = routes_[*match.index];
  for (size_t s = 0; s < segments.size(); ++s) {
    const std::string& t = best.segments[s];
    if (IsParam(t)) match.params[t.substr(1, t.size() - 2)] = segments[s];
  }
  return match;
}

std::string RouteTable::Name(size_t index) const {
  return routes_[index].method + " " + routes_[index].path_template;
}

}  // namespace vurn::fake
