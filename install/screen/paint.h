// The painter: brings an xterm-compatible terminal's screen to the screen
// picture with a small fixed set of ECMA-48 sequences: cursor position
// (CUP), colour (SGR), CR, and LF on the bottom row to scroll. Internal to
// the screen layer.
//
// Owns: what it believes the terminal shows (a copy of every cell it has
// painted, the terminal's cursor and colour), so that each write statement
// sends only the cells that changed. Rows it has not painted since start-up
// or since a scroll are unknown and painted whole: blanks are always sent as
// blanks in their attribute, never left to the terminal's background fill.
// It never switches to the alternate screen and never hides the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "install/screen/model.h"

namespace orlax::screen {

// The SGR sequence for a PC text attribute, written to out (at least 16
// bytes); returns its length. Palette order: the PC's colours 0 to 7 are
// ANSI {0,4,2,6,1,5,3,7}; a foreground of 8 to 15 is the bright ANSI 90 to
// 97, a background of 8 to 15 the bright 100 to 107. 17h is ESC [0;37;44m.
int AttrToSgr(std::uint8_t attr, char* out);

// The byte sent for a cell's character: printable ASCII as itself, NUL as a
// blank, anything else (a control character, a byte of the PC's upper
// half) as '?', since sending it raw would move the terminal's cursor or
// start a sequence and the picture and the terminal would part.
char ShownChar(char ch);

class TerminalPainter {
 public:
  // A terminal of cols by rows whose contents, cursor and colour are
  // unknown.
  void Reset(int cols, int rows);

  // Appends to out what brings the terminal to the picture, ending with the
  // terminal's cursor on the picture's.
  void Paint(const ScreenModel& model, std::string& out);

  // Appends the picture's changes so far and then a line feed on the bottom
  // row, which scrolls the terminal up one row; the new bottom row is then
  // unknown. Called just before the picture scrolls.
  void Scroll(const ScreenModel& model, std::string& out);

 private:
  void PaintCells(const ScreenModel& model, std::string& out);
  void MoveTo(int col, int row, std::string& out);
  void SetPen(std::uint8_t attr, std::string& out);
  void PutCell(Cell cell, std::string& out);
  Cell& shadow(int col, int row) { return shadow_[(row - 1) * kMaxCols + (col - 1)]; }

  int cols_ = 80;
  int rows_ = 25;
  int cur_col_ = 0;  // the terminal's cursor, 0 when unknown
  int cur_row_ = 0;
  bool wrap_pending_ = false;  // the last column written: the cursor waits there
  int pen_ = -1;               // the terminal's current attribute, -1 unknown
  bool row_known_[kMaxRows] = {};
  Cell shadow_[kMaxCols * kMaxRows] = {};
};

}  // namespace orlax::screen
