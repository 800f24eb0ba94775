// The command line's layers, read from the includes of the tree itself:
// app → commands → shared → frame → config/env/transport, never back; a noun's
// folder includes no other noun's files; nothing outside src/cli includes cli/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "main/dirs.h"

namespace {

namespace fs = std::filesystem;

// The rank of a file or include path below cli/vurn/, higher on top; none for
// paths outside the command line's layers.
std::optional<int> Rank(const std::string& rel) {
  static const std::vector<std::pair<std::string, int>> kLayers = {
      {"app/", 4},    {"commands/", 3},  {"shared/", 2},   {"frame/", 1},
      {"config/", 0}, {"env/", 0},       {"transport/", 0},
  };
  for (const auto& [prefix, rank] : kLayers) {
    if (rel.rfind(prefix, 0) == 0) return rank;
  }
  return std::nullopt;
}

// The noun folder of a path below cli/vurn/commands/, empty for commands.h
// and the tree.
std::string NounOf(const std::string& rel) {
  if (rel.rfind("commands/", 0) != 0) return "";
  const std::string rest = rel.substr(9);
  const size_t slash = rest.find('/');
  return slash == std::string::npos ? "" : rest.substr(0, slash);
}

// What is wrong with `file` (a path below src/) including `inc`; empty when
// nothing is.
std::string Violation(const std::string& file, const std::string& inc) {
  const bool in_cli = file.rfind("cli/", 0) == 0;
  if (!in_cli) {
    return inc.rfind("cli/", 0) == 0 ? "a package below the command line includes it" : "";
  }
  const std::string kVurn = "cli/vurn/";
  if (file.rfind(kVurn, 0) != 0 || inc.rfind(kVurn, 0) != 0) return "";
  const std::string from = file.substr(kVurn.size());
  const std::string to = inc.substr(kVurn.size());
  const auto from_rank = Rank(from);
  const auto to_rank = Rank(to);
  if (!from_rank) return "a file outside the layers";
  if (!to_rank) return "an include outside the layers";
  if (*to_rank > *from_rank) return "an include up the layers";
  const std::string from_noun = NounOf(from);
  const std::string to_noun = NounOf(to);
  if (!from_noun.empty() && !to_noun.empty() && from_noun != to_noun) {
    return "another noun's file";
  }
  return "";
}

TEST(LayersTest, Rules) {
  struct Case {
    const char* file;
    const char* inc;
    bool allowed;
  };
  const Case cases[] = {
      {"cli/vurn/app/run.cpp", "cli/vurn/frame/invoker.h", true},
      {"cli/vurn/app/main.cpp", "cli/vurn/commands/commands.h", true},
      {"cli/vurn/commands/maps/rm.cpp", "cli/vurn/commands/maps/maps.h", true},
      {"cli/vurn/commands/maps/rm.cpp", "cli/vurn/commands/commands.h", true},
      {"cli/vurn/commands/maps/rm.cpp", "cli/vurn/shared/aps/aps.h", true},
      {"cli/vurn/shared/aps/aps.cpp", "cli/vurn/shared/output/output.h", true},
      {"cli/vurn/frame/factory.cpp", "cli/vurn/config/config.h", true},
      {"cli/vurn/config/config.cpp", "cli/vurn/env/env.h", true},
      {"cli/vurn/commands/services/run.cpp", "errors/errors.h", true},
      {"cli/vurn/commands/maps/rm.cpp", "cli/vurn/commands/services/services.h", false},
      {"cli/vurn/commands/containers/ssh.cpp", "cli/vurn/app/sdk_builders.h", false},
      {"cli/vurn/shared/workload/containers.cpp", "cli/vurn/app/sdk_builders.h", false},
      {"cli/vurn/shared/aps/aps.h", "cli/vurn/commands/maps/maps.h", false},
      {"cli/vurn/frame/invoker.cpp", "cli/vurn/shared/output/output.h", false},
      {"cli/vurn/env/env.cpp", "cli/vurn/frame/vurn.h", false},
      {"cli/vurn/cmd_stray.cpp", "cli/vurn/frame/vurn.h", false},
      {"api/streams.cpp", "cli/utils/errors/errors.h", false},
      {"api/streams.cpp", "errors/errors.h", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Violation(c.file, c.inc).empty(), c.allowed) << c.file << " includes " << c.inc;
  }
}

TEST(LayersTest, TheTreeKeepsThem) {
  const fs::path src = fs::path(vurn::testdirs::Source()) / "src";
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> found;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      if (std::string why = Violation(rel, m[1]); !why.empty()) {
        found.push_back(rel + ":" + std::to_string(n) + ": " + m[1].str() + " (" + why + ")");
      }
    }
  }
  ASSERT_GT(files, 100u) << "no sources under " << src;
  std::ostringstream text;
  for (const std::string& f : found) text << "\n  " << f;
  EXPECT_TRUE(found.empty()) << "includes against the layers:" << text.str();
}

}  // namespace
