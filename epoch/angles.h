// Angle arithmetic of the converter: the angle constants, the sign function,
// the folding of a degree value into one turn, the polynomial arcsine and the
// full-circle arctangent.
//
// Owns: HalfPi, TwoPi and DegPerRad (constants, fixed when the program is
// built), the sign and the fold into one turn, and the arcsine and the
// arctangent with the run-time check after every store. The arcsine's eight
// coefficients and the steps of both functions are in angle_steps.h, which
// the reduction runs over its own kind of store. Leaves to the reduction of
// elements (reduction.h) everything about orbits.
//
// Reals are doubles; expressions inside are evaluated in extended precision
// and each result is rounded to a double where it is stored, with the
// floating-point check after it. Angles are radians except for
// NormalizeDegrees, which works in degrees.
//
// The reduction takes the arcsine and the arctangent of ArcSinApprox and
// FullCircleAngle (their steps in angle_steps.h) rather than the library's
// asin and atan2: the converter's printed results are those of these two,
// and they differ from the library's in the sixth decimal of a degree
// (ArcSinApprox(0) is 1.87e-5 degrees, not 0).
#pragma once

#include <cstdint>

namespace orlax::epoch {

// The angle constants, fixed when the program is built: nothing sets them
// up, and any thread may read them at any time.
inline constexpr double HalfPi = 1.5707963267948966;    // pi/2
inline constexpr double TwoPi = 6.283185307179586;      // 2 pi
inline constexpr double DegPerRad = 57.29577951308232;  // 180/pi, degrees per radian

// Returns 0 for x = 0 (either sign of zero), -1 for x < 0, +1 otherwise.
std::int16_t SignOf(double x);

// Folds x degrees into 0..360 degrees, both ends included, with the result
// of the rule "while x > 360 subtract 360; while x < 0 add 360" (each step
// rounded to a double): 360 stays 360, 720 gives 360, -360 gives 0, -0 stays
// -0. Constant time for every magnitude. Where that rule never ends (a
// magnitude above 2^62, where subtracting 360 leaves the value as it is, and
// the infinities) the result is some value in 0..360; 2^62 itself still
// folds as the rule does, its first step going to 2^62 - 512. A NaN, which
// the rule leaves alone, comes back as it is.
double NormalizeDegrees(double x);

// The arcsine of x in radians, -pi/2..pi/2, by the eight-term polynomial
// HalfPi - sqrt(1 - |x|) * P(|x|). Arguments beyond 1 in magnitude are
// clamped to 1. ArcSinApprox(0) = HalfPi - 1.570796 (3.27e-7 rad), for a
// negative zero too; ArcSinApprox(1) = HalfPi exactly.
double ArcSinApprox(double x);

// The direction of the point (x, y) in radians, 0..2 pi: x is the
// cosine-like component, y the sine-like one. The point (0, 0) gives pi/2.
double FullCircleAngle(double x, double y);

}  // namespace orlax::epoch
