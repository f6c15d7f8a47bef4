// The rotation between two mean ecliptics by ERFA's precession models, and
// an orbit's orientation carried through it.

#include "precession/precession.h"

#include <erfa.h>

#include <cmath>
#include <numbers>

namespace orlax::precession {
namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kFullCircleDegrees = 360.0;

using Matrix = double[3][3];

bool AllFinite(const Matrix& m) {
  for (const auto& row : m)
    for (double value : row)
      if (!std::isfinite(value)) return false;
  return true;
}

// The rotation from the ICRS axes to the mean ecliptic and equinox of the
// Julian epoch (TT) julian_year. Both models put the frame bias in front of
// the precession; it cancels in the rotation from one ecliptic to another.
bool EclipticOfDate(Method method, double julian_year, Matrix& e) {
  if (method == Method::kLongTerm) {
    eraLtecm(julian_year, e);
  } else {
    double djm0 = 0.0;
    double djm = 0.0;
    eraEpj2jd(julian_year, &djm0, &djm);
    eraEcm06(djm0, djm, e);
  }
  return AllFinite(e);
}

// An angle in degrees as radians, whole turns taken off first (exactly, by
// fmod) so that an angle of many turns loses nothing to the conversion.
double Radians(double degrees) {
  if (std::fabs(degrees) > kFullCircleDegrees) degrees = std::fmod(degrees, kFullCircleDegrees);
  return degrees * kRadiansPerDegree;
}

// An angle in radians as degrees in 0..360 (360 excluded).
double FoldedDegrees(double radians) {
  double degrees = std::fmod(radians * kDegreesPerRadian, kFullCircleDegrees);
  if (degrees < 0.0) degrees += kFullCircleDegrees;
  // A tiny negative angle plus a turn rounds to the turn itself.
  if (degrees >= kFullCircleDegrees) degrees = 0.0;
  return degrees;
}

}  // namespace

std::string_view FaultText(Fault fault) {
  switch (fault) {
    case Fault::kNone:
      return "";
    case Fault::kNotFinite:
      return "angle or year not finite";
    case Fault::kYearOutOfRange:
      return "year outside the method's range";
  }
  return "";
}

Fault CheckYear(Method method, double julian_year) {
  if (!std::isfinite(julian_year)) return Fault::kNotFinite;
  if (method == Method::kLongTerm && (julian_year < kLongTermFirstYear || julian_year > kLongTermLastYear))
    return Fault::kYearOutOfRange;
  return Fault::kNone;
}

Fault RotationBetween(Method method, double from_julian_year, double to_julian_year, Rotation& rotation) {
  if (Fault fault = CheckYear(method, from_julian_year); fault != Fault::kNone) return fault;
  if (Fault fault = CheckYear(method, to_julian_year); fault != Fault::kNone) return fault;
  if (from_julian_year == to_julian_year) {
    // Exactly the unit matrix, not a product of a matrix and its transpose
    // that is one only to rounding: equal epochs give back the elements.
    Rotation unit{};
    for (int k = 0; k < 3; ++k) unit.m[k][k] = 1.0;
    unit.identity = true;
    Matrix e{};
    if (!EclipticOfDate(method, from_julian_year, e)) return Fault::kYearOutOfRange;
    rotation = unit;
    return Fault::kNone;
  }
  Matrix from{};
  Matrix to{};
  if (!EclipticOfDate(method, from_julian_year, from) || !EclipticOfDate(method, to_julian_year, to))
    return Fault::kYearOutOfRange;
  // Back from the first ecliptic to the ICRS axes (the transpose), then on
  // to the second ecliptic.
  Rotation result{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) result.m[r][c] = to[r][0] * from[c][0] + to[r][1] * from[c][1] + to[r][2] * from[c][2];
  result.identity = false;
  rotation = result;
  return Fault::kNone;
}

