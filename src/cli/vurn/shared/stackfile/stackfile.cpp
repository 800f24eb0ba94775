/*
 * Converts stack and service records to YAML text and back. On the way out, FromRecord flattens an
 * API record into a ServiceExport, the Emit overloads drive one YAML::Emitter, and Finish checks
 * that emitter once and patches its text. On the way in, ReadStackExport loads the document,
 * Reader walks its nodes into a StackExport, and CreateServiceFromExport turns one entry into
 * creation arguments. Entries built from records or read from a file go through Put, so keys stay
 * unique. The keys named in the Emit overloads and in Reader must agree.
 */
#include "cli/vurn/shared/stackfile/stackfile.h"

#include <fmt/core.h>
#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "cli/utils/altsrc/yaml.h"
#include "cli/utils/altsrc/yaml_load.h"
#include "cli/utils/decode/decode.h"
#include "cli/vurn/shared/workload/workload.h"

namespace vurn::stackfile {
namespace {

using Kind = altsrc::Value::Kind;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Forms a YAML 1.1 reader resolves beyond what the option file's resolver
// knows: timestamps, base-60 numbers ("1:30" is 90), and the value and merge
// keys.
const RE2& ExtraPattern() {
  // Compiled on the first call and kept for later ones. The branches carry no anchors because
  // NeedsQuotes matches the whole text. The first takes only padded dates: "2024-01-05" fits,
  // while "2024-1-5" fits the second branch only once a time follows.
  static const RE2 re(
      "[0-9]{4}-[0-9]{2}-[0-9]{2}|"
      "[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:[Tt]|[ \t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\\.[0-9]*)?"
      "(?:[ \t]*(?:Z|[-+][0-9]{1,2}(?::[0-9]{2})?))?|"
      "[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\\.[0-9_]*)?|"
      "\\.[0-9_]+(?:[eE][-+][0-9]+)?|=|<<");
  return re;
}

// An absent list and an empty one both give "", which the writer then leaves out.
std::string Joined(const TextList& words) {
  if (!words) return "";
  std::string out;
  for (size_t k = 0; k < words->size(); ++k) out += (k ? " " : "") + (*words)[k];
  return out;
}

// One body serves both API records because they share field names. Instance count, metadata,
// volumes and the stateful flag sit on the record itself, the rest in its Spec, so the two come as
// separate arguments.
template <class Spec, class Source>
ServiceExport FromRecord(const Source& s, const Spec& spec) {
  ServiceExport e{
      .Image = spec.Image,
      .InstanceNum = s.InstanceNum,
      .Workdir = spec.WorkDir,
      .AutoRestart = spec.AutoRestart,
      .Cmd = Joined(spec.Command),
      .Entrypoint = Joined(spec.EntryPoint),
      .Envs = spec.Envs,
      .Hosts = spec.Hosts,
      .Metadata = s.Metadata,
      .Stateful = s.Stateful,
      .StopGraceSec = spec.StopGraceSec,
      .UnitType = spec.UnitType,
      .UpdateParallelism = s.UpdateParallelism,
  };
  // The list is created before the loop, so a present but empty one stays present and an absent
  // one stays absent.
  if (s.Volumes) {
    e.Volumes.emplace();
    for (const auto& v : *s.Volumes) e.Volumes->push_back(specToVolumeString(v));
  }
  if (spec.LogCollectors) {
    e.LogCollectors.emplace();
    for (const auto& c : *spec.LogCollectors) {
      e.LogCollectors->push_back(specToLogCollectorString(c));
    }
  }
  return e;
}

// Adds to a mapping being built, a later duplicate key replacing the earlier
// value in its place; an index of the keys keeps a file of many services linear.
template <class T>
class Put {
 public:
  // Entries already there are indexed too. The index holds positions, so nothing else may insert
  // into or erase from the vector while this object lives, and the vector must outlive it.
  explicit Put(Entries<T>& entries) : entries_(entries) {
    for (size_t k = 0; k < entries_.size(); ++k) at_.try_emplace(entries_[k].first, k);
  }
  void operator()(std::string key, T value) {
    // The position offered is the one an append would take; for a known key the map keeps the old
    // position instead. Adding a, b, a leaves a (with the later value), then b. The map copies the
    // key, so it can still be moved below.
    auto [it, fresh] = at_.try_emplace(key, entries_.size());
    if (!fresh) {
      entries_[it->second].second = std::move(value);
      return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
  }

 private:
  Entries<T>& entries_;
  std::unordered_map<std::string, size_t> at_;
};

// ---- Writing ----

// Bytes a YAML reader refuses raw or, inside quotes, folds as line breaks: C0
// controls but tab and line feed, DEL, and NEL, LS and PS in UTF-8.
bool HoldsControls(std::string_view s) {
  for (size_t k = 0; k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return true;
    if (c == 0xc2 && k + 1 < s.size() && static_cast<unsigned char>(s[k + 1]) == 0x85) return true;
    // A start of k + 1 is at most the text's size, so substr does not throw; a sequence cut off at
    // the end just compares unequal.
    if (c == 0xe2 && s.substr(k + 1, 2) == "\x80\xa8") return true;
    if (c == 0xe2 && s.substr(k + 1, 2) == "\x80\xa9") return true;
  }
  return false;
}

// `s` with each invalid UTF-8 sequence (its longest valid start) as U+FFFD.
// The writer itself does that in quotes only and writes the bytes raw in a
// plain text, so a name read back would change its bytes and its place.
std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t k = 0;
  while (k < s.size()) {
    const auto c = static_cast<unsigned char>(s[k]);
    // The number of continuation bytes the lead byte calls for. It stays 0 for a stray
    // continuation byte and for leads that UTF-8 does not use, and each of those is replaced
    // alone.
    size_t need = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the second byte's range
    if (c < 0x80) {
      out += s[k++];
      continue;
    }
    if (c >= 0xc2 && c <= 0xdf) need = 1;
    if (c >= 0xe0 && c <= 0xef) need = 2;
    if (c >= 0xf0 && c <= 0xf4) need = 3;
    // These four leads narrow the second byte: e0 and f0 to shut out overlong forms, ed to shut
    // out surrogates, f4 to stay within U+10FFFF.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
    // Counts the bytes accepted so far, the lead included. For e2 82 41 two bytes are wanted, 82
    // fits and 41 does not, so n ends at 2: one U+FFFD stands for e2 82, and the 41 is looked at
    // afresh as "A".
    size_t n = 1;
    while (n <= need && k + n < s.size()) {
      const auto d = static_cast<unsigned char>(s[k + n]);
      if (n == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xbf)) break;
      ++n;
    }
    if (need > 0 && n == need + 1) {
      out.append(s.substr(k, n));
    } else {
      out += "\xef\xbf\xbd";
    }
    k += n;
  }
  return out;
}

// Each text goes through here as valid UTF-8 (the callers pass ValidUtf8's).
void Valid(YAML::Emitter& out, const std::string& s) {
  // The quoting request holds for the next scalar only, so it is made anew for each text.
  if (NeedsQuotes(s) || HoldsControls(s)) out << YAML::DoubleQuoted;
  out << s;
}

void Text(YAML::Emitter& out, const std::string& s) { Valid(out, ValidUtf8(s)); }

// A key past 1,024 bytes as written (escapes and quotes counted) must take
// the long form, which the writer chooses by the text's own length alone.
void Key(YAML::Emitter& out, const std::string& key) {
  // The key is first written to a scratch emitter, since its written size is known only
  // afterwards. 300 bytes of 0x01 become four characters each, 1,202 with the quotes, and so need
  // the long form though the key itself is short. LongKey has to come before Key to take effect.
  const std::string valid = ValidUtf8(key);
  YAML::Emitter alone;
  Valid(alone, valid);
  if (alone.size() > 1024) out << YAML::LongKey;
  out << YAML::Key;
  Valid(out, valid);
  out << YAML::Value;
}

// Leaving the key out loses nothing: the reader starts from an empty field.
void TextIf(YAML::Emitter& out, const char* key, const std::string& s) {
  if (s.empty()) return;
  Key(out, key);
  Text(out, s);
}

// Only zero is left out; a negative number is written. Fields that must show a zero, such as a
// backend's weight, bypass this helper.
void IntIf(YAML::Emitter& out, const char* key, int64_t n) {
  if (n == 0) return;
  Key(out, key);
  out << n;
}

// An empty list is dropped like an absent one, so it reads back as absent.
void ListIf(YAML::Emitter& out, const char* key, const TextList& list) {
  if (!list || list->empty()) return;
  Key(out, key);
  out << YAML::BeginSeq;
  for (const std::string& s : *list) Text(out, s);
  out << YAML::EndSeq;
}

// By key as written: names that differ only in invalid UTF-8 are one name
// once read back, the later one in the earlier's place.
template <class T>
Entries<const T*> Sorted(const Entries<T>& entries) {
  // The result points into `entries`, which must outlive it and stay unchanged. Only the names are
  // copied, in their cleaned form.
  Entries<const T*> sorted;
  std::unordered_map<std::string, size_t> at;
  for (const auto& [k, v] : entries) {
    auto [it, fresh] = at.try_emplace(ValidUtf8(k), sorted.size());
    if (fresh) {
      sorted.emplace_back(it->first, &v);
    } else {
      sorted[it->second].second = &v;
    }
  }
  // Stable, because NaturalLess holds names such as "web01" and "web1" equal; they keep the order
  // they came in and the output stays the same from run to run.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return NaturalLess(a.first, b.first); });
  return sorted;
}

// The order of these calls is the order of keys in the file. Reader::Service must know each key
// under the same spelling: it ignores unknown ones, so a mismatch would lose the value without an
// error.
void Emit(YAML::Emitter& out, const ServiceExport& s) {
  out << YAML::BeginMap;
  TextIf(out, "image", s.Image);
  IntIf(out, "instance-num", s.InstanceNum);
  TextIf(out, "workdir", s.Workdir);
  TextIf(out, "auto-restart", s.AutoRestart);
  TextIf(out, "cmd", s.Cmd);
  TextIf(out, "entrypoint", s.Entrypoint);
  ListIf(out, "envs", s.Envs);
  ListIf(out, "volumes", s.Volumes);
  ListIf(out, "hosts", s.Hosts);
  ListIf(out, "metadata", s.Metadata);
  ListIf(out, "log-collectors", s.LogCollectors);
  if (s.Stateful) {
    Key(out, "stateful");
    out << true;
  }
  IntIf(out, "stop-grace-sec", s.StopGraceSec);
  TextIf(out, "unit-type", s.UnitType);
  IntIf(out, "update-parallelism", s.UpdateParallelism);
  out << YAML::EndMap;
}

// The port number and protocol are written even when zero or empty, unlike a service's fields;
// only the backend list is left out when empty.
void Emit(YAML::Emitter& out, const ApPort& p) {
  out << YAML::BeginMap;
  Key(out, "backend-port");
  out << p.BackendPort;
  Key(out, "proto");
  Text(out, p.Proto);
  if (!p.Backends.empty()) {
    Key(out, "backends");
    out << YAML::BeginSeq;
    for (const ApPortBackend& b : p.Backends) {
      out << YAML::BeginMap;
      Key(out, "service");
      Text(out, b.Service);
      Key(out, "weight");
      out << b.Weight;
      out << YAML::EndMap;
    }
    out << YAML::EndSeq;
  }
  out << YAML::EndMap;
}

// Type, provider, unit type and the ports mapping appear even when empty; only the host is
// optional.
void Emit(YAML::Emitter& out, const ApExport& ap) {
  out << YAML::BeginMap;
  Key(out, "type");
  Text(out, ap.Type);
  Key(out, "provider");
  Text(out, ap.Provider);
  Key(out, "unit-type");
  Text(out, ap.UnitType);
  TextIf(out, "host", ap.Host);
  Key(out, "ports");
  out << YAML::BeginMap;
  for (const auto& [port, p] : Sorted(ap.Ports)) {
    Key(out, port);
    Emit(out, *p);
  }
  out << YAML::EndMap;
  out << YAML::EndMap;
}

// The emitter escapes the other controls but writes DEL, LS and PS raw. Every
// text holding them is double-quoted, so each raw one left stands inside
// quotes, where its escape means the same.
std::string EscapeRaw(std::string_view text) {
  std::string out;
  // The extra byte leaves room for the line break that Finish adds.
  out.reserve(text.size() + 1);
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\x7f') {
      out += "\\x7f";
    } else if (text.substr(k, 3) == "\xe2\x80\xa8" || text.substr(k, 3) == "\xe2\x80\xa9") {
      // The two separators differ only in their third byte. Stepping k by 2 here and by 1 in the
      // loop passes over all three.
      out += text[k + 2] == '\xa8' ? "\\L" : "\\P";
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// The emitter keeps its error state, so the Emit functions write without checking and a failure
// surfaces here, before its text is used.
Result<std::string> Finish(const YAML::Emitter& out) {
  if (!out.good()) return Fail(MakeError("yaml: " + out.GetLastError()));
  return EscapeRaw(std::string_view(out.c_str(), out.size())) + "\n";
}

// ---- Reading ----

Err At(const YAML::Node& n, std::string_view what) {
  return MakeError(
      fmt::format("yaml: line {}, column {}: {}", n.Mark().line + 1, n.Mark().column + 1, what));
}

// Walks nodes the loader bounded, so aliases walked in full stay cheap.
class Reader {
 public:
  // Calls `each` per key of mapping `n` (null: none), in document order.
  Err Mapping(const YAML::Node& n, std::string_view what,
              const std::function<Err(const std::string&, const YAML::Node&)>& each) {
    // Null comes before the kind check, so a key with nothing after it reads as an empty mapping
    // and `each` is not called.
    if (n.IsNull()) return nullptr;
    if (!n.IsMap()) return At(n, fmt::format("{}: expected a mapping", what));
    for (const auto& kv : n) {
      if (!kv.first.IsScalar() && !kv.first.IsNull()) {
        return At(kv.first, fmt::format("{}: a key must be a text", what));
      }
      // A null key is passed on as the empty text. The first error ends the walk, leaving the
      // target partly filled.
      if (Err e = each(kv.first.IsNull() ? std::string() : kv.first.Scalar(), kv.second)) {
        return e;
      }
    }
    return nullptr;
  }

  // Null clears the target instead of leaving it, so a repeated key with a null value undoes the
  // earlier one. Other scalars are taken as spelled: `1.10` stays "1.10".
  Err Text(const YAML::Node& n, std::string_view key, std::string* out) {
    if (n.IsNull()) {
      out->clear();
      return nullptr;
    }
    if (!n.IsScalar()) return At(n, fmt::format("{}: expected a text", key));
    *out = n.Scalar();
    return nullptr;
  }

  Err Int(const YAML::Node& n, std::string_view key, int64_t* out) {
    *out = 0;
    if (n.IsNull()) return nullptr;
    // The loader tags a plain scalar "?", and a quoted one differently. So `3` is an integer,
    // while `"3"` is a text and is refused.
    if (n.IsScalar() && n.Tag() == "?") {
      altsrc::Value v = altsrc::ResolvePlainScalar(n.Scalar());
      if (v.kind == Kind::kInt) {
        *out = v.i;
        return nullptr;
      }
    }
    return At(n, fmt::format("{}: expected an integer", key));
  }

  Err Bool(const YAML::Node& n, std::string_view key, bool* out) {
    *out = false;
    if (n.IsNull()) return nullptr;
    // The same rule as for integers: only a plain scalar can be a boolean, and a quoted "true" is
    // refused.
    if (n.IsScalar() && n.Tag() == "?") {
      altsrc::Value v = altsrc::ResolvePlainScalar(n.Scalar());
      if (v.kind == Kind::kBool) {
        *out = v.b;
        return nullptr;
      }
    }
    return At(n, fmt::format("{}: expected a boolean", key));
  }

  // Resetting first makes a repeated key replace the list, not extend it. Null then leaves it
  // absent, while an explicit [] reaches emplace and is present and empty. A null item becomes an
  // empty text.
  Err Texts(const YAML::Node& n, std::string_view key, TextList* out) {
    out->reset();
    if (n.IsNull()) return nullptr;
    if (!n.IsSequence()) return At(n, fmt::format("{}: expected a sequence", key));
    out->emplace();
    for (const auto& item : n) {
      std::string s;
      if (Err e = Text(item, key, &s)) return e;
      (*out)->push_back(std::move(s));
    }
    return nullptr;
  }

  // Each branch writes straight into the field, so a key given twice keeps the later value. The
  // value of an unknown key is not looked at, whatever its kind.
  Err Service(const YAML::Node& n, ServiceExport* s) {
    return Mapping(n, "service", [&](const std::string& k, const YAML::Node& v) -> Err {
      if (k == "image") return Text(v, k, &s->Image);
      if (k == "instance-num") return Int(v, k, &s->InstanceNum);
      if (k == "workdir") return Text(v, k, &s->Workdir);
      if (k == "auto-restart") return Text(v, k, &s->AutoRestart);
      if (k == "cmd") return Text(v, k, &s->Cmd);
      if (k == "entrypoint") return Text(v, k, &s->Entrypoint);
      if (k == "envs") return Texts(v, k, &s->Envs);
      if (k == "volumes") return Texts(v, k, &s->Volumes);
      if (k == "hosts") return Texts(v, k, &s->Hosts);
      if (k == "metadata") return Texts(v, k, &s->Metadata);
      if (k == "log-collectors") return Texts(v, k, &s->LogCollectors);
      if (k == "stateful") return Bool(v, k, &s->Stateful);
      if (k == "stop-grace-sec") return Int(v, k, &s->StopGraceSec);
      if (k == "unit-type") return Text(v, k, &s->UnitType);
      if (k == "update-parallelism") return Int(v, k, &s->UpdateParallelism);
      return nullptr;
    });
  }

  Err Port(const YAML::Node& n, ApPort* p) {
    return Mapping(n, "port", [&](const std::string& k, const YAML::Node& v) -> Err {
      if (k == "backend-port") return Int(v, k, &p->BackendPort);
      if (k == "proto") return Text(v, k, &p->Proto);
      if (k != "backends") return nullptr;
      // Cleared before the checks, so a repeated `backends` replaces the earlier list even when
      // the later value is null.
      p->Backends.clear();
      if (v.IsNull()) return nullptr;
      if (!v.IsSequence()) return At(v, "backends: expected a sequence");
      for (const auto& item : v) {
        ApPortBackend b;
        // A null item passes Mapping untouched and still adds a backend, with an empty service and
        // weight 0.
        Err e = Mapping(item, "backend", [&](const std::string& bk, const YAML::Node& bv) -> Err {
          if (bk == "service") return Text(bv, bk, &b.Service);
          if (bk == "weight") return Int(bv, bk, &b.Weight);
          return nullptr;
        });
        if (e) return e;
        p->Backends.push_back(std::move(b));
      }
      return nullptr;
    });
  }

  Err Ap(const YAML::Node& n, ApExport* ap) {
    return Mapping(n, "ap", [&](const std::string& k, const YAML::Node& v) -> Err {
      if (k == "type") return Text(v, k, &ap->Type);
      if (k == "provider") return Text(v, k, &ap->Provider);
      if (k == "unit-type") return Text(v, k, &ap->UnitType);
      if (k == "host") return Text(v, k, &ap->Host);
      if (k != "ports") return nullptr;
      ap->Ports.clear();
      // Made after the clear, so that its index starts as empty as the vector.
      Put<ApPort> put(ap->Ports);
      return Mapping(v, "ports", [&](const std::string& port, const YAML::Node& pv) -> Err {
        // A fresh port for each key: a duplicate replaces the earlier port whole, with no fields
        // merged from it.
        ApPort p;
        if (Err e = Port(pv, &p)) return e;
        put(port, std::move(p));
        return nullptr;
      });
    });
  }

  Err Stack(const YAML::Node& n, StackExport* s) {
    // Checked ahead of Mapping only to give the top level its own message. A null document passes
    // on and yields the empty stack.
    if (!n.IsNull() && !n.IsMap()) return At(n, "the top level must be a mapping");
    return Mapping(n, "stack", [&](const std::string& k, const YAML::Node& v) -> Err {
      if (k == "metadata") return Texts(v, k, &s->Metadata);
      if (k == "services") {
        s->Services.reset();
        if (v.IsNull()) return nullptr;
        s->Services.emplace();
        // Bound to the vector that emplace has just made, so it must come after that line.
        // `services: {}` therefore gives a present, empty list and a null value an absent one.
        Put<ServiceExport> put(*s->Services);
        return Mapping(v, "services", [&](const std::string& name, const YAML::Node& sv) -> Err {
          ServiceExport e;
          if (Err err = Service(sv, &e)) return err;
          put(name, std::move(e));
          return nullptr;
        });
      }
      if (k != "aps") return nullptr;
      s->Aps.clear();
      if (v.IsNull()) return nullptr;
      if (!v.IsSequence()) return At(v, "aps: expected a sequence");
      // Access points have no key, so they are kept in file order, duplicates included.
      for (const auto& item : v) {
        ApExport ap;
        if (Err e = Ap(item, &ap)) return e;
        s->Aps.push_back(std::move(ap));
      }
      return nullptr;
    });
  }
};

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends. `from` must not be empty.
std::string Replaced(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

Result<TextList> Words(const std::string& text) {
  // A stack file sends what it holds: no cmd is the empty command, not the image's.
  if (text.empty()) return TextList(std::vector<std::string>());
  auto words = decode::Split(text, " ");
  if (!words) return Fail(words.error());
  return TextList(std::move(*words));
}

// The reader takes a quoted text left open at the end as closed when line
// breaks follow it; without them it refuses it. Scanning the text once more
// without its last line breaks finds that case.
Err UnclosedAtEnd(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string_view::npos || end + 1 == text.size()) return nullptr;
  try {
    (void)altsrc::ScanYaml(text.substr(0, end + 1), {.all_documents = true});
  } catch (const YAML::Exception& e) {
    // Only this one error counts. The whole text has already loaded by now, so any other complaint
    // comes from the cut itself and is dropped.
    if (e.msg == YAML::ErrorMsg::EOF_IN_SCALAR) return altsrc::YamlError(e);
  }
  return nullptr;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  // Two positions, because equal numbers may have different lengths: after "01" and "1" one index
  // has moved by 2, the other by 1.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
      // A run of zeros only has no other digit to find; the limit to its size then empties it, so
      // "000" and "0" compare equal.
      da.remove_prefix(std::min(da.find_first_not_of('0'), da.size()));
      db.remove_prefix(std::min(db.find_first_not_of('0'), db.size()));
      // Without leading zeros the longer run is the larger number, and runs of one length order as
      // texts. Nothing is converted, so no run can overflow. "007" against "12" becomes "7"
      // against "12", and one digit is less than two.
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ei;
      j = ej;
      continue;
    }
    // Compared as unsigned, so that bytes of non-ASCII text sort after ASCII whether or not char
    // is signed.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // At least one text is used up here; the one with less left comes first. If both are used up the
  // answer is false either way round, which makes them equal.
  return a.size() - i < b.size() - j;
}

bool NeedsQuotes(std::string_view s) {
  std::string text(s);
  // Either test is enough. The resolver finds what the option file's reader would type, and the
  // pattern adds the rest, such as "12:30:45"; it must cover the whole text, so "at 12:30" does
  // not match it.
  return altsrc::ResolvePlainScalar(text).kind != Kind::kString ||
         RE2::FullMatch(text, ExtraPattern());
}

ServiceExport serviceExportFromAPISpec(const vurnsdk::ServiceExportInfo& info) {
  return FromRecord(info, info.Spec);
}

ServiceExport serviceExportFromAPISpec(const vurnsdk::CreateServiceArgs& args) {
  return FromRecord(args, args.Spec);
}

StackExport generateStackExport(const vurnsdk::CreateStackArgs& stack, std::vector<ApExport> aps) {
  StackExport out{.Metadata = stack.Metadata, .Aps = std::move(aps)};
  // Absent services stay absent; a present list gives a present one even when it is empty.
  if (stack.Services) {
    out.Services.emplace();
    Put<ServiceExport> put(*out.Services);
    for (const auto& s : *stack.Services) put(s.Name, serviceExportFromAPISpec(s));
  }
  return out;
}

Result<std::string> WriteServiceExport(const ServiceExport& service) {
  YAML::Emitter out;
  Emit(out, service);
  return Finish(out);
}

Result<std::string> WriteStackExport(const StackExport& stack) {
  YAML::Emitter out;
  out << YAML::BeginMap;
  ListIf(out, "metadata", stack.Metadata);
  // Absent and empty services are written alike, as no key at all, and both read back as absent.
  if (stack.Services && !stack.Services->empty()) {
    Key(out, "services");
    out << YAML::BeginMap;
    for (const auto& [name, s] : Sorted(*stack.Services)) {
      Key(out, name);
      Emit(out, *s);
    }
    out << YAML::EndMap;
  }
  if (!stack.Aps.empty()) {
    Key(out, "aps");
    out << YAML::BeginSeq;
    // Written in the order given, not sorted as the services are.
    for (const ApExport& ap : stack.Aps) Emit(out, ap);
    out << YAML::EndSeq;
  }
  out << YAML::EndMap;
  return Finish(out);
}

Result<StackExport> ReadStackExport(std::string_view text) {
  // Empty documents may follow the one that counts.
  auto doc = altsrc::LoadYaml(
      text, {.all_documents = true, .beyond_first = "a stack file holds one document"});
  if (!doc) return Fail(doc.error());
  StackExport stack;
  // The check for an unclosed quote runs first, so its error wins over a value of the wrong kind.
  // On any error the partly filled stack is dropped and only the error is returned.
  Err e = altsrc::CatchYaml([&]() -> Err {
    if (Err e = UnclosedAtEnd(text)) return e;
    return Reader().Stack(*doc, &stack);
  });
  if (e) return Fail(std::move(e));
  return stack;
}

Result<vurnsdk::CreateServiceArgs> CreateServiceFromExport(const std::string& stack,
                                                           const std::string& name,
                                                           const ServiceExport& s) {
  // These fields carry over as they are. The ones below have to be parsed, and their order decides
  // which error is reported when several are bad: cmd, entrypoint, volumes, then log collectors.
  vurnsdk::CreateServiceArgs out{
      .InstanceNum = s.InstanceNum,
      .UpdateParallelism = s.UpdateParallelism,
      .Metadata = s.Metadata,
      .Name = name,
      .Spec = {.AutoRestart = s.AutoRestart,
               .Hosts = s.Hosts,
               .Image = s.Image,
               .StopGraceSec = s.StopGraceSec,
               .WorkDir = s.Workdir,
               .UnitType = s.UnitType},
      .Stateful = s.Stateful,
  };
  auto command = Words(s.Cmd);
  if (!command) return Fail(command.error());
  out.Spec.Command = std::move(*command);
  auto entry = Words(s.Entrypoint);
  if (!entry) return Fail(entry.error());
  out.Spec.EntryPoint = std::move(*entry);
  auto volumes = volumeStringsToSpecs(s.Volumes);
  if (!volumes) return Fail(volumes.error());
  out.Volumes = std::move(*volumes);
  auto collectors = logCollectorStringsToSpecs(s.LogCollectors);
  if (!collectors) return Fail(collectors.error());
  out.Spec.LogCollectors = std::move(*collectors);
  if (s.Envs) {
    const std::string self = stack.empty() ? name : stack + "/" + name;
    out.Spec.Envs.emplace();
    for (const std::string& env : *s.Envs) {
      // The stack goes in first. For stack "shop" and name "web", "{{service}}.{{stack}}" becomes
      // "{{service}}.shop" and then "shop/web.shop".
      out.Spec.Envs->push_back(Replaced(Replaced(env, "{{stack}}", stack), "{{service}}", self));
    }
  }
  return out;
}

}  // namespace vurn::stackfile
