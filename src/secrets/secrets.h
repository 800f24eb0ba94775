// The secrets the program holds, kept so that no text it writes on standard
// error shows one, whatever site the text came from. The name rules (header,
// member and query names, userinfo) mask what looks secret; this registry
// blanks what is known to be. Safe from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace vurn::secrets {

// Values shorter than this are not registered: a password of a few bytes
// would blank ordinary words ("admin", "test") in every line.
inline constexpr size_t kMinLength = 6;

// Registers `value` (when at least kMinLength bytes) in the forms the program
// itself writes it: as it is, JSON-escaped (HTML-safe as well), and
// percent-encoded (every byte outside letters, digits and "-._~" as %XX,
// the blank as %20 or as "+"; and as a query value or a path segment keep
// it). A value that equals a name the program shows (an app, an account, a
// stack, a service) is blanked on standard error like any other: a secret
// wins. Standard output and files are not filtered. Registering n values
// costs O(n log n) in all.
void Register(std::string_view value);

// `text` with every registered form replaced by "xxxxx". A form of 16 bytes
// or more is blanked wherever it stands; a shorter one where it stands as a
// whole token: a match with a letter or digit on both sides of one of its
// ends (inside a longer word) is left. The text is also read with every
// JSON escape in it decoded (in a string token, a cut one, or between
// tokens), and the raw bytes that decode to a value are blanked, so that a
// value escaped another way than ours ("\/", "\u00e4" of any letter) is
// found too. Overlapping matches (a value that is part of another) are
// blanked as one. With nothing registered, `text`. Costs about the text's
// length plus its matches, however many values are registered.
std::string Scrub(std::string_view text);

// What Cut shows: the text, and whether it was cut (the caller then adds its
// own marker, as "… (cut at 64 KiB)").
struct Shown {
  std::string text;
  bool cut = false;
};

// The one cut of an outside text shown to the user: `text` scrubbed, then,
// when the scrubbed text is longer than `bound` bytes or `more` says the
// text goes on past what was read, cut to at most `bound` bytes (never
// inside a UTF-8 character), and a tail of what is left that is the start
// of a registered form (at least kMinLength bytes, starting where Scrub
// would blank the form) blanked as "xxxxx". So neither a form crossing the
// cut nor one crossing the end of what a reader read shows in part. Uncut,
// the text is Scrub(text). A reader bounded at N reads N + LongestForm()
// bytes, so that a form crossing N is seen whole where the text has it.
Shown Cut(std::string_view text, size_t bound, bool more = false);

// The most bytes a registered value takes in any form it is blanked in
// (six a byte, as "\u00XX" escapes write it); 0 with none.
size_t LongestForm();

// Forgets every value. For tests.
void ClearForTest();

// A stream that writes to `out` what it is given, scrubbed: each thread's
// text is kept until it ends a line (then up to its last line end) or until
// that thread flushes, and is then written to `out` in one call and flushed,
// so that lines of several threads do not mix and a secret inside a line is
// not cut in two by a write. A line longer than 64 KiB goes out as it comes,
// but for a tail of LongestForm() bytes (and any form crossing it), and a
// flush writes all but a tail that begins a registered form (which waits
// for the rest), so that no secret is written in two halves either. `out`
// must outlive the stream.
class ScrubbingStream : public std::ostream {
 public:
  explicit ScrubbingStream(std::ostream* out);
  ScrubbingStream(const ScrubbingStream&) = delete;
  ScrubbingStream& operator=(const ScrubbingStream&) = delete;

  // For the program's end: writes what every thread's text still holds, a
  // tail that begins a form blanked as Cut blanks it.
  void Finish();

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::ostream* out) : out_(out) {}
    void Finish();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    void Emit(std::string& pending, size_t upto);
    std::mutex mu_;
    std::ostream* out_;
    std::map<std::thread::id, std::string> pending_;
  };
  Buffer buffer_;
};

// The process's standard error behind a ScrubbingStream over std::cerr,
// never destroyed (abandoned tasks may still write).
ScrubbingStream& StandardError();

}  // namespace vurn::secrets
