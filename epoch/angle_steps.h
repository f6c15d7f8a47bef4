// The polynomial arcsine and the full-circle arctangent as steps over a
// store of the caller's kind (fp_state.h): the angle unit's own functions
// check every store at run time, the reduction defers or records its
// checks. One text for all, so that every kind stores the same doubles.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/run_error.h"
#include "common/units.h"
#include "epoch/angles.h"

namespace orlax::epoch::angle_steps {

// pi in extended precision, for the left half-plane of FullCircleAngle.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// The arcsine polynomial a0..a7, in this order; Horner's rule runs from a7
// down to a0. The decimal values are fixed: the converter's results follow
// from exactly these doubles.
constexpr double kArcSinCoefficients[8] = {
    1.570796, -0.2145988, 0.08897899, -0.0501743, 0.03089188, -0.01708813, 0.00667009, -0.001262491,
};

// The places of the stores, as the run-time error report has always named
// them (the angle unit's numbers).
constexpr Place kArcSinTerm{units::kEpochAngles, 0x8D};
constexpr Place kArcSinResult{units::kEpochAngles, 0x8E};
constexpr Place kThreeQuarters{units::kEpochAngles, 0x93};
constexpr Place kArcTangent{units::kEpochAngles, 0x94};
constexpr Place kLowerHalf{units::kEpochAngles, 0x95};
constexpr Place kLeftHalf{units::kEpochAngles, 0x96};

template <typename Store>
double ArcSin(double x, Store& store) {
  const bool negative = x < 0.0;  // a negative zero is not below 0
  x = std::fabs(x);
  if (x > 1.0) x = SignOf(x);
  double p = 0.0;
  for (int k = 7; k >= 0; --k)
    p = store(static_cast<double>(static_cast<long double>(p) * x + kArcSinCoefficients[k]), kArcSinTerm);
  const double r = store(static_cast<double>(HalfPi - std::sqrt(1.0L - x) * p), kArcSinResult);
  return negative ? -r : r;
}

template <typename Store>
double FullCircle(double x, double y, Store& store) {
  if (x == 0.0) return y < 0.0 ? store(static_cast<double>(3.0L * HalfPi), kThreeQuarters) : HalfPi;
  const double a = store(static_cast<double>(std::atan(static_cast<long double>(y) / x)), kArcTangent);
  if (x > 0.0) return y < 0.0 ? store(static_cast<double>(static_cast<long double>(a) + TwoPi), kLowerHalf) : a;
  return store(static_cast<double>(a + kPi), kLeftHalf);
}

}  // namespace orlax::epoch::angle_steps
