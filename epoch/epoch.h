// The epoch converter's library: the reduction of an orbit's inclination,
// node and argument of perihelion from the equinox of one year to that of
// another, and the console program `epoch` built on it (main.cpp), which
// asks for the three angles and prints them reduced, byte for byte as it
// always has. The front end orlax-epoch (epoch_cli/), the C library
// (liborlax/) and the Python module reduce through the same functions.
//
// Modules, one job each:
//   reduction.h    the reduction of elements between equinoxes: one orbit
//                  (ending the program on a fault, or reporting it), a batch
//                  of orbits, and the sines they take
//   angles.h       the angle constants, the sign, the fold of degrees into one
//                  turn, and the checked arcsine and full-circle arctangent
//   angle_steps.h  the arcsine and arctangent as steps over a store of the
//                  caller's kind, the one text both the angle unit and the
//                  reduction compute with (namespace orlax::epoch::angle_steps)
//   fp_state.h     the floating-point state a reduction runs in and the kinds
//                  of store its statements go through (recorded_store.cpp;
//                  namespace orlax::epoch::fp)
//   numbers.h      the conversions between text and numbers: a year, an
//                  answer, the printed result
//   decimal.h      the exact quick conversions between decimal and binary
//                  the number reading and the result format try first
//   console.h      checked standard input and output and the command line
//   dialogue.h     the program's main sequence and its named values, the
//                  years and the three elements
//
// Everything is in namespace orlax::epoch. The shared layer (common/) gives
// the checked input/output, the run-time error report and its places.
#pragma once

#include "epoch/angles.h"
#include "epoch/console.h"
#include "epoch/decimal.h"
#include "epoch/dialogue.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"
