// The floors of src/, read from the includes of the tree itself: a package
// includes only packages on lower floors (the table of src/README.md); inside
// the command line, app → commands → shared → frame → config and transport →
// env, never back nor across, and a noun's folder includes no other noun's
// files.
//
// An include is read however it is written: "pkg/x.h", <pkg/x.h> when that
// names a file of src/, and a path relative to the including file.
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

// The floor of each package of src/, from the rows of the table in
// src/README.md: "| floor | `package` | what it is for |".
std::vector<std::pair<std::string, int>> ReadFloors(std::istream& in) {
  const std::regex row(R"re(^\|\s*(\d+)\s*\|\s*`([^`]+)`\s*\|)re");
  std::vector<std::pair<std::string, int>> floors;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, row)) floors.emplace_back(m[2], std::stoi(m[1]));
  }
  return floors;
}

const std::vector<std::pair<std::string, int>>& Floors() {
  static const auto floors = [] {
    std::ifstream in(vurn::testdirs::Source() + "/src/README.md");
    return ReadFloors(in);
  }();
  return floors;
}

// The package of a path below src/: its first folder, or its first two
// below cli/.
std::string PackageOf(const std::string& rel) {
  const size_t first = rel.find('/');
  if (first == std::string::npos) return "";
  if (rel.compare(0, first, "cli") != 0) return rel.substr(0, first);
  const size_t second = rel.find('/', first + 1);
  return second == std::string::npos ? "" : rel.substr(0, second);
}

std::optional<int> FloorOf(const std::string& package) {
  for (const auto& [name, floor] : Floors()) {
    if (name == package) return floor;
  }
  return std::nullopt;
}

