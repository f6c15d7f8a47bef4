// Rigorous reduction of orbital elements between the mean ecliptic and
// equinox of two epochs, by the IAU 2006 precession or by the long-term
// precession model of Vondrak, Capitaine and Wallace (2011), both taken from
// ERFA (the IAU's standard routines, linked from the system's liberfa).
//
// Owns: the reading of the years these methods take (Julian epochs on the
// TT scale, written as numbers, as J2000.0 or as Besselian B1950.0), the
// rotation between the two ecliptics, and the carrying of one orbit's
// orientation through it as vectors (the pole of the orbit and the direction
// of perihelion) with the three angles read back. Leaves to ERFA the
// precession models themselves, and to the caller the reading and printing
// of the angles.
//
// No heap, no module state: every function works on what it is given, so
// several threads may reduce at once.
#pragma once

#include <cstddef>
#include <string_view>

namespace orlax::precession {

enum class Method {
  kIau2006,   // IAU 2006 precession (eraEcm06): meant for a few centuries around 2000
  kLongTerm,  // Vondrak, Capitaine and Wallace 2011 (eraLtecm): -200,000 to +200,000
};

// Why a reduction could not be made. kNone is 0, so a fault reads as a
// plain condition.
enum class Fault {
  kNone = 0,
  kNotFinite,       // an angle or a year is NaN or infinite
  kYearOutOfRange,  // long-term: a year beyond -200,000..+200,000; any
                    // method: a year whose precession does not come out finite
};

// A short English text for a fault ("angle or year not finite", ...), for
// messages; "" for kNone.
std::string_view FaultText(Fault fault);

// The long-term model's limits, as Julian epochs.
constexpr double kLongTermFirstYear = -200000.0;
constexpr double kLongTermLastYear = 200000.0;

// kNone when the Julian epoch (TT) julian_year can be used with method:
// any finite year for kIau2006, a finite year within the limits above for
// kLongTerm. For a usage check before any orbit is read.
Fault CheckYear(Method method, double julian_year);

// How a year was written.
enum class YearForm {
  kNumber,     // "1950", "-2000.5": a Julian epoch (TT) as it stands
  kJulian,     // "J2000.0": the same, with the letter
  kBesselian,  // "B1950.0": a Besselian epoch, converted to a Julian one
};

struct Year {
  double julian;  // the Julian epoch (TT), in years
  YearForm form;
};

// Reads a year: an optional "J" or "B", then an optional sign, decimal
// digits and an optional fraction ("." and digits), 64 characters at most.
// A plain number gives the same double as the text read as a decimal number
// (correctly rounded); "J" changes nothing; "B" takes the number as a
// Besselian epoch and converts it as ERFA does (eraEpb2jd, then eraEpj:
// B1950.0 is the Julian epoch 1949.99979...). False for anything else, or a
// value beyond a double.
bool ParseYear(std::string_view text, Year& year);

// The year the classic reduction takes for text: the Julian-epoch number for
// the letter forms (B1950.0 gives 1949.99979...), the number itself for a
// plain number, so that plain years keep the classic method's digits. False
// where ParseYear is false.
bool ParseClassicYear(std::string_view text, double& year);

// The rotation from the mean ecliptic and equinox of one epoch to those of
// another: a vector v referred to the first is m * v referred to the second.
struct Rotation {
  double m[3][3];
  bool identity;  // equal epochs: m is exactly the unit matrix
};

// The rotation between two Julian epochs (TT) by method. On a fault (a
// year not finite, or out of range as CheckYear says) the rotation is left
// as it was.
Fault RotationBetween(Method method, double from_julian_year, double to_julian_year, Rotation& rotation);

// One orbit's orientation, in degrees.
struct Elements {
  double inclination;
  double node;        // longitude of the ascending node
  double perihelion;  // argument of perihelion
};

// Carries elements (referred to the first epoch of rotation) to the second
// epoch: the orbit's pole and perihelion direction are rotated and the
// angles read back. Any finite angles are taken (an inclination beyond 180
// or below 0, node and perihelion of many turns); the results have the
// inclination in 0..180, node and perihelion in 0..360 (360 excluded).
// Near inclination 0 the node is as good as the rotated vectors give it and
// node + perihelion stays exact; near 180 the same holds for node minus
// perihelion. An orbit whose pole comes out exactly on the ecliptic's pole
// (inclination 0 or 180 with equal epochs) keeps its node. kNotFinite, the
// elements unchanged, for a non-finite angle.
Fault Rotate(const Rotation& rotation, Elements& elements);

// Rotation and Rotate for one orbit. On a fault the elements are unchanged.
Fault Reduce(Method method, double from_julian_year, double to_julian_year, Elements& elements);

// Many orbits between the same two epochs, the rotation made once: orbit k
// is inclination[k], node[k], perihelion[k], replaced by its reduced
// elements, with its fault in faults[k] (its angles unchanged on a fault).
// A fault of the years is returned and given to every orbit; otherwise
// kNone is returned whatever the orbits' own faults.
Fault ReduceBatch(Method method, double from_julian_year, double to_julian_year, double* inclination, double* node,
                  double* perihelion, Fault* faults, std::size_t count);

}  // namespace orlax::precession
