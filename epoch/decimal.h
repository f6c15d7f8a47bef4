// Exact conversions between decimal numbers and binary floating point in a
// few integer or single floating-point operations, for the cases where that
// is possible. They give the very results of the C library's conversions
// (strtold, and printf's "%.17e"), only much sooner; the number reading and
// the result format (numbers.h) use them first and go to the library when
// they do not apply.
//
// Owns: the ranges in which each conversion is exact and the checks of the
// rounding mode it relies on. Leaves the grammar of the text, its errors and
// the printed layout to numbers.cpp.
#pragma once

#include <cstdint>

namespace orlax::epoch {

// The largest power of ten that an extended real (64-bit significand) holds
// exactly: 10^27 = 2^27 * 5^27, and 5^27 has 63 bits.
constexpr int kMaxExactPowerOfTen = 27;

// The extended real nearest to significand * 10^exponent, ties to even: what
// strtold returns for that decimal in the default rounding. Applies when
// |exponent| <= kMaxExactPowerOfTen and the coprocessor rounds to nearest
// with its full 64-bit precision: both factors are then exact and one
// multiplication (or division, for a negative exponent) rounds once.
// Otherwise (and where long double is no 80-bit extended real) the result is
// false and value is left as it was. The floating-point flags are the same
// after the call as before it.
bool ExactDecimalToExtended(std::uint64_t significand, int exponent, long double& value);

// The number of significant digits of the result format.
constexpr int kSignificantDigits = 18;

// The first kSignificantDigits decimal digits of magnitude (finite, sign bit
// clear), correctly rounded with ties to even, and the decimal exponent of
// the first: what "%.17e" prints in round to nearest, digits as the
// characters '0'..'9' (zero gives all '0' and exponent 0). Computed by one
// 128-bit multiplication and shift, so it applies from about 1e-15 (where
// 5^32, the largest scale it takes, still fits) to below 10^18 (a smaller
// scale would take a division); false outside that range, for a subnormal,
// and when the rounding mode is not to nearest. Touches no floating-point
// flag.
bool ExactSignificantDigits(double magnitude, char (&digits)[kSignificantDigits], int& exponent);

}  // namespace orlax::epoch
