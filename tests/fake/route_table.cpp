/*
 * Splits templates into segments when a route is added, and on a lookup lays every route over the
 * request's segments and keeps the greatest rank. KindOf alone reads the brace syntax, for
 * matching and binding alike. Align finds a template's best cover of the path, and Find compares
 * the winners of all routes, then cuts the parameters out of the path by the recorded ends.
 * Request segments must be decoded already, while template segments are compared as written.
 */
#include "fake/route_table.h"

#include <optional>
#include <utility>

#include "ctype/ctype.h"

namespace vurn::fake {

namespace {

enum class Kind { kLiteral, kOne, kOneOrEmpty, kSpan };

Kind KindOf(const std::string& segment) {
  // The size test comes first because front and back need a non-empty segment.
  if (segment.size() < 2 || segment.front() != '{' || segment.back() != '}') return Kind::kLiteral;
  if (segment.ends_with("...}")) return Kind::kSpan;
  return segment.ends_with("?}") ? Kind::kOneOrEmpty : Kind::kOne;
}

std::string ParamName(const std::string& segment) {
  Kind kind = KindOf(segment);
  // The characters to drop at the end: "...}", "?}" or "}". For "{path...}", 9 long, that leaves 9
  // - 1 - 4 = 4 characters, "path".
  size_t tail = kind == Kind::kSpan ? 4 : kind == Kind::kOneOrEmpty ? 2 : 1;
  return segment.substr(1, segment.size() - 1 - tail);
}

// One way a template covers a path: per path segment its rank (literal 2,
// "{name}" and "{name?}" 1, part of a "{name...}" 0), and per template segment the index
// of the path segment after the ones it took.
struct Alignment {
  std::vector<int> rank;
  std::vector<size_t> ends;
};

// Keeps in `best` the greatest-ranked way segments[t...] cover path[p...].
void Align(const std::vector<std::string>& segments, size_t t, const std::vector<std::string>& path,
           size_t p, Alignment& cur, std::optional<Alignment>& best) {
  if (t == segments.size()) {
    // Only a strictly greater rank replaces the best. For "/two/{a...}/x/{b...}" on "/two/x/x", an
    // empty a ranks 2,2,0 and a = "x" ranks 2,0,2, so the empty one stays.
    if (p == path.size() && (!best || cur.rank > best->rank)) best = cur;
    return;
  }
  const std::string& s = segments[t];
  Kind kind = KindOf(s);
  if (kind != Kind::kSpan) {
    bool fits = p < path.size() && (kind == Kind::kOneOrEmpty ? true
                                    : kind == Kind::kOne      ? !path[p].empty()
                                                              : path[p] == s);
    if (!fits) return;
    cur.rank.push_back(kind == Kind::kLiteral ? 2 : 1);
    cur.ends.push_back(p + 1);
    Align(segments, t + 1, path, p + 1, cur, best);
    // Each call leaves cur as it found it, which lets the caller's loop try the next way.
    cur.rank.pop_back();
    cur.ends.pop_back();
    return;
  }
  size_t rank_size = cur.rank.size();
  // Starts at p, where the span takes nothing, and goes up to the whole rest of the path. Each
  // further segment adds one rank of 0.
  for (size_t q = p; q <= path.size(); ++q) {
    cur.rank.resize(rank_size + (q - p), 0);
    cur.ends.push_back(q);
    Align(segments, t + 1, path, q, cur, best);
    cur.ends.pop_back();
  }
  cur.rank.resize(rank_size);
}

std::vector<std::string> SplitTemplate(std::string_view path_template) {
  std::vector<std::string> out;
  if (!path_template.empty() && path_template.front() == '/') path_template.remove_prefix(1);
  size_t start = 0;
  while (true) {
    size_t slash = path_template.find('/', start);
    // At the last segment slash is npos, and the huge count makes substr take the rest. An empty
    // path and "/" both give one empty segment.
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
    // A "%" without a valid escape is copied alone and the scan goes on right after it, so "%%41"
    // gives "%A".
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> PathSegments(std::string_view raw_path) {
  std::vector<std::string> out;
  // Decoding comes after the split; the other way round, "a%2Fb" would become two segments.
  for (const std::string& raw : SplitTemplate(raw_path)) out.push_back(PercentDecode(raw));
  return out;
}

size_t RouteTable::Add(std::string_view method, std::string_view path_template) {
  for (size_t i = 0; i < routes_.size(); ++i) {
    // Reusing the index is what lets a later route of the same method and template take the place
    // of an earlier one.
    if (routes_[i].method == method && routes_[i].path_template == path_template) return i;
  }
  Entry e{std::string(method), std::string(path_template), SplitTemplate(path_template)};
  for (const std::string& segment : e.segments) e.spans += KindOf(segment) == Kind::kSpan;
  routes_.push_back(std::move(e));
  return routes_.size() - 1;
}

RouteTable::Match RouteTable::Find(std::string_view method,
                                   const std::vector<std::string>& segments) const {
  Match match;
  // Rank: the alignment's ranks, then fewer spans, then the exact method; the
  // greatest rank wins, so the first literal decides.
  std::vector<int> best_rank;
  std::vector<size_t> best_ends;
  for (size_t i = 0; i < routes_.size(); ++i) {
    const Entry& e = routes_[i];
    // Without a span each template segment takes exactly one path segment, so other lengths cannot
    // match.
    if (e.spans == 0 && e.segments.size() != segments.size()) continue;
    Alignment cur;
    std::optional<Alignment> way;
    Align(e.segments, 0, segments, 0, cur, way);
    if (!way) continue;
    // Tested after the alignment, so that other_method is set only when the path itself matches.
    if (e.method != method && e.method != "*") {
      match.other_method = true;
      continue;
    }
    std::vector<int> rank = std::move(way->rank);
    // Every rank has one entry per path segment plus these two, so entries compare position by
    // position. On "/two/x", "/two/{a...}/x/{b...}" gets 2,2,-2,1 and loses to the literal
    // template's 2,2,0,1.
    rank.push_back(-e.spans);
    rank.push_back(e.method == method ? 1 : 0);
    // A tie keeps the earlier index, so the route added first wins.
    if (!match.index || rank > best_rank) {
      match.index = i;
      best_rank = std::move(rank);
      best_ends = std::move(way->ends);
    }
  }
  if (!match.index) return match;
  // A route was found, so matches under other methods no longer matter.
  match.other_method = false;
  const Entry& best = routes_[*match.index];
  size_t begin = 0;
  for (size_t t = 0; t < best.segments.size(); ++t) {
    const std::string& s = best.segments[t];
    size_t end = best_ends[t];
    if (KindOf(s) != Kind::kLiteral) {
      std::string value;
      // A slash goes only between segments, so a single-segment parameter gets none and an empty
      // span gives "".
      for (size_t p = begin; p < end; ++p) value += (p > begin ? "/" : "") + segments[p];
      match.params[ParamName(s)] = std::move(value);
    }
    // Literals move begin too, since the next parameter starts after them.
    begin = end;
  }
  return match;
}

std::string RouteTable::Name(size_t index) const {
  return routes_[index].method + " " + routes_[index].path_template;
}

}  // namespace vurn::fake
