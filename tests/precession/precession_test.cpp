// The IAU 2006 and long-term reductions against rotations these tests build
// another way from ERFA's precession quantities (the long-term model's
// ecliptic and equator poles, the IAU 2006 Fukushima-Williams angles), in
// extended precision, on random orbits across the models' years; against
// the published general precession; against the classic reduction; and the
// faults and the batch form.

#include <erfa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "epoch/angles.h"
#include "epoch/reduction.h"
#include "precession/precession.h"

namespace {

using orlax::precession::Elements;
using orlax::precession::Fault;
using orlax::precession::Method;
using orlax::precession::Reduce;
using orlax::precession::ReduceBatch;

using Real = long double;
using Vec = Real[3];
using Mat = Real[3][3];

constexpr Real kPi = 3.141592653589793238462643383279502884L;
constexpr Real kDegPerRad = 180.0L / kPi;
// The accuracy the methods must keep against the reference, in degrees.
constexpr double kTolerance = 1e-9;

void Multiply(const Mat& a, const Mat& b, Mat& out) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

void Cross(const Vec& a, const Vec& b, Vec& out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void Normalize(Vec& v) {
  const Real n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (Real& x : v) x /= n;
}

// The angle between two directions, in degrees, good for tiny angles.
Real AngleBetween(const Vec& a, const Vec& b) {
  Vec c;
  Cross(a, b, c);
  return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) *
         kDegPerRad;
}

// The difference of two angles in degrees, folded into -180..180.
Real AngleDifference(Real a, Real b) {
  Real d = std::fmod(a - b, 360.0L);
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

// The mean ecliptic and equinox of a Julian epoch by the long-term model,
// from its two poles (referred to the J2000.0 mean equator and equinox): the
// equinox is where the ecliptic crosses the equator northwards, the equator
// pole crossed with the ecliptic pole. Rows: equinox, the ecliptic's
// ninety degrees, ecliptic pole.
void LongTermEcliptic(double julian_year, Mat& e) {
  double equator[3];
  double ecliptic[3];
  eraLtpequ(julian_year, equator);
  eraLtpecl(julian_year, ecliptic);
  Vec p = {equator[0], equator[1], equator[2]};
  Vec z = {ecliptic[0], ecliptic[1], ecliptic[2]};
  Normalize(z);
  Vec x;
  Cross(p, z, x);
  Normalize(x);
  Vec y;
  Cross(z, x, y);
  for (int c = 0; c < 3; ++c) {
    e[0][c] = x[c];
    e[1][c] = y[c];
    e[2][c] = z[c];
  }
}

// Axis rotations of the frame by a radians (ERFA's sense).
void RotX(Real a, Mat& m) {
  const Real s = std::sin(a), c = std::cos(a);
  const Mat r = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
  std::copy(&r[0][0], &r[0][0] + 9, &m[0][0]);
}
void RotZ(Real a, Mat& m) {
  const Real s = std::sin(a), c = std::cos(a);
  const Mat r = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  std::copy(&r[0][0], &r[0][0] + 9, &m[0][0]);
}

// The mean ecliptic and equinox of a Julian epoch by IAU 2006, from the
// Fukushima-Williams angles: gamma-bar and phi-bar place the ecliptic of
// date on the GCRS axes, psi-bar is the precession along it; the obliquity
// is not needed for the ecliptic.
void Iau2006Ecliptic(double julian_year, Mat& e) {
  const double mjd = (julian_year - 2000.0) * 365.25 + 51544.5;
  double gamb = 0, phib = 0, psib = 0, epsa = 0;
  eraPfw06(2400000.5, mjd, &gamb, &phib, &psib, &epsa);
  Mat a, b, c, ab;
  RotZ(-psib, a);
  RotX(phib, b);
  RotZ(gamb, c);
  Multiply(a, b, ab);
  Multiply(ab, c, e);
}

// The orbit's orientation from its angles (columns: perihelion direction,
// the direction a quarter turn on, the pole), in extended precision.
void Orientation(Real inclination, Real node, Real perihelion, Mat& o) {
  const Real i = std::fmod(inclination, 360.0L) / kDegPerRad;
  const Real n = std::fmod(node, 360.0L) / kDegPerRad;
  const Real w = std::fmod(perihelion, 360.0L) / kDegPerRad;
  const Real si = std::sin(i), ci = std::cos(i), sn = std::sin(n), cn = std::cos(n), sw = std::sin(w),
             cw = std::cos(w);
  const Mat r = {{cn * cw - sn * sw * ci, -cn * sw - sn * cw * ci, sn * si},
                 {sn * cw + cn * sw * ci, -sn * sw + cn * cw * ci, -cn * si},
                 {sw * si, cw * si, ci}};
  std::copy(&r[0][0], &r[0][0] + 9, &o[0][0]);
}

// The worst differences seen, in degrees, for the closing lines.
struct Worst {
  Real inclination = 0, pole = 0, perihelion = 0, longitude = 0;
  void Print(const char* what) const {
    std::printf("%s: worst inclination %.3Le, pole %.3Le, perihelion direction %.3Le, node+-perihelion %.3Le deg\n",
                what, inclination, pole, perihelion, longitude);
  }
};

// The reference rotation from the ecliptic of from_year to that of to_year.
void ReferenceRotation(Method method, double from_year, double to_year, Mat& m) {
  Mat from, to;
  (method == Method::kLongTerm ? LongTermEcliptic : Iau2006Ecliptic)(from_year, from);
  (method == Method::kLongTerm ? LongTermEcliptic : Iau2006Ecliptic)(to_year, to);
  Mat from_t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) from_t[r][c] = from[c][r];
  Multiply(to, from_t, m);
}

// Reduces one orbit by the code and checks it against the reference.
void CheckOrbit(Method method, double from_year, double to_year, Elements in, Worst& worst) {
  SCOPED_TRACE(testing::Message() << "years " << from_year << " -> " << to_year << ", elements " << in.inclination
                                  << " " << in.node << " " << in.perihelion);
  Elements out = in;
  ASSERT_EQ(Reduce(method, from_year, to_year, out), Fault::kNone);
  EXPECT_GE(out.inclination, 0.0);
  EXPECT_LE(out.inclination, 180.0);
  EXPECT_GE(out.node, 0.0);
  EXPECT_LT(out.node, 360.0);
  EXPECT_GE(out.perihelion, 0.0);
  EXPECT_LT(out.perihelion, 360.0);

  Mat m, o, ref;
  ReferenceRotation(method, from_year, to_year, m);
  Orientation(in.inclination, in.node, in.perihelion, o);
  Multiply(m, o, ref);
  Mat got;
  Orientation(out.inclination, out.node, out.perihelion, got);

  const Real ref_inclination = std::atan2(std::hypot(ref[0][2], ref[1][2]), ref[2][2]) * kDegPerRad;
  const Vec ref_pole = {ref[0][2], ref[1][2], ref[2][2]};
  const Vec got_pole = {got[0][2], got[1][2], got[2][2]};
  const Vec ref_perihelion = {ref[0][0], ref[1][0], ref[2][0]};
  const Vec got_perihelion = {got[0][0], got[1][0], got[2][0]};
  Real longitude_error = 0;
  if (ref[2][2] >= 0) {
    const Real ref_sum = std::atan2(ref[1][0] - ref[0][1], ref[0][0] + ref[1][1]) * kDegPerRad;
    longitude_error = AngleDifference(static_cast<Real>(out.node) + out.perihelion, ref_sum);
  } else {
    const Real ref_difference = std::atan2(ref[1][0] + ref[0][1], ref[0][0] - ref[1][1]) * kDegPerRad;
    longitude_error = AngleDifference(static_cast<Real>(out.node) - out.perihelion, ref_difference);
  }
  const Real errors[4] = {std::fabs(out.inclination - ref_inclination), AngleBetween(ref_pole, got_pole),
                          AngleBetween(ref_perihelion, got_perihelion), std::fabs(longitude_error)};
  EXPECT_LE(errors[0], kTolerance) << "inclination";
  EXPECT_LE(errors[1], kTolerance) << "pole direction";
  EXPECT_LE(errors[2], kTolerance) << "perihelion direction";
  EXPECT_LE(errors[3], kTolerance) << "node plus (minus) perihelion";
  worst.inclination = std::max(worst.inclination, errors[0]);
  worst.pole = std::max(worst.pole, errors[1]);
  worst.perihelion = std::max(worst.perihelion, errors[2]);
  worst.longitude = std::max(worst.longitude, errors[3]);
}

// Random orbits: most with any inclination, some within 1e-6 degrees of 0
// or 180 (exactly 0 and 180 among them), some given outside the usual
// ranges (an inclination beyond 180 or below 0, many turns of node).
Elements RandomOrbit(std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double kind = unit(random);
  const double node = 360.0 * unit(random);
  const double perihelion = 360.0 * unit(random);
  if (kind < 0.5) return {180.0 * unit(random), node, perihelion};
  if (kind < 0.65) return {1e-6 * unit(random), node, perihelion};
  if (kind < 0.8) return {180.0 - 1e-6 * unit(random), node, perihelion};
  if (kind < 0.85) return {kind < 0.825 ? 0.0 : 180.0, node, perihelion};
  return {-180.0 + 540.0 * unit(random), -7200.0 + 14400.0 * unit(random), -720.0 + 1440.0 * unit(random)};
}

void CheckRandomOrbits(Method method, double first_year, double last_year, const char* what) {
  std::mt19937_64 random(method == Method::kLongTerm ? 20110901 : 20060824);
  std::uniform_real_distribution<double> year(first_year, last_year);
  Worst worst;
  for (int k = 0; k < 20000; ++k) {
    double from = year(random);
    double to = year(random);
    // A third of the pairs start or end at J2000.0, where most elements are
    // given.
    if (k % 3 == 1) from = 2000.0;
    if (k % 3 == 2) to = 2000.0;
    CheckOrbit(method, from, to, RandomOrbit(random), worst);
    if (testing::Test::HasFailure()) break;
  }
  worst.Print(what);
}

TEST(LongTerm, MatchesTheRotationFromTheEclipticAndEquatorPoles) {
  CheckRandomOrbits(Method::kLongTerm, -200000.0, 200000.0, "long-term, -200000..200000");
  CheckRandomOrbits(Method::kLongTerm, -4000.0, 8000.0, "long-term, -4000..8000");
}

TEST(Iau2006, MatchesTheRotationFromTheFukushimaWilliamsAngles) {
  CheckRandomOrbits(Method::kIau2006, 1000.0, 3000.0, "iau2006, 1000..3000");
  CheckRandomOrbits(Method::kIau2006, -10000.0, 10000.0, "iau2006, -10000..10000");
}

// Orbits on or within 1e-6 degrees of the ecliptic, direct and retrograde,
// at the ends of the long-term model's years and over a short interval.
TEST(BothMethods, InclinationsNearZeroAndHalfATurn) {
  const double inclinations[] = {0.0, 1e-12, 1e-9, 1e-7, 5e-7, 1e-6, 180.0 - 1e-6, 180.0 - 1e-9, 180.0, -1e-7, 180.0 + 1e-7};
  struct Years {
    Method method;
    double from, to;
  };
  const Years years[] = {{Method::kIau2006, 1950.0, 2000.0}, {Method::kIau2006, 2000.0, 2000.001},
                         {Method::kLongTerm, 2000.0, -200000.0}, {Method::kLongTerm, 200000.0, -200000.0},
                         {Method::kLongTerm, 1950.0, 1950.0 + 1e-9}};
  Worst worst;
  for (const Years& y : years)
    for (double inclination : inclinations)
      for (double node : {0.0, 37.5, 359.9})
        CheckOrbit(y.method, y.from, y.to, {inclination, node, 123.25}, worst);
  worst.Print("near 0 and 180");
}

// Equal years give the elements back, folded; on the ecliptic, where the
// pole gives no node, the node stays as given.
TEST(BothMethods, EqualYearsGiveTheElementsBack) {
  struct Case {
    Elements in, out;
  };
  const Case cases[] = {
      {{10, 100, 200}, {10, 100, 200}},
      {{0, 100, 200}, {0, 100, 200}},
      {{180, 100, 200}, {180, 100, 200}},
      {{200, 100, 200}, {160, 280, 20}},
      {{45, -30, 725}, {45, 330, 5}},
      // A hair below a whole turn rounds to the turn itself: it is 0.
      {{10, -1e-14, -1e-14}, {10, 0, 0}},
  };
  for (Method method : {Method::kIau2006, Method::kLongTerm})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.in.inclination << " " << c.in.node << " " << c.in.perihelion);
      Elements e = c.in;
      ASSERT_EQ(Reduce(method, 1950.0, 1950.0, e), Fault::kNone);
      EXPECT_NEAR(e.inclination, c.out.inclination, 1e-12);
      EXPECT_NEAR(e.node, c.out.node, 1e-12);
      EXPECT_NEAR(e.perihelion, c.out.perihelion, 1e-12);
    }
}

