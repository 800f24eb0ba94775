#include "secrets/matcher.h"

#include <algorithm>

namespace vurn::secrets {

uint32_t Matcher::Child(uint32_t n, uint8_t c) const {
  if (n == 0) return root_[c];
  const uint32_t end = nodes_[n].child + nodes_[n].children;
  for (uint32_t k = nodes_[n].child; k < end; ++k) {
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
  // A first trie of sibling chains, built from the forms in their sorted
  // order, so that each form's path is the last one walked.
  std::vector<const std::string*> sorted = forms;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const std::string* a, const std::string* b) { return *a < *b; });
  struct Draft {
    uint32_t child = 0;
    uint32_t sibling = 0;
    uint8_t byte = 0;
    bool form = false;
  };
  size_t bytes = 1;
  for (const std::string* f : sorted) bytes += f->size();
  std::vector<Draft> draft(1);
  draft.reserve(std::min<size_t>(bytes, UINT32_MAX));
  for (const std::string* f : sorted) {
    uint32_t s = 0;
    for (unsigned char c : *f) {
      uint32_t next = draft[s].child;
      while (next != 0 && draft[next].byte != c) next = draft[next].sibling;
      if (next == 0) {
        next = static_cast<uint32_t>(draft.size());
        draft.push_back({0, draft[s].child, c, false});
        draft[s].child = next;
      }
      s = next;
    }
    draft[s].form = true;
  }
  // Laid out breadth first, children by their byte.
  nodes_.assign(draft.size(), Node{});
  std::fill(root_.begin(), root_.end(), 0);
  std::vector<uint32_t> old(draft.size());  // the draft node of each node
  uint32_t next = 1;
  std::vector<uint32_t> kids;
  for (uint32_t n = 0; n < next; ++n) {
    const Draft& d = draft[old[n]];
    nodes_[n].form = d.form;
    kids.clear();
    for (uint32_t k = d.child; k != 0; k = draft[k].sibling) kids.push_back(k);
    std::reverse(kids.begin(), kids.end());  // the chains hold the last byte first
    nodes_[n].child = next;
    nodes_[n].children = static_cast<uint16_t>(kids.size());
    for (uint32_t k : kids) {
      old[next] = k;
      nodes_[next].byte = draft[k].byte;
      nodes_[next].depth = nodes_[n].depth + 1;
      if (n == 0) root_[draft[k].byte] = next;
      ++next;
    }
  }
  draft = {};
  old = {};
  for (size_t n = nodes_.size(); n-- > 0;) {
    Node& u = nodes_[n];
    if (u.form) u.longest = u.depth;
    for (uint32_t k = u.child; k < u.child + u.children; ++k) {
      u.longest = std::max(u.longest, nodes_[k].longest);
    }
  }
  // In breadth-first order each node's failure link is set before its
  // children's.
  for (uint32_t u = 0; u < nodes_.size(); ++u) {
    for (uint32_t v = nodes_[u].child; v < nodes_[u].child + nodes_[u].children; ++v) {
      const uint32_t f = u == 0 ? 0 : Step(nodes_[u].fail, nodes_[v].byte);
      nodes_[v].fail = f;
      nodes_[v].out = nodes_[f].form ? f : nodes_[f].out;
    }
  }
}

}  // namespace vurn::secrets
