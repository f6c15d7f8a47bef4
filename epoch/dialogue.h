// The converter's whole run: the main sequence from the command line to the
// last result line.
//
// Owns: the years and the three elements of the run, the title, the prompts
// and the result lines. Leaves to the console (console.h) the reading and
// writing, to the reduction (reduction.h) the arithmetic.
#pragma once

namespace orlax::epoch {

// Runs the converter with the program's arguments (argv[0] the program's
// name) and returns the exit code of a normal end, 0. A number in error or
// a floating-point fault ends the process through the run-time error report
// instead, at the failing statement of this unit (or of the reduction).
// Input comes from standard input unless UseMemoryInput was called.
int RunEpoch(int argc, char** argv);

}  // namespace orlax::epoch
