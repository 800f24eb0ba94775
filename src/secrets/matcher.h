// The secrets unit's search: every registered form found in one pass over a
// text, whatever the number of forms (a trie of the forms with failure
// links), so that a line's scrub costs about its length plus its matches.
// Not safe from several threads: the registry holds it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vurn::secrets {

class Matcher {
 public:
  // Replaces what is searched for by `forms` (none empty).
  void Build(const std::vector<const std::string*>& forms);

  // Calls found(begin, end) for each form found in `text`, by its end, and
  // returns the state after the text's last byte (for Tails).
  template <typename Found>
  uint32_t Walk(std::string_view text, Found found) const;

  // Calls tail(length, longest) for each tail of the text that `state`
  // ended, longest first, that is the start of a longer form: `length` the
  // tail's bytes, `longest` the longest form it starts. Stops when tail
  // returns true.
  template <typename Tail>
  void Tails(uint32_t state, Tail tail) const;

 private:
  // In breadth-first order, each node's children side by side by their
  // byte, so that a lookup reads a few neighbouring nodes, not a chain
  // strewn over the whole table.
  struct Node {
    uint32_t child = 0;  // the first child
    uint32_t fail = 0;   // the longest proper suffix that is in the trie
    uint32_t out = 0;    // the longest proper suffix that is a form; 0: none
    uint32_t depth = 0;
    uint32_t longest = 0;  // the longest form through this node
    uint16_t children = 0;
    uint8_t byte = 0;
    bool form = false;
  };
  uint32_t Child(uint32_t n, uint8_t c) const;
  uint32_t Step(uint32_t s, uint8_t c) const;

  std::vector<Node> nodes_{Node{}};
  std::vector<uint32_t> root_{std::vector<uint32_t>(256, 0)};
};

template <typename Found>
uint32_t Matcher::Walk(std::string_view text, Found found) const {
  uint32_t s = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    s = Step(s, static_cast<uint8_t>(text[i]));
    for (uint32_t t = nodes_[s].form ? s : nodes_[s].out; t != 0; t = nodes_[t].out) {
      found(i + 1 - nodes_[t].depth, i + 1);
    }
  }
  return s;
}

template <typename Tail>
void Matcher::Tails(uint32_t state, Tail tail) const {
  for (uint32_t s = state; s != 0; s = nodes_[s].fail) {
    if (nodes_[s].longest > nodes_[s].depth && tail(nodes_[s].depth, nodes_[s].longest)) return;
  }
}

}  // namespace vurn::secrets
