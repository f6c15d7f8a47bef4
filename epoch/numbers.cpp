#include "epoch/numbers.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "epoch/decimal.h"

namespace orlax::epoch {
namespace {

// Keeps the floating-point flags of the program as they were around a
// conversion: the library's text conversions may raise inexact, overflow or
// underflow internally, and a conversion never traps.
class KeepFpFlags {
 public:
  KeepFpFlags() { std::fegetexceptflag(&saved_, FE_ALL_EXCEPT); }
  ~KeepFpFlags() { std::fesetexceptflag(&saved_, FE_ALL_EXCEPT); }
  KeepFpFlags(const KeepFpFlags&) = delete;
  KeepFpFlags& operator=(const KeepFpFlags&) = delete;

 private:
  std::fexcept_t saved_{};
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text from position pos on (pos at most the size). substr would do,
// but it brings in the C++ library's exception for a position past the end,
// and with it the whole library at program start.
std::string_view From(std::string_view text, std::size_t pos) { return {text.data() + pos, text.size() - pos}; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal digits that make up all of text, at least one, as a
// 32-bit pattern; false for an empty text, another character or more than
// 32 bits.
bool ParseHexDigits(std::string_view text, std::uint32_t& magnitude) {
  magnitude = 0;
  if (text.empty()) return false;
  for (const char c : text) {
    const int digit = HexValue(c);
    if (digit < 0 || magnitude > 0x0FFFFFFFu) return false;
    magnitude = magnitude << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// The decimal digits that make up all of text, at least one, as a value of
// at most 7FFFFFFFh; false for an empty text, another character or a larger
// value.
bool ParseDecimalDigits(std::string_view text, std::uint32_t& magnitude) {
  magnitude = 0;
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
    const std::uint32_t digit = static_cast<std::uint32_t>(c - '0');
    if (magnitude > (0x7FFFFFFFu - digit) / 10u) return false;
    magnitude = magnitude * 10u + digit;
  }
  return true;
}

}  // namespace

bool ParseInteger32(std::string_view text, std::int32_t& value) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::uint32_t magnitude = 0;
  const bool hex = pos < text.size() && text[pos] == '$';
  if (!(hex ? ParseHexDigits(From(text, pos + 1), magnitude) : ParseDecimalDigits(From(text, pos), magnitude))) {
    return false;
  }
  // Negation on the 32-bit pattern: -$80000000 stays $80000000, as a 32-bit
  // machine word does.
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

bool ConvertYear(std::string_view parameter, std::int16_t& year) {
  std::size_t start = 0;
  while (start < parameter.size() && parameter[start] == ' ') ++start;
  std::int32_t value = 0;
  if (!ParseInteger32(From(parameter, start), value)) return false;
  year = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
  return true;
}

bool ParseReal(std::string_view token, long double& value) {
  value = 0.0L;
  if (token.size() > kMaxTokenChars) token = {token.data(), kMaxTokenChars};
  std::size_t pos = 0;
  bool negative = false;
  if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) negative = token[pos++] == '-';

  // The mantissa, copied for the library conversion as digits, a point and
  // digits; only 64 characters of the token count, so it fits.
  char text[kMaxTokenChars + 24];
  int n = 0;
  bool any_mark = false;  // a digit or the point: the mantissa is not empty
  bool any_digit = false;
  // The mantissa's digits from the first nonzero one on as an integer, while
  // there are at most 19 of them (they fit 64 bits), for the exact quick
  // conversion; and how many digits stand after the point.
  constexpr int kMaxQuickDigits = 19;
  std::uint64_t significand = 0;
  int significant_digits = 0;
  int fraction_digits = 0;
  auto take_digit = [&] {
    const char c = token[pos++];
    text[n++] = c;
    if (significant_digits > 0 || c != '0') {
      ++significant_digits;
      if (significant_digits <= kMaxQuickDigits) significand = significand * 10u + static_cast<unsigned>(c - '0');
    }
  };
  while (pos < token.size() && IsDigit(token[pos])) {
    take_digit();
    any_mark = any_digit = true;
  }
  if (pos < token.size() && token[pos] == '.') {
    ++pos;
    any_mark = true;
    text[n++] = '.';
    while (pos < token.size() && IsDigit(token[pos])) {
      take_digit();
      ++fraction_digits;
      any_digit = true;
    }
  }
  if (!any_mark) return false;

  std::int32_t exponent = 0;
  if (pos < token.size() && (token[pos] == 'E' || token[pos] == 'e')) {
    if (!ParseInteger32(From(token, pos + 1), exponent)) return false;
    if (exponent < -kMaxExponent || exponent > kMaxExponent) return false;
    pos = token.size();
  }
  if (pos != token.size()) return false;

  long double magnitude = 0.0L;
  // The quick conversion gives what strtold would, when it applies.
  if (any_digit && !(significant_digits <= kMaxQuickDigits &&
                     ExactDecimalToExtended(significand, static_cast<int>(exponent) - fraction_digits, magnitude))) {
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "e%d", static_cast<int>(exponent));
    const KeepFpFlags keep;
    char* end = nullptr;
    errno = 0;
    magnitude = std::strtold(text, &end);
    // Underflow to a subnormal or zero passes quietly; only a value past the
    // largest extended real is an error.
    if (end != text + n || std::isinf(magnitude)) return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

int FormatInteger(std::int32_t value, char* out) {
  char digits[12];
  int count = 0;
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  int n = 0;
  if (value < 0) out[n++] = '-';
  while (count > 0) out[n++] = digits[--count];
  return n;
}

int FormatResult(double value, int width, char* out) { return FormatFixed(value, kResultDecimals, width, out); }

namespace {

// The first 18 significant digits of magnitude (finite, not negative) and
// the decimal exponent of the first one, correctly rounded: by the exact
// quick conversion where it applies, else from the library's "%.17e"
// (d.ddddddddddddddddde+XX).
void SignificantDigits(double magnitude, char (&digits)[kSignificantDigits], int& exponent) {
  if (ExactSignificantDigits(magnitude, digits, exponent)) return;
  char sci[40];
  {
    const KeepFpFlags keep;
    std::snprintf(sci, sizeof sci, "%.*e", kSignificantDigits - 1, magnitude);
  }
  digits[0] = sci[0];
  for (int k = 1; k < kSignificantDigits; ++k) digits[k] = sci[k + 1];
  exponent = std::atoi(sci + kSignificantDigits + 2);
}

// A magnitude of 1e36 or more in the exponent form, all 18 digits and a
// four-digit exponent, d.dddddddddddddddddE+XXXX, into body; returns the
// length.
int WriteExponentForm(const char (&digits)[kSignificantDigits], int exponent, char* body, std::size_t room) {
  int n = 0;
  body[n++] = digits[0];
  body[n++] = '.';
  for (int k = 1; k < kSignificantDigits; ++k) body[n++] = digits[k];
  n += std::snprintf(body + n, room - static_cast<std::size_t>(n), "E%c%04d", exponent < 0 ? '-' : '+',
                     exponent < 0 ? -exponent : exponent);
  return n;
}

// A magnitude below 1e36 with decimals digits after the point, rounded at
// the first dropped digit, into body; returns the length. The digit of
// weight 10^w is digits[exponent - w]; outside the 18 significant digits it
// is 0. The weights kept run from the highest (at least 10^0) down to
// 10^-decimals, and the rounding looks at the digit below.
int WriteFixedForm(const char (&digits)[kSignificantDigits], int exponent, int decimals, char* body) {
  const int top = exponent > 0 ? exponent : 0;
  auto digit_at = [&](int weight) {
    const int index = exponent - weight;
    return index >= 0 && index < kSignificantDigits ? digits[index] - '0' : 0;
  };
  int kept[48];  // top + 1 + decimals places; top is at most 35 here
  int places = 0;
  for (int weight = top; weight >= -decimals; --weight) kept[places++] = digit_at(weight);
  bool carry = digit_at(-decimals - 1) >= 5;
  for (int k = places - 1; k >= 0 && carry; --k) {
    kept[k] = kept[k] == 9 ? 0 : kept[k] + 1;
    carry = kept[k] == 0;
  }
  int n = 0;
  if (carry) body[n++] = '1';
  for (int k = 0; k < places; ++k) {
    if (decimals > 0 && k == places - decimals) body[n++] = '.';
    body[n++] = static_cast<char>('0' + kept[k]);
  }
  return n;
}

}  // namespace

int FormatFixed(double value, int decimals, int width, char* out) {
  char body[kFormatBufferSize];
  int n = 0;
  if (std::signbit(value)) body[n++] = '-';
  const double magnitude = std::fabs(value);

  if (!std::isfinite(magnitude)) {
    // Not reached by the converter, whose results are finite; kept readable.
    for (const char* p = std::isnan(magnitude) ? "NaN" : "Inf"; *p != '\0'; ++p) body[n++] = *p;
  } else {
    char digits[kSignificantDigits];
    int exponent = 0;
    SignificantDigits(magnitude, digits, exponent);
    n += magnitude >= 1e36 ? WriteExponentForm(digits, exponent, body + n, sizeof body - static_cast<std::size_t>(n))
                           : WriteFixedForm(digits, exponent, decimals, body + n);
  }

  int fill = width > n ? width - n : 0;
  int length = 0;
  while (fill-- > 0) out[length++] = ' ';
  for (int k = 0; k < n; ++k) out[length++] = body[k];
  return length;
}

}  // namespace orlax::epoch
