/* The reduction of orbital elements as a plain C function: the same
 * formulas as the converter's, evaluated in long double, every named value
 * stored into a double, with the C library's sincosl, atanl and sqrtl. No
 * floating-point checks, no quick pass. It is the yardstick the library's
 * reduction is measured against, and the heart of the C peer program. */
#ifndef ORLAX_BENCH_PLAIN_REDUCTION_H
#define ORLAX_BENCH_PLAIN_REDUCTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* The three angles in degrees, referred to the equinox of from_year, are
 * replaced by the same elements referred to the equinox of to_year. */
void PlainReduce(double from_year, double to_year, double* inclination, double* node, double* perihelion);

#ifdef __cplusplus
}
#endif

#endif
