// The quick exact conversions against the C library's own, which they stand
// in for: every result must be the library's to the last bit and digit.

#include "epoch/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "epoch/numbers.h"

namespace orlax::epoch {
namespace {

bool SameBits(long double a, long double b) {
  // The 80 bits of an extended real; the rest of its 16 bytes is padding.
  return std::memcmp(&a, &b, 10) == 0;
}

long double LibraryReal(const std::string& text) { return std::strtold(text.c_str(), nullptr); }

// A number is read as its magnitude, then given its sign.
long double LibraryMagnitude(const std::string& sign, const std::string& digits) {
  const long double magnitude = LibraryReal(digits);
  return sign == "-" ? -magnitude : magnitude;
}

std::string Hex(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// The decimal significand * 10^exponent as strtold reads it.
long double LibraryDecimal(std::uint64_t significand, int exponent) {
  return LibraryReal(std::to_string(significand) + "e" + std::to_string(exponent));
}

void ExpectQuickReadMatches(std::uint64_t significand, int exponent) {
  SCOPED_TRACE(::testing::Message() << significand << "e" << exponent);
  long double quick = -1.0L;
  ASSERT_TRUE(ExactDecimalToExtended(significand, exponent, quick));
  const long double library = LibraryDecimal(significand, exponent);
  EXPECT_TRUE(SameBits(quick, library)) << Hex(quick) << " vs " << Hex(library);
}

TEST(DecimalTest, QuickReadingGivesTheLibrarysExtendedReal) {
  static_assert(LDBL_MANT_DIG == 64, "the quick reading is for 80-bit extended reals");
  // Edge significands: one digit, 19 digits, the largest 19-digit one, and
  // the odd ones just above 2^64 / 5, whose product by 10 lies exactly
  // halfway between two extended reals (ties go to even).
  const std::uint64_t significands[] = {0,
                                        1,
                                        5,
                                        9,
                                        10,
                                        123456789,
                                        9007199254740993,
                                        1000000000000000000,
                                        1234567890123456789,
                                        9999999999999999999u,
                                        3689348814741910325u,
                                        3689348814741910327u,
                                        3689348814741910329u,
                                        7378697629483820645u,
                                        18446744073709551615u};
  for (const std::uint64_t s : significands) {
    for (int exponent = -kMaxExactPowerOfTen; exponent <= kMaxExactPowerOfTen; ++exponent) {
      ExpectQuickReadMatches(s, exponent);
    }
  }
  std::mt19937_64 random(1);
  std::uniform_int_distribution<int> exponents(-kMaxExactPowerOfTen, kMaxExactPowerOfTen);
  std::uniform_int_distribution<int> lengths(1, 19);
  for (int k = 0; k < 200000; ++k) {
    std::uint64_t s = random();
    const int length = lengths(random);
    std::uint64_t limit = 1;
    for (int d = 0; d < length; ++d) limit *= 10u;
    if (length < 19) s %= limit;
    ExpectQuickReadMatches(s, exponents(random));
  }
}

TEST(DecimalTest, QuickReadingKeepsToItsRange) {
  long double value = 7.0L;
  EXPECT_FALSE(ExactDecimalToExtended(1, kMaxExactPowerOfTen + 1, value));
  EXPECT_FALSE(ExactDecimalToExtended(1, -kMaxExactPowerOfTen - 1, value));
  EXPECT_EQ(value, 7.0L);
  // Under another rounding mode the library's result is not the quick one.
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_FALSE(ExactDecimalToExtended(1, -1, value)) << mode;
    std::fesetround(FE_TONEAREST);
  }
  EXPECT_EQ(value, 7.0L);
}

TEST(DecimalTest, QuickReadingLeavesTheFlagsAlone) {
  long double value = 0.0L;
  std::feclearexcept(FE_ALL_EXCEPT);
  ASSERT_TRUE(ExactDecimalToExtended(1, -1, value));  // 0.1 is inexact
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  std::feraiseexcept(FE_INEXACT);
  ASSERT_TRUE(ExactDecimalToExtended(1, -1, value));
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_INEXACT);
  std::feclearexcept(FE_ALL_EXCEPT);
}

// Numbers as answers: ParseReal (which takes the quick reading where it
// applies) against strtold on the same text, for what the quick reading
// covers, its edges and what lies beyond them.
TEST(DecimalTest, NumberReadingEqualsTheLibrarys) {
  const char* const texts[] = {
      "0",
      "0.",
      ".0",
      "00000",
      "1",
      "0.1",
      "10",
      "100.662551",
      "359.999999",
      "9999999999999999999",
      "9999999999999999999.",
      "99999999999999999999",  // 20 digits: the library's
      "1234567890123456789e-27",
      "1234567890123456789e27",
      "1234567890123456789e28",
      "1e-27",
      "1e27",
      "1e-28",
      "1e28",
      "0.000000000000000000000000001",
      "0.0000000000000000000000000001",
      "000000000000000000001234.5",
      "0.00000000000000000001234",
      "1234567890123456789.0",
      "12345678901234567890",
      "36893488147419103250",
      "36893488147419103270",
      "3.6893488147419103250e19",
      "9.9999999999999999995",
      "9.999999999999999999",
      "9.9999999999999999994",
      "1e4932",
      "1e-4950",
      "123e-4960",
      "0e4998",
      "0.0e-4998",
      "4.9e-324",
      "1.7976931348623157e308",
      "2.2250738585072014e-308",
      "0.30000000000000000000001",
      "5e-1",
      "25e-2",
      "125e-3",
      "999999999999999999.9e-9",
      "100000000000000000000000000000000000000000000000000000000000000",  // 63 digits
  };
  for (const char* text : texts) {
    for (const char* sign : {"", "+", "-"}) {
      const std::string token = std::string(sign) + text;
      SCOPED_TRACE(token);
      long double value = 0.0L;
      ASSERT_TRUE(ParseReal(token, value));
      const long double library = LibraryMagnitude(sign, text);
      EXPECT_TRUE(SameBits(value, library)) << Hex(value) << " vs " << Hex(library);
    }
  }
  // Random mantissas of 1 to 25 digits, the point anywhere, exponents well
  // beyond the quick range on both sides.
  std::mt19937_64 random(2);
  std::uniform_int_distribution<int> lengths(1, 25);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> exponents(-45, 45);
  for (int k = 0; k < 100000; ++k) {
    std::string token;
    const int length = lengths(random);
    const int point = std::uniform_int_distribution<int>(0, length)(random);
    for (int d = 0; d < length; ++d) {
      if (d == point) token += '.';
      token += static_cast<char>('0' + digit(random));
    }
    if (k % 3 != 0) token += "e" + std::to_string(exponents(random));
    SCOPED_TRACE(token);
    long double value = 0.0L;
    ASSERT_TRUE(ParseReal(token, value));
    EXPECT_TRUE(SameBits(value, LibraryReal(token)));
  }
}

TEST(DecimalTest, NumberReadingFollowsTheRoundingMode) {
  // Off the default rounding the quick path steps aside and the library
  // reads, rounding its own way.
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const char* text : {"0.1", "100.662551", "2.7", "1234567890123456789e-20"}) {
      for (const char* sign : {"", "-"}) {
        long double value = 0.0L;
        ASSERT_TRUE(ParseReal(std::string(sign) + text, value));
        EXPECT_TRUE(SameBits(value, LibraryMagnitude(sign, text))) << sign << text << " mode " << mode;
      }
    }
    std::fesetround(FE_TONEAREST);
  }
}

