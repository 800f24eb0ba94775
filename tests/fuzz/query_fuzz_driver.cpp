// Drives the fuzz entry point without libFuzzer: every corpus file as it is,
// then a fixed number of random mutations of them (a seeded generator, so a
// run is repeatable). Usage: query_fuzz_replay CORPUS_DIR ROUNDS [SEED]
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Number(std::string_view text, uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Bytes the language gives a meaning to, so that mutations reach its paths.
constexpr std::string_view kAlphabet = "(),|!:<>=[]\"* \\\t%-09aZ.";
const char* const kWords[] = {"log:", "statusCode", "startAt", "path:", ",*]", "[,", "\"", "TO"};

std::string Mutate(std::string s, std::mt19937_64& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:
        s.insert(at, 1, kAlphabet[rng() % kAlphabet.size()]);
        break;
      case 1:
        if (at < s.size()) s.erase(at, 1 + rng() % 3);
        break;
      case 2:
        if (at < s.size()) s[at] = static_cast<char>(rng() % 256);
        break;
      case 3:
        s.insert(at, kWords[rng() % std::size(kWords)]);
        break;
      default:
        if (!s.empty()) s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 8));
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t rounds = 0, seed = 1;
  if (argc < 3 || !Number(argv[2], rounds) || (argc > 3 && !Number(argv[3], seed))) {
    fprintf(stderr, "usage: query_fuzz_replay CORPUS_DIR ROUNDS [SEED]\n");
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    std::ifstream in(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) {
    fprintf(stderr, "query_fuzz_replay: no corpus in %s\n", argv[1]);
    return 2;
  }
  std::sort(corpus.begin(), corpus.end());  // directory order is not fixed
  auto run = [](const std::string& s) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  for (const std::string& s : corpus) run(s);
  std::mt19937_64 rng(seed);
  for (uint64_t i = 0; i < rounds; ++i) run(Mutate(corpus[rng() % corpus.size()], rng));
  printf("query_fuzz_replay: %zu corpus inputs and %llu mutations, no finding\n", corpus.size(),
         static_cast<unsigned long long>(rounds));
  return 0;
}
