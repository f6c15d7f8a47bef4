// Feeds arbitrary bytes to the converter's input side: as a command-line
// parameter to the year conversion, as one token to the number grammar, and
// as standard input to the reading of three answers with the discarding of
// their lines. Besides the sanitizers, the plain decimal forms are checked
// against the C library's own conversions, and every value read is printed
// and read back.

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/checked_io.h"
#include "epoch/console.h"
#include "epoch/numbers.h"

namespace {

using namespace orlax::epoch;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool AllDigits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok =
        base == 10 ? (c >= '0' && c <= '9') : std::strchr("0123456789abcdefABCDEF", c) != nullptr && c != '\0';
    if (!ok) return false;
  }
  return true;
}

// The year conversion against strtoll on the forms it can judge: a sign,
// then up to 18 decimal or 15 hexadecimal digits.
void CheckYear(std::string_view parameter) {
  std::int16_t year = 77;
  const bool ok = ConvertYear(parameter, year);
  if (!ok) Check(year == 77);
  std::string_view rest = parameter;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const bool hex = !rest.empty() && rest.front() == '$';
  if (hex) rest.remove_prefix(1);
  if (!AllDigits(rest, hex ? 16 : 10)) {
    Check(!ok);
    return;
  }
  if (rest.size() > (hex ? 15u : 18u)) return;
  char text[32];
  std::memcpy(text, rest.data(), rest.size());
  text[rest.size()] = '\0';
  const long long magnitude = std::strtoll(text, nullptr, hex ? 16 : 10);
  const bool fits = hex ? magnitude <= 0xFFFFFFFFLL : magnitude <= 0x7FFFFFFFLL;
  Check(ok == fits);
  if (!ok) return;
  const unsigned long long pattern = static_cast<unsigned long long>(negative ? -magnitude : magnitude);
  Check(year == static_cast<std::int16_t>(static_cast<std::uint16_t>(pattern & 0xFFFFu)));
}

// True for [+-]digits[.digits][(e|E)[+-]digits] with a digit in the
// mantissa: the forms strtold reads the same way.
bool PlainDecimal(std::string_view s) {
  std::size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  std::size_t digits = 0;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
  if (k < s.size() && s[k] == '.') {
    ++k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < s.size() && (s[k] == 'e' || s[k] == 'E')) {
    ++k;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    std::size_t exponent_digits = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k, ++exponent_digits;
    if (exponent_digits == 0 || exponent_digits > 4) return false;  // keeps the range test below simple
  }
  return k == s.size();
}

// Prints a value as the converter does and reads it back: it must come
// back within the rounding of the sixth decimal.
void CheckPrinted(long double value) {
  const double stored = static_cast<double>(value);
  if (!std::isfinite(stored) || std::fabs(stored) >= 1e36) return;
  char text[kFormatBufferSize + 1];
  const int n = FormatResult(stored, 10, text);
  Check(n >= 10 && n < kFormatBufferSize);
  text[n] = '\0';
  Check(text[n - 7] == '.');
  Check(std::signbit(stored) == (std::strchr(text, '-') != nullptr));
  const double back = std::strtod(text, nullptr);
  // Half a unit of the sixth decimal, plus the rounding of the text itself.
  Check(std::fabs(back - stored) <= 5.000001e-7 + std::fabs(stored) * 4e-16);
}

void CheckToken(std::string_view token) {
  long double value = 42.0L;
  const bool ok = ParseReal(token, value);
  if (!ok) Check(value == 0.0L);
  Check(!std::isnan(value));
  const std::string_view counted = token.substr(0, kMaxTokenChars);
  if (PlainDecimal(counted)) {
    char text[kMaxTokenChars + 1];
    std::memcpy(text, counted.data(), counted.size());
    text[counted.size()] = '\0';
    const char* e = std::strpbrk(text, "eE");
    const long exponent = e != nullptr ? std::strtol(e + 1, nullptr, 10) : 0;
    if (exponent >= -kMaxExponent && exponent <= kMaxExponent) {
      const long double reference = std::strtold(text, nullptr);
      Check(ok == !std::isinf(reference));
      if (ok) Check(value == reference && std::signbit(value) == std::signbit(reference));
    } else {
      Check(!ok);
    }
  }
  if (ok) CheckPrinted(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  CheckYear(bytes);
  CheckToken(bytes);

  orlax::SetIoChecking(false);
  UseMemoryInput(bytes);
  for (int k = 0; k < 3; ++k) {
    const long double value = ReadNumber();
    DiscardLine();
    const int code = orlax::IoResult();
    Check(code == 0 || code == 106);
    Check(!std::isnan(value));
    if (code != 0) Check(value == 0.0L);
  }
  orlax::SetIoChecking(true);
  std::feclearexcept(FE_ALL_EXCEPT);
  return 0;
}