// The library's 18 digits and exponent of a magnitude, from "%.17e".
void LibraryDigits(double magnitude, std::string& digits, int& exponent) {
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.17e", magnitude);
  digits = std::string(1, sci[0]) + std::string(sci + 2, kSignificantDigits - 1);
  exponent = std::atoi(sci + kSignificantDigits + 2);
}

// Compares the quick digits with the library's where the quick way
// applies; returns whether it did.
bool QuickDigitsMatch(double magnitude) {
  char digits[kSignificantDigits];
  int exponent = 9999;
  if (!ExactSignificantDigits(magnitude, digits, exponent)) return false;
  std::string expected;
  int expected_exponent = 0;
  LibraryDigits(magnitude, expected, expected_exponent);
  EXPECT_EQ(std::string(digits, kSignificantDigits), expected) << std::hexfloat << magnitude;
  EXPECT_EQ(exponent, expected_exponent) << std::hexfloat << magnitude;
  return true;
}

TEST(DecimalTest, QuickDigitsAreTheLibrarys) {
  // Ordinary angles; exact halves at the 19th digit (1 + j / 2^18 has 18
  // decimals, the last a 5), both parities; the ends of the quick range;
  // then powers of ten and their neighbours, where the exponent changes or
  // the rounding carries into a new power of ten.
  const double values[] = {0.0,
                           1.0,
                           0.1,
                           0.5,
                           2.5,
                           100.662551,
                           359.9999996,
                           9.9999995,
                           0.0000315,
                           1e-14,
                           1e17,
                           std::nextafter(1e18, 0.0),
                           1 + 1.0 / (1 << 18),
                           1 + 3.0 / (1 << 18),
                           1 + 12345.0 / (1 << 18),
                           4503599627370497.0 / (1 << 20)};
  for (const double v : values) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << v);
    EXPECT_TRUE(QuickDigitsMatch(v));
  }
  for (int k = -15; k <= 38; ++k) {
    const double power = std::pow(10.0, k);
    double v = power;
    for (int step = 0; step < 4; ++step) v = std::nextafter(v, 0.0);
    for (int step = 0; step < 9; ++step, v = std::nextafter(v, INFINITY)) QuickDigitsMatch(v);
  }
  std::mt19937_64 random(3);
  int quick = 0;
  // Any bit pattern of a positive finite double: the quick way takes what
  // it can (under a tenth of them) and must agree on each.
  for (int k = 0; k < 400000; ++k) {
    const double v = std::bit_cast<double>(random() >> 1);
    if (std::isfinite(v) && QuickDigitsMatch(v)) ++quick;
  }
  EXPECT_GT(quick, 0);
  // Angles, and halves at the 19th digit over the scales where they occur.
  std::uniform_real_distribution<double> turn(0.0, 360.0);
  for (int k = 0; k < 200000; ++k) EXPECT_TRUE(QuickDigitsMatch(turn(random)));
  for (int k = 0; k < 100000; ++k) {
    const int scale = std::uniform_int_distribution<int>(0, 40)(random);
    const auto odd = static_cast<double>((random() >> 12) | 1);  // 52 bits, odd
    QuickDigitsMatch(std::ldexp(odd, -scale));
  }
}

