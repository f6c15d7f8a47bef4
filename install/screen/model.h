// The screen layer's own picture of the PC text screen: every cell's
// character and attribute, the cursor and the current attribute, with the
// DOS rules for writing text (CR, LF, wrap past the right edge, scroll below
// the last row). Internal to the screen layer; the installer uses screen.h.
//
// Owns: the cells and their rules only. Knows nothing of terminals: the
// painter (paint.h) turns the picture into terminal output, and is
// told through a hook just before each scroll so that it can let the
// terminal scroll too.
#pragma once

#include <cstdint>
#include <string_view>

namespace orlax::screen {

// Columns and rows are bytes on the PC; a terminal reporting more gets this.
constexpr int kMaxCols = 255;
constexpr int kMaxRows = 255;

struct Cell {
  char ch;
  std::uint8_t attr;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class ScreenModel {
 public:
  // Called just before the picture scrolls up one row, with the context
  // given to Write.
  using BeforeScroll = void (*)(void* context);

  // A screen of cols by rows (each clamped to 1..255) of blanks in 07h, the
  // cursor at the top left, the current attribute 07h.
  void Reset(int cols, int rows);

  int cols() const { return cols_; }
  int rows() const { return rows_; }
  int x() const { return x_; }
  int y() const { return y_; }
  std::uint8_t attr() const { return attr_; }
  // The attribute of the last clear (07h before any): a terminal larger
  // than the picture shows its cells outside the picture as blanks in it.
  std::uint8_t clear_attr() const { return clear_attr_; }
  void set_attr(std::uint8_t attr) { attr_ = attr; }

  // The cell at 1-based (col, row); a blank in 07h outside the screen.
  Cell at(int col, int row) const;
  // The cols() cells of a 1-based row inside the screen, left to right.
  const Cell* row_cells(int row) const { return &cells_[(row - 1) * kMaxCols]; }

  void Clear();
  void ClearToEol();
  // False, with the cursor left where it was, outside the screen.
  bool GoTo(int col, int row);
  // The text at the cursor in the current attribute by the DOS rules.
  void Write(std::string_view text, BeforeScroll hook, void* context);

 private:
  void LineFeed(BeforeScroll hook, void* context);
  Cell& cell(int col, int row) { return cells_[(row - 1) * kMaxCols + (col - 1)]; }

  int cols_ = 80;
  int rows_ = 25;
  int x_ = 1;
  int y_ = 1;
  std::uint8_t attr_ = 0x07;
  std::uint8_t clear_attr_ = 0x07;
  Cell cells_[kMaxCols * kMaxRows] = {};
};

}  // namespace orlax::screen
