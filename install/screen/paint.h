// The painter: brings an xterm-compatible terminal's screen to the screen
// picture with a small fixed set of ECMA-48 sequences: cursor position
// (CUP), colour (SGR), CR, LF on the bottom row to scroll, and a scroll
// region (DECSTBM) when the terminal is taller than the picture. Internal to
// the screen layer.
//
// Owns: what it believes the terminal shows (a copy of every cell it has
// painted, the terminal's cursor and colour), so that each write statement
// sends only the cells that changed, and which part of the picture a
// terminal of another size shows. Rows it has not painted since start-up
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
  // A terminal of cols by rows (any size from 1 to 9999: it may be smaller
  // or larger than the picture) whose contents, cursor and colour are
  // unknown.
  void Reset(int cols, int rows);

  // Appends to out what brings the terminal to the picture, ending with the
  // terminal's cursor on the picture's.
  //
  // The picture keeps its size whatever the terminal's. Its columns show
  // from the terminal's first; when the terminal has fewer rows, it shows
  // the picture's rows that end at the cursor's row (from the first row
  // while the cursor is within the terminal's height), so the line being
  // written or edited stays in view. A cursor beyond the terminal's last
  // column waits on that column. Cells of a larger terminal outside the
  // picture are blanks in the attribute of the picture's last clear.
  void Paint(const ScreenModel& model, std::string& out);

  // Appends the picture's changes so far and then scrolls the terminal's
  // rows that show the picture up one row (a line feed on the bottom row,
  // inside a scroll region of the picture's rows when the terminal is
  // taller); the new bottom row is then unknown. Called just before the
  // picture scrolls, with the cursor on its bottom row.
  void Scroll(const ScreenModel& model, std::string& out);

  // Whether a scroll region was ever set (each is reset at once, in the
  // same bytes).
  bool region_used() const { return region_used_; }

 private:
  void Frame(const ScreenModel& model);
  void PaintCells(const ScreenModel& model, std::string& out);
  void PaintOutside(const ScreenModel& model, std::string& out);
  void MoveTo(int col, int row, std::string& out);
  void SetPen(std::uint8_t attr, std::string& out);
  void PutCell(Cell cell, std::string& out);
  void PutBlanks(int count, std::string& out);
  // What the terminal shows at a 1-based position among the picture's.
  Cell& shadow(int col, int row) { return shadow_[(row - 1) * kMaxCols + (col - 1)]; }

  int term_cols_ = 80;  // the terminal
  int term_rows_ = 25;
  int shown_cols_ = 0;  // how much of the picture it shows: columns, rows
  int shown_rows_ = 0;
  int picture_cols_ = 0;  // the picture's size at the last paint
  int picture_rows_ = 0;
  int top_ = 0;      // picture rows above the terminal's first row
  int cur_col_ = 0;  // the terminal's cursor, 0 when unknown
  int cur_row_ = 0;
  bool wrap_pending_ = false;  // the terminal's last column written: the cursor waits there
  int pen_ = -1;               // the terminal's current attribute, -1 unknown
  int outside_attr_ = -1;      // the attribute the cells outside the picture show in, -1 unknown
  bool region_used_ = false;
  bool row_known_[kMaxRows] = {};     // by terminal row, among those showing the picture
  bool margin_known_[kMaxRows] = {};  // the cells right of the picture on that row
  bool below_known_ = false;          // the rows below the picture
  Cell shadow_[kMaxCols * kMaxRows] = {};
};

}  // namespace orlax::screen
