#include "epoch/reduction.h"

#include <bit>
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
QuickPassCounts quick_passes{0, 0};

// The quick pass. The library's sine costs several times the coprocessor's
// above a quarter turn, so a reduction first runs with fsincos for every
// angle and keeps that pass's results only when they are provably the ones
// the library's sines give. Only five stored values of a pass take the
// sines; when every value within the bound of its error (below) rounds to
// the same double as the quick value, both kinds of sine store the same five
// doubles, and every later statement computes the same thing from them.
// Otherwise the pass is run again with the library's sines.
//
// On angles of at most kQuickSineRange radians the two methods differ by at
// most two units in the last place of an extended real (one for each: the
// accuracy both are documented to keep, and 2^-62 of the value's size
// bounds that), plus, above a quarter turn, the coprocessor's reduction by
// its 66-bit pi (about 1.3e-21 of the angle; the bound takes 2^-67).
// Measured by bench/quick_sines.cpp on 20 million arguments, near the
// multiples of a right angle and over the binades, the largest difference is
// half this bound; on 10 million orbits the quick pass gave the library's
// doubles every time. An angle below CoprocessorSinCosBound takes the
// instruction in both passes, with no difference at all. Nodes and
// perihelia of one turn, as catalogues give them, stay within the range.
constexpr long double kQuickSineRange = 8.0L;
constexpr double kQuickRelativeError = 0x1p-62;
constexpr double kQuickReductionError = 0x1p-67;
constexpr long double kQuarterTurn = 0.785398163397448309615660845819875721L;
// A bound of the rounding of one operation in both passes together: half a
// unit in the last place of an extended real each, 2^-64 of the result's
// size.
constexpr double kTwoRoundings = 0x1p-63;

enum class Sines { kExact, kQuick };

// What the bound of a value computed from the quick sines needs: a bound of
// its size, and a bound of its distance from the same computation from the
// library's sines. Both are upper bounds, held as doubles (their own
// rounding, 2^-53 of them, is far inside the margins below).
struct Bounded {
  double size;
  double error;
};

Bounded operator*(Bounded a, Bounded b) {
  const double size = a.size * b.size;
  return {size, b.size * a.error + a.size * b.error + a.error * b.error + kTwoRoundings * size};
}
// The rounding of a statement's last sum is RoundsAlike's.
Bounded operator+(Bounded a, Bounded b) { return {a.size + b.size, a.error + b.error}; }

// True when every extended real within the bound of wide, a statement's own
// value, rounds to the double wide rounds to. The reach is a quarter more
// than the bound, for what the bound leaves out (the other pass's slightly
// other sizes and roundings, of the second order), and 2^-62 of wide for the
// rounding of the statement's last operation in both passes and of this
// test's own sum. The double's rounding interval reaches half a unit in its
// last place either side, a quarter on the side towards zero of a power of
// two; a double below 2^-969 is not vouched for.
bool RoundsAlike(long double wide, Bounded bound) {
  const double stored = static_cast<double>(wide);
  const auto bits = std::bit_cast<std::uint64_t>(stored);
  const auto exponent = static_cast<int>((bits >> 52) & 0x7FF);
  if (exponent < 54 || exponent == 0x7FF) return false;
  const bool power_of_two = (bits & ((std::uint64_t{1} << 52) - 1)) == 0;
  // Half a unit in the last place, 2^(exponent - 1076), as a double.
  const auto half_unit = std::bit_cast<double>(static_cast<std::uint64_t>(exponent - 53) << 52);
  const double room = power_of_two ? half_unit / 2 : half_unit;
  const long double reach = 1.25L * bound.error + 0x1p-62L * std::fabs(wide);
  return std::fabs(wide - static_cast<long double>(stored)) + reach < room;
}

bool InQuickRange(long double x) { return std::fabs(x) <= kQuickSineRange; }  // false for a NaN

// A quick sine or cosine of x with its bound.
Bounded Quick(long double x, long double value) {
  const long double ax = std::fabs(x);
  const auto size = static_cast<double>(std::fabs(value));
  if (ax < CoprocessorSinCosBound) return {size, 0.0};
  return {size,
          kQuickRelativeError * size + (ax > kQuarterTurn ? kQuickReductionError * static_cast<double>(ax) : 0.0)};
}

// The coprocessor's own sine and cosine. Elsewhere than on x86-64 there is
// none and SinCos stands in (SinCos takes this only on x86-64).
void CoprocessorSinCos(long double x, long double& sine, long double& cosine) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
#else
  SinCos(x, sine, cosine);
#endif
}

