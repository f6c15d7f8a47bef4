// The terminal under the screen layer: its modes (termios), its size, the
// bytes in and out, and the signals (Ctrl-Break, job control, resizing, the
// ends that must give the terminal back). Internal to the screen layer.
//
// Owns: the saved terminal modes and their restoring, the self-pipe that
// wakes a key wait at a Ctrl-Break, a resize or a return from a stop, and
// the table of signals with what each does. Leaves to the layer what is
// written and what the keys mean.
#pragma once

#include <cstddef>

namespace orlax::screen::term {

// Whether standard input and output can carry the installer's screen:
// kNotATerminal when either is not a terminal, kCannotShow when TERM is
// unset, empty or "dumb" (such a terminal neither moves a cursor nor shows
// colour). Changes nothing.
enum class Fit { kOk, kNotATerminal, kCannotShow };
Fit Check();

// Takes the terminal on standard input and output: saves and sets its
// modes, installs the signal handlers, reads the window size (80 by 25 when
// it reports none) and sends the mode reset below as its first write. False,
// with nothing changed, when Check() is not kOk.
bool Open(int* cols, int* rows);

// Every end of the program (and a stop): discards the keys typed and not
// yet read (so that none reaches the shell), resets the colour, shows the cursor, resets
// a scroll region the painter may have left and puts the saved modes back;
// neither clears nor moves. Touches nothing while the installer is not the
// terminal's foreground or has given the terminal back for a stop. Does
// nothing when not open. Async-signal-safe.
void Restore();

// The bytes that put back every mode that changes how the installer's
// output is shown or how keys arrive: no scroll region or margins, origin
// and insert mode off, autowrap on, normal cursor keys and numeric keypad,
// the ASCII set in G0 and shifted in, the cursor shown, and no mouse, focus,
// bracketed-paste or extended keyboard reporting. Sent at start and with
// every repaint after a stop.
extern const char kModeReset[];

// Whether the installer holds the terminal now: false while it is given back
// for a stop or the installer runs in the background. Nothing is sent then.
bool HoldsTerminal();

// What the signals noted since the last call: true when the whole picture
// must be painted afresh (a resize, the terminal taken back after a stop),
// with the terminal's size now in *cols and *rows.
bool TakeRepaint(int* cols, int* rows);

// A repaint is noted and the installer holds the terminal: a key wait
// returns at once so that the layer repaints first.
bool RepaintDue();

// The painter has set a scroll region of its own: every end resets it.
void NoteScrollRegion();

// Sends one write statement's bytes to standard output, whole: a stop waits
// for the last byte. Nothing is sent while the terminal is given back.
void Send(const char* data, std::size_t size);

// Reads what has arrived on standard input, at most size bytes, waiting up
// to timeout_ms (-1: without end) for the first. 0 when nothing came in
// time or a signal woke the wait; -1 when the terminal is gone.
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
