// The years of the rigorous methods: Julian epochs (TT) written as numbers,
// with a "J", or as Besselian epochs with a "B".

#include <erfa.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "precession/precession.h"

namespace orlax::precession {
namespace {

// The longest number read, as the command line's other numbers.
constexpr std::size_t kMaxYearText = 64;

std::size_t DigitRun(std::string_view text, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
  return n;
}

// An optional sign, digits and an optional fraction, read to the nearest
// double. The floating-point flags are left as they were: the reading
// raises inexact, which is no fault of the caller's.
bool ParseNumber(std::string_view text, double& value) {
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t whole = DigitRun(text, pos);
  if (whole == 0) return false;
  pos += whole;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t fraction = DigitRun(text, pos + 1);
    if (fraction == 0) return false;
    pos += 1 + fraction;
  }
  if (pos != text.size() || text.size() > kMaxYearText) return false;
  char copy[kMaxYearText + 1];
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  std::fexcept_t flags;
  std::fegetexceptflag(&flags, FE_ALL_EXCEPT);
  const double read = std::strtod(copy, nullptr);
  std::fesetexceptflag(&flags, FE_ALL_EXCEPT);
  if (!std::isfinite(read)) return false;
  value = read;
  return true;
}

}  // namespace

bool ParseYear(std::string_view text, Year& year) {
  YearForm form = YearForm::kNumber;
  if (!text.empty() && (text[0] == 'J' || text[0] == 'B')) {
    form = text[0] == 'J' ? YearForm::kJulian : YearForm::kBesselian;
    text.remove_prefix(1);
  }
  double number = 0.0;
  if (!ParseNumber(text, number)) return false;
  double julian = number;
  if (form == YearForm::kBesselian) {
    // ERFA's own conversion, through the two-part Julian date it returns
    // (2400000.5 and the modified Julian date), so that the year is the
    // one ERFA's users get.
    double djm0 = 0.0;
    double djm = 0.0;
    eraEpb2jd(number, &djm0, &djm);
    julian = eraEpj(djm0, djm);
    if (!std::isfinite(julian)) return false;
  }
  year = Year{julian, form};
  return true;
}

bool ParseClassicYear(std::string_view text, double& year) {
  Year read{};
  if (!ParseYear(text, read)) return false;
  // A plain number is read as ParseYear reads it, which is the value the
  // classic method has always been given; a letter form gives its Julian
  // epoch.
  year = read.julian;
  return true;
}

}  // namespace orlax::precession
