// Angles and years as text: the strict grammars of the tool, on top of the
// converter's own reading and printing of numbers.

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "epoch/numbers.h"
#include "epoch_cli/epoch_cli.h"
#include "precession/precession.h"

namespace orlax::epoch_cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits at text[pos...].
std::size_t DigitRun(std::string_view text, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < text.size() && IsDigit(text[pos + n])) ++n;
  return n;
}

}  // namespace

bool ParseYear(std::string_view text, double& year) {
  // The precession library reads years for every method; a plain number
  // is its number form, read to the nearest double.
  precession::Year read{};
  if (!precession::ParseYear(text, read) || read.form != precession::YearForm::kNumber) return false;
  year = read.julian;
  return true;
}

AngleError ParseAngle(std::string_view text, double& degrees) {
  if (text.empty()) return AngleError::kEmpty;
  std::size_t pos = 0;
  if (text[pos] == '+' || text[pos] == '-') ++pos;
  std::size_t digits = DigitRun(text, pos);
  pos += digits;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction = DigitRun(text, pos + 1);
    digits += fraction;
    pos += 1 + fraction;
  }
  if (digits == 0) return AngleError::kNotANumber;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t k = pos + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    const std::size_t exponent = DigitRun(text, k);
    if (exponent == 0) return AngleError::kNotANumber;
    pos = k + exponent;
  }
  if (pos != text.size()) return AngleError::kNotANumber;
  // The converter counts only the first 64 characters of an answer; a
  // longer text would read as another number.
  if (text.size() > static_cast<std::size_t>(epoch::kMaxTokenChars)) return AngleError::kTooLong;
  long double value = 0.0L;
  if (!epoch::ParseReal(text, value)) return AngleError::kOutOfRange;
  // The store into a double, as epoch does it: a value that rounds beyond
  // the largest double is run-time error 205 there, unreadable here.
  const double stored = static_cast<double>(value);
  if (std::isinf(stored)) {
    std::feclearexcept(FE_OVERFLOW | FE_INEXACT);
    return AngleError::kOutOfRange;
  }
  degrees = stored;
  return AngleError::kNone;
}

std::string_view AngleErrorText(AngleError error) {
  switch (error) {
    case AngleError::kNone:
      return "read";
    case AngleError::kEmpty:
      return "an empty field";
    case AngleError::kNotANumber:
      return "not a number";
    case AngleError::kTooLong:
      return "a number of more than 64 characters";
    case AngleError::kOutOfRange:
      return "a number beyond the range of a double";
  }
  return "not a number";
}

int FormatAngle(double degrees, int decimals, char* out) { return epoch::FormatFixed(degrees, decimals, 0, out); }

}  // namespace orlax::epoch_cli