// An orbit in the ecliptic of J2000.0 keeps its plane as the ecliptic moves:
// its longitude of perihelion (node plus perihelion) grows by the general
// precession in longitude, p_A of Capitaine, Wallace and Chapront (2003),
// the polynomial IAU 2006 adopted (seconds of arc, t in Julian centuries
// from J2000.0), and its inclination is the ecliptic's own tilt pi_A.
TEST(Iau2006, OrbitInTheEclipticOf2000MovesByTheGeneralPrecession) {
  for (double t : {-1.0, 0.5, 1.0, 3.0}) {
    SCOPED_TRACE(t);
    const Real p_a = 5028.796195L * t + 1.1054348L * t * t + 0.00007964L * t * t * t -
                     0.000023857L * t * t * t * t - 0.0000000383L * t * t * t * t * t;
    const Real pi_a = 46.998973L * t - 0.0334926L * t * t - 0.00012559L * t * t * t + 0.000000113L * t * t * t * t -
                      0.0000000022L * t * t * t * t * t;
    Elements e{0.0, 0.0, 40.0};
    ASSERT_EQ(Reduce(Method::kIau2006, 2000.0, 2000.0 + 100.0 * t, e), Fault::kNone);
    EXPECT_NEAR(AngleDifference(static_cast<Real>(e.node) + e.perihelion, 40.0L) * 3600.0L, p_a, 1e-5);
    EXPECT_NEAR(e.inclination * 3600.0, std::fabs(pi_a), 1e-5);
  }
}

