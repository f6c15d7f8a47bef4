// Reduction of orbital elements between equinoxes: ReduceElements carries
// the inclination, the longitude of the ascending node and the argument of
// perihelion of one orbit from the ecliptic and equinox of one year to those
// of another.
//
// Owns: the precession polynomials (eta, the inclination of the moving
// ecliptic on the fixed one; Pi, the longitude of the axis of that rotation;
// p, the general precession in longitude), referred to the equinox of 1900
// with time in units of 1000 years, and the solution of the spherical
// triangle. Leaves to the angle unit (angles.h) the arcsine, the full-circle
// arctangent and the folding into one turn, and to the caller the reading
// and printing of the elements.
#pragma once

#include "common/run_error.h"

namespace orlax::epoch {

// The three elements after a reduction, in degrees, or the floating-point
// fault that stopped it: fault.code is 0 when the elements were reduced,
// else 207 (invalid operation), 200 (division by zero) or 205 (overflow),
// with the place of the statement that raised it, as the run-time error
// report would name them. On a fault the three values are meaningless.
struct ReducedElements {
  double inclination;
  double node;
  double perihelion;
  FpFault fault;
};

// The reduction as ReduceElements does it, reporting a fault instead of
// ending the program. The floating-point flags are cleared on the way in
// and on the way out, so one call's fault does not leak into the next.
ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node, double perihelion);

// The three angles in degrees, referred to the equinox of from_year, are
// replaced by the same elements referred to the equinox of to_year (whole
// years, passed as reals). The inclination comes back in 0..180, node and
// perihelion folded into 0..360. Each intermediate is rounded to a double
// where it is stored; a floating-point fault ends the program with the
// run-time error report at the failing statement. No failure return.
void ReduceElements(double from_year, double to_year, double& inclination, double& node, double& perihelion);

// Sine and cosine of x radians together, in extended precision, as the
// reduction takes them: the coprocessor's own instruction for magnitudes
// below CoprocessorSinCosBound, where its results give the reduction the
// same stored and printed values as the library's sincosl; the library's
// sincosl, whose argument reduction is exact, above it (the instruction's
// reduction by a 66-bit pi loses about 1.3e-21 |x| radians).
void SinCos(long double x, long double& sine, long double& cosine);

// The sine and cosine the reduction takes: SinCos unless replaced. A test
// puts an independent computation in its place to check what the reduction
// prints; nullptr puts SinCos back.
using SinCosFunction = void (*)(long double x, long double& sine, long double& cosine);
void SetSinCos(SinCosFunction function);

// The bound in radians. It is fixed; only the programs that measure it and
// the tests change it, to run the reduction with either method throughout.
extern long double CoprocessorSinCosBound;

// A reduction first takes the coprocessor's sines for every angle of a few
// turns at most, and keeps that quick pass's results only where it can show
// that they are the very doubles the sines above give (the bounds are in
// reduction.cpp); otherwise it runs again with them. How many quick passes
// were tried and how many stood, since the program started: for the
// benchmarks and the tests, which check that the quick pass is taken.
struct QuickPassCounts {
  unsigned long long tried;
  unsigned long long stood;
};
QuickPassCounts QuickPasses();

}  // namespace orlax::epoch
