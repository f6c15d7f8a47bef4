#include "common/run_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <string>

#include "tests/common/child_process.h"

namespace orlax {
namespace {

constexpr std::uint16_t kSourceUnit = 0x0F3C;

struct FormatCase {
  int code;
  Place where;
  const char* expected;
};

TEST(RunErrorTest, ReportLineFormat) {
  const FormatCase cases[] = {
      {106, {0x0102, 0x0041}, "Runtime error 106 at 0102:0041.\r\n"},
      {2, {0x0001, 0x0007}, "Runtime error 002 at 0001:0007.\r\n"},
      {15, {0xABCD, 0xEF01}, "Runtime error 015 at ABCD:EF01.\r\n"},
      {255, {0xFFFF, 0xFFFF}, "Runtime error 255 at FFFF:FFFF.\r\n"},
      {0, {0, 0}, "Runtime error 000 at 0000:0000.\r\n"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.expected);
    char out[64];
    const int n = FormatRunError(c.code, c.where, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.expected);
  }
}

TEST(RunErrorTest, HookRunsFirstThenTheLineThenTheExitCode) {
  const testing::ChildResult result = testing::RunInChild([] {
    SetCloseStandardIo([] {
      const char pending[] = "inclination? ";
      (void)!::write(STDOUT_FILENO, pending, sizeof pending - 1);
    });
    RunError(207, Place{0x0105, 0x002A});
  });
  EXPECT_EQ(result.out, "inclination? Runtime error 207 at 0105:002A.\r\n");
  EXPECT_EQ(result.exit_code, 207);
}

TEST(RunErrorTest, ExitCodeIsTheLowEightBits) {
  const testing::ChildResult result = testing::RunInChild([] { RunError(0x1FF, Place{1, 1}); });
  EXPECT_EQ(result.exit_code, 0xFF);
}

// The end of the process is a seam: a replacement (the fuzz target's) gets
// the exit code after the report line and may leave by an exception, the
// program going on; a replacement that returns aborts the program; nullptr
// puts the exit back.
struct EndedWith {
  int code;
};

TEST(RunErrorTest, TheEndOfTheProcessCanBeReplaced) {
  const testing::ChildResult result = testing::RunInChild([] {
    SetEndProcess([](int code) { throw EndedWith{code}; });
    try {
      RunError(0x1CD, Place{0x0105, 0x0003});
    } catch (const EndedWith& ended) {
      const std::string text = "back with " + std::to_string(ended.code) + "\n";
      (void)!::write(STDOUT_FILENO, text.data(), text.size());
    }
    SetEndProcess(nullptr);
    RunError(106, Place{0x0102, 0x0041});
  });
  EXPECT_EQ(result.out, "Runtime error 461 at 0105:0003.\r\nback with 205\nRuntime error 106 at 0102:0041.\r\n");
  EXPECT_EQ(result.exit_code, 106);

  const testing::ChildResult returned = testing::RunInChild([] {
    SetEndProcess([](int) {});
    RunError(207, Place{1, 1});
  });
  EXPECT_EQ(returned.out, "Runtime error 207 at 0001:0001.\r\n");
  EXPECT_EQ(returned.exit_code, -1);  // aborted, not an exit
}

// The value handed to each store is made at run time, so that no flag is
// raised (or lost) by the compiler folding it.
volatile long double g_big = 1e300L;
volatile long double g_zero = 0.0L;
volatile long double g_minus_one = -1.0L;

struct FaultCase {
  const char* name;
  long double (*make)();
  int code;
};

TEST(RunErrorTest, StoreEndsTheProgramOnInvalidDivisionByZeroAndOverflow) {
  const FaultCase cases[] = {
      {"beyond a double", [] { return g_big * g_big; }, 205},  // 1e600 is an extended real, not a double
      {"division by zero", [] { return 1.0L / g_zero; }, 200},
      {"square root of a negative", [] { return std::sqrt(g_minus_one); }, 207},
      {"invalid wins over division by zero", [] { return std::sqrt(g_minus_one) + 1.0L / g_zero; }, 207},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int line = __LINE__ + 3;
    const testing::ChildResult result = testing::RunInChild([&c] {
      FpClear();
      (void)ORLAX_FP_STORE(c.make());
    });
    char expected[64];
    std::snprintf(expected, sizeof expected, "Runtime error %03d at 0F3C:%04X.\r\n", c.code, line);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exit_code, c.code);
  }
}

TEST(RunErrorTest, StorePassesUnderflowAndInexactQuietly) {
  const testing::ChildResult result = testing::RunInChild([] {
    FpClear();
    const double tiny = ORLAX_FP_STORE(g_zero + 1e-4000L);  // underflows to 0 as a double
    const double third = ORLAX_FP_STORE((g_zero + 1.0L) / 3.0L);
    const double big = ORLAX_FP_STORE(g_big);
    if (tiny != 0.0 || third != 1.0 / 3.0 || big != 1e300) std::_Exit(1);
  });
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(RunErrorTest, RecordingKeepsTheFirstFaultAndEndsNothing) {
  // Two statements fault, the second worse: the record names the first, its
  // code and place; the program goes on, and the checks are back after.
  const testing::ChildResult result = testing::RunInChild([] {
    FpClear();
    StartFpRecording();
    (void)FpStore(static_cast<double>(1.0L / g_zero), Place{0x0105, 0x0010});
    (void)FpStore(static_cast<double>(std::sqrt(g_minus_one)), Place{0x0105, 0x0020});
    const FpFault fault = StopFpRecording();
    if (fault.code != 200 || fault.where.unit != 0x0105 || fault.where.line != 0x0010) std::_Exit(1);
    FpClear();
    StartFpRecording();
    if (StopFpRecording().code != 0) std::_Exit(2);
    (void)FpStore(static_cast<double>(g_big * g_big), Place{0x0105, 0x0030});
  });
  EXPECT_EQ(result.out, "Runtime error 205 at 0105:0030.\r\n");
  EXPECT_EQ(result.exit_code, 205);
}

volatile long double g_huge = 1e4000L;
volatile double g_double_zero = 0.0;
// Results go here, so that the operations that raise the flags are kept.
volatile long double g_sink = 0.0L;
volatile double g_double_sink = 0.0;

TEST(RunErrorTest, ClearTakesEveryFlagOfBothUnits) {
  // Each flag raised by extended arithmetic (the x87 status word) and by
  // double arithmetic (MXCSR), and all at once.
  const struct {
    const char* name;
    void (*raise)();
  } cases[] = {
      {"extended invalid", [] { g_sink = std::sqrt(g_minus_one); }},
      {"extended division by zero", [] { g_sink = 1.0L / g_zero; }},
      {"extended overflow", [] { g_sink = g_huge * g_huge; }},
      {"extended underflow", [] { g_sink = (g_zero + 1e-4000L) * 1e-900L; }},
      {"double invalid", [] { g_double_sink = g_double_zero / g_double_zero; }},
      {"double division by zero", [] { g_double_sink = 1.0 / g_double_zero; }},
      {"double overflow", [] { g_double_sink = (g_double_zero + 1e300) * 1e300; }},
      {"double underflow", [] { g_double_sink = (g_double_zero + 1e-300) * 1e-300; }},
      {"everything", [] { std::feraiseexcept(FE_ALL_EXCEPT); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::feclearexcept(FE_ALL_EXCEPT);
    c.raise();
    ASSERT_NE(std::fetestexcept(FE_ALL_EXCEPT), 0);
    FpClear();
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
    EXPECT_FALSE(FpRaised());
  }
}

}  // namespace
}  // namespace orlax
