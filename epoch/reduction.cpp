#include "epoch/reduction.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/run_error.h"
#include "common/units.h"
#include "epoch/angle_steps.h"
#include "epoch/angles.h"
#include "epoch/fp_state.h"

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

// The places of the reduction's stores, as the run-time error report has
// always named them (lines of the first form of this unit, kept so that a
// report reads the same as before).
constexpr Place At(std::uint16_t line) { return Place{kSourceUnit, line}; }
constexpr Place kStart = At(0x86);
constexpr Place kEnd = At(0x87);
constexpr Place kInterval = At(0x88);
constexpr Place kEtaArcsec = At(0x8C);
constexpr Place kEta = At(0x8E);
constexpr Place kAxisArcsec = At(0x92);
constexpr Place kAxis = At(0x93);
constexpr Place kPrecessionArcsec = At(0x97);
constexpr Place kPsi = At(0x99);
constexpr Place kInclinationRad = At(0x9D);
constexpr Place kPerihelionRad = At(0x9E);
constexpr Place kNodeRad = At(0x9F);
constexpr Place kEtaRad = At(0xA0);
constexpr Place kAxisRad = At(0xA1);
constexpr Place kPsiRad = At(0xA2);
constexpr Place kCosine = At(0xBE);
constexpr Place kSine = At(0xC1);
constexpr Place kSecondQuadrant = At(0xC3);
constexpr Place kNodeX = At(0xC7);
constexpr Place kNodeY = At(0xC9);
constexpr Place kNewNode = At(0xCA);
constexpr Place kPerihelionX = At(0xCE);
constexpr Place kPerihelionY = At(0xD0);
constexpr Place kNewPerihelion = At(0xD1);
constexpr Place kInclinationDeg = At(0xE1);
constexpr Place kPerihelionDeg = At(0xE2);
constexpr Place kNodeDeg = At(0xE3);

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
// doubles every time. An angle below kCoprocessorSinCosBound takes the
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

// The size of value, a quick sine or cosine of x, and the bound of its error
// from the library's sine or cosine of x.
Bounded QuickErrorBound(long double x, long double value) {
  const long double ax = std::fabs(x);
  const auto size = static_cast<double>(std::fabs(value));
  if (ax < kCoprocessorSinCosBound) return {size, 0.0};
  return {size,
          kQuickRelativeError * size + (ax > kQuarterTurn ? kQuickReductionError * static_cast<double>(ax) : 0.0)};
}

