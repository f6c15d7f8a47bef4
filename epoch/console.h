// The converter's console: checked standard input and output, and the
// parameters of its command line.
//
// Owns: the output buffer and when it reaches the terminal, the input buffer
// and how a terminal's lines arrive, the reading of one number and the
// discarding of the rest of its line, and the splitting of the command line.
// Leaves to numbers.h the grammar of numbers and the result format, and to
// common/checked_io.h the pending code and the check after each statement.
//
// Every operation here is one part of an input/output statement: it does
// nothing while a code is pending and leaves a code pending when it fails
// (106 a number that cannot be read, 100 a failed read, 101 a failed write);
// the caller follows each statement with ORLAX_IO_CHECK().
//
// Output to a terminal goes out with every write; other output is buffered
// and goes out before the program waits for input, when the buffer is full,
// at the end, and when the run-time error report closes standard output.
//
// Input is read byte for byte; only CR ends a line and Ctrl-Z (1Ah) marks
// the end of the input. A terminal in its usual line mode ends a line typed
// with Enter in LF alone, so from a terminal each LF is read as CR LF, as a
// DOS console line ends; the terminal's own settings are left as they are,
// so there is nothing to restore on any way out. Redirected input is read as
// it is: LF-only lines are not lines here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orlax::epoch {

// Ctrl-Z, the end-of-input character.
constexpr char kEndOfInputChar = '\x1A';

// Prepares standard input and output: notes which are terminals, registers
// the flush of pending output as the closing step of the run-time error
// report, and makes a write to a closed pipe a failed write (code 101)
// rather than a signal. Called once at program start.
void StartConsole();

// Takes the input from bytes instead of standard input, read as redirected
// input is (for tests and the fuzz targets). The bytes must outlive the use.
void UseMemoryInput(std::string_view bytes);

// Takes the output into buffer (capacity bytes; more is dropped) instead of
// standard output, for the fuzz targets; MemoryOutputLength() tells how
// much it holds. The run-time error report still writes to standard output.
void UseMemoryOutput(char* buffer, std::size_t capacity);
std::size_t MemoryOutputLength();

// Output pieces; a line is ended explicitly with CR LF.
void WriteText(std::string_view text);
void WriteInteger(std::int32_t value);
void WriteResult(double value, int width);
void WriteLineEnd();

// Sends all buffered output; a failure leaves 101 pending.
void FlushOutput();

// Reads one number: skips every character of code 20h or below, across
// lines, stopping before Ctrl-Z; at Ctrl-Z or the end of the input the
// number is 0 without an error (and so is every later one). Otherwise the
// run of characters above 20h is the token, of which the first 64 count.
// A token that is not a number leaves 106 pending and gives 0.
long double ReadNumber();

// Consumes every character up to and including the next CR, and a LF right
// after it; stops before Ctrl-Z or at the end of the input.
void DiscardLine();

// The command line: on DOS one string; here the program's arguments joined
// by single blanks. Parameters are the runs of characters above 20h; every
// character of 20h or below separates them and there is no quoting, so
// `epoch "1950 2000"` has two parameters.
void SetCommandLine(int argc, const char* const* argv);
int ParamCount();
// Parameter n, 1-based, of at most 255 characters (a longer one keeps its
// first 255, as the parameter strings hold no more); an empty text past the
// last one.
std::string_view ParamStr(int n);

}  // namespace orlax::epoch
