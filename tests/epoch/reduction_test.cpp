#include "epoch/reduction.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <limits>

#include "common/run_error.h"
#include "epoch/angles.h"
#include "epoch/numbers.h"
#include "tests/common/child_process.h"

namespace orlax::epoch {
namespace {

std::string Printed(double value) {
  char text[kFormatBufferSize];
  return std::string(text, static_cast<std::size_t>(FormatResult(value, 0, text)));
}

struct ReductionCase {
  const char* name;
  double from_year;
  double to_year;
  double inclination, node, perihelion;  // in
  const char* printed[3];                // out, as the converter prints them
};

TEST(ReductionTest, ListedResultsAsPrinted) {
  const ReductionCase cases[] = {
      {"1950 to 2000", 1950, 2000, 10, 100, 200, {"9.998249", "100.662551", "200.036237"}},
      {"2000 back to 1950", 2000, 1950, 10, 100, 200, {"10.001712", "99.337557", "199.963654"}},
      {"equal years, inclination 10", 1950, 1950, 10, 100, 200, {"10.000017", "100.000000", "200.000000"}},
      {"equal years, inclination 90", 1950, 1950, 90, 100, 200, {"90.000000", "100.000000", "200.000000"}},
      // (0, 0) goes to FullCircleAngle twice: node Pi + 90, perihelion + 90.
      {"equal years, inclination 0", 1950, 1950, 0, 100, 200, {"0.000019", "264.407386", "290.000000"}},
      {"equal years, inclination beyond 180", 1950, 1950, 200, 100, 200, {"159.999987", "280.000000", "20.000000"}},
      {"node and perihelion outside one turn", 1950, 1950, 10, -260, 920, {"10.000017", "100.000000", "200.000000"}},
  };
  for (const ReductionCase& c : cases) {
    SCOPED_TRACE(c.name);
    double inclination = c.inclination;
    double node = c.node;
    double perihelion = c.perihelion;
    ReduceElements(c.from_year, c.to_year, inclination, node, perihelion);
    EXPECT_EQ(Printed(inclination), c.printed[0]);
    EXPECT_EQ(Printed(node), c.printed[1]);
    EXPECT_EQ(Printed(perihelion), c.printed[2]);
  }
}

TEST(ReductionTest, EqualYearsKeepNodeAndPerihelionAndExactNinety) {
  for (double inclination : {0.5, 10.0, 45.0, 90.0, 135.0, 179.5}) {
    for (double node : {0.0, 17.25, 359.0}) {
      SCOPED_TRACE(::testing::Message() << "i " << inclination << " node " << node);
      double i = inclination;
      double n = node;
      double w = 123.5;
      ReduceElements(1950, 1950, i, n, w);
      EXPECT_NEAR(n, node == 0.0 ? 360.0 : node, 1e-9);  // 0 may come back as 360 after folding
      EXPECT_NEAR(w, 123.5, 1e-9);
      EXPECT_NEAR(i, inclination, 2e-5);  // through the polynomial arcsine
      if (inclination == 90.0) {
        EXPECT_EQ(i, 90.0);
      }
    }
  }
}

TEST(ReductionTest, ForwardThenBackComesCloseToTheStart) {
  // Not exact (the arcsine is a polynomial), but a sign slip in t or a
  // swapped coefficient shows as degrees, not micro-degrees.
  double i = 33.0;
  double n = 250.0;
  double w = 15.0;
  ReduceElements(1900, 2100, i, n, w);
  EXPECT_GT(std::abs(n - 250.0), 1.0);
  ReduceElements(2100, 1900, i, n, w);
  EXPECT_NEAR(i, 33.0, 1e-4);
  EXPECT_NEAR(n, 250.0, 1e-4);
  EXPECT_NEAR(w, 15.0, 1e-4);
}

// The reduction checks its floating-point flags once at the end and, on a
// fault, runs again checking every statement. An infinite inclination (the
// converter never reads one, but the reduction takes any double) makes the
// sine invalid: the report must come from a statement of the reduction
// itself, not from a later store of the caller's.
TEST(ReductionTest, AFaultIsReportedAtTheReductionsOwnStatement) {
  const testing::ChildResult result = testing::RunInChild([] {
    double i = std::numeric_limits<double>::infinity();
    double n = 100;
    double w = 200;
    ReduceElements(1950, 2000, i, n, w);
    FpStore(i, Place{0x0101, 1});  // where the converter would store it next
  });
  EXPECT_EQ(result.exit_code, 207);
  EXPECT_EQ(result.out.substr(0, 23), "Runtime error 207 at 01") << result.out;
  EXPECT_EQ(result.out.substr(21, 5), "0105:") << result.out;
  // The cosine of the new inclination is the first store that meets the
  // invalid sine.
  EXPECT_EQ(result.out, "Runtime error 207 at 0105:00BE.\r\n");
}

// After a clean reduction the checks are on again for every statement. The
// converter starts with the flags clear, as here; the reduction gives its
// caller's flags back as it found them.
TEST(ReductionTest, ChecksAreBackOnAfterAReduction) {
  const testing::ChildResult result = testing::RunInChild([] {
    FpClear();
    double i = 10;
    double n = 100;
    double w = 200;
    ReduceElements(1950, 2000, i, n, w);
    volatile long double too_large = 1e400L;  // rounded when the program runs, not when it is built
    FpStore(static_cast<double>(too_large), Place{0x0101, 2});
  });
  EXPECT_EQ(result.exit_code, 205);
  EXPECT_EQ(result.out, "Runtime error 205 at 0101:0002.\r\n");
}

// The reporting form against the ending form: the same fault, at the same
// statement, as the run-time error report names it; and the same results
// when nothing faults. Division by zero has no row: the reduction's one
// division by a variable is FullCircleAngle's y / x, which is guarded for x
// = 0, with |y| at most 1.
TEST(ReductionTest, TheReportingFormGivesTheFaultTheReportWouldName) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct FaultCase {
    const char* name;
    double from_year, to_year, inclination, node, perihelion;
    int code;
  };
  const FaultCase cases[] = {
      {"an infinite inclination", 1950, 2000, kInf, 100, 200, 207},
      {"a NaN node", 1950, 2000, 10, kNaN, 200, 207},
      {"years far apart: eta beyond a double", 1e200, 0, 10, 100, 200, 205},
      {"an infinite year", kInf, 2000, 10, 100, 200, 207},
  };
  FpClear();  // as the converter starts
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReducedElements r = TryReduceElements(c.from_year, c.to_year, c.inclination, c.node, c.perihelion);
    EXPECT_EQ(r.fault.code, c.code);
    EXPECT_TRUE(r.fault.where.unit == 0x0104 || r.fault.where.unit == 0x0105) << r.fault.where.unit;
    char expected[64];
    const int n = FormatRunError(r.fault.code, r.fault.where, expected);
    const testing::ChildResult ended = testing::RunInChild([&c] {
      double i = c.inclination;
      double node = c.node;
      double w = c.perihelion;
      ReduceElements(c.from_year, c.to_year, i, node, w);
    });
    EXPECT_EQ(ended.exit_code, c.code);
    EXPECT_EQ(ended.out, std::string(expected, static_cast<std::size_t>(n)));
    // The flags are clear again: the next reduction is not taken for a fault.
    EXPECT_FALSE(FpRaised());
    EXPECT_EQ(TryReduceElements(1950, 2000, 10, 100, 200).fault.code, 0);
  }
}

