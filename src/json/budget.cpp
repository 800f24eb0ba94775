/*
 * Charges readings to a shared atomic counter through a per-thread record, which takes bytes in
 * large steps and is set up and settled by BudgetScope.
 */
#include "json/budget.h"

#include <algorithm>

namespace vurn::json {

size_t SharedBudget::Take(size_t least, size_t most) {
  size_t left = left_.load(std::memory_order_relaxed);
  for (;;) {
    if (left < least) return 0;
    const size_t got = std::min(left, most);
    if (left_.compare_exchange_weak(left, left - got, std::memory_order_relaxed)) return got;
  }
}

BudgetScope::BudgetScope(SharedBudget& budget) { detail::shared_charge = {&budget, 0, 0}; }

BudgetScope::~BudgetScope() {
  detail::SharedCharge& c = detail::shared_charge;
  if (c.budget != nullptr) c.budget->Give(c.taken);
  c = {};
}

size_t BudgetScope::Keep() {
  detail::SharedCharge& c = detail::shared_charge;
  const size_t kept = c.taken - c.spare;
  c.budget->Give(c.spare);
  c = {};
  return kept;
}

namespace detail {

constinit thread_local SharedCharge shared_charge;

bool TakeShared(size_t bytes) {
  SharedCharge& c = shared_charge;
  // Needs bytes above c.spare, as ChargeShared ensures; otherwise the subtraction wraps.
  const size_t need = bytes - c.spare;
  const size_t got = c.budget->Take(need, std::max(need, kSharedStep));
  if (got == 0) return false;
  c.taken += got;
  // With 100 spare and 300 asked, a full step of 262144 leaves 261944.
  c.spare = c.spare + got - bytes;
  return true;
}

}  // namespace detail
}  // namespace vurn::json
