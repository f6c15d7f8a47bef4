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
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace orlax::screen {

// ---- Start-up and end (called by the program entry) ----------------------

enum class ScreenStart { kOk, kNotATerminal };

// Takes over the terminal on standard input and output: raw key input,
// window size, the start-up attribute (07h). kNotATerminal, with nothing
// changed, when either is not a terminal.
ScreenStart StartTerminal();

// A screen with no terminal behind it (for tests of the installer's logic):
// the model only, of cols by rows, keys taken from FeedKeys.
void StartDetached(int cols, int rows);

// Restores the terminal's modes, resets the colour and shows the cursor,
// without clearing the screen or moving the cursor. Safe to call twice.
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
void Write(std::string_view text);
void Write(std::initializer_list<std::string_view> pieces);
void WriteLn(std::string_view text = {});
void WriteLn(std::initializer_list<std::string_view> pieces);

// ---- The keys ---------------------------------------------------------------

// True when a scan code is pending or a key is waiting; removes nothing.
bool KeyPressed();

// A pending scan code first (clearing it); otherwise waits for a keystroke. A
// key without a character returns 0 and leaves its scan code pending.
char ReadKey();

struct Keystroke {
  std::uint8_t ch;    // the character, 0 for a key without one
  std::uint8_t scan;  // the PC scan code
};

// The BIOS keystroke read: waits for one keystroke and returns it; neither
// sees nor clears ReadKey's pending scan code.
Keystroke BiosReadKeystroke();

// ---- Test seams (detached screen) ------------------------------------------

// Terminal bytes fed to the key decoder as if typed.
void FeedKeys(std::string_view bytes);

// The model's cell at 1-based (col, row).
char CellChar(int col, int row);
std::uint8_t CellAttr(int col, int row);

}  // namespace orlax::screen
