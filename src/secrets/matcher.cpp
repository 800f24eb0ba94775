#include "secrets/matcher.h"

#include <algorithm>

namespace vurn::secrets {

uint32_t Matcher::Child(uint32_t n, uint8_t c) const {
  if (n == 0) return root_[c];
  for (uint32_t k = nodes_[n].child; k != 0; k = nodes_[k].sibling) {
    if (nodes_[k].byte == c) return k;
  }
  return 0;
}

uint32_t Matcher::Step(uint32_t s, uint8_t c) const {
  for (;;) {
    if (uint32_t next = Child(s, c); next != 0) return next;
    if (s == 0) return 0;
    s = nodes_[s].fail;
  }
}

void Matcher::Build(const std::vector<const std::string*>& forms) {
  nodes_.assign(1, Node{});
  std::fill(root_.begin(), root_.end(), 0);
  for (const std::string* f : forms) {
    const uint32_t size = static_cast<uint32_t>(f->size());
    uint32_t s = 0;
    for (unsigned char c : *f) {
      uint32_t next = Child(s, c);
      if (next == 0) {
        next = static_cast<uint32_t>(nodes_.size());
        Node n;
        n.byte = c;
        n.depth = nodes_[s].depth + 1;
        if (s == 0) {
          root_[c] = next;
        } else {
          n.sibling = nodes_[s].child;
          nodes_[s].child = next;
        }
        nodes_.push_back(n);
      }
      s = next;
      nodes_[s].longest = std::max(nodes_[s].longest, size);
    }
    nodes_[s].form = true;
  }
  // Breadth first, so that each node's failure link is set before its children's.
  std::vector<uint32_t> queue;
  queue.reserve(nodes_.size());
  for (uint32_t k : root_) {
    if (k != 0) queue.push_back(k);
  }
  for (size_t i = 0; i < queue.size(); ++i) {
    const uint32_t u = queue[i];
    for (uint32_t v = nodes_[u].child; v != 0; v = nodes_[v].sibling) {
      const uint32_t f = Step(nodes_[u].fail, nodes_[v].byte);
      nodes_[v].fail = f;
      nodes_[v].out = nodes_[f].form ? f : nodes_[f].out;
      queue.push_back(v);
    }
  }
}

}  // namespace vurn::secrets
