#include "epoch/angles.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "epoch/angle_steps.h"
#include "epoch/fp_state.h"

namespace orlax::epoch {
namespace {

constexpr double kFullTurnDegrees = 360.0;

// From 2^56 degrees on, a double is a multiple of 16 and "x - 360", rounded
// to a double, is no longer exact; above 2^62, 360 is below half an ulp
// and the subtraction leaves x unchanged, so the step rule never ends.
// 2^62 itself still moves: its first step lands below it, where the ulp is
// 512, on 2^62 - 512.
constexpr double kFirstInexactStep = 72057594037927936.0;  // 2^56
constexpr double kLastMovingStep = 4611686018427387904.0;  // 2^62
constexpr std::uint64_t kFirstInexactStepInt = std::uint64_t{1} << 56;
constexpr std::uint64_t kFullTurnInt = 360;

// One step of the rule on a magnitude v (an integer in 2^56..2^62): v - 360,
// exact in extended precision, rounded to the nearest double (ties to even).
std::uint64_t RoundedStep(std::uint64_t v) {
  return static_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(v - kFullTurnInt)));
}

// Runs the rounded steps of the rule on magnitude v, 2^56 <= v <= 2^62, until
// it drops below 2^56, where every later step is exact. Inside one binade
// [top, 2 top) every step whose exact difference stays in the binade takes
// away the same amount d (360 rounded to a multiple of the binade's ulp;
// where 360 is a tie, as at ulp 16, the first step makes the value an even
// multiple and from then on d is fixed), so those steps are taken at once.
// Two single steps settle d; at most six binades are crossed.
std::uint64_t StepHugeMagnitude(std::uint64_t v) {
  while (v >= kFirstInexactStepInt) {
    const std::uint64_t top = std::bit_floor(v);
    if (v - kFullTurnInt < top) {  // this step leaves the binade
      v = RoundedStep(v);
      continue;
    }
    const std::uint64_t after_first = RoundedStep(v);
    if (after_first - kFullTurnInt < top) {
      v = RoundedStep(after_first);
      continue;
    }
    const std::uint64_t after_second = RoundedStep(after_first);
    const std::uint64_t step = after_first - after_second;
    // From after_first on, every step with an exact difference of at least
    // top takes away `step`; count them and take them together.
    const std::uint64_t steps = (after_first - kFullTurnInt - top) / step + 1;
    v = after_first - steps * step;
  }
  return v;
}

// The remainder of x by 360 with the sign of x, exactly, for |x| < 2^56:
// what fmod gives, but in a fixed number of operations (fmod's own time grows
// with the magnitude). The quotient below 2^48 is taken whole, the product
// and the difference are exact in extended precision (x has 53 bits, the
// remainder at most 9 bits above them), and a quotient one off through the
// rounding of the division is put right by one more exact step.
double TurnRemainder(double x) {
  // The quotient in double precision: truncating it to an integer is one
  // quick instruction there, and its rounding is put right below.
  const auto turns = static_cast<std::int64_t>(x / 360.0);
  long double r = x - static_cast<long double>(turns) * 360.0L;
  if (x > 0.0) {
    if (r < 0.0L) r += 360.0L;
    if (r >= 360.0L) r -= 360.0L;
  } else {
    if (r > 0.0L) r -= 360.0L;
    if (r <= -360.0L) r += 360.0L;
  }
  return static_cast<double>(r);
}

}  // namespace

std::int16_t SignOf(double x) {
  if (x == 0.0) return 0;
  return x < 0.0 ? std::int16_t{-1} : std::int16_t{1};
}

// No statement here can raise invalid, division by zero or overflow: the
// remainder is exact, the one addition stays below 360 and the magnitudes
// converted to integers are at most 2^62, so there is no floating-point check
// in this function. The comparisons are the quiet ones
// so that a NaN passes through untouched, as the step rule passes it.
double NormalizeDegrees(double x) {
  if (!std::isgreater(x, kFullTurnDegrees) && !std::isless(x, 0.0)) return x;
  const double magnitude = std::fabs(x);
  // Above 2^62, and for the infinities, the rule never ends; any value in
  // 0..360 will do, and 0 is as good as any.
  if (!(magnitude <= kLastMovingStep)) return 0.0;
  if (magnitude >= kFirstInexactStep) {
    const auto folded = static_cast<double>(StepHugeMagnitude(static_cast<std::uint64_t>(magnitude)));
    x = std::copysign(folded, x);
    if (!std::isgreater(x, kFullTurnDegrees) && !std::isless(x, 0.0)) return x;
  }
  // Below 2^56 each step of the rule is exact, so the rule ends on the exact
  // remainder. Above 360 it ends in (0, 360]: a remainder of 0 means 360.
  // Below 0 it ends in [0, 360): the last step adds 360 to a value in
  // (-360, 0), evaluated in extended precision and stored as a double as
  // every step is, and a whole number of turns ends on +0.
  const double remainder = TurnRemainder(x);
  if (x > 0.0) return remainder == 0.0 ? kFullTurnDegrees : remainder;
  return remainder < 0.0 ? static_cast<double>(remainder + static_cast<long double>(kFullTurnDegrees)) : 0.0;
}

double ArcSinApprox(double x) {
  fp::CheckedStore store;
  return angle_steps::ArcSin(x, store);
}

double FullCircleAngle(double x, double y) {
  fp::CheckedStore store;
  return angle_steps::FullCircle(x, y, store);
}

}  // namespace orlax::epoch