// The polynomial coefficients are seconds of arc per power of the time
// arguments, held in extended precision as the polynomials use them. T is
// the starting epoch and t the interval, both in thousands of years.
// With Sines::kQuick the pass takes the coprocessor's sines and returns
// false, its results not to be used, when it cannot vouch for them (above);
// with Sines::kExact it takes sin_cos and returns true.
bool ReduceOnce(Sines sines, double from_year, double to_year, double& inclination, double& node, double& perihelion) {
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
  const long double node_from_axis = static_cast<long double>(n0) - axis;
  const bool quick = sines == Sines::kQuick;
  if (quick) {
    if (!InQuickRange(i0) || !InQuickRange(eta) || !InQuickRange(node_from_axis)) return false;
    CoprocessorSinCos(i0, sin_i0, cos_i0);
    CoprocessorSinCos(eta, sin_eta, cos_eta);
    CoprocessorSinCos(node_from_axis, sin_node, cos_node);
  } else {
    sin_cos(i0, sin_i0, cos_i0);
    sin_cos(eta, sin_eta, cos_eta);
    sin_cos(node_from_axis, sin_node, cos_node);
  }
  // These are the extended-precision factors of the statements below and
  // are checked with them: the sticky flags of a fault here reach the check
  // of the first store that uses them.

  // New inclination: arccos c through the polynomial arcsine, folded into
  // the second quadrant for a negative cosine. Rounding can leave |c| a hair
  // above 1; the square root of the slightly negative 1 - c*c is then 0.
  const long double c_wide = cos_i0 * cos_eta + sin_i0 * sin_eta * cos_node;
  const double c = ORLAX_FP_STORE(c_wide);
  long double sine_squared = 1.0L - static_cast<long double>(c) * c;
  if (sine_squared < 0.0L) sine_squared = 0.0L;
  const double sine = ORLAX_FP_STORE(std::sqrt(sine_squared));
  double i = ArcSinApprox(sine);
  if (c < 0.0) i = ORLAX_FP_STORE(kPi - i);

  // New node.
  const long double node_x_wide = -sin_eta * cos_i0 + cos_eta * sin_i0 * cos_node;
  double x = ORLAX_FP_STORE(node_x_wide);
  const long double node_y_wide = sin_i0 * sin_node;
  double y = ORLAX_FP_STORE(node_y_wide);
  const double new_node = ORLAX_FP_STORE(static_cast<long double>(FullCircleAngle(x, y)) + psi);

  // New argument of perihelion.
  const long double perihelion_x_wide = sin_i0 * cos_eta - cos_i0 * sin_eta * cos_node;
  x = ORLAX_FP_STORE(perihelion_x_wide);
  const long double perihelion_y_wide = -sin_eta * sin_node;
  y = ORLAX_FP_STORE(perihelion_y_wide);
  const double new_perihelion = ORLAX_FP_STORE(static_cast<long double>(FullCircleAngle(x, y)) + w0);

  if (quick) {
    const Bounded si = Quick(i0, sin_i0), ci = Quick(i0, cos_i0);
    const Bounded se = Quick(eta, sin_eta), ce = Quick(eta, cos_eta);
    const Bounded sn = Quick(node_from_axis, sin_node), cn = Quick(node_from_axis, cos_node);
    // The statements' products in their own order; signs do not matter.
    if (!RoundsAlike(c_wide, ci * ce + si * se * cn) || !RoundsAlike(node_x_wide, se * ci + ce * si * cn) ||
        !RoundsAlike(node_y_wide, si * sn) || !RoundsAlike(perihelion_x_wide, si * ce + ci * se * cn) ||
        !RoundsAlike(perihelion_y_wide, se * sn)) {
      return false;
    }
  }

  // Back to degrees: the inclination as it is (it lies in 0..180), the
  // other two folded into one turn.
  inclination = ORLAX_FP_STORE(static_cast<long double>(i) * DegPerRad);
  perihelion = NormalizeDegrees(ORLAX_FP_STORE(static_cast<long double>(new_perihelion) * DegPerRad));
  node = NormalizeDegrees(ORLAX_FP_STORE(static_cast<long double>(new_node) * DegPerRad));
  return true;
}

}  // namespace

long double CoprocessorSinCosBound = kMeasuredSinCosBound;

QuickPassCounts QuickPasses() { return quick_passes; }

void SetSinCos(SinCosFunction function) { sin_cos = function != nullptr ? function : SinCos; }

void SinCos(long double x, long double& sine, long double& cosine) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (std::fabs(x) < CoprocessorSinCosBound) {
    CoprocessorSinCos(x, sine, cosine);
    return;
  }
#endif
  sincosl(x, &sine, &cosine);
}

// The reduction runs once with the floating-point checks deferred and its
// flags read at the end (the quick pass, and the pass with the library's
// sines when the quick one does not stand). Only when a statement faulted does it run again
// from the same inputs, recording the first statement whose check finds a
// flag raised: the statement the one-pass form would have ended at.
ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node,
                                  double perihelion) {
  FpClear();
  ReducedElements result{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
  SetFpChecksDeferred(true);
  // The quick pass first, unless a test has put other sines in place or the
  // coprocessor does not round as its bounds assume; its results stand when
  // it vouches for them and raised no fault.
  bool quick_stands = false;
  if (sin_cos == SinCos && FpExtendedToNearest()) {
    quick_stands = ReduceOnce(Sines::kQuick, from_year, to_year, result.inclination, result.node, result.perihelion) &&
                   !FpRaised();
    ++quick_passes.tried;
    if (quick_stands) ++quick_passes.stood;
  }
  if (!quick_stands) {
    FpClear();
    result = ReducedElements{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
    ReduceOnce(Sines::kExact, from_year, to_year, result.inclination, result.node, result.perihelion);
  }
  SetFpChecksDeferred(false);
  if (FpRaised()) {
    FpClear();
    result = ReducedElements{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
    StartFpRecording();
    ReduceOnce(Sines::kExact, from_year, to_year, result.inclination, result.node, result.perihelion);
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