// The polynomial coefficients are seconds of arc per power of the time
// arguments, held in extended precision as the polynomials use them. T is
// the starting epoch and t the interval, both in thousands of years.
// With Sines::kQuick the pass takes the coprocessor's sines and returns
// false, its results not to be used, when it cannot vouch for them (above);
// with Sines::kExact it takes sin_cos and returns true. Each store goes
// through store, with its place.
template <Sines sines, typename Store>
bool ReduceOnce(SinCosFunction sin_cos, Store& store, double from_year, double to_year, double& inclination,
                double& node, double& perihelion) {
  const double start = store(static_cast<double>((from_year - kTimeOriginYear) / kYearsPerTimeUnit), kStart);  // T
  const double end = store(static_cast<double>((to_year - kTimeOriginYear) / kYearsPerTimeUnit), kEnd);        // T2
  const double t = store(static_cast<double>(static_cast<long double>(end) - start), kInterval);
  const long double tt = start;  // T, for reading the polynomials

  // eta: inclination of the ecliptic of the end epoch on that of the start.
  const double eta_arcsec =
      store(static_cast<double>(t * (471.07L - 6.75L * tt + 0.57L * tt * tt) +
                                static_cast<long double>(t) * t * (0.57L * tt - 3.37L) + 0.05L * t * t * t),
            kEtaArcsec);
  double eta = store(static_cast<double>(eta_arcsec / kArcsecondsPerDegree), kEta);

  // Pi: longitude of the axis of that rotation.
  const double axis_arcsec = store(
      static_cast<double>(32869.0L * tt + 56.0L * tt * tt - (8694.0L + 55.0L * tt) * t + 3.0L * t * t), kAxisArcsec);
  double axis = store(static_cast<double>(axis_arcsec / kArcsecondsPerDegree + kAxisLongitudeAtOriginDeg), kAxis);

  // psi = Pi + p, p the general precession in longitude.
  const double precession_arcsec =
      store(static_cast<double>(t * (50256.41L + 222.29L * tt + 0.26L * tt * tt) +
                                static_cast<long double>(t) * t * (111.15L + 0.26L * tt) + 0.1L * t * t * t),
            kPrecessionArcsec);
  double psi = store(static_cast<double>(precession_arcsec / kArcsecondsPerDegree + axis), kPsi);

  // Into radians, in this order: inclination, perihelion, node, then eta,
  // Pi and psi.
  const double i0 = store(static_cast<double>(inclination / static_cast<long double>(DegPerRad)), kInclinationRad);
  const double w0 = store(static_cast<double>(perihelion / static_cast<long double>(DegPerRad)), kPerihelionRad);
  const double n0 = store(static_cast<double>(node / static_cast<long double>(DegPerRad)), kNodeRad);
  eta = store(static_cast<double>(eta / static_cast<long double>(DegPerRad)), kEtaRad);
  axis = store(static_cast<double>(axis / static_cast<long double>(DegPerRad)), kAxisRad);
  psi = store(static_cast<double>(psi / static_cast<long double>(DegPerRad)), kPsiRad);

  long double sin_i0 = 0.0L;
  long double cos_i0 = 0.0L;
  long double sin_eta = 0.0L;
  long double cos_eta = 0.0L;
  long double sin_node = 0.0L;
  long double cos_node = 0.0L;
  const long double node_from_axis = static_cast<long double>(n0) - axis;
  constexpr bool quick = sines == Sines::kQuick;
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
  const double c = store(static_cast<double>(c_wide), kCosine);
  long double sine_squared = 1.0L - static_cast<long double>(c) * c;
  if (sine_squared < 0.0L) sine_squared = 0.0L;
  const double sine = store(static_cast<double>(std::sqrt(sine_squared)), kSine);
  double i = angle_steps::ArcSin(sine, store);
  if (c < 0.0) i = store(static_cast<double>(kPi - i), kSecondQuadrant);

  // New node.
  const long double node_x_wide = -sin_eta * cos_i0 + cos_eta * sin_i0 * cos_node;
  double x = store(static_cast<double>(node_x_wide), kNodeX);
  const long double node_y_wide = sin_i0 * sin_node;
  double y = store(static_cast<double>(node_y_wide), kNodeY);
  const double new_node =
      store(static_cast<double>(static_cast<long double>(angle_steps::FullCircle(x, y, store)) + psi), kNewNode);

  // New argument of perihelion.
  const long double perihelion_x_wide = sin_i0 * cos_eta - cos_i0 * sin_eta * cos_node;
  x = store(static_cast<double>(perihelion_x_wide), kPerihelionX);
  const long double perihelion_y_wide = -sin_eta * sin_node;
  y = store(static_cast<double>(perihelion_y_wide), kPerihelionY);
  const double new_perihelion =
      store(static_cast<double>(static_cast<long double>(angle_steps::FullCircle(x, y, store)) + w0), kNewPerihelion);

  if (quick) {
    const Bounded si = QuickErrorBound(i0, sin_i0), ci = QuickErrorBound(i0, cos_i0);
    const Bounded se = QuickErrorBound(eta, sin_eta), ce = QuickErrorBound(eta, cos_eta);
    const Bounded sn = QuickErrorBound(node_from_axis, sin_node), cn = QuickErrorBound(node_from_axis, cos_node);
    // The statements' products in their own order; signs do not matter.
    if (!RoundsAlike(c_wide, ci * ce + si * se * cn) || !RoundsAlike(node_x_wide, se * ci + ce * si * cn) ||
        !RoundsAlike(node_y_wide, si * sn) || !RoundsAlike(perihelion_x_wide, si * ce + ci * se * cn) ||
        !RoundsAlike(perihelion_y_wide, se * sn)) {
      return false;
    }
  }

  // Back to degrees: the inclination as it is (it lies in 0..180), the
  // other two folded into one turn.
  inclination = store(static_cast<double>(static_cast<long double>(i) * DegPerRad), kInclinationDeg);
  perihelion = NormalizeDegrees(
      store(static_cast<double>(static_cast<long double>(new_perihelion) * DegPerRad), kPerihelionDeg));
  node = NormalizeDegrees(store(static_cast<double>(static_cast<long double>(new_node) * DegPerRad), kNodeDeg));
  return true;
}

