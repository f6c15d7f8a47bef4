#include "epoch/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "common/run_error.h"

namespace orlax::epoch {
namespace {

// The functions check their stores as the converter does; each test starts,
// as the converter does, with no flag raised (an earlier test's NaN may
// have left one).
class AnglesTest : public ::testing::Test {
 protected:
  void SetUp() override { FpClear(); }
};

TEST_F(AnglesTest, ConstantsAreTheListedDoubles) {
  EXPECT_EQ(HalfPi, 1.5707963267948966);
  EXPECT_EQ(TwoPi, 6.283185307179586);
  EXPECT_EQ(DegPerRad, 57.29577951308232);
  EXPECT_EQ(HalfPi, M_PI / 2);
  EXPECT_EQ(DegPerRad, 180 / M_PI);
}

TEST_F(AnglesTest, SignOf) {
  EXPECT_EQ(SignOf(0.0), 0);
  EXPECT_EQ(SignOf(-0.0), 0);
  EXPECT_EQ(SignOf(-0.5), -1);
  EXPECT_EQ(SignOf(2.0), 1);
  EXPECT_EQ(SignOf(std::numeric_limits<double>::denorm_min()), 1);
  EXPECT_EQ(SignOf(-std::numeric_limits<double>::infinity()), -1);
}

// The rule NormalizeDegrees must give, step by step, each step evaluated in
// extended precision and stored as a double, as every statement of the
// converter is. Only usable where it ends in few steps.
double StepByStep(double x) {
  while (x > 360.0) x = static_cast<double>(static_cast<long double>(x) - 360.0L);
  while (x < 0.0) x = static_cast<double>(static_cast<long double>(x) + 360.0L);
  return x;
}

struct FoldCase {
  double in;
  double out;
};

TEST_F(AnglesTest, NormalizeDegreesListedValues) {
  const FoldCase cases[] = {
      {360, 360},
      {720, 360},
      {-360, 0},
      {365, 5},
      {-10, 350},
      {0, 0},
      {360.5, 0.5},
      {-720, 0},
      {1080, 360},
      {-0.25, 359.75},
      {359.999, 359.999},
      {-1e-20, 360},  // the last step adds 360 to -1e-20 and rounds to 360, as the rule does
      // 360 - 2^-45 - 2^-60 rounds to 360 - 2^-45 in extended precision, a
      // tie between two doubles, which goes to the even one: 360. Rounded
      // once, straight to a double, it would be 359.99999999999994.
      {-(0x1p-45 + 0x1p-60), 360},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeDegrees(c.in), c.out);
    EXPECT_EQ(StepByStep(c.in), c.out);  // the rows are the rule's own results
  }
  // A whole number of turns below 0 ends on +0; -0 is left as it is.
  EXPECT_FALSE(std::signbit(NormalizeDegrees(-360.0)));
  EXPECT_TRUE(std::signbit(NormalizeDegrees(-0.0)));
}

TEST_F(AnglesTest, NormalizeDegreesEqualsTheRuleBitForBit) {
  std::mt19937_64 random(20240229);
  std::uniform_real_distribution<double> wide(-2e6, 2e6);
  std::uniform_real_distribution<double> exponent(-60, 0);
  std::uniform_real_distribution<double> near(-2, 2);
  for (int k = 0; k < 20000; ++k) {
    double x = wide(random);
    if (k % 4 == 1) x = std::round(x / 360) * 360 + near(random) * 1e-9;  // next to a whole turn
    if (k % 4 == 2) x = std::round(x / 360) * 360;                        // a whole turn
    if (k % 4 == 3) x = near(random) * std::exp2(exponent(random)) * (k % 8 == 3 ? 1e-300 : 1.0);  // small, both signs
    const double expected = StepByStep(x);
    const double got = NormalizeDegrees(x);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << "x = " << x;
  }
}

// Above 2^56 the rule's steps round, and its path is too long to walk; but
// the rule is deterministic, so any value on its path must fold to the same
// result as the start. Walk a few thousand real steps from starts near each
// binade boundary (crossing it), and compare.
TEST_F(AnglesTest, NormalizeDegreesFollowsTheRoundedStepsAboveTwoToThe56) {
  for (int power = 56; power <= 61; ++power) {
    const double boundary = std::ldexp(1.0, power);
    const double ulp = std::ldexp(1.0, power - 52);
    for (double offset : {0.0, 1.0, 17.0, 1001.0, 1e6}) {
      for (double sign : {1.0, -1.0}) {
        const double start = sign * (boundary + offset * ulp);
        SCOPED_TRACE(::testing::Message() << "start " << start);
        const double folded = NormalizeDegrees(start);
        ASSERT_GE(folded, 0.0);
        ASSERT_LE(folded, 360.0);
        double x = start;
        for (int step = 1; step <= 5000; ++step) {
          x = static_cast<double>(sign > 0 ? static_cast<long double>(x) - 360.0L
                                           : static_cast<long double>(x) + 360.0L);
          if (step == 1 || step == 2 || step % 997 == 0 || step == 5000) {
            ASSERT_EQ(NormalizeDegrees(x), folded) << "after " << step << " steps, at " << x;
          }
        }
      }
    }
  }
}

// 2^62 is the last magnitude the rule still moves: its first step rounds
// 2^62 - 360 to 2^62 - 512 (the ulp just below 2^62 is 512), and from there
// the rule walks on down and ends. So 2^62 folds as its first step does.
TEST_F(AnglesTest, NormalizeDegreesFollowsTheRuleFromTwoToThe62) {
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    const double start = sign * std::ldexp(1.0, 62);
    const double first_step = static_cast<double>(sign > 0 ? static_cast<long double>(start) - 360.0L
                                                           : static_cast<long double>(start) + 360.0L);
    ASSERT_EQ(std::fabs(first_step), std::ldexp(1.0, 62) - 512);
    EXPECT_EQ(NormalizeDegrees(start), NormalizeDegrees(first_step));
  }
}

