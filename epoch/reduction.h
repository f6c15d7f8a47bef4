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

#include <cstddef>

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

// A reduction first takes the coprocessor's sines for every angle of a few
// turns at most, and keeps that quick pass's results only where it can show
// that they are the very doubles the library's sines give (the bounds are
// in reduction.cpp); otherwise it runs again with those. How many quick
// passes were tried and how many stood, added up by the calls that are given
// the caller's own counts (for the benchmarks and the tests, which check
// that the quick pass is taken); the reduction itself keeps no count.
struct QuickPassCounts {
  unsigned long long tried;
  unsigned long long stood;
};

// The reduction as ReduceElements does it, reporting a fault instead of
// ending the program. Safe to call from many threads at once: it keeps no
// state between calls. It runs in the
// converter's floating-point state (all exceptions masked, rounding to
// nearest, the x87 at 64-bit precision) whatever the caller's, and gives the
// caller back its x87 control word, its MXCSR and its exception flags as it
// found them, so one call's fault does not leak into the next and a
// caller's own flags survive the call.
ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node, double perihelion);

// The same, its quick pass counted into passes.
ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node, double perihelion,
                                  QuickPassCounts& passes);

// The sine and cosine a reduction may be given in place of its own, in
// extended precision.
using SinCosFunction = void (*)(long double x, long double& sine, long double& cosine);

// The reduction with the given sines for every angle (nullptr: SinCos) and
// without the quick pass (below): for tests that put an independent
// computation in its place to check what the reduction prints, and for the
// programs that measure the sines.
ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node, double perihelion,
                                  SinCosFunction sines);

// The three angles in degrees, referred to the equinox of from_year, are
// replaced by the same elements referred to the equinox of to_year (whole
// years, passed as reals). The inclination comes back in 0..180, node and
// perihelion folded into 0..360. Each intermediate is rounded to a double
// where it is stored; a floating-point fault ends the program with the
// run-time error report at the failing statement. No failure return.
void ReduceElements(double from_year, double to_year, double& inclination, double& node, double& perihelion);

// Many orbits between the same two years in one call: orbit k has the angles
// inclination[k], node[k] and perihelion[k] in degrees, and results[k]
// receives its reduced elements and fault, bit for bit what
// TryReduceElements gives for it alone (a fault's code and place included).
// The arrays hold count values each and results count entries; results may
// not overlap the inputs. The floating-point state is set up once per call;
// its flags are cleared and read once per block of kBatchBlock orbits
// instead of once per orbit, so that one orbit's arithmetic overlaps the
// next one's, and a block in which a flag that means a fault was raised is
// reduced again orbit by orbit, each alone. Safe from many threads at once,
// each with its own arrays; the caller's floating-point state comes back as
// it was.
constexpr std::size_t kBatchBlock = 64;
void ReduceBatch(double from_year, double to_year, std::size_t count, const double* inclination, const double* node,
                 const double* perihelion, ReducedElements* results);

// The same, its quick passes counted into passes: every orbit once, as its
// result was reached (an orbit of a block reduced again alone counts only
// that pass).
void ReduceBatch(double from_year, double to_year, std::size_t count, const double* inclination, const double* node,
                 const double* perihelion, ReducedElements* results, QuickPassCounts& passes);

// Below this magnitude (radians) the coprocessor's fsincos gives the
// reduction the same stored results as the library's sincosl: measured by
// bench/sincos_bound.cpp, 2 million orbits a binade, no difference from 2^-40
// to 2^-7 rad, the first in [2^-6, 2^-5) (1 orbit), more above (its
// reduction by a 66-bit pi). So in practice eta, and the inclinations below
// 0.9 degrees, take the instruction.
constexpr long double kCoprocessorSinCosBound = 0x1p-6L;

// Sine and cosine of x radians together, in extended precision, as the
// reduction takes them: the coprocessor's own instruction for magnitudes
// below kCoprocessorSinCosBound, the library's sincosl, whose argument
// reduction is exact, above it (the instruction's reduction by a 66-bit pi
// loses about 1.3e-21 |x| radians).
void SinCos(long double x, long double& sine, long double& cosine);

// The coprocessor's instruction alone, at every magnitude (elsewhere than on
// x86-64, the library's sincosl): for the programs that measure the bound.
void CoprocessorSinCos(long double x, long double& sine, long double& cosine);

}  // namespace orlax::epoch