TEST(ReductionTest, TheReportingFormGivesTheSameResults) {
  const double orbits[][5] = {
      {1950, 2000, 10, 100, 200},     {2000, 1950, 10, 100, 200},          {1950, 1950, 0, 100, 200},
      {1900, 2100, 179.9, -725, 1e6}, {-32768, 32767, 90, 359.999, 0.001}, {2000, 2000.5, 45, 1e15, -1e12},
  };
  for (const auto& o : orbits) {
    SCOPED_TRACE(::testing::Message() << o[0] << " " << o[1] << " " << o[2] << " " << o[3] << " " << o[4]);
    double i = o[2];
    double n = o[3];
    double w = o[4];
    ReduceElements(o[0], o[1], i, n, w);
    const ReducedElements r = TryReduceElements(o[0], o[1], o[2], o[3], o[4]);
    EXPECT_EQ(r.fault.code, 0);
    EXPECT_EQ(r.inclination, i);
    EXPECT_EQ(r.node, n);
    EXPECT_EQ(r.perihelion, w);
  }
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The quick pass with the coprocessor's sines against the library's sines
// alone: the same doubles, bit for bit, and the same faults, for orbits of
// every kind, among them those whose angles lie where the two kinds of sine
// differ most (near the quarter and right angles, near the bound of the
// instruction) and years far apart. Most orbits are taken by the quick pass.
TEST(ReductionTest, TheQuickPassGivesTheResultsOfTheLibrarysSines) {
  constexpr double kRad = 57.295779513082320876798;
  struct Kind {
    const char* name;
    double from_year, to_year;
    double i_low, i_high;  // inclinations (degrees) drawn between these
    double n_low, n_high;  // nodes
  };
  const Kind kinds[] = {
      {"ordinary orbits", 1950, 2000, 0, 180, 0, 360},
      {"to J2000 and beyond a turn", 2000, 1950, 0, 180, -720, 720},
      {"small inclinations about the instruction's bound", 1950, 2000, 0.5, 1.5, 0, 360},
      {"inclinations about a quarter turn", 1900, 2100, 44.99, 45.01, 0, 360},
      {"inclinations about a right angle", 1950, 2000, 89.99, 90.01, 170, 180},
      {"years far apart", -4000, 3000, 0, 180, 0, 360},
      {"near a turn of four hundred and fifty degrees", 1950, 2050, 0, 10, 440, 460},
  };
  std::mt19937_64 random(11);
  QuickPassCounts passes{0, 0};
  int compared = 0;
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::uniform_real_distribution<double> inclination(k.i_low, k.i_high);
    std::uniform_real_distribution<double> node(k.n_low, k.n_high);
    std::uniform_real_distribution<double> perihelion(-360, 360);
    int differing = 0;
    for (int n = 0; n < 20000; ++n) {
      const double i = inclination(random);
      const double o = node(random);
      const double w = perihelion(random);
      const ReducedElements quick = TryReduceElements(k.from_year, k.to_year, i, o, w, passes);
      const ReducedElements exact = TryReduceElements(k.from_year, k.to_year, i, o, w, SinCos);
      const bool same = SameBits(quick.inclination, exact.inclination) && SameBits(quick.node, exact.node) &&
                        SameBits(quick.perihelion, exact.perihelion) && quick.fault.code == exact.fault.code;
      if (!same && ++differing <= 3) {
        ADD_FAILURE() << "orbit " << i << " " << o << " " << w << " (" << i / kRad << " rad)";
      }
      ++compared;
    }
    EXPECT_EQ(differing, 0);
  }
  EXPECT_EQ(passes.tried, static_cast<unsigned long long>(compared));
  EXPECT_GT(passes.stood, passes.tried / 2) << "the quick pass seldom stands";

  // Orbits, as catalogues give them, whose results with the coprocessor's
  // sines throughout differ from the library's in the last bit (about one
  // in 40,000 does): the quick pass must see each of them and give the
  // library's doubles.
  const double sensitive[][5] = {
      {1950, 2000, 60.199189, 309.305937, 167.856825},  {2000, 1950, 144.880232, 338.555759, 166.636916},
      {1950, 2000, 179.995110, 234.911208, 136.575122}, {1900, 2100, 179.889815, 154.967212, 201.568015},
      {1900, 2100, 172.749080, 71.429202, 348.610865},  {1950, 2000, 34.518673, 28.154935, 30.825036},
      {1900, 2100, 38.904244, 130.506063, 195.694485},  {1950, 2000, 32.658600, 64.734462, 199.453745},
      {1950, 2000, 62.091213, 346.954246, 71.484660},   {2000, 1950, 179.998294, 325.541862, 109.139921},
      {2000, 1950, 48.141937, 29.312971, 94.665898},    {1900, 2100, 157.197116, 216.945419, 135.010811},
  };
  for (const auto& o : sensitive) {
    SCOPED_TRACE(::testing::Message() << o[0] << " " << o[1] << " " << o[2] << " " << o[3] << " " << o[4]);
    const ReducedElements exact = TryReduceElements(o[0], o[1], o[2], o[3], o[4], SinCos);
    const ReducedElements coprocessor = TryReduceElements(o[0], o[1], o[2], o[3], o[4], CoprocessorSinCos);
    ASSERT_FALSE(SameBits(coprocessor.inclination, exact.inclination) && SameBits(coprocessor.node, exact.node) &&
                 SameBits(coprocessor.perihelion, exact.perihelion))
        << "no longer an orbit where the two kinds of sine differ";
    const ReducedElements quick = TryReduceElements(o[0], o[1], o[2], o[3], o[4]);
    EXPECT_TRUE(SameBits(quick.inclination, exact.inclination));
    EXPECT_TRUE(SameBits(quick.node, exact.node));
    EXPECT_TRUE(SameBits(quick.perihelion, exact.perihelion));
  }

  // Angles beyond a few turns and faults do not take the quick pass.
  QuickPassCounts far_passes{0, 0};
  const ReducedElements far = TryReduceElements(1950, 2000, 10, 1e15, 200, far_passes);
  EXPECT_EQ(far_passes.stood, 0u);
  EXPECT_EQ(far.fault.code, 0);
  EXPECT_EQ(TryReduceElements(1e200, 0, 10, 100, 200, far_passes).fault.code, 205);
  EXPECT_EQ(far_passes.stood, 0u);
}

}  // namespace
}  // namespace orlax::epoch
