#include "epoch/decimal.h"

#include <bit>
#include <cfenv>
#include <cfloat>

#include "common/run_error.h"

namespace orlax::epoch {
namespace {

// 128-bit integers, a GCC and Clang extension on 64-bit targets.
__extension__ typedef unsigned __int128 Uint128;

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
constexpr bool kHaveExtendedReal = LDBL_MANT_DIG == 64;

// Both units round to nearest: the coprocessor's rounding control and the
// SSE unit's (MXCSR bits 13-14). The library's printf follows the mode it
// reads; with both at nearest it cannot read another.
bool RoundsToNearest() {
  std::uint16_t control = 0;
  std::uint32_t sse = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  __asm__ volatile("stmxcsr %0" : "=m"(sse));
  return (control & 0x0C00u) == 0u && (sse & 0x6000u) == 0u;
}

// Whether inexact is raised in either unit, read inline as fetestexcept
// would (both keep it in bit 5): the reading is done twice an answer.
bool InexactRaised() {
  std::uint16_t status = 0;
  std::uint32_t sse = 0;
  __asm__ volatile("fnstsw %0" : "=am"(status) : : "memory");
  __asm__ volatile("stmxcsr %0" : "=m"(sse) : : "memory");
  static_assert(FE_INEXACT == 0x20);
  return ((status | sse) & FE_INEXACT) != 0;
}
#else
constexpr bool kHaveExtendedReal = false;
bool RoundsToNearest() { return std::fegetround() == FE_TONEAREST; }
bool InexactRaised() { return std::fetestexcept(FE_INEXACT) != 0; }
#endif

// 10^0 .. 10^27, each exact in an extended real.
struct ExtendedPowers {
  long double value[kMaxExactPowerOfTen + 1];
};
constexpr ExtendedPowers kExtendedPowers = [] {
  ExtendedPowers p{};
  long double power = 1.0L;
  for (int k = 0; k <= kMaxExactPowerOfTen; ++k) {
    p.value[k] = power;
    power *= 10.0L;
  }
  return p;
}();

// The largest scale 10^s by which a 53-bit significand is multiplied: 5^32
// has 75 bits, so the product stays below 2^128.
constexpr int kMaxScaleUp = 32;

struct Uint128Powers {
  Uint128 value[kMaxScaleUp + 1];
};
constexpr Uint128Powers PowersOf(unsigned base, int count) {
  Uint128Powers p{};
  Uint128 power = 1;
  for (int k = 0; k <= count; ++k) {
    p.value[k] = power;
    power *= base;
  }
  return p;
}
constexpr Uint128Powers kPowersOfFive = PowersOf(5, kMaxScaleUp);

constexpr std::uint64_t kTenTo9 = 1000000000u;
constexpr std::uint64_t kTenTo17 = 100000000000000000u;
constexpr std::uint64_t kTenTo18 = 1000000000000000000u;

// significand * 2^binary * 10^scale as a whole part and the comparison of
// the part dropped with one half (-1 below, 0 equal, 1 above). False when an
// intermediate would leave 128 bits, and for a negative scale (magnitudes of
// 10^18 and more): that would take a 128-bit division, which comes from the
// compiler's run-time library as a shared library of its own, loaded by
// every run of the converter, and results are angles of at most 360
// degrees. The caller knows the value is below 10^19.
bool Scale(std::uint64_t significand, int binary, int scale, std::uint64_t& whole, int& dropped) {
  if (scale < 0 || scale > kMaxScaleUp) return false;
  // 10^s = 5^s * 2^s: the power of two joins the binary exponent.
  const Uint128 product = static_cast<Uint128>(significand) * kPowersOfFive.value[scale];
  const int shift = binary + scale;
  if (shift >= 0) {
    whole = static_cast<std::uint64_t>(product << shift);
    dropped = -1;
    return true;
  }
  const int right = -shift;
  if (right >= 128) return false;
  const Uint128 rest = product & ((Uint128{1} << right) - 1);
  const Uint128 half = Uint128{1} << (right - 1);
  whole = static_cast<std::uint64_t>(product >> right);
  dropped = rest < half ? -1 : rest == half ? 0 : 1;
  return true;
}

}  // namespace

bool ExactDecimalToExtended(std::uint64_t significand, int exponent, long double& value) {
  if (!kHaveExtendedReal || exponent < -kMaxExactPowerOfTen || exponent > kMaxExactPowerOfTen) return false;
  if (!FpExtendedToNearest()) return false;
  // The one rounding may raise inexact and nothing else (the result lies
  // between 10^-27 and 10^46); a flag not raised before is cleared again.
  // The operands are read and the result stored through volatile objects,
  // and the readings of the flag are barriers to memory accesses, so that
  // the operation stays between the two readings.
  volatile long double factor = static_cast<long double>(significand);
  volatile long double power = kExtendedPowers.value[exponent < 0 ? -exponent : exponent];
  const bool inexact_before = InexactRaised();
  volatile long double result = exponent < 0 ? factor / power : factor * power;
  if (!inexact_before && InexactRaised()) std::feclearexcept(FE_INEXACT);
  value = result;
  return true;
}

bool ExactSignificantDigits(double magnitude, char (&digits)[kSignificantDigits], int& exponent) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const auto biased = static_cast<int>(bits >> 52);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0 && fraction == 0) {
    for (char& d : digits) d = '0';
    exponent = 0;
    return true;
  }
  // Subnormals, infinities, NaNs and a set sign bit are the library's.
  if (biased == 0 || biased >= 0x7FF) return false;
  if (!RoundsToNearest()) return false;

  // magnitude = significand * 2^binary, with 2^power2 <= magnitude < 2^(power2 + 1).
  const std::uint64_t significand = fraction | std::uint64_t{1} << 52;
  const int binary = biased - 1075;
  const int power2 = biased - 1023;
  // floor(power2 * log10(2)) (78913 / 2^18 is log10(2) to within 2^-26,
  // enough for |power2| < 1650): the decimal exponent or one below it.
  int decimal = (power2 * 78913) >> 18;
  std::uint64_t whole = 0;
  int dropped = 0;
  if (!Scale(significand, binary, kSignificantDigits - 1 - decimal, whole, dropped)) return false;
  if (whole >= kTenTo18) {
    ++decimal;
    if (!Scale(significand, binary, kSignificantDigits - 1 - decimal, whole, dropped)) return false;
  }
  if (dropped > 0 || (dropped == 0 && (whole & 1u) != 0)) ++whole;
  if (whole == kTenTo18) {  // 9.99...95 and up became 10.0...
    whole = kTenTo17;
    ++decimal;
  }
  // Two halves of nine digits, written side by side: the two chains of
  // divisions do not wait for each other.
  auto high = static_cast<std::uint32_t>(whole / kTenTo9);
  auto low = static_cast<std::uint32_t>(whole % kTenTo9);
  for (int k = kSignificantDigits / 2 - 1; k >= 0; --k) {
    digits[k] = static_cast<char>('0' + high % 10u);
    digits[k + kSignificantDigits / 2] = static_cast<char>('0' + low % 10u);
    high /= 10u;
    low /= 10u;
  }
  exponent = decimal;
  return true;
}

}  // namespace orlax::epoch
