#include "epoch/reduction.h"

#include <gtest/gtest.h>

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
  StartAngles();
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
  StartAngles();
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
  StartAngles();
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
  StartAngles();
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
}

// After a clean reduction the checks are on again for every statement.
TEST(ReductionTest, ChecksAreBackOnAfterAReduction) {
  StartAngles();
  const testing::ChildResult result = testing::RunInChild([] {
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
  StartAngles();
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
  StartAngles();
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

}  // namespace
}  // namespace orlax::epoch