Fault Rotate(const Rotation& rotation, Elements& elements) {
  if (!std::isfinite(elements.inclination) || !std::isfinite(elements.node) || !std::isfinite(elements.perihelion))
    return Fault::kNotFinite;
  const double inclination = Radians(elements.inclination);
  const double node = Radians(elements.node);
  const double perihelion = Radians(elements.perihelion);
  const double si = std::sin(inclination);
  const double ci = std::cos(inclination);
  const double sn = std::sin(node);
  const double cn = std::cos(node);
  const double sp = std::sin(perihelion);
  const double cp = std::cos(perihelion);

  // The orbit's orientation: its columns are the direction of perihelion,
  // the direction a quarter of a turn further along the orbit, and the
  // orbit's pole, referred to the first ecliptic.
  const double orbit[3][3] = {
      {cn * cp - sn * sp * ci, -cn * sp - sn * cp * ci, sn * si},
      {sn * cp + cn * sp * ci, -sn * sp + cn * cp * ci, -cn * si},
      {sp * si, cp * si, ci},
  };
  double o[3][3];
  if (rotation.identity) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) o[r][c] = orbit[r][c];
  } else {
    const auto& m = rotation.m;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) o[r][c] = m[r][0] * orbit[0][c] + m[r][1] * orbit[1][c] + m[r][2] * orbit[2][c];
  }

  // The pole's distance from the ecliptic's pole, as sin i, and its
  // height, as cos i: the inclination is good to the last bits near 0 and
  // 180 as well as near 90.
  const double sin_inclination = std::hypot(o[0][2], o[1][2]);
  const double new_inclination = std::atan2(sin_inclination, o[2][2]);
  // The node from the pole's direction across the ecliptic; where the pole
  // sits exactly on the ecliptic's pole there is no node to read, and the
  // given one stays.
  const double new_node = sin_inclination > 0.0 ? std::atan2(o[0][2], -o[1][2]) : node;
  // Node plus perihelion (the longitude of perihelion) is fixed by the
  // orbit's orientation however small the inclination: the sums below are
  // (1 + cos i) times its cosine and sine. Above 90 degrees node minus
  // perihelion, with (1 - cos i), takes its place. The perihelion follows
  // from the node, so that the sum (or the difference) stays exact even
  // where the node itself is poorly fixed.
  double new_perihelion = 0.0;
  if (o[2][2] >= 0.0) {
    const double longitude = std::atan2(o[1][0] - o[0][1], o[0][0] + o[1][1]);
    new_perihelion = longitude - new_node;
  } else {
    const double difference = std::atan2(o[1][0] + o[0][1], o[0][0] - o[1][1]);
    new_perihelion = new_node - difference;
  }
  elements.inclination = new_inclination * kDegreesPerRadian;
  elements.node = FoldedDegrees(new_node);
  elements.perihelion = FoldedDegrees(new_perihelion);
  return Fault::kNone;
}

Fault Reduce(Method method, double from_julian_year, double to_julian_year, Elements& elements) {
  Rotation rotation{};
  if (Fault fault = RotationBetween(method, from_julian_year, to_julian_year, rotation); fault != Fault::kNone)
    return fault;
  return Rotate(rotation, elements);
}

Fault ReduceBatch(Method method, double from_julian_year, double to_julian_year, double* inclination, double* node,
                  double* perihelion, Fault* faults, std::size_t count) {
  Rotation rotation{};
  const Fault years = RotationBetween(method, from_julian_year, to_julian_year, rotation);
  for (std::size_t k = 0; k < count; ++k) {
    if (years != Fault::kNone) {
      faults[k] = years;
      continue;
    }
    Elements elements{inclination[k], node[k], perihelion[k]};
    faults[k] = Rotate(rotation, elements);
    if (faults[k] != Fault::kNone) continue;
    inclination[k] = elements.inclination;
    node[k] = elements.node;
    perihelion[k] = elements.perihelion;
  }
  return years;
}

}  // namespace orlax::precession
