#include "cli/utils/suggestions/pattern.h"

#include <sys/stat.h>

#include <utility>

#include "cli/utils/suggestions/dir.h"

namespace vurn {

constinit const NamedErr ErrBadPattern("syntax error in pattern");

namespace {

// Invalid bytes become values above every code point, one per byte, so that
// they only ever match themselves.
constexpr char32_t kInvalidBase = 0x110000;

// Decodes the code point at `s[*i]` and moves past it; `valid` tells whether
// it was well-formed UTF-8.
char32_t NextRune(std::string_view s, size_t* i, bool* valid = nullptr) {
  auto b = static_cast<unsigned char>(s[*i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  char32_t r = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
  bool ok = len > 0 && *i + len <= s.size();
  for (size_t k = 1; ok && k < len; ++k) {
    auto c = static_cast<unsigned char>(s[*i + k]);
    if ((c & 0xc0) != 0x80) ok = false;
    r = (r << 6) | (c & 0x3f);
  }
  if (ok) {
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = r >= kMin[len] && r <= 0x10ffff && !(r >= 0xd800 && r <= 0xdfff);
  }
  if (valid) *valid = ok;
  if (!ok) {
    *i += 1;
    return kInvalidBase + b;
  }
  *i += len;
  return r;
}

std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) out.push_back(NextRune(s, &i));
  return out;
}

// One member of a class: a character, "\" and a character; never a bare
// "-" or "]", and never the end of the pattern.
Result<char32_t> ClassChar(std::string_view p, size_t* i) {
  if (*i >= p.size() || p[*i] == '-' || p[*i] == ']') return Fail(ErrBadPattern);
  if (p[*i] == '\\') {
    ++*i;
    if (*i >= p.size()) return Fail(ErrBadPattern);
  }
  bool valid = true;
  char32_t r = NextRune(p, i, &valid);
  if (!valid) return Fail(ErrBadPattern);
  return r;
}

bool MatchClass(const Pattern::Token& t, char32_t r) {
  bool in = false;
  for (auto [lo, hi] : t.ranges) {
    if (lo <= r && r <= hi) in = true;
  }
  return in != t.negated;
}

// `failed` remembers the (token, position) pairs known not to match, which
// keeps patterns with many stars from taking exponential time.
bool MatchHere(const std::vector<Pattern::Token>& tokens, size_t ti,
               const std::vector<char32_t>& name, size_t ni, std::vector<bool>& failed) {
  for (; ti < tokens.size(); ++ti) {
    const auto& t = tokens[ti];
    if (t.kind == Pattern::Token::kStar) {
      size_t at = ti * (name.size() + 1) + ni;
      if (failed[at]) return false;
      // Try every run of non-separators, shortest first.
      for (size_t k = ni;; ++k) {
        if (MatchHere(tokens, ti + 1, name, k, failed)) return true;
        if (k >= name.size() || name[k] == '/') break;
      }
      failed[at] = true;
      return false;
    }
    if (ni >= name.size()) return false;
    char32_t r = name[ni++];
    switch (t.kind) {
      case Pattern::Token::kLiteral:
        if (r != t.rune) return false;
        break;
      case Pattern::Token::kAny:
        if (r == '/') return false;
        break;
      case Pattern::Token::kClass:
        if (!MatchClass(t, r)) return false;
        break;
      case Pattern::Token::kStar:
        break;
    }
  }
  return ni == name.size();
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Matches of the last element `file` (already checked) in `dir`.
void GlobDir(const std::string& dir, const Pattern& file, std::vector<std::string>* out) {
  if (!IsDir(dir)) return;
  auto entries = ReadDir(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (file.Match(e.name)) out->push_back(CleanPath(dir + "/" + e.name));
  }
}

Result<std::vector<std::string>> GlobChecked(std::string_view pattern) {
  std::vector<std::string> out;
  if (!HasMeta(pattern)) {
    if (Exists(std::string(pattern))) out.push_back(CleanPath(pattern));
    return out;
  }
  size_t slash = pattern.rfind('/');
  std::string_view file = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  // The directory without its trailing "/", except for the root itself.
  std::string dir = slash == std::string_view::npos ? std::string(".")
                    : slash == 0                    ? std::string("/")
                                                    : std::string(pattern.substr(0, slash));
  auto compiled = Pattern::Compile(file);
  if (!compiled) return Fail(compiled.error());
  if (!HasMeta(dir)) {
    GlobDir(dir, *compiled, &out);
    return out;
  }
  auto dirs = GlobChecked(dir);
  if (!dirs) return dirs;
  for (const auto& d : *dirs) GlobDir(d, *compiled, &out);
  return out;
}

}  // namespace

Result<Pattern> Pattern::Compile(std::string_view p) {
  Pattern out;
  for (size_t i = 0; i < p.size();) {
    Token t{Token::kLiteral};
    char c = p[i];
    if (c == '*') {
      ++i;
      // A run of stars matches what one does.
      if (!out.tokens_.empty() && out.tokens_.back().kind == Token::kStar) continue;
      t.kind = Token::kStar;
    } else if (c == '?') {
      ++i;
      t.kind = Token::kAny;
    } else if (c == '[') {
      ++i;
      t.kind = Token::kClass;
      if (i < p.size() && p[i] == '^') {
        t.negated = true;
        ++i;
      }
      while (true) {
        if (i < p.size() && p[i] == ']' && !t.ranges.empty()) {
          ++i;
          break;
        }
        auto lo = ClassChar(p, &i);
        if (!lo) return Fail(lo.error());
        char32_t hi = *lo;
        if (i < p.size() && p[i] == '-') {
          ++i;
          auto h = ClassChar(p, &i);
          if (!h) return Fail(h.error());
          hi = *h;
        }
        t.ranges.emplace_back(*lo, hi);
      }
    } else {
      if (c == '\\') {
        ++i;
        if (i >= p.size()) return Fail(ErrBadPattern);
      }
      t.rune = NextRune(p, &i);
    }
    out.tokens_.push_back(std::move(t));
  }
  return out;
}

bool Pattern::Match(std::string_view name) const {
  auto runes = Runes(name);
  std::vector<bool> failed((tokens_.size() + 1) * (runes.size() + 1), false);
  return MatchHere(tokens_, 0, runes, 0, failed);
}

bool HasMeta(std::string_view text) { return text.find_first_of("*?[\\") != std::string::npos; }

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

Result<std::vector<std::string>> Glob(std::string_view pattern) {
  // The whole text is checked first, so that a malformed part anywhere fails
  // even when an earlier directory is missing.
  if (auto whole = Pattern::Compile(pattern); !whole) return Fail(whole.error());
  return GlobChecked(pattern);
}

}  // namespace vurn
