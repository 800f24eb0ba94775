// Field tables that must not compile; CASE 0 is the well-formed control.
#include "json/record.h"

namespace vurn::json {
namespace {

// Has no JsonFields of its own.
struct NoForm {};
struct Inner {
  int64_t N = 0;
};
constexpr auto JsonFields(Of<Inner>) { return Fields(F("n", &Inner::N)); }

struct Rec {
  int64_t Num = 0;
  float Small = 0;
  NoForm None;
  Inner In;
  std::optional<std::vector<std::string>> List;
};

#if CASE == 0
// Without a definition CASE counts as 0 in #if, so this control is the one compiled.
constexpr auto JsonFields(Of<Rec>) {
  return Fields(F("num", &Rec::Num, kOmitEmpty), F("in", &Rec::In),
                F("list", &Rec::List, kOmitAbsent), Embed(&Rec::In));
}
#elif CASE == 1
constexpr auto JsonFields(Of<Rec>) { return Fields(F("small", &Rec::Small)); }
#elif CASE == 2
constexpr auto JsonFields(Of<Rec>) { return Fields(F("none", &Rec::None)); }
#elif CASE == 3
// A plain integer is never absent, so omit-absent has nothing to test.
constexpr auto JsonFields(Of<Rec>) { return Fields(F("num", &Rec::Num, kOmitAbsent)); }
#elif CASE == 4
constexpr auto JsonFields(Of<Rec>) { return Fields(F("in", &Rec::In, kOmitEmpty)); }
#elif CASE == 5
constexpr auto JsonFields(Of<Rec>) { return Fields(Embed(&Rec::None)); }
#endif

// Nothing calls this; its body makes the compiler instantiate Encode with the table chosen above,
// so faults found only there surface too.
[[maybe_unused]] Result<std::string> Use() { return Encode(Rec{}); }

}  // namespace
}  // namespace vurn::json
