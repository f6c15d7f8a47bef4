#include "liborlax/dispatch.h"

#include <limits>
#include <mutex>

#include "epoch/angles.h"
#include "epoch/reduction.h"

namespace orlax::liborlax {
namespace {

// The reduction keeps process-wide state (its deferred and recorded
// floating-point checks, its counters, the angle constants set by
// StartAngles), so one call at a time runs it; callers on other threads
// wait here.
std::mutex reduction_lock;

// The classic method: epoch's reduction, orbit by orbit.
void ReduceClassic(const Batch& batch) {
  const std::lock_guard<std::mutex> hold(reduction_lock);
  static const bool angles_set = [] {
    epoch::StartAngles();
    return true;
  }();
  (void)angles_set;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < batch.count; ++k) {
    const epoch::ReducedElements r = epoch::TryReduceElements(batch.from_year, batch.to_year, batch.inclination[k],
                                                              batch.node[k], batch.perihelion[k]);
    const bool reduced = r.fault.code == 0;
    batch.out_inclination[k] = reduced ? r.inclination : kNaN;
    batch.out_node[k] = reduced ? r.node : kNaN;
    batch.out_perihelion[k] = reduced ? r.perihelion : kNaN;
    batch.faults[k] = orlax_fault{r.fault.code, orlax_place{r.fault.where.unit, r.fault.where.line}};
  }
}

}  // namespace

bool MethodAvailable(orlax_method method) { return method == ORLAX_METHOD_CLASSIC; }

int ReduceBatch(orlax_method method, const Batch& batch) {
  switch (method) {
    case ORLAX_METHOD_CLASSIC:
      ReduceClassic(batch);
      return ORLAX_OK;
    case ORLAX_METHOD_IAU2006:
    case ORLAX_METHOD_LONG_TERM:
      break;
  }
  return ORLAX_ERROR_METHOD_NOT_AVAILABLE;
}

}  // namespace orlax::liborlax
