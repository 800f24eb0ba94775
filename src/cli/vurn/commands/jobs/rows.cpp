/*
 * Turns API times into table cells and supplies the comparisons by which job instances and tasks
 * are sorted.
 */
#include "cli/vurn/commands/jobs/rows.h"

#include <string_view>

namespace vurn {

std::string TimeText(const json::Time& t) {
  // Format gives "date T clock[.fraction] (Z|±hh:mm)"; only its punctuation
  // differs, so the text is rewritten rather than computed twice.
  const std::string rfc = t.Format();
  const size_t tee = rfc.find('T');
  // The search starts at the "T", so the hyphens of the date are not taken for the sign of an
  // offset.
  const size_t zone = rfc.find_first_of("Z+-", tee);
  // Text without both marks is returned unchanged. Otherwise a time part "T10:20:30.5-03:00"
  // becomes " 10:20:30.5 -0300 -0300".
  if (tee == std::string::npos || zone == std::string::npos) return rfc;
  std::string out = rfc.substr(0, tee) + " " + rfc.substr(tee + 1, zone - tee - 1) + " ";
  if (rfc[zone] == 'Z') return out + "+0000 UTC";
  std::string offset = rfc.substr(zone);
  offset.erase(3, 1);  // "-03:00" -> "-0300"
  return out + offset + " " + offset;
}

bool sortJobInstance(const vurnsdk::JobInstance& a, const vurnsdk::JobInstance& b) {
  // Whole seconds decide first and nanoseconds break the tie; two equal times give false both
  // ways, as a sort requires.
  if (a.CreatedAt.Unix() != b.CreatedAt.Unix()) return a.CreatedAt.Unix() > b.CreatedAt.Unix();
  return a.CreatedAt.Nanosecond() > b.CreatedAt.Nanosecond();
}

bool sortJobTask(const vurnsdk::JobTask& a, const vurnsdk::JobTask& b) {
  if (a.StartedAt.IsZero() || b.StartedAt.IsZero()) return false;
  if (a.StartedAt.Unix() != b.StartedAt.Unix()) return a.StartedAt.Unix() < b.StartedAt.Unix();
  return a.StartedAt.Nanosecond() < b.StartedAt.Nanosecond();
}

}  // namespace vurn