// The two models agree closely over the twentieth and twenty-first
// centuries; the classic reduction is within its known error (well under a
// second of arc for the pole and the perihelion from 1950 to 2000, for
// orbits not too near the ecliptic).
TEST(BothMethods, AgreeWithEachOtherAndWithTheClassicReduction) {
  std::mt19937_64 random(1950);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Real worst_models = 0, worst_classic = 0;
  for (int k = 0; k < 2000; ++k) {
    const Elements in{1.0 + 178.0 * unit(random), 360.0 * unit(random), 360.0 * unit(random)};
    SCOPED_TRACE(testing::Message() << in.inclination << " " << in.node << " " << in.perihelion);
    Elements iau = in, long_term = in;
    const double from = 1900.0 + 200.0 * unit(random), to = 1900.0 + 200.0 * unit(random);
    ASSERT_EQ(Reduce(Method::kIau2006, from, to, iau), Fault::kNone);
    ASSERT_EQ(Reduce(Method::kLongTerm, from, to, long_term), Fault::kNone);
    Mat a, b;
    Orientation(iau.inclination, iau.node, iau.perihelion, a);
    Orientation(long_term.inclination, long_term.node, long_term.perihelion, b);
    for (int c : {0, 2}) {
      const Vec u = {a[0][c], a[1][c], a[2][c]}, v = {b[0][c], b[1][c], b[2][c]};
      worst_models = std::max(worst_models, AngleBetween(u, v) * 3600);
    }

    Elements rigorous = in;
    ASSERT_EQ(Reduce(Method::kIau2006, 1950.0, 2000.0, rigorous), Fault::kNone);
    const orlax::epoch::ReducedElements classic =
        orlax::epoch::TryReduceElements(1950.0, 2000.0, in.inclination, in.node, in.perihelion);
    ASSERT_EQ(classic.fault.code, 0);
    Orientation(rigorous.inclination, rigorous.node, rigorous.perihelion, a);
    Orientation(classic.inclination, classic.node, classic.perihelion, b);
    for (int c : {0, 2}) {
      const Vec u = {a[0][c], a[1][c], a[2][c]}, v = {b[0][c], b[1][c], b[2][c]};
      worst_classic = std::max(worst_classic, AngleBetween(u, v) * 3600);
    }
  }
  std::printf("iau2006 against long-term 1900..2100: worst %.3Le arcsec; against classic 1950->2000: %.3Le arcsec\n",
              worst_models, worst_classic);
  EXPECT_LT(worst_models, 1e-3);
  EXPECT_LT(worst_classic, 1.0);
  EXPECT_GT(worst_classic, 0.01);  // the two are different reductions
}

