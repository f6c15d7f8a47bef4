/* liborlax-epoch: the reduction of orbital elements between equinoxes, for
 * programs of your own.
 *
 * The library carries the three angles that orient an orbit (inclination,
 * longitude of the ascending node, argument of perihelion, in degrees) from
 * the ecliptic and equinox of one year to those of another, one orbit at a
 * time or many in one call, by the method the caller names. Its classic
 * method gives the very doubles `epoch` and `orlax-epoch` print.
 *
 * The interface is C99: plain types, no allocation on the caller's behalf,
 * no exception or signal crossing it. Every function reports a fault as an
 * int code (0 for none) with the place of the statement that raised it.
 *
 * ABI: the library's SONAME is liborlax-epoch.so.1. It changes (to .so.2)
 * with any change that breaks a program built against this header: a
 * removed or changed function, a changed struct or a renumbered constant.
 * New functions, methods and codes keep the SONAME.
 *
 * Threads: the functions may be called from several threads at once. The
 * reduction they run keeps state of its own for the whole process, so for
 * now the library lets one call reduce at a time and the others wait. Each
 * call clears the floating-point exception flags of the calling thread, on
 * the way in and on the way out, and expects the x87 unit in Linux's default
 * mode (round to nearest, 64-bit precision); the control word and MXCSR are
 * left as they were found.
 */
#ifndef ORLAX_EPOCH_H
#define ORLAX_EPOCH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ORLAX_EPOCH_API __attribute__((visibility("default")))
#else
#define ORLAX_EPOCH_API
#endif
/* For C++ callers the functions are declared noexcept: none ever throws. */
#if defined(__cplusplus)
#define ORLAX_EPOCH_NOTHROW noexcept
#else
#define ORLAX_EPOCH_NOTHROW
#endif

/* The version of the header; orlax_epoch_version() gives the library's. */
#define ORLAX_EPOCH_VERSION_MAJOR 1
#define ORLAX_EPOCH_VERSION_MINOR 1
/* The ABI version: the number after .so in the SONAME. */
#define ORLAX_EPOCH_ABI 1

/* The methods of reduction. */
typedef enum orlax_method {
  /* The rigorous reduction of ecliptic elements with the precession
   * polynomials referred to 1900 (`epoch`'s digits). Years are numbers. */
  ORLAX_METHOD_CLASSIC = 0,
  /* The rotation between the mean ecliptics and equinoxes of the two dates
   * by the IAU 2006 precession; years are Julian epochs (TT). */
  ORLAX_METHOD_IAU2006 = 1,
  /* The same rotation by the long-term precession model valid over
   * +-200,000 years; years are Julian epochs (TT). */
  ORLAX_METHOD_LONG_TERM = 2
} orlax_method;

/* Codes. 0 is success. The positive codes are the floating-point faults of
 * one orbit, numbered as `epoch`'s run-time error report numbers them; the
 * negative ones are refusals of a whole call, made before any orbit is
 * reduced (nothing is written then). */
#define ORLAX_OK 0
#define ORLAX_FAULT_DIVISION_BY_ZERO 200      /* a division by zero */
#define ORLAX_FAULT_OVERFLOW 205              /* a value beyond the range of a double */
#define ORLAX_FAULT_INVALID 207               /* an invalid operation (a NaN or an infinity in, ...) */
#define ORLAX_ERROR_UNKNOWN_METHOD (-1)       /* no such orlax_method */
#define ORLAX_ERROR_METHOD_NOT_AVAILABLE (-2) /* a method this build of the library does not have */
#define ORLAX_ERROR_NULL_ARGUMENT (-3)        /* a pointer the call needs is NULL */
#define ORLAX_ERROR_YEAR_OUT_OF_RANGE (-4)    /* a year outside the range the method covers */

/* Where a fault arose: the source unit and the line of the statement, as
 * the run-time error report prints them ("at UUUU:LLLL", in hexadecimal).
 * Both 0 when there was no fault. */
typedef struct orlax_place {
  uint16_t unit;
  uint16_t line;
} orlax_place;

/* The outcome of one orbit. */
typedef struct orlax_fault {
  int code; /* ORLAX_OK or one of the ORLAX_FAULT_ codes */
  orlax_place place;
} orlax_fault;

/* The library's version as "MAJOR.MINOR", a static string. */
ORLAX_EPOCH_API const char* orlax_epoch_version(void) ORLAX_EPOCH_NOTHROW;

/* 1 when this build of the library can reduce by method, else 0. */
ORLAX_EPOCH_API int orlax_method_available(int method) ORLAX_EPOCH_NOTHROW;

/* A short English text for a code ("floating-point overflow", "method not
 * available", ...), a static string; "unknown code" for any other value. */
ORLAX_EPOCH_API const char* orlax_code_text(int code) ORLAX_EPOCH_NOTHROW;

/* Reduces one orbit. inclination, node and perihelion are degrees referred
 * to the equinox of from_year; on success they are replaced by the same
 * elements referred to the equinox of to_year (the inclination in 0..180,
 * node and perihelion in 0..360) and the result is ORLAX_OK. On a fault the
 * three are left as they were and the result is the fault's code. fault,
 * unless NULL, receives the code and its place. */
ORLAX_EPOCH_API int orlax_reduce_elements(int method, double from_year, double to_year, double* inclination,
                                          double* node, double* perihelion, orlax_fault* fault) ORLAX_EPOCH_NOTHROW;

/* Reduces count orbits between the same two years: orbit k is
 * inclination[k], node[k], perihelion[k] (degrees), its results go to
 * out_inclination[k], out_node[k], out_perihelion[k]. The output arrays may
 * be the input arrays themselves (in place), but must not overlap them
 * otherwise. Each orbit's results are those orlax_reduce_elements gives it
 * alone; an orbit that faults gets NaN in its three outputs and the others
 * go on. faults, unless NULL, receives count entries, one per orbit.
 * first_fault, unless NULL, receives the index of the first orbit that
 * faulted (count when none did).
 *
 * The result is ORLAX_OK when every orbit was reduced, the code of the
 * first faulting orbit otherwise, or a negative refusal (with nothing
 * written). A count of 0 is a success that touches no array. */
ORLAX_EPOCH_API int orlax_reduce_elements_batch(int method, double from_year, double to_year, size_t count,
                                                const double* inclination, const double* node, const double* perihelion,
                                                double* out_inclination, double* out_node, double* out_perihelion,
                                                orlax_fault* faults, size_t* first_fault) ORLAX_EPOCH_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif /* ORLAX_EPOCH_H */
