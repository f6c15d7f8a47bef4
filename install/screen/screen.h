// The PC text screen and keyboard the installer runs on: the text attribute,
// clear, clear to end of line, go to, where, write text, key waiting and read
// key with the pending scan code, the BIOS keystroke read, and Ctrl-Break.
//
// Owns: the screen model (every cell's character and attribute, the cursor,
// the DOS wrap and scroll rules) and its mapping onto a Linux terminal, and
// the keys decoded from the terminal's bytes. Leaves to the installer's logic
// what it writes and what the keys mean.
//
// Text output follows the checked input/output rules: while a code is
// pending a write does nothing. Each Write call is one write statement and
// reaches the terminal at once.
//
// Why the terminal layer is written here and not on a terminal library:
// such a library decides for itself what the installer must control. It
// would switch to the alternate screen, so the last screen and the report
// line would vanish at the end; it sends a statement's bytes when and in as
// many writes as it likes, where each write statement here is one write; it
// restores the terminal when it wants, where the run-time error report must
// follow the restored terminal at once; and it decodes keys into its own
// codes, where the editor needs the PC's scan codes with their pending
// second read. The sequences used are few and fixed (paint.h, keys.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orlax::screen {

// ---- Start-up and end (called by the program entry) ----------------------

// kNotATerminal: standard input or output is not a terminal. kCannotShow:
// TERM is unset, empty or "dumb", a terminal that neither moves its cursor
// nor shows colour.
enum class ScreenStart { kOk, kNotATerminal, kCannotShow };

// Whether StartTerminal would take the terminal; changes nothing.
ScreenStart CheckTerminal();

// Takes over the terminal on standard input and output: raw key input,
// window size, the start-up attribute (07h), and in its first write the
// reset of every mode an earlier program may have left that changes how
// the screen shows or how keys arrive (a scroll region, origin or insert
// mode, application cursor keys, another character set, mouse and other
// reports). Refuses as CheckTerminal does, with nothing changed.
//
// From here on every end of the program gives the terminal back as
// RestoreTerminal does, keys typed and not yet read discarded first, so
// that none reaches the shell: a normal exit, the run-time error report
// (this registers RestoreTerminal as its CloseStandardIo hook, so the report
// line follows the restored terminal), Ctrl-Break, and every signal whose
// default action ends the program; such a signal then ends the program with
// its usual status. SIGXFSZ is ignored (a write past a file-size limit comes
// back short). The cursor starts at the top left of the picture; what the
// terminal showed before is not read, so the first clear paints every cell.
// The key input keeps ISIG: Ctrl-C is the interrupt (Ctrl-Break below),
// Ctrl-\ and Ctrl-Z are switched off. A terminal that hangs up ends the
// program as SIGHUP does.
//
// Job control: SIGTSTP gives the terminal back as RestoreTerminal does (in
// the foreground only) and stops; SIGTTIN and SIGTTOU stop, touching
// nothing. A SIGCONT that finds the installer in the foreground takes the
// terminal back and repaints the whole picture, cursor included; in the
// background nothing is sent until then.
//
// Resizing: the picture keeps the size it started with (at most 255 by 255;
// a larger terminal shows the rest blank in the attribute of the last
// clear). A smaller terminal shows the picture's columns from the first and
// the rows that end at the cursor's row; every resize repaints.
ScreenStart StartTerminal();

// The one line the installer writes to standard error when CheckTerminal or
// StartTerminal refused, saying why and what to do: the installer then
// exits with status 1. ReportNotATerminal is ReportRefusal(kNotATerminal).
void ReportRefusal(ScreenStart why);
void ReportNotATerminal();

// A screen with no terminal behind it (for tests of the installer's logic):
// the model only, of cols by rows (each 1 to 255), keys taken from FeedKeys.
// Starts afresh each call: blanks in 07h, cursor at (1, 1), attribute 07h,
// no keys, no pending scan code, no Ctrl-Break; the hooks below stay set.
// Before any start the layer is a detached 80 by 25 screen.
void StartDetached(int cols, int rows);

// Discards the keys typed and not yet read, restores the terminal's modes,
// resets the colour and shows the cursor, without clearing the screen or
// moving the cursor. Safe to call twice.
void RestoreTerminal();

// ---- The screen -------------------------------------------------------------

void SetTextAttr(std::uint8_t attr);
std::uint8_t TextAttr();
void ClrScr();
void ClrEol();
void GotoXY(int col, int row);  // 1-based; outside the window it is ignored
int WhereX();
int WhereY();
int WindowCols();
int WindowRows();

