// The painter's sequences and its tracking of the terminal.
#include "install/screen/paint.h"

#include <algorithm>

namespace orlax::screen {
namespace {

// The PC's colour numbers 0 to 7 in ANSI order.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A few skipped cells are cheaper sent again than jumped with a cursor
// position (which costs six bytes or more).
constexpr int kMaxRewrite = 4;

int PutNumber(int value, char* out) {
  char digits[4];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 4);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

int AttrToSgr(std::uint8_t attr, char* out) {
  const int fg = attr & 0x0F;
  const int bg = attr >> 4;
  int n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  out[n++] = '0';  // reset first: no bold, blink or reverse left over
  out[n++] = ';';
  n += PutNumber((fg < 8 ? 30 : 90) + kPcToAnsi[fg & 7], out + n);
  out[n++] = ';';
  n += PutNumber((bg < 8 ? 40 : 100) + kPcToAnsi[bg & 7], out + n);
  out[n++] = 'm';
  return n;
}

char ShownChar(char ch) {
  if (ch >= 0x20 && ch <= 0x7E) return ch;
  if (ch == '\0') return ' ';
  return '?';
}

void TerminalPainter::Reset(int cols, int rows) {
  cols_ = std::clamp(cols, 1, kMaxCols);
  rows_ = std::clamp(rows, 1, kMaxRows);
  cur_col_ = 0;
  cur_row_ = 0;
  wrap_pending_ = false;
  pen_ = -1;
  std::fill(std::begin(row_known_), std::end(row_known_), false);
}

void TerminalPainter::MoveTo(int col, int row, std::string& out) {
  const bool known = cur_row_ != 0;
  if (known && !wrap_pending_ && cur_row_ == row && cur_col_ == col) return;
  if (known && col == 1 && row == cur_row_) {
    out += '\r';
  } else if (known && col == 1 && row == cur_row_ + 1) {
    // CR LF also ends a pending wrap; never used on the bottom row, where
    // LF would scroll.
    out += "\r\n";
  } else {
    char seq[16];
    int n = 0;
    seq[n++] = '\x1b';
    seq[n++] = '[';
    if (row != 1 || col != 1) {
      n += PutNumber(row, seq + n);
      if (col != 1) {
        seq[n++] = ';';
        n += PutNumber(col, seq + n);
      }
    }
    seq[n++] = 'H';
    out.append(seq, static_cast<std::size_t>(n));
  }
  cur_col_ = col;
  cur_row_ = row;
  wrap_pending_ = false;
}

void TerminalPainter::SetPen(std::uint8_t attr, std::string& out) {
  if (pen_ == attr) return;
  char seq[16];
  out.append(seq, static_cast<std::size_t>(AttrToSgr(attr, seq)));
  pen_ = attr;
}

void TerminalPainter::PutCell(Cell cell, std::string& out) {
  SetPen(cell.attr, out);
  out += ShownChar(cell.ch);
  shadow(cur_col_, cur_row_) = cell;
  if (cur_col_ == cols_) {
    // The terminal keeps its cursor on the last column until the next
    // character; where it goes then differs between terminals, so the next
    // cell is always reached by an explicit move.
    wrap_pending_ = true;
  } else {
    ++cur_col_;
  }
}

void TerminalPainter::PaintCells(const ScreenModel& model, std::string& out) {
  for (int row = 1; row <= rows_; ++row) {
    const bool known = row_known_[row - 1];
    const Cell* cells = model.row_cells(row);
    if (known && std::equal(cells, cells + cols_, &shadow(1, row))) continue;
    for (int col = 1; col <= cols_; ++col) {
      const Cell want = cells[col - 1];
      if (known && shadow(col, row) == want) continue;
      // Close behind on the same row: send the unchanged cells between
      // again when they need no colour change, rather than a move.
      if (cur_row_ == row && !wrap_pending_ && cur_col_ < col && col - cur_col_ <= kMaxRewrite) {
        bool same_pen = true;
        for (int c = cur_col_; c < col; ++c) same_pen = same_pen && shadow(c, row).attr == pen_;
        if (same_pen) {
          while (cur_col_ < col) PutCell(shadow(cur_col_, row), out);
        }
      }
      MoveTo(col, row, out);
      PutCell(want, out);
    }
    row_known_[row - 1] = true;
  }
}

void TerminalPainter::Paint(const ScreenModel& model, std::string& out) {
  PaintCells(model, out);
  MoveTo(model.x(), model.y(), out);
}

void TerminalPainter::Scroll(const ScreenModel& model, std::string& out) {
  PaintCells(model, out);
  MoveTo(1, rows_, out);
  out += '\n';
  std::copy(shadow_ + kMaxCols, shadow_ + kMaxCols * rows_, shadow_);
  std::copy(row_known_ + 1, row_known_ + rows_, row_known_);
  row_known_[rows_ - 1] = false;
}

}  // namespace orlax::screen
