#include "cli/utils/altsrc/yaml_load.h"

#include <fmt/core.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/eventhandler.h>

#include <exception>
#include <istream>
#include <map>
#include <new>
#include <streambuf>

namespace vurn::altsrc {
namespace {

// The text as a stream, without a copy of it.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view text) {
    char* p = const_cast<char*>(text.data());
    setg(p, p, p + text.size());
  }
};

// Thrown by the counter out of the reader, which then stops at once.
struct Refused {
  Err err;
};

// Counts the values of the reader's events as a full copy would expand
// them, before any node is built: each scalar, null and collection one
// value and a scalar one more for every kYamlBytesPerValue bytes; an alias
// as much as what its anchor names, and as deep. An alias of a collection
// still open is that collection inside itself, a nesting without end.
class Counter : public YAML::EventHandler {
 public:
  explicit Counter(const YamlScan& scan) : scan_(scan) {}

  void OnDocumentStart(const YAML::Mark&) override {
    anchors_.clear();  // the reader numbers anchors anew in each document
    at_root_ = true;
  }
  void OnDocumentEnd() override { ++documents_; }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Root(mark, false);
    Leaf(anchor, 1, 0);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Root(mark, true);
    aliased_ = true;
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return;  // the reader throws for an unknown anchor
    if (it->second.open) TooDeep();
    Add(it->second.values, it->second.height, it->second.bytes);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Root(mark, true);
    Tag(mark, tag);
    Leaf(anchor, 1 + value.size() / kYamlBytesPerValue, value.size());
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Tag(mark, tag);
    Open(mark, anchor);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Tag(mark, tag);
    Open(mark, anchor);
  }
  void OnMapEnd() override { Close(); }

  size_t documents() const { return documents_; }
  size_t values() const { return values_; }

 private:
  struct Anchored {
    size_t values = 0;
    size_t height = 1;
    bool open = false;
    size_t bytes = 0;
  };
  struct Level {
    size_t values_before;
    size_t bytes_before;
    size_t deepest;  // the deepest level reached inside, this one's own included
    YAML::anchor_t anchor;
  };

  [[noreturn]] void Throw(const char* format, size_t limit) const {
    throw Refused{
        MakeError(fmt::format(fmt::runtime(format), limit) + (aliased_ ? " (aliases)" : ""))};
  }
  [[noreturn]] void TooDeep() const {
    Throw("yaml: document nests deeper than {} levels", kMaxYamlDepth);
  }

  // A document's first value: past the first document, one that holds more
  // than a null ends a single-document text.
  void Root(const YAML::Mark& mark, bool non_empty) {
    if (!at_root_) return;
    at_root_ = false;
    if (documents_ > 0 && non_empty && !scan_.beyond_first.empty()) {
      throw Refused{MakeError(fmt::format("yaml: line {}, column {}: {}", mark.line + 1,
                                          mark.column + 1, scan_.beyond_first))};
    }
  }
  // The reader copies a tag, its %TAG prefix written out, into every node
  // that has it, and the program reads none: a long one is refused where it
  // first stands.
  void Tag(const YAML::Mark& mark, const std::string& tag) const {
    if (tag.size() <= kMaxYamlTagBytes) return;
    throw Refused{MakeError(fmt::format("yaml: line {}, column {}: a tag longer than {} bytes",
                                        mark.line + 1, mark.column + 1, kMaxYamlTagBytes))};
  }
  // `values` more at the next level, `height` levels deep, holding `bytes`
  // of scalars.
  void Add(size_t values, size_t height, size_t bytes) {
    values_ += values;
    if (values_ > kMaxYamlValues)
      Throw("yaml: document expands to more than {} values", kMaxYamlValues);
    bytes_ += bytes;
    if (bytes_ > kMaxYamlScalarBytes)
      Throw("yaml: document's scalars expand to more than {} bytes", kMaxYamlScalarBytes);
    const size_t level = levels_.size() + height - 1;
    if (level > kMaxYamlDepth) TooDeep();
    if (!levels_.empty()) levels_.back().deepest = std::max(levels_.back().deepest, level);
  }
  void Leaf(YAML::anchor_t anchor, size_t values, size_t bytes) {
    Add(values, 1, bytes);
    if (anchor != YAML::NullAnchor) anchors_[anchor] = {values, 1, false, bytes};
  }
  void Open(const YAML::Mark& mark, YAML::anchor_t anchor) {
    Root(mark, true);
    Add(1, 1, 0);
    levels_.push_back({values_ - 1, bytes_, levels_.size(), anchor});
    if (anchor != YAML::NullAnchor) anchors_[anchor] = {0, 1, true, 0};
  }
  void Close() {
    const Level top = levels_.back();
    levels_.pop_back();
    if (!levels_.empty()) levels_.back().deepest = std::max(levels_.back().deepest, top.deepest);
    if (top.anchor != YAML::NullAnchor) {
      anchors_[top.anchor] = {values_ - top.values_before, top.deepest - levels_.size() + 1, false,
                              bytes_ - top.bytes_before};
    }
  }

  const YamlScan& scan_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  std::vector<Level> levels_;
  size_t values_ = 0;
  size_t bytes_ = 0;
  size_t documents_ = 0;
  bool at_root_ = false;
  bool aliased_ = false;
};

}  // namespace

Err ScanYaml(std::string_view text, const YamlScan& scan) {
  Counter counter(scan);
  ViewBuf buf(text);
  std::istream in(&buf);
  YAML::Parser parser(in);
  try {
    while (parser.HandleNextDocument(counter)) {
      if (!scan.all_documents) break;
      // The reader meets some broken texts without moving on and hands out
      // the same empty document forever.
      if (counter.documents() > text.size()) {
        return MakeError("yaml: the text reads as documents without end");
      }
    }
  } catch (const Refused& r) {
    return r.err;
  }
  return nullptr;
}

Err YamlError(const YAML::Exception& e) {
  // The reader's own bound on nesting (some 500 levels of brackets) says
  // only "bad file".
  const bool deep = dynamic_cast<const YAML::DeepRecursion*>(&e) != nullptr;
  return MakeError(fmt::format("yaml: line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1,
                               deep ? "document nests too deep" : e.msg));
}

Err CatchYaml(const std::function<Err()>& walk) {
  try {
    return walk();
  } catch (const YAML::Exception& e) {
    return YamlError(e);
  } catch (const std::bad_alloc&) {
    return MakeError("yaml: out of memory");
  } catch (const std::exception& e) {
    return MakeError(std::string("yaml: ") + e.what());
  }
}

Result<YAML::Node> LoadYaml(std::string_view text, const YamlScan& scan) {
  YAML::Node n;
  if (Err e = CatchYaml([&]() -> Err {
        if (Err e = ScanYaml(text, scan)) return e;
        ViewBuf buf(text);
        std::istream in(&buf);
        n = YAML::Load(in);
        return nullptr;
      })) {
    return Fail(std::move(e));
  }
  return n;
}

}  // namespace vurn::altsrc