// One orbit alone, in the policy's floating-point state with no flag
// raised; returns with the flags cleared. The passes run with the checks
// deferred and the flags read at the end of each (the quick pass, and the
// pass with the exact sines when the quick one does not stand). Only when a
// statement faulted does it run again from the same inputs, recording the
// first statement whose check finds a flag raised: the statement the
// run-time checks would have ended the program at. The quick pass, when
// taken, is counted into passes.
ReducedElements ReduceAlone(SinCosFunction sin_cos, QuickPassCounts& passes, double from_year, double to_year,
                            double inclination, double node, double perihelion) {
  ReducedElements result{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
  fp::QuietStore quiet;
  bool quick_stands = false;
  if (sin_cos == nullptr) {
    quick_stands = ReduceOnce<Sines::kQuick>(SinCos, quiet, from_year, to_year, result.inclination, result.node,
                                             result.perihelion);
    fp::Barrier(result.inclination, result.node, result.perihelion);
    quick_stands = quick_stands && fp::FaultCode() == 0;
    ++passes.tried;
    if (quick_stands) ++passes.stood;
    sin_cos = SinCos;
  }
  if (!quick_stands) {
    fp::Clear();
    fp::Barrier(from_year, to_year, inclination, node, perihelion);
    result = ReducedElements{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
    ReduceOnce<Sines::kExact>(sin_cos, quiet, from_year, to_year, result.inclination, result.node, result.perihelion);
    fp::Barrier(result.inclination, result.node, result.perihelion);
  }
  if (fp::FaultCode() != 0) {
    fp::Clear();
    fp::Barrier(from_year, to_year, inclination, node, perihelion);
    result = ReducedElements{inclination, node, perihelion, FpFault{0, Place{0, 0}}};
    fp::RecordingStore recording;
    ReduceOnce<Sines::kExact>(sin_cos, recording, from_year, to_year, result.inclination, result.node,
                              result.perihelion);
    result.fault = recording.first;
  }
  fp::Clear();
  return result;
}

ReducedElements TryReduce(SinCosFunction sin_cos, QuickPassCounts& passes, double from_year, double to_year,
                          double inclination, double node, double perihelion) {
  const fp::Saved saved = fp::Enter();
  fp::Barrier(from_year, to_year, inclination, node, perihelion);
  const ReducedElements result = ReduceAlone(sin_cos, passes, from_year, to_year, inclination, node, perihelion);
  fp::Leave(saved);
  return result;
}

// The orbits first..end of a batch together, in the policy's
// floating-point state, the flags cleared before and read once after them
// all. True when no flag that means a fault was raised: then results hold
// every orbit's elements and the block's quick passes are counted into
// passes; otherwise nothing is counted and the block must be reduced again.
bool ReduceBlockTogether(double from_year, double to_year, std::size_t first, std::size_t end,
                         const double* inclination, const double* node, const double* perihelion,
                         ReducedElements* results, QuickPassCounts& passes) {
  fp::Clear();
  fp::Barrier(from_year, to_year);
  QuickPassCounts block{0, 0};
  fp::QuietStore quiet;
  for (std::size_t k = first; k < end; ++k) {
    ReducedElements r{inclination[k], node[k], perihelion[k], FpFault{0, Place{0, 0}}};
    ++block.tried;
    if (ReduceOnce<Sines::kQuick>(SinCos, quiet, from_year, to_year, r.inclination, r.node, r.perihelion)) {
      ++block.stood;
    } else {
      r = ReducedElements{inclination[k], node[k], perihelion[k], FpFault{0, Place{0, 0}}};
      ReduceOnce<Sines::kExact>(SinCos, quiet, from_year, to_year, r.inclination, r.node, r.perihelion);
    }
    results[k] = r;
  }
  if (fp::FaultCode() != 0) return false;
  passes.tried += block.tried;
  passes.stood += block.stood;
  return true;
}

// The orbits first..end of a batch each alone, as TryReduceElements
// reduces it, a fault's code and place included.
void ReduceBlockAlone(double from_year, double to_year, std::size_t first, std::size_t end, const double* inclination,
                      const double* node, const double* perihelion, ReducedElements* results, QuickPassCounts& passes) {
  for (std::size_t k = first; k < end; ++k) {
    fp::Clear();
    fp::Barrier(from_year, to_year);
    results[k] = ReduceAlone(nullptr, passes, from_year, to_year, inclination[k], node[k], perihelion[k]);
  }
}

}  // namespace

void CoprocessorSinCos(long double x, long double& sine, long double& cosine) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __asm__("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
#else
  sincosl(x, &sine, &cosine);
#endif
}

void SinCos(long double x, long double& sine, long double& cosine) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (std::fabs(x) < kCoprocessorSinCosBound) {
    CoprocessorSinCos(x, sine, cosine);
    return;
  }
#endif
  sincosl(x, &sine, &cosine);
}

ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node,
                                  double perihelion) {
  QuickPassCounts passes{0, 0};
  return TryReduceElements(from_year, to_year, inclination, node, perihelion, passes);
}

ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node, double perihelion,
                                  QuickPassCounts& passes) {
  return TryReduce(nullptr, passes, from_year, to_year, inclination, node, perihelion);
}

