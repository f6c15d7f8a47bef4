// Checked input/output: the one pending input/output result both programs
// share, and the check that follows every input/output statement.
//
// Owns: the pending code, whether checking is on, and the place numbering of
// the run-time error report. Leaves to the services (console, files, screen)
// the recording of their own failures, and to run_error the report itself.
//
// The rules: a failed operation leaves its code pending. While a code is
// pending, further text input and output do nothing (each service asks
// IoPending() before it acts). Fetching with IoResult() returns the code and
// clears it. A successful operation never clears an earlier code; a second
// failure while one is pending keeps the first.
#pragma once

#include <cstdint>

namespace orlax {

// The place of a statement, printed by the run-time error report as two
// groups of four upper-case hexadecimal digits, "UUUU:LLLL": UUUU is the
// source file's unit number from common/units.h, LLLL the line of the failing
// statement in that file, in hexadecimal. So "0102:0041" is line 65 of the
// file whose unit number is 0102h. The numbering is the same in every build.
struct Place {
  std::uint16_t unit;
  std::uint16_t line;
};

}  // namespace orlax

// The place of the statement where it is written. Each source file that uses
// it declares `constexpr std::uint16_t kSourceUnit = orlax::units::k...;`.
#define ORLAX_HERE (::orlax::Place{kSourceUnit, static_cast<std::uint16_t>(__LINE__)})

// The check after an input/output statement: ends the program through the
// run-time error report when checking is on and a code is pending.
#define ORLAX_IO_CHECK() ::orlax::IoCheck(ORLAX_HERE)

namespace orlax {

// Records a failure of code (non-zero); an earlier pending code is kept.
void SetIoFailure(int code);

// True while a code is pending.
bool IoPending();

// The pending code (0 for none), which is then cleared.
int IoResult();

// Turns the check after statements off and on (checking starts on). With
// the check off a failure stays pending until the program fetches it.
void SetIoChecking(bool on);
bool IoChecking();

// With checking on and a code pending: the run-time error report at where.
void IoCheck(Place where);

}  // namespace orlax