TEST(DecimalTest, QuickDigitsKeepToTheirRange) {
  char digits[kSignificantDigits];
  int exponent = 0;
  for (const double v :
       {1e-15, 1e-16, 1e18, 1e19, 1e36, 0x1p127, 123456789012345678901.0, 4.9e-324, 2.2250738585072014e-308, 0x1p128,
        1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), -1.0}) {
    EXPECT_FALSE(ExactSignificantDigits(v, digits, exponent)) << v;
  }
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    EXPECT_FALSE(ExactSignificantDigits(0.1, digits, exponent)) << mode;
    std::fesetround(FE_TONEAREST);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  ASSERT_TRUE(ExactSignificantDigits(0.1, digits, exponent));
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
}

TEST(DecimalTest, ResultFormatFollowsTheRoundingMode) {
  // 0.0000315 as a double lies a little below the half; to nearest its 18
  // digits are 3.15000000000000000e-5 and round up to 0.000032, rounded down
  // they are 3.14999999999999999e-5 and print 0.000031: off the default
  // rounding the format goes to the library, which rounds by the mode.
  ASSERT_LT(static_cast<long double>(0.0000315), 0.0000315L);
  char text[kFormatBufferSize];
  int n = FormatResult(0.0000315, 0, text);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), "0.000032");
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  n = FormatResult(0.0000315, 0, text);
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), "0.000031");
}

}  // namespace
}  // namespace orlax::epoch
