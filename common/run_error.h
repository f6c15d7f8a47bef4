// The run-time error report, and the floating-point checks that lead to it.
//
// Owns: the one line "Runtime error CCC at UUUU:LLLL." with CR LF, written
// straight to standard output (file descriptor 1), and the exit code (the
// error code's low eight bits). Leaves to each program the closing of its
// standard input and output beforehand (a hook it registers: the converter
// flushes its pending output, the installer restores the terminal).
#pragma once

#include <cstddef>

#include "common/checked_io.h"

namespace orlax {

// Called once, first thing in the report: closes the program's standard
// input and output (flushing pending output). The last one registered wins.
using CloseStandardIo = void (*)();
void SetCloseStandardIo(CloseStandardIo hook);

// The end of the process after the report: exit(code & 0xFF) unless
// replaced. A replacement must not return to its caller (a fuzz target goes
// back to its driver instead of exiting); if it does, the program aborts.
using EndProcess = void (*)(int exit_code);
void SetEndProcess(EndProcess end);

// The end of the process through that same seam, with no report: for the
// program's other ends that must come back to a fuzz target too (the
// installer's Ctrl-Break). Aborts if the replacement returns.
[[noreturn]] void EndProcessWith(int exit_code);

// Writes all size bytes of data to standard output (file descriptor 1),
// again after an interruption: the report line goes out this way, and so
// does the converter's output. False when a write fails or writes nothing;
// what went out before stays written.
bool WriteStandardOutput(const char* data, std::size_t size);

// Ends the program: the hook, then the report line, then the end of the
// process with code & 0xFF.
[[noreturn]] void RunError(int code, Place where);

// The formatted report for code and where, "Runtime error 106 at 0102:0041."
// followed by CR LF, into out (at least 40 bytes); returns its length.
int FormatRunError(int code, Place where, char* out);

// Floating-point policy. Arithmetic does not trap on this machine; instead
// the sticky exception flags are cleared by FpClear() and tested by FpCheck()
// after each statement that computes: invalid operation gives 207, division
// by zero 200, overflow 205 (in that order of precedence); underflow and
// inexact pass quietly. FpCheck() at where ends the program on a raised flag.
void FpClear();
void FpCheck(Place where);

// True when the coprocessor evaluates as the policy has it: rounding to
// nearest with its full 64-bit precision, as Linux starts a program. The
// quick exact conversions and the reduction's quick sines rely on it.
bool FpExtendedToNearest();

// The store of a computed value into a double, followed by the check: the
// caller's value (evaluated in extended precision) is rounded to a double as
// the argument is passed, and FpCheck(where) runs. A value beyond the range
// of a double raises overflow at that rounding, so the report names the
// statement that stores it. The function lives in its own translation unit
// on purpose: the caller must finish evaluating and rounding the argument
// before the call, so the compiler cannot move the arithmetic of one
// statement past the check that belongs to it.
double FpStore(double rounded, Place where);

// Deferred checks, for a computation that is a pure function of its inputs:
// while deferred, FpStore only rounds, and FpRaised() afterwards tells
// whether any statement faulted. The caller then runs the computation again
// with the checks on, so the report still names the statement that faulted.
// Reading the flags waits for the arithmetic in flight to finish, so one
// reading at the end instead of one per statement lets the computation
// overlap.
void SetFpChecksDeferred(bool deferred);
bool FpRaised();

// A floating-point fault as the report would give it: the run-time error
// code (207, 200 or 205; 0 for none) and the place of the statement.
struct FpFault {
  int code;
  Place where;
};

// Recorded checks, for a caller that reports a fault instead of ending the
// program: between StartFpRecording() and StopFpRecording(), FpStore only
// rounds and notes the first statement whose check would have ended the
// program; StopFpRecording() returns that fault (code 0 when none) and
// turns the checks back on. The flags are left raised; the caller clears
// them.
void StartFpRecording();
FpFault StopFpRecording();

}  // namespace orlax

#define ORLAX_FP_CHECK() ::orlax::FpCheck(ORLAX_HERE)
#define ORLAX_FP_STORE(value) ::orlax::FpStore(static_cast<double>(value), ORLAX_HERE)
