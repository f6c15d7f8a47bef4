#include "epoch/numbers.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <string>

namespace orlax::epoch {
namespace {

struct YearCase {
  const char* parameter;
  bool ok;
  std::int16_t year;  // when ok
};

TEST(NumbersTest, YearConversion) {
  const YearCase cases[] = {
      {"1950", true, 1950},
      {"+1950", true, 1950},
      {"-44", true, -44},
      {"0", true, 0},
      {"$7D0", true, 2000},
      {"$7d0", true, 2000},
      {"$af", true, 175},  // the lower-case digits up to f
      {"-$10", true, -16},
      {"  2025", true, 2025},  // leading blanks are skipped
      {"000000000000000001999", true, 1999},
      {"32767", true, 32767},
      {"32768", true, -32768},  // the low 16 bits, no range error
      {"65536", true, 0},
      {"70000", true, 4464},
      {"-32769", true, 32767},
      {"2147483647", true, -1},
      {"$FFFFFFFF", true, -1},
      {"$12345678", true, 0x5678},
      {"2147483648", false, 0},   // beyond 32 bits
      {"-2147483648", false, 0},  // the magnitude counts
      {"$100000000", false, 0},
      {"1950.5", false, 0},
      {"19,50", false, 0},
      {"1950 ", false, 0},   // a trailing blank
      {"\t1950", false, 0},  // only 20h is skipped
      {"x", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"+-1", false, 0},
      {"$-1", false, 0},
      {"1e3", false, 0},
      {"$G", false, 0},
  };
  for (const YearCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.parameter << '"');
    std::int16_t year = 1234;
    EXPECT_EQ(ConvertYear(c.parameter, year), c.ok);
    EXPECT_EQ(year, c.ok ? c.year : 1234);
  }
}

struct RealCase {
  const char* token;
  bool ok;
  long double value;  // when ok; 0 on an error
};

constexpr long double kNoValue = 0.0L;

TEST(NumbersTest, NumberGrammarAndRange) {
  const RealCase cases[] = {
      {"10", true, 10.0L},          {"+2.5", true, 2.5L},
      {"-2.5", true, -2.5L},        {"5.", true, 5.0L},
      {".5", true, 0.5L},           {".", true, 0.0L},  // a lone point is 0
      {"1e3", true, 1000.0L},       {"1E+3", true, 1000.0L},
      {"25e-1", true, 2.5L},        {"1e$A", true, 1e10L},  // the exponent in hexadecimal
      {"1e-$2", true, 0.01L},       {".e2", true, 0.0L},
      {"1e4932", true, 1e4932L},                              // an extended real, too big for a double
      {"1e400", true, 1e400L},                                // read without error; storing it is what fails
      {"-1E+400", true, -1e400L},   {"1e-4960", true, 0.0L},  // underflows quietly, below the smallest extended real
      {"1e4998", false, kNoValue},                            // beyond the extended range
      {"2e4932", false, kNoValue},  {"1e4999", false, kNoValue},  // exponent out of range
      {"1e-4999", false, kNoValue}, {"0e4998", true, 0.0L},
      {"12abc", false, kNoValue},   {"", false, kNoValue},
      {"+", false, kNoValue},       {"-", false, kNoValue},
      {"e5", false, kNoValue},      {"1e", false, kNoValue},
      {"1e+", false, kNoValue},     {"1e5.0", false, kNoValue},
      {"1..2", false, kNoValue},    {"1,5", false, kNoValue},
      {"$10", false, kNoValue},  // hexadecimal only in the exponent
      {"0x10", false, kNoValue},    {"inf", false, kNoValue},
      {"nan", false, kNoValue},     {"--1", false, kNoValue},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.token << '"');
    long double value = 99.0L;
    EXPECT_EQ(ParseReal(c.token, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST(NumbersTest, MinusZeroAndLongTokens) {
  long double value = 1.0L;
  ASSERT_TRUE(ParseReal("-0", value));
  EXPECT_TRUE(std::signbit(value));
  ASSERT_TRUE(ParseReal("-.", value));
  EXPECT_TRUE(std::signbit(value));
  // Only 64 characters count: the 65th and later are dropped, even when
  // they would spoil the token.
  const std::string digits64 = "1" + std::string(63, '0');
  ASSERT_TRUE(ParseReal(digits64 + "xyz", value));
  EXPECT_EQ(value, 1e63L);
  ASSERT_TRUE(ParseReal("0." + std::string(61, '0') + "12345", value));
  EXPECT_EQ(value, 1e-62L);
  EXPECT_FALSE(ParseReal(std::string(63, '1') + "x", value));
}

TEST(NumbersTest, ConversionsLeaveTheFloatingPointFlagsAlone) {
  std::feclearexcept(FE_ALL_EXCEPT);
  long double value = 0.0L;
  ParseReal("1e4932", value);
  ParseReal("2e4932", value);
  ParseReal("0.1", value);
  char text[kFormatBufferSize];
  FormatResult(0.1, 10, text);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  std::feraiseexcept(FE_INEXACT);
  ParseReal("1e-4960", value);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);  // raised before, still raised
  std::feclearexcept(FE_ALL_EXCEPT);
}

struct FormatCase {
  double value;
  int width;
  const char* expected;
};

TEST(NumbersTest, ResultFormat) {
  const FormatCase cases[] = {
      {5.5, 10, "  5.500000"},
      {0.0078125, 10, "  0.007813"},  // the dropped 5 rounds up
      {0.0000187, 10, "  0.000019"},
      {0.0, 10, "  0.000000"},
      {-0.0, 10, " -0.000000"},  // the sign bit prints
      {-1e-9, 10, " -0.000000"},
      {4.9999999e-7, 10, "  0.000000"},
      {5e-7, 10, "  0.000000"},  // 4.99999999999999977e-7: the dropped digit is 4
      {-2.5, 10, " -2.500000"},
      {359.9999996, 10, "360.000000"},  // carry through every place
      {9.9999995, 10, "  9.999999"},    // 9.99999949999999949: rounds down
      {99.9999995, 10, "100.000000"},
      {100.662551, 10, "100.662551"},
      {1234.5, 10, "1234.500000"},  // wider than the field: nothing cut
      {-1234.5, 10, "-1234.500000"},
      {1e20, 10, "100000000000000000000.000000"},
      {123456789012345678901.0, 10, "123456789012345684000.000000"},  // 18 digits, then zeros
      {2.0000005, 10, "  2.000001"},
      {5.5, 0, "5.500000"},
      {5.5, 12, "    5.500000"},
      {1e36, 10, "1.00000000000000004E+0036"},
      {-std::numeric_limits<double>::max(), 10, "-1.79769313486231571E+0308"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " width " << c.width);
    char text[kFormatBufferSize];
    const int n = FormatResult(c.value, c.width, text);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), c.expected);
  }
}

TEST(NumbersTest, RoundsTheEighteenDigitsNotTheBinaryValue) {
  // 0.0000315 as a double is 3.149999999999999995e-5, a little below the
  // half, but its 18 digits are 3.15000000000000000e-5, and those round up.
  // Rounding the binary value itself would give 0.000031.
  EXPECT_LT(0.0000315, 0.0000315L);
  char text[kFormatBufferSize];
  const int n = FormatResult(0.0000315, 0, text);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), "0.000032");
}

TEST(NumbersTest, IntegerFormat) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {1950, "1950"},
      {0, "0"},
      {-44, "-44"},
      {-32768, "-32768"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& [value, expected] : cases) {
    char text[kFormatBufferSize];
    const int n = FormatInteger(value, text);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), expected) << value;
  }
}

}  // namespace
}  // namespace orlax::epoch
