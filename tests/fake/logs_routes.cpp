// The logs group of the fake platform: /v3/logs/containers/{ip}/realtime
// (an upgrade) and /v3/logs/search/{repo}.
#include <charconv>

#include "fake/platform_routes.h"

namespace vurn::fake {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A form value decoded: "+" is a blank, "%XX" a byte.
std::string FormDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && Hex(s[i + 1]) >= 0 && Hex(s[i + 2]) >= 0) {
      // "%41" is 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it takes the
      // branch below and stays as it is, so "100%" is unchanged.
      out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. A key given twice keeps
// the last value, and a key without "=" gets an empty one.
std::map<std::string, std::string> QueryValues(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view part = query.substr(0, amp);
    size_t eq = part.find('=');
    out[FormDecode(part.substr(0, eq))] =
        eq == std::string_view::npos ? "" : FormDecode(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

Reply SearchLogs(Model& model, const Request& request) {
  const std::string& repo_type = request.params.at("repo");
  // The route's word "container" and the model's name "pod" mean the same store; "pod" itself is
  // accepted too.
  std::string repo = repo_type == "container" ? "pod" : repo_type;
  if (repo != "pod" && repo != "access") {
    return Reply::Error(400, "E40001: unknown repository " + repo_type);
  }
  auto values = QueryValues(request.query);
  // operator[] gives "" for a missing q or sort, which Search takes as no range and ascending
  // order.
  LogSearch search{repo, values["q"], std::nullopt, values["sort"]};
  // Tested with count because operator[] would create the entry. A missing size leaves the choice
  // to the model, while an empty one is a 400, as from_chars finds no number in it.
  if (values.count("size")) {
    int64_t size = 0;
    const std::string& text = values["size"];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return Reply::Error(400, "E40002: bad size " + text);
    }
    search.size = size;
  }
  return Reply::Json(200, model.logs().Search(search));
}

Reply RealtimeLogs(Model& model, const Request&) {
  RealtimeScript script = model.logs().Realtime();
  // Any status but 101 is an ordinary reply and the stream part of the script is not used.
  if (script.status != 101) return Reply{.status = script.status, .body = script.body};
  // The callback holds its own copy of the script, so it depends neither on this function's locals
  // nor on later changes to the model.
  Reply r = Reply::Upgrade(script.first, [script](Stream& s) {
    for (const std::string& chunk : script.chunks) {
      if (!s.Write(chunk)) return;
    }
    if (script.hold_open) {
      // Until the client or the test (Stop) ends the connection.
      char buf[256];
      // What the client sends is read and thrown away; the loop is only there to wait for the end
      // of the connection.
      while (s.Read(buf, sizeof(buf)) > 0) {
      }
      return;
    }
    s.Close();
  });
  // Replaces the whole header list, which is how the Upgrade header is left out of the 101.
  if (!script.upgrade_header) r.headers = {{"Connection", "Upgrade"}};
  return r;
}

const PlatformRoute kLogRoutes[] = {
    {"GET", "/v3/logs/containers/{ip}/realtime", RealtimeLogs},
    {"GET", "/v3/logs/search/{repo}", SearchLogs},
};

}  // namespace

std::span<const PlatformRoute> LogRoutes() { return kLogRoutes; }

}  // namespace vurn::fake
