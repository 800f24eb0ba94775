#include "fastdialer/hosts/hosts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "ctype/ctype.h"

namespace vurn::fastdialer::hosts {
namespace {

constexpr std::chrono::seconds kRecheck{5};
// The line reader's buffer holds 4096 bytes, line feed included.
constexpr size_t kMaxLine = 4095;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::array<uint8_t, 4>> ParseV4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    size_t start = i;
    unsigned value = 0;
    while (i < s.size() && IsDigit(s[i])) {
      value = value * 10 + unsigned(s[i] - '0');
      if (value > 255) return std::nullopt;
      ++i;
    }
    if (i == start) return std::nullopt;
    out[part] = uint8_t(value);
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

std::optional<std::array<uint8_t, 16>> ParseV6(std::string_view s) {
  std::array<uint16_t, 8> groups{};
  int n = 0;
  int ellipsis = -1;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    i = 2;
  }
  while (i < s.size()) {
    size_t j = i;
    unsigned value = 0;
    while (j < s.size() && ctype::HexDigit(s[j]) >= 0) {
      value = value * 16 + unsigned(ctype::HexDigit(s[j]));
      if (value > 0xffff) value = 0x10000;  // saturate; rejected below unless a dotted tail
      ++j;
    }
    if (j == i) return std::nullopt;
    if (j < s.size() && s[j] == '.') {
      // A dotted IPv4 tail holds the last 32 bits and ends the text.
      if (ellipsis < 0 && n != 6) return std::nullopt;
      if (n > 6) return std::nullopt;
      auto v4 = ParseV4(s.substr(i));
      if (!v4) return std::nullopt;
      groups[n++] = uint16_t((*v4)[0] << 8 | (*v4)[1]);
      groups[n++] = uint16_t((*v4)[2] << 8 | (*v4)[3]);
      i = s.size();
      break;
    }
    if (value > 0xffff || n == 8) return std::nullopt;
    groups[n++] = uint16_t(value);
    i = j;
    if (i == s.size()) break;
    if (s[i] != ':') return std::nullopt;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (ellipsis >= 0) return std::nullopt;
      ellipsis = n;
      ++i;
    } else if (i == s.size()) {
      return std::nullopt;
    }
  }
  if (ellipsis < 0) {
    if (n != 8) return std::nullopt;
  } else {
    if (n >= 8) return std::nullopt;
    int fill = 8 - n;
    for (int k = n - 1; k >= ellipsis; --k) groups[k + fill] = groups[k];
    for (int k = ellipsis; k < ellipsis + fill; ++k) groups[k] = 0;
  }
  std::array<uint8_t, 16> out{};
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = uint8_t(groups[k] >> 8);
    out[2 * k + 1] = uint8_t(groups[k] & 0xff);
  }
  return out;
}

std::string V4Text(const uint8_t* b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

std::string V6Text(const std::array<uint8_t, 16>& b) {
  bool mapped = true;
  for (int k = 0; k < 10; ++k) mapped = mapped && b[k] == 0;
  if (mapped && b[10] == 0xff && b[11] == 0xff) return V4Text(&b[12]);
  uint16_t g[8];
  for (int k = 0; k < 8; ++k) g[k] = uint16_t(b[2 * k] << 8 | b[2 * k + 1]);
  // The first longest run of two or more zero groups becomes "::".
  int best = -1, best_len = 1;
  for (int k = 0; k < 8;) {
    if (g[k] != 0) {
      ++k;
      continue;
    }
    int end = k;
    while (end < 8 && g[end] == 0) ++end;
    if (end - k > best_len) {
      best = k;
      best_len = end - k;
    }
    k = end;
  }
  std::string out;
  char buf[8];
  for (int k = 0; k < 8; ++k) {
    if (k == best) {
      out += "::";
      k += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", g[k]);
    out += buf;
  }
  return out;
}

bool IsFieldSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using ByName = std::map<std::string, std::vector<std::string>>;

void ParseLine(std::string_view line, ByName& by_name) {
  if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsFieldSpace(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !IsFieldSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  if (fields.size() < 2) return;
  auto addr = ParseLiteralIP(fields[0]);
  if (!addr) return;
  for (size_t k = 1; k < fields.size(); ++k) by_name[AbsDomainName(fields[k])].push_back(*addr);
}

// False when the file cannot be opened or read; `out` is then untouched.
bool ReadFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    data.append(buf, size_t(got));
  }
  ::close(fd);
  out = std::move(data);
  return true;
}

ByName ParseHosts(std::string_view data) {
  ByName by_name;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t lf = data.find('\n', pos);
    size_t end = lf == std::string_view::npos ? data.size() : lf;
    if (end - pos > kMaxLine) break;  // an over-long line ends the reading
    ParseLine(data.substr(pos, end - pos), by_name);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return by_name;
}

std::chrono::nanoseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

std::optional<std::string> ParseLiteralIP(std::string_view field) {
  if (auto v4 = ParseV4(field)) return V4Text(v4->data());
  std::string_view zone;
  if (field.find('%', 1) != std::string_view::npos) {
    size_t pct = field.rfind('%');
    zone = field.substr(pct + 1);
    field = field.substr(0, pct);
  }
  auto v6 = ParseV6(field);
  if (!v6) return std::nullopt;
  std::string text = V6Text(*v6);
  if (!zone.empty()) {
    text += '%';
    text += zone;
  }
  return text;
}

std::string AbsDomainName(std::string_view name) {
  std::string key = ctype::ToLower(name);
  if (key.find('.') != std::string::npos && key.back() != '.') key += '.';
  return key;
}

HostsCache::HostsCache(std::string path, Clock clock)
    : path_(std::move(path)), clock_(clock ? std::move(clock) : Clock(SteadyNow)) {}

void HostsCache::Refresh() {
  const std::chrono::nanoseconds now = clock_();
  if (now < expire_ && !by_name_.empty()) return;
  struct stat st;
  int64_t mtime_ns = 0, size = 0;
  bool have_status = ::stat(path_.c_str(), &st) == 0;
  if (have_status) {
    mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    size = int64_t(st.st_size);
    if (mtime_ns == mtime_ns_ && size == size_) {
      expire_ = now + kRecheck;
      return;
    }
  }
  std::string data;
  if (!ReadFile(path_, data)) return;
  by_name_ = ParseHosts(data);
  expire_ = now + kRecheck;
  mtime_ns_ = mtime_ns;
  size_ = size;
}

std::vector<std::string> HostsCache::Lookup(std::string_view host) {
  std::lock_guard<std::mutex> hold(mu_);
  Refresh();
  if (by_name_.empty()) return {};
  auto it = by_name_.find(AbsDomainName(host));
  if (it == by_name_.end()) return {};
  return it->second;
}

HostsCache& SharedCache(const std::string& path) {
  // Never destroyed: lookups may still run on detached threads at exit.
  static auto* mu = new std::mutex;
  static auto* caches = new std::map<std::string, std::unique_ptr<HostsCache>>;
  std::lock_guard<std::mutex> hold(*mu);
  auto& slot = (*caches)[path];
  if (!slot) slot = std::make_unique<HostsCache>(path);
  return *slot;
}

std::vector<std::string> LookupStaticHost(const std::string& host) {
  static HostsCache& cache = SharedCache(kHostsFile);
  return cache.Lookup(host);
}

}  // namespace vurn::fastdialer::hosts