TEST(Faults, NonFiniteInputAndYearsOutOfRange) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    Method method;
    double from, to;
    Elements in;
    Fault fault;
  };
  const Case cases[] = {
      {Method::kIau2006, 1950, 2000, {kNan, 100, 200}, Fault::kNotFinite},
      {Method::kIau2006, 1950, 2000, {10, kInf, 200}, Fault::kNotFinite},
      {Method::kLongTerm, 1950, 2000, {10, 100, -kInf}, Fault::kNotFinite},
      {Method::kIau2006, kNan, 2000, {10, 100, 200}, Fault::kNotFinite},
      {Method::kLongTerm, 1950, kInf, {10, 100, 200}, Fault::kNotFinite},
      {Method::kLongTerm, 2000, 200000.001, {10, 100, 200}, Fault::kYearOutOfRange},
      {Method::kLongTerm, -200000.001, 2000, {10, 100, 200}, Fault::kYearOutOfRange},
      {Method::kLongTerm, 1e300, 1e300, {10, 100, 200}, Fault::kYearOutOfRange},
      // IAU 2006 takes any year whose polynomials stay finite.
      {Method::kIau2006, 2000, 1e300, {10, 100, 200}, Fault::kYearOutOfRange},
      {Method::kIau2006, 1e300, 1e300, {10, 100, 200}, Fault::kYearOutOfRange},
      {Method::kIau2006, 2000, -500000, {10, 100, 200}, Fault::kNone},
      {Method::kLongTerm, -200000, 200000, {10, 100, 200}, Fault::kNone},
      {Method::kLongTerm, 1950, 2000, {1e300, -1e300, 1e20}, Fault::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ": " << c.in.inclination << " " << c.in.node
                                    << " " << c.in.perihelion);
    Elements e = c.in;
    EXPECT_EQ(Reduce(c.method, c.from, c.to, e), c.fault);
    if (c.fault != Fault::kNone) {
      EXPECT_EQ(std::memcmp(&e, &c.in, sizeof e), 0);
      EXPECT_NE(orlax::precession::FaultText(c.fault), "");
      EXPECT_EQ(orlax::precession::FaultText(c.fault),
                c.fault == Fault::kNotFinite ? "angle or year not finite" : "year outside the method's range");
    } else {
      EXPECT_TRUE(std::isfinite(e.inclination) && std::isfinite(e.node) && std::isfinite(e.perihelion));
    }
    const bool years_ok = orlax::precession::CheckYear(c.method, c.from) == Fault::kNone &&
                          orlax::precession::CheckYear(c.method, c.to) == Fault::kNone;
    if (c.method == Method::kLongTerm) {
      EXPECT_EQ(years_ok, c.fault != Fault::kYearOutOfRange && std::isfinite(c.from + c.to));
    }
  }
}

