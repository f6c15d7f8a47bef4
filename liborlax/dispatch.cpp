#include "liborlax/dispatch.h"

#include <algorithm>
#include <limits>

#include "epoch/reduction.h"
#include "precession/precession.h"

namespace orlax::liborlax {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The classic method: epoch's batch reduction, a block at a time, so that
// each orbit gets what a reduction of it alone gives (the reduction keeps
// no state of its own, so calls from several threads run at once).
void ReduceClassic(const Batch& batch) {
  epoch::ReducedElements results[epoch::kBatchBlock];
  for (std::size_t first = 0; first < batch.count; first += epoch::kBatchBlock) {
    const std::size_t n = std::min(epoch::kBatchBlock, batch.count - first);
    epoch::ReduceBatch(batch.from_year, batch.to_year, n, batch.inclination + first, batch.node + first,
                       batch.perihelion + first, results);
    for (std::size_t j = 0; j < n; ++j) {
      const epoch::ReducedElements& r = results[j];
      const std::size_t k = first + j;
      const bool reduced = r.fault.code == 0;
      batch.out_inclination[k] = reduced ? r.inclination : kNaN;
      batch.out_node[k] = reduced ? r.node : kNaN;
      batch.out_perihelion[k] = reduced ? r.perihelion : kNaN;
      batch.faults[k] = orlax_fault{r.fault.code, orlax_place{r.fault.where.unit, r.fault.where.line}};
    }
  }
}

// The two rotations of the precession library, which works in place: the
// inputs are copied to the outputs (unless they are the outputs) and
// reduced there. An orbit with an angle that is not finite is an invalid
// operation; the rotations have no statement places, so its place is 0:0.
int ReduceRotated(precession::Method method, const Batch& batch) {
  if (precession::CheckYear(method, batch.from_year) != precession::Fault::kNone ||
      precession::CheckYear(method, batch.to_year) != precession::Fault::kNone) {
    return ORLAX_ERROR_YEAR_OUT_OF_RANGE;
  }
  precession::Fault faults[epoch::kBatchBlock];
  for (std::size_t first = 0; first < batch.count; first += epoch::kBatchBlock) {
    const std::size_t n = std::min(epoch::kBatchBlock, batch.count - first);
    double* inclination = batch.out_inclination + first;
    double* node = batch.out_node + first;
    double* perihelion = batch.out_perihelion + first;
    if (inclination != batch.inclination + first) std::copy_n(batch.inclination + first, n, inclination);
    if (node != batch.node + first) std::copy_n(batch.node + first, n, node);
    if (perihelion != batch.perihelion + first) std::copy_n(batch.perihelion + first, n, perihelion);
    precession::ReduceBatch(method, batch.from_year, batch.to_year, inclination, node, perihelion, faults, n);
    for (std::size_t j = 0; j < n; ++j) {
      const bool reduced = faults[j] == precession::Fault::kNone;
      if (!reduced) inclination[j] = node[j] = perihelion[j] = kNaN;
      batch.faults[first + j] = orlax_fault{reduced ? ORLAX_OK : ORLAX_FAULT_INVALID, orlax_place{0, 0}};
    }
  }
  return ORLAX_OK;
}

}  // namespace

bool MethodAvailable(orlax_method method) {
  return method == ORLAX_METHOD_CLASSIC || method == ORLAX_METHOD_IAU2006 || method == ORLAX_METHOD_LONG_TERM;
}

int ReduceBatch(orlax_method method, const Batch& batch) {
  switch (method) {
    case ORLAX_METHOD_CLASSIC:
      ReduceClassic(batch);
      return ORLAX_OK;
    case ORLAX_METHOD_IAU2006:
      return ReduceRotated(precession::Method::kIau2006, batch);
    case ORLAX_METHOD_LONG_TERM:
      return ReduceRotated(precession::Method::kLongTerm, batch);
  }
  return ORLAX_ERROR_METHOD_NOT_AVAILABLE;
}

}  // namespace orlax::liborlax
