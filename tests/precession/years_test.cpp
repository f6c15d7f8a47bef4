// The years of the rigorous methods: numbers, J and B epochs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "precession/precession.h"

namespace {

using orlax::precession::ParseClassicYear;
using orlax::precession::ParseYear;
using orlax::precession::Year;
using orlax::precession::YearForm;

// A Besselian epoch as a Julian one by the classical definitions written
// out (Lieske 1979: JD = 2415020.31352 + (B - 1900) * 365.242198781; the
// Julian epoch counts Julian years of 365.25 days from JD 2451545.0), not
// through ERFA.
double BesselianAsJulian(double besselian) {
  // Worked for 1950: 50 tropical years are 18262.10993905 days, so the JD is 2433282.42345905.
  // Long double is there to keep rounding in a sum of millions of days below the tolerances, where
  // the platform makes it wider than double.
  const long double jd = 2415020.31352L + (static_cast<long double>(besselian) - 1900.0L) * 365.242198781L;
  // For B1950 the JD lies 18262.57654095 days before J2000.0, which is 50.00020956 Julian years,
  // giving 1949.99979044.
  return static_cast<double>(2000.0L + (jd - 2451545.0L) / 365.25L);
}

TEST(ParseYear, ReadsNumbersAndLetterForms) {
  struct Case {
    const char* text;
    double julian;
    YearForm form;
    // Besselian rows need a tolerance because their expected value comes from separate arithmetic,
    // which may round differently in the last bits.
    double tolerance;  // 0: the very double
  };
  const Case cases[] = {
      {"2000", 2000.0, YearForm::kNumber, 0},
      {"-2000.5", -2000.5, YearForm::kNumber, 0},
      {"+1950", 1950.0, YearForm::kNumber, 0},
      {"200000", 200000.0, YearForm::kNumber, 0},
      {"J2000.0", 2000.0, YearForm::kJulian, 0},
      {"J2000", 2000.0, YearForm::kJulian, 0},
      {"J-13000.25", -13000.25, YearForm::kJulian, 0},
      {"B1950.0", BesselianAsJulian(1950.0), YearForm::kBesselian, 1e-11},
      {"B1900", BesselianAsJulian(1900.0), YearForm::kBesselian, 1e-11},
      {"B2000.0", BesselianAsJulian(2000.0), YearForm::kBesselian, 1e-11},
      {"B-4000", BesselianAsJulian(-4000.0), YearForm::kBesselian, 1e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh result for each row, so a value left by the row before cannot satisfy the checks.
    Year year{};
    ASSERT_TRUE(ParseYear(c.text, year));
    EXPECT_EQ(year.form, c.form);
    if (c.tolerance == 0)
      EXPECT_EQ(year.julian, c.julian);
    else
      EXPECT_NEAR(year.julian, c.julian, c.tolerance);
  }
  // The figure users know: B1950.0 is a little before J1950.
  Year b1950{};
  ASSERT_TRUE(ParseYear("B1950.0", b1950));
  // A literal, so this check does not depend on BesselianAsJulian. The literal is rounded to seven
  // decimals, about 4e-8 from the computed value and so within 1e-7.
  EXPECT_NEAR(b1950.julian, 1949.9997904, 1e-7);
}

// Takes strtod as the reference for texts with more digits than a double holds. Doubles near 1900
// lie about 2.3e-13 apart, so 1899.99999999999999999 must come out as exactly 1900.
TEST(ParseYear, PlainNumberIsTheNearestDouble) {
  const char* texts[] = {"1950.123456789012345678", "0.1", "-0.0", "1899.99999999999999999"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Year year{};
    ASSERT_TRUE(ParseYear(text, year));
    EXPECT_EQ(year.julian, std::strtod(text, nullptr));
  }
}

TEST(ParseYear, RefusesOtherTexts) {
  // 65 digits, one more than the longest number accepted.
  const std::string too_long = "1" + std::string(64, '0');
  const std::string cases[] = {"",     "J",    "B",      "j2000",   "b1950", "2000.", ".5",   "1e3",
                               "J 2000", "JB2000", "2000J", " 2000", "2000 ", "J+",   "--1",  "0x10",
                               too_long, "J" + too_long};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // The preset values act as markers: a refused text must leave the caller's result as it was,
    // here and in ParseClassicYear below.
    Year year{123.0, YearForm::kJulian};
    EXPECT_FALSE(ParseYear(text, year));
    EXPECT_EQ(year.julian, 123.0);
    double classic = 456.0;
    EXPECT_FALSE(ParseClassicYear(text, classic));
    EXPECT_EQ(classic, 456.0);
  }
  // 64 characters are still read.
  Year year{};
  EXPECT_TRUE(ParseYear("1." + std::string(62, '0'), year));
  EXPECT_EQ(year.julian, 1.0);
  // With its letter this text has 65 characters and is still read, so the limit of 64 applies to
  // the number after the letter.
  EXPECT_TRUE(ParseYear("J1." + std::string(62, '0'), year));
}

TEST(ParseClassicYear, LettersGiveTheJulianEpochNumbersKeepTheirValue) {
  struct Case {
    const char* text;
    double year;
  };
  const Case cases[] = {
      {"1950", 1950.0},
      {"2000", 2000.0},
      {"-1234.5", -1234.5},
      {"J2000.0", 2000.0},
      {"B1950.0", BesselianAsJulian(1950.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double year = 0;
    ASSERT_TRUE(ParseClassicYear(c.text, year));
    EXPECT_NEAR(year, c.year, 1e-11);
  }
  double b1950 = 0;
  ASSERT_TRUE(ParseClassicYear("B1950.0", b1950));
  // Fixed bounds around 1949.9997904; a B epoch passed through unconverted as 1950 would break the
  // upper one.
  EXPECT_GT(b1950, 1949.99979);
  EXPECT_LT(b1950, 1949.99980);
}

}  // namespace