// One write statement: the pieces in order at the cursor (CR, LF, wrap and
// scroll as on the PC). WriteLn ends the line afterwards (CR LF).
//
// Other control characters and bytes of 80h and above are kept in the
// picture as written but shown on the terminal as '?'.
// While a Ctrl-Break is noted, a write ends the program instead (below).
// ClrScr, ClrEol and GotoXY are shown at once too, each one write to the
// terminal (or none when nothing changed).
void Write(std::string_view text);
void Write(std::initializer_list<std::string_view> pieces);
void WriteLn(std::string_view text = {});
void WriteLn(std::initializer_list<std::string_view> pieces);

// Brings the terminal up to date when a resize or a return from a stop has
// asked for a repaint: for long work between two write statements (a copy),
// so that the picture shows again at once rather than at the next write.
// Changes nothing in the picture and does not act on a Ctrl-Break; does
// nothing on a detached screen or while the terminal is given back.
void KeepShown();

// ---- The keys ---------------------------------------------------------------

// True when a scan code is pending or a key is waiting; removes nothing.
// A noted Ctrl-Break counts as a key waiting (the PC's keyboard buffer gets
// one too), so a loop that waits on KeyPressed goes on to the ReadKey that
// ends the program.
bool KeyPressed();

// A pending scan code first (clearing it); otherwise waits for a keystroke. A
// key without a character returns 0 and leaves its scan code pending.
// A noted Ctrl-Break, before or during the wait, ends the program.
char ReadKey();

struct Keystroke {
  std::uint8_t ch;    // the character, 0 for a key without one
  std::uint8_t scan;  // the PC scan code
};

// The BIOS keystroke read: waits for one keystroke and returns it; neither
// sees nor clears ReadKey's pending scan code. It is neither a write nor
// ReadKey, so a Ctrl-Break does not end the program here: noted before or
// during the wait, it is returned at once as the keystroke the PC's keyboard
// buffer then holds, character 0 and scan code 0 (ahead of keys typed
// before it), and the next Write or ReadKey ends the program. A further
// BIOS read with the break still noted ends the program rather than wait.
Keystroke BiosReadKeystroke();

// ---- Ctrl-Break ---------------------------------------------------------------
//
// The terminal's interrupt key (Ctrl-C) and SIGINT only note a Ctrl-Break.
// The next Write or ReadKey (a key wait at once; BiosReadKeystroke returns
// the break's keystroke first, above) empties the keyboard input, writes
// "^C" and CR LF at the cursor (even while an input/output code is
// pending), restores the terminal and exits with code 255. Ctrl+C fed to
// the detached screen is the key with character 3.

// Notes a Ctrl-Break as the interrupt key does (for the detached screen's
// tests; async-signal-safe).
void NoteCtrlBreak();

// ---- Platform keys ----------------------------------------------------------

// Sees every keystroke as it is decoded, before it reaches the keyboard
// buffer; returning true consumes it, so the installer never sees it (the
// platform's own keys, such as Ctrl+F4, scan 61h). None is set at start.
using KeyFilter = bool (*)(Keystroke key);
void SetKeyFilter(KeyFilter filter);

// ---- Test seams (detached screen) ------------------------------------------

// Terminal bytes fed to the key decoder as if typed. Each call ends as if
// the keyboard then went quiet: a lone Esc at its end is the Esc key, and a
// sequence must be fed whole in one call. Keys wait in a buffer of 4096
// keystrokes; feeding more is a fault of the test and aborts.
void FeedKeys(std::string_view bytes);

// What a key read (ReadKey, BiosReadKeystroke) on the detached screen does
// when no fed key is waiting: it calls the hook, which may feed more keys and
// return. When none is waiting afterwards, or no hook is set (the default),
// the program ends as by Ctrl-Break: "^C" and CR LF on the picture, exit code
// 255. So a test that runs out of keys ends rather than hangs, and a death
// test, EXPECT_EXIT(..., testing::ExitedWithCode(255), ""), can show that
// the logic waited for one more key.
using KeysExhaustedHook = void (*)();
void SetKeysExhaustedHook(KeysExhaustedHook hook);

// The model's cell at 1-based (col, row); a blank in 07h outside the window.
char CellChar(int col, int row);
std::uint8_t CellAttr(int col, int row);

// The characters of a 1-based row, trailing blanks removed.
std::string RowText(int row);

}  // namespace orlax::screen
