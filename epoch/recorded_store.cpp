/*
 * Passes values through unchanged, latching the first fault found.
 */
#include "epoch/fp_state.h"

namespace orlax::epoch::fp {

double RecordStore(double rounded, Place where, FpFault& first) {
  // Flags are sticky, so later stores would otherwise overwrite the place.
  if (first.code == 0) {
    const int code = FaultCode();
    if (code != 0) first = FpFault{code, where};
  }
  return rounded;
}

}  // namespace orlax::epoch::fp