ReducedElements TryReduceElements(double from_year, double to_year, double inclination, double node, double perihelion,
                                  SinCosFunction sines) {
  QuickPassCounts passes{0, 0};
  return TryReduce(sines != nullptr ? sines : SinCos, passes, from_year, to_year, inclination, node, perihelion);
}

void ReduceElements(double from_year, double to_year, double& inclination, double& node, double& perihelion) {
  const ReducedElements result = TryReduceElements(from_year, to_year, inclination, node, perihelion);
  if (result.fault.code != 0) RunError(result.fault.code, result.fault.where);
  inclination = result.inclination;
  node = result.node;
  perihelion = result.perihelion;
}

void ReduceBatch(double from_year, double to_year, std::size_t count, const double* inclination, const double* node,
                 const double* perihelion, ReducedElements* results, QuickPassCounts& passes) {
  const fp::Saved saved = fp::Enter();
  for (std::size_t first = 0; first < count; first += kBatchBlock) {
    const std::size_t end = count - first < kBatchBlock ? count : first + kBatchBlock;
    // A block in which some orbit raised a flag: each orbit of it alone.
    if (!ReduceBlockTogether(from_year, to_year, first, end, inclination, node, perihelion, results, passes)) {
      ReduceBlockAlone(from_year, to_year, first, end, inclination, node, perihelion, results, passes);
    }
  }
  fp::Leave(saved);
}

void ReduceBatch(double from_year, double to_year, std::size_t count, const double* inclination, const double* node,
                 const double* perihelion, ReducedElements* results) {
  QuickPassCounts passes{0, 0};
  ReduceBatch(from_year, to_year, count, inclination, node, perihelion, results, passes);
}

}  // namespace orlax::epoch