// The layer of a file or include path below cli/vurn/ and its rank, higher
// on top; none for paths outside the command line's layers. Two layers of one
// rank stand beside each other: neither includes the other, so no circle
// can form.
struct Layer {
  std::string prefix;
  int rank;
};
std::optional<Layer> LayerOf(const std::string& rel) {
  static const Layer kLayers[] = {
      {"app/", 4},    {"commands/", 3},  {"shared/", 2}, {"frame/", 1},
      {"config/", 0}, {"transport/", 0}, {"env/", -1},
  };
  for (const Layer& layer : kLayers) {
    if (rel.rfind(layer.prefix, 0) == 0) return layer;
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

// What is wrong with `file` including `inc`, both paths below src/; empty
// when nothing is.
std::string Violation(const std::string& file, const std::string& inc) {
  const std::string from_package = PackageOf(file);
  const std::string to_package = PackageOf(inc);
  const auto from_floor = FloorOf(from_package);
  const auto to_floor = FloorOf(to_package);
  if (!from_floor) return "a file of a package without a floor";
  if (!to_floor) return "an include of a package without a floor";
  if (from_package != to_package && *to_floor >= *from_floor) {
    return *to_floor == *from_floor ? "a package on the same floor" : "an include up the floors";
  }
  const std::string kVurn = "cli/vurn/";
  if (from_package != "cli/vurn" || to_package != "cli/vurn") return "";
  const std::string from = file.substr(kVurn.size());
  const std::string to = inc.substr(kVurn.size());
  const auto from_layer = LayerOf(from);
  const auto to_layer = LayerOf(to);
  if (!from_layer) return "a file outside the layers";
  if (!to_layer) return "an include outside the layers";
  if (to_layer->rank > from_layer->rank) return "an include up the layers";
  if (to_layer->rank == from_layer->rank && to_layer->prefix != from_layer->prefix) {
    return "a layer beside it";
  }
  const std::string from_noun = NounOf(from);
  const std::string to_noun = NounOf(to);
  if (!from_noun.empty() && !to_noun.empty() && from_noun != to_noun) {
    return "another noun's file";
  }
  return "";
}

// The path below `src` that the include `target` on a line of `file` names,
// or none when it names no file of the tree (a system or library header).
std::optional<std::string> Resolve(const fs::path& src, const fs::path& file,
                                   const std::string& target, bool quoted) {
  std::vector<fs::path> candidates;
  if (quoted) candidates.push_back(file.parent_path() / target);
  candidates.push_back(src / target);
  for (const fs::path& p : candidates) {
    if (!fs::is_regular_file(p)) continue;
    const fs::path rel = fs::weakly_canonical(p).lexically_relative(fs::weakly_canonical(src));
    const std::string s = rel.generic_string();
    if (s.empty() || s.rfind("..", 0) == 0) return "../" + target;  // outside src/
    return s;
  }
  return std::nullopt;
}

// Every include of the tree below `src` that breaks a rule, as
// "file:line: include (why)".
std::vector<std::string> Violations(const fs::path& src, size_t* files) {
  const std::regex include(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++*files;
    const std::string rel = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const auto inc = Resolve(src, entry.path(), m[2], m[1] == "\"");
      if (!inc) continue;
      std::string why = inc->rfind("../", 0) == 0 ? "an include outside src" : Violation(rel, *inc);
      if (!why.empty()) {
        found.push_back(rel + ":" + std::to_string(n) + ": " + m[2].str() + " (" + why + ")");
      }
    }
  }
  return found;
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
      {"cli/vurn/transport/transport.cpp", "cli/vurn/env/env.h", true},
      {"cli/vurn/config/config.cpp", "cli/vurn/config/seal.h", true},
      {"cli/vurn/env/env.cpp", "cli/vurn/config/config.h", false},
      {"cli/vurn/env/version.cpp", "cli/vurn/transport/transport.h", false},
      {"cli/vurn/config/config.cpp", "cli/vurn/transport/transport.h", false},
      {"cli/vurn/transport/transport.cpp", "cli/vurn/config/store_file.h", false},
      {"cli/vurn/commands/services/run.cpp", "errors/errors.h", true},
      {"cli/vurn/commands/maps/rm.cpp", "cli/vurn/commands/services/services.h", false},
      {"cli/vurn/commands/containers/ssh.cpp", "cli/vurn/app/sdk_builders.h", false},
      {"cli/vurn/shared/workload/workload.cpp", "cli/vurn/app/sdk_builders.h", false},
      {"cli/vurn/shared/aps/aps.h", "cli/vurn/commands/maps/maps.h", false},
      {"cli/vurn/frame/invoker.cpp", "cli/vurn/shared/output/output.h", false},
      {"cli/vurn/env/env.cpp", "cli/vurn/frame/vurn.h", false},
      {"cli/vurn/cmd_stray.cpp", "cli/vurn/frame/vurn.h", false},
      // The floors below the command line.
      {"api/streams.cpp", "cli/utils/errors/errors.h", false},
      {"api/streams.cpp", "errors/errors.h", true},
      {"cli/utils/table/table.cpp", "cli/vurn/frame/vurn.h", false},
      {"cli/parser/parser.cpp", "cli/vurn/frame/vurn.h", false},
      {"cli/parser/parser.cpp", "cli/utils/table/table.h", false},
      {"cli/utils/table/table.cpp", "cli/parser/parser.h", true},
      {"rpc/client.cpp", "http/transport.h", true},
      {"rpc/v2/client.cpp", "rpc/answer.h", true},
      {"http/transport.cpp", "rpc/answer.h", false},
      {"mac/mac.cpp", "vurnsdk/keys.h", false},
      {"bytes/pipe.cpp", "trace/trace.h", false},
      {"newpkg/thing.cpp", "base/error.h", false},
      {"base/error.h", "newpkg/thing.h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Violation(c.file, c.inc).empty(), c.allowed) << c.file << " includes " << c.inc;
  }
}

// The table's rows as the floors read them; a line of any other shape is no
// row.
TEST(LayersTest, FloorsComeFromTheTable) {
  std::istringstream table(
      "| floor | package | what it is for |\n|---|---|---|\n| 10 | `cli/vurn` | the program |\n"
      "|  0 |`base`| errors |\n| 3 | bytes | no quotes |\n| x | `json` | no number |\n"
      "text | 4 | `mac` |\n");
  const std::vector<std::pair<std::string, int>> want = {{"cli/vurn", 10}, {"base", 0}};
  EXPECT_EQ(ReadFloors(table), want);
  // Every floor the rules below rely on is in the file.
  for (const char* package : {"base", "http", "rpc", "cli/utils", "cli/vurn"}) {
    EXPECT_TRUE(FloorOf(package)) << package << " has no row in src/README.md";
  }
  // The file unit defers the ending signals and is used by the resolver.
  EXPECT_GT(FloorOf("file").value_or(-1), FloorOf("proc").value_or(99));
  EXPECT_LT(FloorOf("file").value_or(99), FloorOf("fastdialer").value_or(-1));
}

// Each way into a file of a higher floor, planted in a small tree of its own:
// the scan finds every one, and nothing in the clean files.
TEST(LayersTest, TheScanReadsEveryFormOfInclude) {
  const fs::path src = fs::path(testing::TempDir()) / "layers_tree" / "src";
  fs::remove_all(src.parent_path());
  const auto write = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((src / rel).parent_path());
    std::ofstream(src / rel) << text;
  };
  write("cli/vurn/frame/vurn.h", "#pragma once\n");
  write("cli/utils/table/table.h", "#include \"cli/parser/parser.h\"\n#include <string>\n");
  write("cli/parser/parser.h", "#pragma once\n");
  write("rpc/answer.h", "#include \"http/body.h\"\n#include <curl/curl.h>\n");
  write("http/body.h", "#include \"body_detail.h\"\n");
  write("http/body_detail.h", "#pragma once\n");
  // The planted ones, one a file.
  write("http/angle.cpp", "#include <cli/vurn/frame/vurn.h>\n");
  write("http/relative.cpp", "#include \"../rpc/answer.h\"\n");
  write("cli/utils/table/table.cpp", "#include \"cli/vurn/frame/vurn.h\"\n");
  write("json/upward.cpp", "  #  include \"rpc/answer.h\"\n");

  size_t files = 0;
  const std::vector<std::string> found = Violations(src, &files);
  std::ostringstream text;
  for (const std::string& f : found) text << "\n  " << f;
  EXPECT_EQ(files, 10u);
  const char* planted[] = {"http/angle.cpp:1:", "http/relative.cpp:1:",
                           "cli/utils/table/table.cpp:1:", "json/upward.cpp:1:"};
  for (const char* p : planted) {
    bool hit = false;
    for (const std::string& f : found) hit = hit || f.rfind(p, 0) == 0;
    EXPECT_TRUE(hit) << p << " not found; found:" << text.str();
  }
  EXPECT_EQ(found.size(), std::size(planted)) << text.str();
  fs::remove_all(src.parent_path());
}

TEST(LayersTest, TheTreeKeepsThem) {
  const fs::path src = fs::path(vurn::testdirs::Source()) / "src";
  size_t files = 0;
  const std::vector<std::string> found = Violations(src, &files);
  ASSERT_GT(files, 100u) << "no sources under " << src;
  std::ostringstream text;
  for (const std::string& f : found) text << "\n  " << f;
  EXPECT_TRUE(found.empty()) << "includes against the floors and layers:" << text.str();
}

}  // namespace
