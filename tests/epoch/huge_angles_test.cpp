// The reduction at huge angles: its sines and cosines, and the digits it
// prints, against a sine and cosine whose argument reduction is done here in
// exact integer arithmetic by the bits of pi, independently of the library
// and of the coprocessor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "epoch/angles.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"

namespace orlax::epoch {
namespace {

// pi - 3 to 576 bits, as 32-bit words from the top: the fraction of pi in
// hexadecimal, 3.243F6A88 85A308D3 ... (checked against Machin's formula in
// integer arithmetic).
constexpr std::uint32_t kPiFractionWords[18] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89, 0x452821E6,
    0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B,
};

// A fixed-point number of kWords 32-bit words, the lowest first, with
// kFractionBits bits after the point.
constexpr int kWords = 20;
constexpr int kFractionBits = 448;
using Fixed = std::uint32_t[kWords];

void Zero(Fixed& a) {
  for (auto& w : a) w = 0;
}

// a += v << shift (bits).
void AddShifted(Fixed& a, std::uint64_t v, int shift) {
  // Bit by bit: slow, but clear and only for a test.
  for (int b = 0; b < 64; ++b) {
    if ((v >> b & 1) == 0) continue;
    const int pos = shift + b;
    std::uint64_t carry = 1;
    for (int w = pos / 32; w < kWords && carry != 0; ++w) {
      const std::uint64_t sum = static_cast<std::uint64_t>(a[w]) + (w == pos / 32 ? carry << (pos % 32) : carry);
      a[w] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }
}

bool NotBelow(const Fixed& a, const Fixed& b) {
  for (int w = kWords - 1; w >= 0; --w) {
    if (a[w] != b[w]) return a[w] > b[w];
  }
  return true;
}

void Subtract(Fixed& a, const Fixed& b) {
  std::int64_t borrow = 0;
  for (int w = 0; w < kWords; ++w) {
    std::int64_t d = static_cast<std::int64_t>(a[w]) - b[w] - borrow;
    borrow = d < 0 ? 1 : 0;
    a[w] = static_cast<std::uint32_t>(d + (borrow << 32));
  }
}

void ShiftLeft(const Fixed& a, int bits, Fixed& out) {
  Zero(out);
  for (int w = kWords - 1; w >= 0; --w) {
    for (int b = 31; b >= 0; --b) {
      if ((a[w] >> b & 1) == 0) continue;
      const int pos = w * 32 + b + bits;
      if (pos < kWords * 32) out[pos / 32] |= 1u << (pos % 32);
    }
  }
}

// 2 pi in the fixed point, truncated: 6 + 2 (pi - 3) from the words above.
void TwoPi(Fixed& out) {
  Zero(out);
  // pi - 3: word k has weight 2^(-32 (k + 1)); keep what fits the fraction.
  for (int k = 0; k < 18; ++k) {
    const int shift = kFractionBits - 32 * (k + 1);
    if (shift >= 0) AddShifted(out, kPiFractionWords[k], shift);
  }
  AddShifted(out, 3, kFractionBits);
  Fixed doubled;
  ShiftLeft(out, 1, doubled);
  for (int w = 0; w < kWords; ++w) out[w] = doubled[w];
}

// The value of a (below 2^63) as a long double and what is left below it.
void ToLongDouble(const Fixed& a, long double& high, long double& low) {
  high = 0.0L;
  low = 0.0L;
  int top = kWords * 32 - 1;
  while (top >= 0 && (a[top / 32] >> (top % 32) & 1) == 0) --top;
  for (int pos = top; pos >= 0 && pos > top - 128; --pos) {
    if ((a[pos / 32] >> (pos % 32) & 1) == 0) continue;
    const long double bit = std::ldexp(1.0L, pos - kFractionBits);
    if (pos > top - 64) {
      high += bit;
    } else {
      low += bit;
    }
  }
}

// sin and cos of x: x reduced by 2 pi exactly (x is m 2^e with a 64-bit m,
// |x| below 2^63), then the sine and cosine of the small remainder r_hi +
// r_lo, with r_lo carried to first order.
void ExactSinCos(long double x, long double& sine, long double& cosine) {
  const bool negative = x < 0;
  int exponent = 0;
  const long double fraction = std::frexp(std::fabs(x), &exponent);  // x = fraction 2^exponent
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  Fixed value;
  Zero(value);
  AddShifted(value, mantissa, kFractionBits + exponent - 64);
  Fixed two_pi;
  TwoPi(two_pi);
  for (int shift = 64; shift >= 0; --shift) {
    Fixed step;
    ShiftLeft(two_pi, shift, step);
    if (NotBelow(value, step)) Subtract(value, step);
  }
  long double high = 0.0L;
  long double low = 0.0L;
  ToLongDouble(value, high, low);
  long double s = 0.0L;
  long double c = 0.0L;
  sincosl(high, &s, &c);
  sine = s + c * low;
  cosine = c - s * low;
  if (negative) sine = -sine;
}

std::string Printed(double value) {
  char text[kFormatBufferSize];
  return std::string(text, static_cast<std::size_t>(FormatResult(value, 0, text)));
}

constexpr double kHugeDegrees[] = {1e3,    3.3e5, 1e7,    4.2e9, 1e12,   7.7e13, 1e15,
                                   2.5e16, 1e17,  7.4e17, 1e18,  7.4e18, 1e19};

TEST(HugeAnglesTest, SinesAgreeWithExactReductionToTheLastBits) {
  for (double degrees : kHugeDegrees) {
    for (double sign : {1.0, -1.0}) {
      // The argument the reduction passes: the angle in radians, stored.
      const double radians = static_cast<double>(sign * degrees / static_cast<long double>(DegPerRad));
      SCOPED_TRACE(::testing::Message() << "degrees " << sign * degrees);
      long double s = 0.0L;
      long double c = 0.0L;
      long double es = 0.0L;
      long double ec = 0.0L;
      SinCos(radians, s, c);
      ExactSinCos(radians, es, ec);
      // Within two units of the last place of an extended real near 1.
      EXPECT_NEAR(static_cast<double>((s - es) * 0x1p63L), 0.0, 2.0);
      EXPECT_NEAR(static_cast<double>((c - ec) * 0x1p63L), 0.0, 2.0);
    }
  }
}

TEST(HugeAnglesTest, PrintedDigitsEqualThoseOfAnExactSine) {
  const double years[][2] = {{1950, 2000}, {2000, 1950}, {1900, 2100}};
  for (const auto& y : years) {
    for (double degrees : kHugeDegrees) {
      for (int which = 0; which < 2; ++which) {  // a huge node, a huge inclination
        SCOPED_TRACE(::testing::Message()
                     << y[0] << " to " << y[1] << (which == 0 ? " node " : " inclination ") << degrees);
        const double inclination = which == 0 ? 10.0 : degrees;
        const double node = which == 0 ? degrees : 100.0;
        const ReducedElements ours = TryReduceElements(y[0], y[1], inclination, node, 200.0);
        const ReducedElements exact = TryReduceElements(y[0], y[1], inclination, node, 200.0, ExactSinCos);
        ASSERT_EQ(ours.fault.code, 0);
        ASSERT_EQ(exact.fault.code, 0);
        EXPECT_EQ(Printed(ours.inclination), Printed(exact.inclination));
        EXPECT_EQ(Printed(ours.node), Printed(exact.node));
        EXPECT_EQ(Printed(ours.perihelion), Printed(exact.perihelion));
      }
    }
  }
}

// The node of 1e15 degrees that the coprocessor's own reduction printed as
// 280.685378.
TEST(HugeAnglesTest, ANodeOfTenToTheFifteenDegrees) {
  const ReducedElements r = TryReduceElements(1950, 2000, 10, 1e15, 200);
  ASSERT_EQ(r.fault.code, 0);
  EXPECT_EQ(Printed(r.node), "280.685376");
}

}  // namespace
}  // namespace orlax::epoch
