// The terminal under the screen layer: its modes (termios), its size, the
// bytes in and out, and the signals (Ctrl-Break, the ends that must give
// the terminal back). Internal to the screen layer.
//
// Owns: the saved terminal modes and their restoring, the self-pipe that
// wakes a key wait at a Ctrl-Break, and the signal handlers. Leaves to the
// layer what is written and what the keys mean.
#pragma once

#include <cstddef>

namespace orlax::screen::term {

// Takes the terminal on standard input and output: saves and sets its
// modes, installs the signal handlers, reads the window size (80 by 25 when
// it reports none). False, with nothing changed, when either is not a
// terminal.
bool Open(int* cols, int* rows);

// Resets the colour, shows the cursor and puts the saved modes back;
// neither clears nor moves. Does nothing when not open. Async-signal-safe.
void Restore();

// Sends one write statement's bytes to standard output.
void Send(const char* data, std::size_t size);

// Reads what has arrived on standard input, at most size bytes, waiting up
// to timeout_ms (-1: without end) for the first. 0 when nothing came in
// time or a Ctrl-Break was noted meanwhile; -1 when the terminal is gone.
int Receive(unsigned char* buffer, int size, int timeout_ms);

// Discards the keys typed and not yet read.
void DiscardInput();

// The Ctrl-Break note, set by SIGINT (and by NoteCtrlBreak).
bool BreakNoted();
void NoteBreak();
void ClearBreak();

// Ends the program as a hang-up does, after restoring the terminal.
[[noreturn]] void EndAsHangUp();

}  // namespace orlax::screen::term
