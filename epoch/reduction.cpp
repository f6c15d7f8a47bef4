#include "epoch/reduction.h"

#include <cmath>
#include <cstdint>

#include "common/run_error.h"
#include "common/units.h"
#include "epoch/angles.h"

namespace orlax::epoch {
namespace {

constexpr std::uint16_t kSourceUnit = units::kEpochReduction;

// pi in extended precision, for folding the inclination into the second
// quadrant.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

constexpr long double kTimeOriginYear = 1900.0L;
constexpr long double kYearsPerTimeUnit = 1000.0L;
constexpr long double kArcsecondsPerDegree = 3600.0L;

// The axis longitude Pi at the time origin, in degrees (not seconds).
constexpr long double kAxisLongitudeAtOriginDeg = 173.950833L;

// Below this magnitude (radians) the coprocessor's fsincos gives the
// reduction the same stored results as the library's sincosl: measured by
// bench/sincos_bound.cpp, 2 million orbits a binade, no difference from 2^-40
// to 2^-7 rad, the first in [2^-6, 2^-5) (1 orbit), more above (its
// reduction by a 66-bit pi). So in practice eta, and the inclinations below
// 0.9 degrees, take the instruction.
constexpr long double kMeasuredSinCosBound = 0x1p-6L;

SinCosFunction sin_cos = SinCos;

// The polynomial coefficients are seconds of arc per power of the time
// arguments, held in extended precision as the polynomials use them. T is
// the starting epoch and t the interval, both in thousands of years.
void ReduceOnce(double from_year, double to_year, double& inclination, double& node, double& perihelion) {
  const double start = ORLAX_FP_STORE((from_year - kTimeOriginYear) / kYearsPerTimeUnit);  // T
  const double end = ORLAX_FP_STORE((to_year - kTimeOriginYear) / kYearsPerTimeUnit);      // T2
  const double t = ORLAX_FP_STORE(static_cast<long double>(end) - start);
  const long double tt = start;  // T, for reading the polynomials

  // eta: inclination of the ecliptic of the end epoch on that of the start.
  const double eta_arcsec = ORLAX_FP_STORE(t * (471.07L - 6.75L * tt + 0.57L * tt * tt) +
                                           static_cast<long double>(t) * t * (0.57L * tt - 3.37L) + 0.05L * t * t * t);
  double eta = ORLAX_FP_STORE(eta_arcsec / kArcsecondsPerDegree);

  // Pi: longitude of the axis of that rotation.
  const double axis_arcsec =
      ORLAX_FP_STORE(32869.0L * tt + 56.0L * tt * tt - (8694.0L + 55.0L * tt) * t + 3.0L * t * t);
  double axis = ORLAX_FP_STORE(axis_arcsec / kArcsecondsPerDegree + kAxisLongitudeAtOriginDeg);

  // psi = Pi + p, p the general precession in longitude.
  const double precession_arcsec =
      ORLAX_FP_STORE(t * (50256.41L + 222.29L * tt + 0.26L * tt * tt) +
                     static_cast<long double>(t) * t * (111.15L + 0.26L * tt) + 0.1L * t * t * t);
  double psi = ORLAX_FP_STORE(precession_arcsec / kArcsecondsPerDegree + axis);

  // Into radians, in this order: inclination, perihelion, node, then eta,
  // Pi and psi.
  const double i0 = ORLAX_FP_STORE(inclination / static_cast<long double>(DegPerRad));
  const double w0 = ORLAX_FP_STORE(perihelion / static_cast<long double>(DegPerRad));
  const double n0 = ORLAX_FP_STORE(node / static_cast<long double>(DegPerRad));
  eta = ORLAX_FP_STORE(eta / static_cast<long double>(DegPerRad));
  axis = ORLAX_FP_STORE(axis / static_cast<long double>(DegPerRad));
  psi = ORLAX_FP_STORE(psi / static_cast<long double>(DegPerRad));

  long double sin_i0 = 0.0L;
  long double cos_i0 = 0.0L;
  long double sin_eta = 0.0L;
  long double cos_eta = 0.0L;
  long double sin_node = 0.0L;
  long double cos_node = 0.0L;
  sin_cos(i0, sin_i0, cos_i0);
  sin_cos(eta, sin_eta, cos_eta);
  sin_cos(static_cast<long double>(n0) - axis, sin_node, cos_node);  // of the node from the axis
  // These are the extended-precision factors of the statements below and
  // are checked with them: the sticky flags of a fault here reach the check
  // of the first store that uses them.

  // New inclination: arccos c through the polynomial arcsine, folded into
  // the second quadrant for a negative cosine. Rounding can leave |c| a hair
  // above 1; the square root of the slightly negative 1 - c*c is then 0.
  const double c = ORLAX_FP_STORE(cos_i0 * cos_eta + sin_i0 * sin_eta * cos_node);
  long double sine_squared = 1.0L - static_cast<long double>(c) * c;
  if (sine_squared < 0.0L) sine_squared = 0.0L;
  const double sine = ORLAX_FP_STORE(std::sqrt(sine_squared));
  double i = ArcSinApprox(sine);
  if (c < 0.0) i = ORLAX_FP_STORE(kPi - i);

  // New node.
  double x = ORLAX_FP_STORE(-sin_eta * cos_i0 + cos_eta * sin_i0 * cos_node);
  double y = ORLAX_FP_STORE(sin_i0 * sin_node);
  const double new_node = ORLAX_FP_STORE(static_cast<long double>(FullCircleAngle(x, y)) + psi);

  // New argument of perihelion.
  x = ORLAX_FP_STORE(sin_i0 * cos_eta - cos_i0 * sin_eta * cos_node);
  y = ORLAX_FP_STORE(-sin_eta * sin_node);
  const double new_perihelion = ORLAX_FP_STORE(static_cast<long double>(FullCircleAngle(x, y)) + w0);

  // Back to degrees: the inclination as it is (it lies in 0..180), the
  // other two folded into one turn.
  inclination = ORLAX_FP_STORE(static_cast<long double>(i) * DegPerRad);
  perihelion = NormalizeDegrees(ORLAX_FP_STORE(static_cast<long double>(new_perihelion) * DegPerRad));
  node = NormalizeDegrees(ORLAX_FP_STORE(static_cast<long double>(new_node) * DegPerRad));
}

}  // namespace

long double CoprocessorSinCosBound = kMeasuredSinCosBound;

void SetSinCos(SinCosFunction function) { sin_cos = function != nullptr ? function : SinCos; }

void SinCos(long double x, long double& sine, long double& cosine) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (std::fabs(x) < CoprocessorSinCosBound) {
    __asm__("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
    return;
  }
#endif
  sincosl(x, &sine, &cosine);
}

// The reduction runs once with the floating-point checks deferred and its
// flags read at the end. Only when a statement faulted does it run again
// from the same inputs, recording the first statement whose check finds a
// flag raised: the statement the one-pass form would have ended at.
ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node,
                                  double perihelion) {
  FpClear();
  ReducedElements result{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
  SetFpChecksDeferred(true);
  ReduceOnce(from_year, to_year, result.inclination, result.node, result.perihelion);
  SetFpChecksDeferred(false);
  if (FpRaised()) {
    FpClear();
    result = ReducedElements{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
    StartFpRecording();
    ReduceOnce(from_year, to_year, result.inclination, result.node, result.perihelion);
    result.fault = StopFpRecording();
    FpClear();
  }
  return result;
}

void ReduceElements(double from_year, double to_year, double& inclination, double& node, double& perihelion) {
  const ReducedElements result = TryReduceElements(from_year, to_year, inclination, node, perihelion);
  if (result.fault.code != 0) RunError(result.fault.code, result.fault.where);
  inclination = result.inclination;
  node = result.node;
  perihelion = result.perihelion;
}

}  // namespace orlax::epoch
