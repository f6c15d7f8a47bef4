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

namespace orlax::epoch {

// The three angles in degrees, referred to the equinox of from_year, are
// replaced by the same elements referred to the equinox of to_year (whole
// years, passed as reals). The inclination comes back in 0..180, node and
// perihelion folded into 0..360. Each intermediate is rounded to a double
// where it is stored; a floating-point fault ends the program with the
// run-time error report at the failing statement. No failure return.
void ReduceElements(double from_year, double to_year, double& inclination, double& node, double& perihelion);

}  // namespace orlax::epoch
