// Drives a fuzz entry point without libFuzzer: every corpus file as it is,
// then a fixed number of random mutations of them (a seeded generator, so a
// run is repeatable and its cost fixed). Mutations draw on the target's
// dictionary, in libFuzzer's format, so that they reach the format's paths.
// Usage: <target>_fuzz_replay CORPUS_DIR ROUNDS [DICT [SEED]]
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ctype/number.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) __attribute__((weak));
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// Mutants stay this small: a parser's cost grows with its input, and the
// budget is in rounds.
constexpr size_t kMaxInput = 64 * 1024;

bool Number(std::string_view text, uint64_t& out) {
  auto n = vurn::ctype::ParseUint64(text);
  if (n) out = *n;
  return n.has_value();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The quoted value of each `name="value"` or `"value"` line, with the
// escapes \\, \" and \xNN; comments and blank lines are skipped.
bool ReadDict(const char* path, std::vector<std::string>* words) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    std::string word;
    for (size_t i = open + 1; i < close; ++i) {
      if (line[i] != '\\' || i + 1 >= close) {
        word += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < close && HexDigit(line[i + 2]) >= 0 &&
                 HexDigit(line[i + 3]) >= 0) {
        word += static_cast<char>(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3]));
        i += 3;
      } else {
        word += line[++i];
      }
    }
    if (!word.empty()) words->push_back(std::move(word));
  }
  return true;
}

// The input being tried, written out when a sanitizer ends the run, so that
// the finding can be replayed as a corpus file of its own.
const std::string* g_current = nullptr;
std::string g_crash_path;

void SaveCurrent() {
  if (g_current == nullptr) return;
  if (FILE* f = fopen(g_crash_path.c_str(), "wb")) {
    fwrite(g_current->data(), 1, g_current->size(), f);
    fclose(f);
    fprintf(stderr, "the input is in %s\n", g_crash_path.c_str());
  }
}

class Mutator {
 public:
  Mutator(const std::vector<std::string>& corpus, const std::vector<std::string>& words,
          uint64_t seed)
      : corpus_(corpus), words_(words), rng_(seed) {}

  std::string Next() {
    std::string s = corpus_[rng_() % corpus_.size()];
    const int steps = 1 + static_cast<int>(rng_() % 4);
    for (int i = 0; i < steps; ++i) Step(s);
    if (s.size() > kMaxInput) s.resize(kMaxInput);
    return s;
  }

 private:
  void Step(std::string& s) {
    const size_t at = s.empty() ? 0 : rng_() % (s.size() + 1);
    switch (rng_() % 7) {
      case 0:  // a byte of the format, or any byte
        if (!words_.empty() && rng_() % 2) {
          const std::string& w = words_[rng_() % words_.size()];
          s.insert(at, 1, w[rng_() % w.size()]);
        } else {
          s.insert(at, 1, static_cast<char>(rng_() % 256));
        }
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1 + rng_() % 8);
        break;
      case 2:
        if (at < s.size()) s[at] = static_cast<char>(rng_() % 256);
        break;
      case 3:
        if (!words_.empty()) s.insert(at, words_[rng_() % words_.size()]);
        break;
      case 4:  // a piece of another input spliced in
      {
        const std::string& other = corpus_[rng_() % corpus_.size()];
        if (other.empty()) break;
        const size_t from = rng_() % other.size();
        s.insert(at, other.substr(from, 1 + rng_() % 64));
        break;
      }
      case 5:  // the end cut off
        if (at < s.size()) s.resize(at);
        break;
      default:  // a piece of itself repeated
        if (!s.empty()) {
          std::string piece = s.substr(rng_() % s.size(), 1 + rng_() % 16);
          for (int n = 1 + static_cast<int>(rng_() % 8); n > 0; --n) s.insert(at, piece);
        }
        break;
    }
  }

  const std::vector<std::string>& corpus_;
  const std::vector<std::string>& words_;
  std::mt19937_64 rng_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* self = argc > 0 ? argv[0] : "fuzz_replay";
  uint64_t rounds = 0, seed = 1;
  std::vector<std::string> words;
  if (argc < 3 || !Number(argv[2], rounds) || (argc > 4 && !Number(argv[4], seed))) {
    fprintf(stderr, "usage: %s CORPUS_DIR ROUNDS [DICT [SEED]]\n", self);
    return 2;
  }
  if (argc > 3 && argv[3][0] != '\0' && !ReadDict(argv[3], &words)) {
    fprintf(stderr, "%s: cannot read the dictionary %s\n", self, argv[3]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  g_crash_path = std::filesystem::path(self).filename().string() + ".crash";
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(SaveCurrent);
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) {
    fprintf(stderr, "%s: no corpus in %s\n", self, argv[1]);
    return 2;
  }
  std::stable_sort(corpus.begin(), corpus.end());  // directory order is not fixed
  auto run = [](const std::string& s) {
    g_current = &s;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  for (const std::string& s : corpus) run(s);
  Mutator mutator(corpus, words, seed);
  for (uint64_t i = 0; i < rounds; ++i) run(mutator.Next());
  printf("%s: %zu corpus inputs and %llu mutations, no finding\n", self, corpus.size(),
         static_cast<unsigned long long>(rounds));
  return 0;
}
