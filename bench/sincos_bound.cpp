// Measures the magnitude below which the coprocessor's fsincos gives the
// reduction of elements the same results as the library's sincosl.
//
// The reduction takes three sines: of the inclination, of eta (below 0.01
// rad for any years in use) and of the node measured from the axis of the
// ecliptic's rotation (node - Pi). For each binade [2^k, 2^(k+1)) of radians,
// orbits are drawn at random with the inclination in that binade and, for
// every second orbit, the node from the axis too (else the node anywhere in
// the binade), the argument of perihelion anywhere in one turn and the
// years from a few pairs. Each orbit is reduced with the coprocessor below
// 2^(k+1) and below 2^k, so that the two runs differ only in how the
// arguments of this binade are taken, and the stored doubles and printed
// texts (six decimals, as the converter prints them) of the results are
// compared. The bound is the lowest binade with a stored difference.
//
// Usage: sincos_bound [orbits-per-binade [first-binade last-binade]]
// (defaults 200000, -8 and 62).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "epoch/angles.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"

namespace {

using namespace orlax::epoch;

struct Orbit {
  double from_year, to_year, inclination, node, perihelion;
};

// The bound of the run in hand: the coprocessor's instruction below it, the
// library's sincosl above, as SinCos does with its fixed bound. Given to the
// reduction as its sines, which also turns the quick pass off.
long double bound_in_use = kCoprocessorSinCosBound;
void SinCosWithBound(long double x, long double& sine, long double& cosine) {
  if (std::fabs(x) < bound_in_use) {
    CoprocessorSinCos(x, sine, cosine);
  } else {
    sincosl(x, &sine, &cosine);
  }
}

ReducedElements Reduce(const Orbit& o, long double bound) {
  bound_in_use = bound;
  return TryReduceElements(o.from_year, o.to_year, o.inclination, o.node, o.perihelion, SinCosWithBound);
}

bool SamePrinted(double a, double b) {
  char ta[kFormatBufferSize];
  char tb[kFormatBufferSize];
  const int na = FormatResult(a, 0, ta);
  const int nb = FormatResult(b, 0, tb);
  return na == nb && std::memcmp(ta, tb, static_cast<std::size_t>(na)) == 0;
}

bool SameStored(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The axis longitude Pi in radians for the years, as the reduction computes
// it (to a few ulps, which is all the placing of the node needs).
double AxisRadians(double from_year, double to_year) {
  const double big_t = (from_year - 1900.0) / 1000.0;
  const double t = (to_year - 1900.0) / 1000.0 - big_t;
  const double arcsec = 32869.0 * big_t + 56.0 * big_t * big_t - (8694.0 + 55.0 * big_t) * t + 3.0 * t * t;
  return (arcsec / 3600.0 + 173.950833) / DegPerRad;
}

}  // namespace

int main(int argc, char** argv) {
  const long orbits = argc > 1 ? std::atol(argv[1]) : 200000;
  const int first_binade = argc > 3 ? std::atoi(argv[2]) : -8;
  const int last_binade = argc > 3 ? std::atoi(argv[3]) : 62;
  std::mt19937_64 random(20240614);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::uniform_real_distribution<double> turn(0.0, 360.0);
  const double years[][2] = {{1950, 2000}, {2000, 1950}, {1900, 2100}, {2000, 2025}};
  int first_stored = 999;
  int first_printed = 999;
  std::printf("binade (rad)  orbits  stored differ  printed differ\n");
  for (int k = first_binade; k <= last_binade; ++k) {
    long stored = 0;
    long printed = 0;
    for (long n = 0; n < orbits; ++n) {
      const double* y = years[n % 4];
      const double inc_rad = std::ldexp(unit(random), k) * ((n & 4) != 0 ? -1 : 1);
      const double offset_rad = std::ldexp(unit(random), k) * ((n & 8) != 0 ? -1 : 1);
      const double node_rad = (n & 1) != 0 ? AxisRadians(y[0], y[1]) + offset_rad : offset_rad;
      const Orbit o{y[0], y[1], inc_rad * DegPerRad, node_rad * DegPerRad, turn(random)};
      const ReducedElements a = Reduce(o, std::ldexp(1.0L, k + 1));
      const ReducedElements b = Reduce(o, std::ldexp(1.0L, k));
      if (a.fault.code != 0 || b.fault.code != 0) continue;
      const double va[3] = {a.inclination, a.node, a.perihelion};
      const double vb[3] = {b.inclination, b.node, b.perihelion};
      bool s = false;
      bool p = false;
      for (int e = 0; e < 3; ++e) {
        s = s || !SameStored(va[e], vb[e]);
        p = p || !SamePrinted(va[e], vb[e]);
      }
      stored += s ? 1 : 0;
      printed += p ? 1 : 0;
    }
    std::printf("2^%-3d %10ld %14ld %15ld\n", k, orbits, stored, printed);
    if (stored > 0 && k < first_stored) first_stored = k;
    if (printed > 0 && k < first_printed) first_printed = k;
  }
  std::printf("first binade with a stored difference: 2^%d rad\n", first_stored);
  std::printf("first binade with a printed difference: 2^%d rad\n", first_printed);
  return 0;
}
