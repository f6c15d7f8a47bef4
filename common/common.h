// The shared layer of both faithful programs (`epoch` and `install`) and of
// what is built on them: fixed-capacity strings, checked input/output, and
// the run-time error report with the floating-point checks that lead to it.
// It calls nothing of the rest of the project.
//
// Modules, one job each:
//   short_string.h  ShortString, the length-prefixed string of at most N
//                   characters, with its piece, insert and delete rules
//   units.h         the unit number of each source file, the first group of
//                   a report's place (namespace orlax::units)
//   checked_io.h    the one pending input/output code, the check after each
//                   input/output statement, and the place of a statement
//   run_error.h     the run-time error report, the end of the process behind
//                   it, and the floating-point checks after each statement
//   report_state.h  the layer's own state, one object, for checked_io.cpp
//                   and run_error.cpp alone (namespace orlax::detail)
//
// The layer's names are in the project's own namespace, orlax, as the one
// layer every other folder stands on.
#pragma once

#include "common/checked_io.h"
#include "common/run_error.h"
#include "common/short_string.h"
#include "common/units.h"
