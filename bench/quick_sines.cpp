// Checks the quick pass of the reduction of elements, which takes the
// coprocessor's fsincos for every angle of at most 8 radians and keeps its
// results only where the bound of how far fsincos lies from the library's
// sincosl shows that they are the library's very doubles.
//
// First the bound itself: on random arguments in [-8, 8], near the
// multiples of a right angle (where the instruction's reduction by its
// 66-bit pi shows most) and on arguments spread over the binades, the
// largest difference between the two methods' sine and cosine as a share of
// the bound the reduction uses, 2^-62 of the coprocessor's value plus, above
// a quarter turn, 2^-67 of the angle. It must stay well below 1.
//
// Then the whole reduction: random orbits reduced with the quick pass and
// with the library's sines alone must give the same doubles bit for bit;
// the share of quick passes that stood is reported.
//
// Usage: quick_sines [arguments [orbits]]   (defaults 20000000 and 10000000)

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "epoch/angles.h"
#include "epoch/reduction.h"

namespace {

using namespace orlax::epoch;

// The bound as the reduction takes it.
constexpr long double kRelative = 0x1p-62L;
constexpr long double kReduction = 0x1p-67L;
constexpr long double kQuarterTurn = 0.785398163397448309615660845819875721L;
constexpr long double kRightAngle = 1.570796326794896619231321691639751442L;

long double Bound(long double x, long double value) {
  return kRelative * std::fabs(value) + (std::fabs(x) > kQuarterTurn ? kReduction * std::fabs(x) : 0.0L);
}

void Coprocessor(long double x, long double& sine, long double& cosine) {
  __asm__("fsincos" : "=t"(cosine), "=u"(sine) : "0"(x));
}

struct Worst {
  long double share = 0.0L;
  long double at = 0.0L;
  void Take(long double x) {
    long double s1 = 0.0L, c1 = 0.0L, s2 = 0.0L, c2 = 0.0L;
    Coprocessor(x, s1, c1);
    sincosl(x, &s2, &c2);
    // Sized by the coprocessor's values, as the reduction sizes it.
    const long double a = std::fabs(s1 - s2) / Bound(x, s1);
    const long double b = std::fabs(c1 - c2) / Bound(x, c1);
    const long double m = a > b ? a : b;
    if (m > share) {
      share = m;
      at = x;
    }
  }
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int main(int argc, char** argv) {
  const long arguments = argc > 1 ? std::atol(argv[1]) : 20000000;
  const long orbits = argc > 2 ? std::atol(argv[2]) : 10000000;
  std::mt19937_64 random(5);

  Worst uniform, right_angles, spread;
  std::uniform_real_distribution<double> within(-8.0, 8.0);
  for (long k = 0; k < arguments; ++k) {
    // Every bit of the 64-bit significand drawn, not only a double's 53.
    uniform.Take(static_cast<long double>(within(random)) + static_cast<long double>(within(random)) * 0x1p-56L);
  }
  for (int m = -5; m <= 5; ++m) {
    for (long k = -arguments / 40; k <= arguments / 40; ++k) {
      right_angles.Take(m * kRightAngle + static_cast<long double>(k) * 1e-19L);
      right_angles.Take(m * kRightAngle + static_cast<long double>(k) * 1e-12L);
    }
  }
  // From the instruction's bound up: below it both kinds of sine are the
  // instruction's.
  std::uniform_real_distribution<double> binade(-6.0, 3.0);
  for (long k = 0; k < arguments / 4; ++k) {
    const long double x = std::exp2(static_cast<long double>(binade(random)));
    spread.Take(x);
    spread.Take(-x);
  }
  std::printf("largest difference of fsincos from sincosl, as a share of the bound:\n");
  std::printf("  uniform in [-8, 8]       %.3Lf (at %.21Lg)\n", uniform.share, uniform.at);
  std::printf("  near the right angles    %.3Lf (at %.21Lg)\n", right_angles.share, right_angles.at);
  std::printf("  spread over the binades  %.3Lf (at %.21Lg)\n", spread.share, spread.at);

  struct Years {
    double from, to;
  };
  const Years years[] = {{1950, 2000}, {2000, 1950}, {1900, 2100}, {-4000, 3000}, {2000, 2000.5}};
  std::uniform_real_distribution<double> inclination(0.0, 180.0);
  std::uniform_real_distribution<double> turn(-360.0, 720.0);
  QuickPassCounts passes{0, 0};
  long differing = 0;
  for (long k = 0; k < orbits; ++k) {
    const Years& y = years[k % 5];
    const double i = inclination(random);
    const double n = turn(random);
    const double w = turn(random);
    const ReducedElements quick = TryReduceElements(y.from, y.to, i, n, w, passes);
    const ReducedElements exact = TryReduceElements(y.from, y.to, i, n, w, SinCos);
    if (!SameBits(quick.inclination, exact.inclination) || !SameBits(quick.node, exact.node) ||
        !SameBits(quick.perihelion, exact.perihelion) || quick.fault.code != exact.fault.code) {
      if (++differing <= 10) std::printf("  differs: %.17g %.17g %.17g, years %g %g\n", i, n, w, y.from, y.to);
    }
  }
  std::printf(
      "%ld orbits: %ld differ from the library's sines alone; the quick pass stood for %.2f%%\n", orbits, differing,
      100.0 * static_cast<double>(passes.stood) / static_cast<double>(passes.tried));
  const bool sound = differing == 0 && uniform.share < 1 && right_angles.share < 1 && spread.share < 1;
  return sound ? 0 : 1;
}
