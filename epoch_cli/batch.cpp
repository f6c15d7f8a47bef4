// The reduction of many rows' angles at once, by the method of the run: the
// classic reduction through the converter's batch form, the rigorous ones
// through precession/, each in blocks held on the stack.

#include <algorithm>

#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

// Rows reduced in one call of the libraries: a few of the classic batch's
// blocks, so that its floating-point state is set up rarely.
constexpr std::size_t kBlock = 4 * epoch::kBatchBlock;

precession::Method PrecessionMethod(Method method) {
  return method == Method::kIau2006 ? precession::Method::kIau2006 : precession::Method::kLongTerm;
}

}  // namespace

void ReduceAngles(const RowSettings& settings, std::size_t count, double* inclination, double* node,
                  double* perihelion, RowReduction* results) {
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t n = std::min(kBlock, count - start);
    RowReduction* out = results + start;
    if (settings.method == Method::kClassic) {
      epoch::ReducedElements reduced[kBlock];
      epoch::ReduceBatch(settings.from_year, settings.to_year, n, inclination + start, node + start,
                         perihelion + start, reduced);
      for (std::size_t k = 0; k < n; ++k) {
        out[k] = {{reduced[k].inclination, reduced[k].node, reduced[k].perihelion},
                  reduced[k].fault,
                  precession::Fault::kNone};
      }
    } else {
      precession::Fault faults[kBlock];
      precession::ReduceBatch(PrecessionMethod(settings.method), settings.from_year, settings.to_year,
                              inclination + start, node + start, perihelion + start, faults, n);
      for (std::size_t k = 0; k < n; ++k) {
        out[k] = {{inclination[start + k], node[start + k], perihelion[start + k]}, FpFault{}, faults[k]};
      }
    }
  }
}

}  // namespace orlax::epoch_cli
