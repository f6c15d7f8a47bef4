// The routing of a reduction to the implementation of its method: the one
// function the exported entry points (epoch.cpp) call, and the one place
// that knows which code reduces by which method and whether a batch runs as
// one call or orbit by orbit.
//
// Owns: the choice of implementation per method, and the rule that every
// orbit of a batch gets the results and the fault that a reduction of it
// alone gives. Leaves the checks of the caller's arguments and the C
// interface to epoch.cpp, and the arithmetic to the reduction itself.
#pragma once

#include <cstddef>

#include "orlax/epoch.h"

namespace orlax::liborlax {

// One call's orbits: count orbits between the same two years, read from the
// three input arrays and written to the three output arrays (which may be
// the inputs). faults has count entries. All pointers are valid for count
// entries when count is not 0.
struct Batch {
  double from_year;
  double to_year;
  std::size_t count;
  const double* inclination;
  const double* node;
  const double* perihelion;
  double* out_inclination;
  double* out_node;
  double* out_perihelion;
  orlax_fault* faults;
};

// Reduces batch by method: each orbit's results and fault as a reduction
// of it alone gives them, NaN in the outputs of an orbit that faulted.
// Returns ORLAX_OK, or a refusal of the whole batch with nothing written:
// ORLAX_ERROR_METHOD_NOT_AVAILABLE for a method this build cannot reduce
// by, ORLAX_ERROR_YEAR_OUT_OF_RANGE for years a method does not cover. The
// caller has checked that method is one of orlax_method's values.
//
// The classic method runs epoch's batch reduction; iau2006 and long-term
// the precession library's rotations, whose faults (an angle that is not
// finite) are invalid operations at place 0:0.
int ReduceBatch(orlax_method method, const Batch& batch);

// True when ReduceBatch reduces by method.
bool MethodAvailable(orlax_method method);

}  // namespace orlax::liborlax
