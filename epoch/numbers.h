// The converter's conversions between text and numbers: the year of a
// command-line parameter, the number of an answer, and the printed form of
// a result value and of a year.
//
// Owns: the grammar of a year and of a number, their ranges, and the result
// format (18 significant digits, rounded at the first dropped digit to six
// decimals, right-aligned in a field). Leaves to the console (console.h) where
// the text comes from and goes to, and the pending input/output code.
//
// None of these trap: the floating-point flags are the same after a call as
// before it, and a failure is a false return, which the console turns into
// the pending code 106.
#pragma once

#include <cstdint>
#include <string_view>

namespace orlax::epoch {

// An integer as a whole text: an optional "+" or "-", then decimal digits or
// "$" and hexadecimal digits (either case), at least one digit, nothing else.
// The value is formed as a 32-bit signed number and negated for "-". A
// decimal magnitude above 2147483647 is an error; hexadecimal digits give the
// 32-bit pattern (so $FFFFFFFF is -1), and a pattern wider than 32 bits is an
// error. On an error value is left as it was and the result is false.
bool ParseInteger32(std::string_view text, std::int32_t& value);

// The year of a command-line parameter: blanks (20h only) at the front are
// skipped, the rest is read by ParseInteger32, and the low 16 bits are the
// year, so a value outside -32768..32767 wraps by multiples of 65536 rather
// than failing. On an error year is left as it was and the result is false.
bool ConvertYear(std::string_view parameter, std::int16_t& year);

// Only this many characters of an answer's token count; the reader drops
// the rest of a longer token.
constexpr int kMaxTokenChars = 64;

// The exponent of a number lies in this range.
constexpr std::int32_t kMaxExponent = 4998;

// A number as a whole token (of which only the first kMaxTokenChars
// characters count, as the reader keeps them): an optional sign; a mantissa of decimal digits
// with an optional decimal point, where either side of the point may be
// empty but not the whole mantissa (a lone "." is 0); an optional exponent,
// "E" or "e" and an integer as ParseInteger32 reads it, in -4998..4998. A
// minus sign makes the result negative, zero included. A token that does not
// fit, or a value beyond the extended range, is an error: the result is
// false and value is 0. A value beyond the range of a double is not an error
// here (storing it is).
bool ParseReal(std::string_view token, long double& value);

// Room for every text FormatResult and FormatInteger produce with a width
// up to kMaxFieldWidth.
constexpr int kMaxFieldWidth = 64;
constexpr int kFormatBufferSize = 80;

// The printed form of a result value: fixed notation with six decimals,
// right-aligned in a field of width characters (1..kMaxFieldWidth); a wider
// text takes the room it needs. The value is first turned into 18
// significant decimal digits, and those are rounded at the first dropped
// digit (5 to 9 round the magnitude up, so 0.0078125 gives 0.007813). A set
// sign bit prints a minus sign, negative zero included. Magnitudes of 1e36
// and more take the exponent form d.ddddddddddddddddE+dddd (18 digits).
// Writes into out (kFormatBufferSize bytes) and returns the length.
int FormatResult(double value, int width, char* out);

// The decimals of a result line.
constexpr int kResultDecimals = 6;

// FormatResult with decimals (0..kMaxDecimals) digits after the point in
// place of six, rounded by the same rule at the first dropped digit.
constexpr int kMaxDecimals = 10;
int FormatFixed(double value, int decimals, int width, char* out);

// A year or other integer as plain decimal, a minus sign for a negative one.
int FormatInteger(std::int32_t value, char* out);

}  // namespace orlax::epoch
