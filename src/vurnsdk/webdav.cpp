/*
 * Turns a file's path into the suffix appended to a WebDAV prefix, and a header into one line of
 * text. Cleaning works on the raw bytes and encoding comes after it, so "%2E%2E" in the input is
 * an ordinary name and goes out as "%252E%252E".
 */
#include "vurnsdk/webdav.h"

#include <fmt/core.h>

#include <cctype>
#include <vector>

namespace vurn::vurnsdk {

namespace {

// "/" in front, runs of "/" collapsed, "." dropped, ".." removing the element
// before it (never above the root), no trailing "/"; the root is "".
std::string CleanRooted(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The <= lets an empty path or a trailing "/" make one last pass with an empty part, which is
  // dropped.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (std::string_view p : parts) {
    out += '/';
    out += p;
  }
  return out;
}

std::string EncodeFilePath(std::string_view path) {
  static constexpr std::string_view kKeep = "-_.~$&+,/:;=@";
  std::string out;
  // The bytes are unsigned because isalnum is undefined for negative values.
  for (unsigned char c : path) {
    if (std::isalnum(c) || kKeep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

// For example, "/a//b/../c d/" is cleaned to "/a/c d" and then encoded to "/a/c%20d".
std::string WebdavPath(std::string_view path) { return EncodeFilePath(CleanRooted(path)); }

std::string HeaderText(const http::Header& h) {
  std::string out;
  for (const auto& [name, values] : h.fields()) {
    for (const auto& v : values) out += (out.empty() ? "" : "; ") + name + ": " + v;
  }
  return out;
}

}  // namespace vurn::vurnsdk