TEST_F(AnglesTest, NormalizeDegreesEndsWhereTheRuleDoesNot) {
  const double inf = std::numeric_limits<double>::infinity();
  // From the double after 2^62 on, a step of the rule leaves the value as it is.
  const double first_stuck = std::nextafter(std::ldexp(1.0, 62), inf);
  ASSERT_EQ(static_cast<double>(static_cast<long double>(first_stuck) - 360.0L), first_stuck);
  for (double x : {first_stuck, 1e19, 1e300, std::numeric_limits<double>::max(), inf, -1e300, -inf}) {
    SCOPED_TRACE(x);
    const double folded = NormalizeDegrees(x);
    EXPECT_GE(folded, 0.0);
    EXPECT_LE(folded, 360.0);
  }
  EXPECT_TRUE(std::isnan(NormalizeDegrees(std::nan(""))));  // the rule leaves a NaN alone
}

TEST_F(AnglesTest, ArcSinApproxListedValues) {
  const double at_zero = HalfPi - 1.570796;
  EXPECT_EQ(at_zero, 3.2679489647691184e-07);
  EXPECT_EQ(ArcSinApprox(0.0), at_zero);
  EXPECT_EQ(ArcSinApprox(-0.0), at_zero);  // -0 is not below 0
  EXPECT_EQ(ArcSinApprox(1.0), HalfPi);
  EXPECT_EQ(ArcSinApprox(-1.0), -HalfPi);
  EXPECT_EQ(ArcSinApprox(1.5), ArcSinApprox(1.0));
  EXPECT_EQ(ArcSinApprox(-7.0), -HalfPi);
  EXPECT_NEAR(ArcSinApprox(0.0) * DegPerRad, 0.0000187, 5e-8);
}

TEST_F(AnglesTest, ArcSinApproxIsOddAndCloseToTheArcsine) {
  // The polynomial is good to a few 1e-7 rad; its largest error is at 0,
  // where a0 is 1.570796 rather than pi/2. A wrong coefficient or a Horner
  // rule run the wrong way round shows here at once.
  for (int k = 1; k <= 1000; ++k) {
    const double x = k / 1000.0;
    SCOPED_TRACE(x);
    EXPECT_EQ(ArcSinApprox(-x), -ArcSinApprox(x));
    EXPECT_NEAR(ArcSinApprox(x), std::asin(x), 3.3e-7);
  }
}

struct DirectionCase {
  const char* name;
  double x;
  double y;
  double expected;
};

TEST_F(AnglesTest, FullCircleAngleQuadrantsAndAxes) {
  const DirectionCase cases[] = {
      {"(1, 0)", 1, 0, 0},
      {"(-1, 0)", -1, 0, M_PI},
      {"(0, 1)", 0, 1, M_PI / 2},
      {"(0, -1)", 0, -1, 3 * M_PI / 2},
      {"(0, 0)", 0, 0, M_PI / 2},
      {"(-0, -0)", -0.0, -0.0, M_PI / 2},
      {"(1, 1)", 1, 1, M_PI / 4},
      {"(-1, 1)", -1, 1, 3 * M_PI / 4},
      {"(-1, -1)", -1, -1, 5 * M_PI / 4},
      {"(1, -1)", 1, -1, 7 * M_PI / 4},
      {"(1e-300, 1)", 1e-300, 1, M_PI / 2},  // no overflow: the quotient is an extended real
  };
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(FullCircleAngle(c.x, c.y), c.expected);
  }
  EXPECT_EQ(FullCircleAngle(0, 0), HalfPi);
  EXPECT_EQ(FullCircleAngle(0, -1), 4.71238898038469);  // 3 * HalfPi, rounded once
}

}  // namespace
}  // namespace orlax::epoch