TEST(Batch, SameAsOneOrbitAtATimeWithAFaultPerOrbit) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> inclination = {10, kNan, 0, 179.9999999, 95};
  std::vector<double> node = {100, 5, 17, 250, -40};
  std::vector<double> perihelion = {200, 6, 33, 12, 1000};
  for (Method method : {Method::kIau2006, Method::kLongTerm}) {
    std::vector<double> i = inclination, n = node, p = perihelion;
    std::vector<Fault> faults(i.size(), Fault::kYearOutOfRange);
    ASSERT_EQ(ReduceBatch(method, 2000.0, -1500.0, i.data(), n.data(), p.data(), faults.data(), i.size()),
              Fault::kNone);
    for (std::size_t k = 0; k < i.size(); ++k) {
      SCOPED_TRACE(k);
      Elements one{inclination[k], node[k], perihelion[k]};
      const Fault fault = Reduce(method, 2000.0, -1500.0, one);
      EXPECT_EQ(faults[k], fault);
      if (fault != Fault::kNone) {
        EXPECT_TRUE(std::isnan(i[k]));
        EXPECT_EQ(n[k], node[k]);
        continue;
      }
      EXPECT_EQ(i[k], one.inclination);
      EXPECT_EQ(n[k], one.node);
      EXPECT_EQ(p[k], one.perihelion);
    }
  }
  // Years the method refuses: every orbit has the fault, no angle changes.
  std::vector<double> i = inclination, n = node, p = perihelion;
  std::vector<Fault> faults(i.size(), Fault::kNone);
  EXPECT_EQ(ReduceBatch(Method::kLongTerm, 2000.0, 300000.0, i.data(), n.data(), p.data(), faults.data(), i.size()),
            Fault::kYearOutOfRange);
  for (std::size_t k = 0; k < i.size(); ++k) {
    EXPECT_EQ(faults[k], Fault::kYearOutOfRange);
    EXPECT_EQ(n[k], node[k]);
    EXPECT_EQ(p[k], perihelion[k]);
  }
  EXPECT_EQ(ReduceBatch(Method::kIau2006, 1950.0, 2000.0, nullptr, nullptr, nullptr, nullptr, 0), Fault::kNone);
}

}  // namespace
