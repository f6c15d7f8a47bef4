/* See plain_reduction.h. The statements follow the library's reduction one
 * for one, so that both store the same doubles. */
#define _GNU_SOURCE
#include "plain_reduction.h"

#include <math.h>

/* Carries an orbit's three angles from one equinox to another by rotating about an axis in the
   ecliptic. PlainReduce evaluates polynomials in thousands of years for the tilt, axis and
   precession, then solves the rotation in radians; ArcSin and FullCircle turn its sines and
   cosines back into angles, and Fold brings two results into one turn. Expressions run in long
   double but narrow at each named double, so moving a cast or merging statements can change the
   last bits. */
static const double kHalfPi = 1.5707963267948966;
static const double kTwoPi = 6.283185307179586;
static const double kDegPerRad = 57.29577951308232;
static const long double kPi = 3.141592653589793238462643383279502884L;

static const double kArcSin[8] = {
    1.570796, -0.2145988, 0.08897899, -0.0501743, 0.03089188, -0.01708813, 0.00667009, -0.001262491,
};

/* Horner's rule from the highest coefficient, then pi/2 - sqrt(1 - x) * p; an approximation, so x
   = 0 gives about 3.3e-7 rather than 0. */
static double ArcSin(double x) {
  const int negative = x < 0.0;
  x = fabs(x);
  if (x > 1.0) x = 1.0;
  double p = 0.0;
  for (int k = 7; k >= 0; --k) p = (double)((long double)p * x + kArcSin[k]);
  const double r = (double)(kHalfPi - sqrtl(1.0L - x) * p);
  return negative ? -r : r;
}

/* The quadrant comes from the signs: x = -1, y = -1 gives pi/4 + pi = 5pi/4. Zero x is taken first
   to avoid the division. */
static double FullCircle(double x, double y) {
  if (x == 0.0) return y < 0.0 ? (double)(3.0L * kHalfPi) : kHalfPi;
  const double a = (double)atanl((long double)y / x);
  if (x > 0.0) return y < 0.0 ? (double)((long double)a + kTwoPi) : a;
  return (double)(a + kPi);
}

/* Exactly 360 stays 360; 725 becomes 5 and -10 becomes 350. */
static double Fold(double x) {
  while (x > 360.0) x = (double)((long double)x - 360.0L);
  while (x < 0.0) x = (double)((long double)x + 360.0L);
  return x;
}

void PlainReduce(double from_year, double to_year, double* inclination, double* node, double* perihelion) {
  const double start = (double)((from_year - 1900.0L) / 1000.0L);
  const double end = (double)((to_year - 1900.0L) / 1000.0L);
  /* Negative when reducing backwards; 1950 to 2000 gives start 0.05 and t 0.05. */
  const double t = (double)((long double)end - start);
  const long double tt = start;

  const double eta_arcsec = (double)(t * (471.07L - 6.75L * tt + 0.57L * tt * tt) +
                                     (long double)t * t * (0.57L * tt - 3.37L) + 0.05L * t * t * t);
  double eta = (double)(eta_arcsec / 3600.0L);
  const double axis_arcsec = (double)(32869.0L * tt + 56.0L * tt * tt - (8694.0L + 55.0L * tt) * t + 3.0L * t * t);
  double axis = (double)(axis_arcsec / 3600.0L + 173.950833L);
  const double precession_arcsec = (double)(t * (50256.41L + 222.29L * tt + 0.26L * tt * tt) +
                                            (long double)t * t * (111.15L + 0.26L * tt) + 0.1L * t * t * t);
  /* Already includes the axis, so adding it below undoes the subtraction from the node. */
  double psi = (double)(precession_arcsec / 3600.0L + axis);

  const double i0 = (double)(*inclination / (long double)kDegPerRad);
  const double w0 = (double)(*perihelion / (long double)kDegPerRad);
  const double n0 = (double)(*node / (long double)kDegPerRad);
  eta = (double)(eta / (long double)kDegPerRad);
  axis = (double)(axis / (long double)kDegPerRad);
  psi = (double)(psi / (long double)kDegPerRad);

  long double sin_i0, cos_i0, sin_eta, cos_eta, sin_node, cos_node;
  sincosl(i0, &sin_i0, &cos_i0);
  sincosl(eta, &sin_eta, &cos_eta);
  sincosl((long double)n0 - axis, &sin_node, &cos_node);

  const double c = (double)(cos_i0 * cos_eta + sin_i0 * sin_eta * cos_node);
  long double sine_squared = 1.0L - (long double)c * c;
  /* Rounding can carry c * c past 1, and the root would then be NaN. */
  if (sine_squared < 0.0L) sine_squared = 0.0L;
  const double sine = (double)sqrtl(sine_squared);
  double i = ArcSin(sine);
  /* The arcsine stops at 90 degrees; a negative cosine turns 60 into 120. */
  if (c < 0.0) i = (double)(kPi - i);

  double x = (double)(-sin_eta * cos_i0 + cos_eta * sin_i0 * cos_node);
  double y = (double)(sin_i0 * sin_node);
  const double new_node = (double)((long double)FullCircle(x, y) + psi);
  x = (double)(sin_i0 * cos_eta - cos_i0 * sin_eta * cos_node);
  y = (double)(-sin_eta * sin_node);
  const double new_perihelion = (double)((long double)FullCircle(x, y) + w0);

  *inclination = (double)((long double)i * kDegPerRad);
  *perihelion = Fold((double)((long double)new_perihelion * kDegPerRad));
  *node = Fold((double)((long double)new_node * kDegPerRad));
}
