#include "cli/vurn/env/utils.h"

#include <re2/re2.h>

#include "cli/utils/errors/errors.h"

namespace vurn {

const re2::RE2& remotePattern() {
  static const re2::RE2* pattern = new re2::RE2("(.+):(.+)");
  return *pattern;
}

const Err InvalidQueryFormatErr = errors::New("invalid query format");

namespace {

// One pass, left to right: what the removal leaves behind is not searched again.
void RemoveAll(std::string& s, const std::string& what) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = s.find(what, from)) != std::string::npos; from = at + what.size()) {
    out.append(s, from, at - from);
  }
  out.append(s, from);
  s = std::move(out);
}

}  // namespace

Result<std::string> LookupAppHostName(const std::string& host) {
  std::string name = host;
  RemoveAll(name, "https://");
  RemoveAll(name, "http://");
  return name;
}

namespace {

// The digits of v / 10^prec with the fraction's trailing zeros dropped.
std::string Fixed(uint64_t v, int prec) {
  std::string whole = std::to_string(v);
  if (prec == 0) return whole;
  while (static_cast<int>(whole.size()) <= prec) whole.insert(0, "0");
  std::string frac = whole.substr(whole.size() - static_cast<size_t>(prec));
  whole.resize(whole.size() - static_cast<size_t>(prec));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? whole : whole + "." + frac;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool negative = n < 0;
  uint64_t u = negative ? uint64_t(0) - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  if (u < 1000000000ULL) {
    if (u < 1000ULL) {
      out = std::to_string(u) + "ns";
    } else if (u < 1000000ULL) {
      out = Fixed(u, 3) + "\u00b5s";
    } else {
      out = Fixed(u, 6) + "ms";
    }
  } else {
    uint64_t secs = u / 1000000000ULL, frac = u % 1000000000ULL;
    uint64_t hours = secs / 3600, mins = secs / 60 % 60;
    std::string s = Fixed(secs % 60 * 1000000000ULL + frac, 9) + "s";
    if (hours) {
      out = std::to_string(hours) + "h" + std::to_string(mins) + "m" + s;
    } else if (mins) {
      out = std::to_string(mins) + "m" + s;
    } else {
      out = s;
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace vurn
