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

// The largest terminal painted (a position has at most four digits).
constexpr int kMaxTerminal = 9999;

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
  term_cols_ = std::clamp(cols, 1, kMaxTerminal);
  term_rows_ = std::clamp(rows, 1, kMaxTerminal);
  picture_cols_ = 0;
  picture_rows_ = 0;
  cur_col_ = 0;
  cur_row_ = 0;
  wrap_pending_ = false;
  pen_ = -1;
  outside_attr_ = -1;
  std::fill(std::begin(row_known_), std::end(row_known_), false);
  std::fill(std::begin(margin_known_), std::end(margin_known_), false);
  below_known_ = false;
}

void TerminalPainter::Frame(const ScreenModel& model) {
  const int top = std::max(0, model.y() - term_rows_);
  if (model.cols() != picture_cols_ || model.rows() != picture_rows_ || top != top_) {
    // Another part of the picture in view: every row is painted afresh.
    picture_cols_ = model.cols();
    picture_rows_ = model.rows();
    shown_cols_ = std::min(picture_cols_, term_cols_);
    shown_rows_ = std::min(picture_rows_, term_rows_);
    top_ = top;
    std::fill(std::begin(row_known_), std::end(row_known_), false);
  }
  if (model.clear_attr() != outside_attr_) {
    outside_attr_ = model.clear_attr();
    std::fill(std::begin(margin_known_), std::end(margin_known_), false);
    below_known_ = false;
  }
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

// After the terminal's last column the cursor waits there until the next
// character; where it goes then differs between terminals, so the next
// cell is always reached by an explicit move.
void TerminalPainter::PutCell(Cell cell, std::string& out) {
  SetPen(cell.attr, out);
  out += ShownChar(cell.ch);
  shadow(cur_col_, cur_row_) = cell;
  if (cur_col_ == term_cols_) {
    wrap_pending_ = true;
  } else {
    ++cur_col_;
  }
}

void TerminalPainter::PutBlanks(int count, std::string& out) {
  out.append(static_cast<std::size_t>(count), ' ');
  cur_col_ += count;
  if (cur_col_ > term_cols_) {
    cur_col_ = term_cols_;
    wrap_pending_ = true;
  }
}

void TerminalPainter::PaintCells(const ScreenModel& model, std::string& out) {
  for (int row = 1; row <= shown_rows_; ++row) {
    const bool known = row_known_[row - 1];
    const Cell* cells = model.row_cells(row + top_);
    if (known && std::equal(cells, cells + shown_cols_, &shadow(1, row))) continue;
    for (int col = 1; col <= shown_cols_; ++col) {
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

// A terminal wider or taller than the picture: the rest of it blank in the
// attribute of the last clear, painted once and after each scroll or clear
// that changes it.
void TerminalPainter::PaintOutside(const ScreenModel&, std::string& out) {
  const auto attr = static_cast<std::uint8_t>(outside_attr_);
  if (term_cols_ > picture_cols_) {
    for (int row = 1; row <= shown_rows_; ++row) {
      if (margin_known_[row - 1]) continue;
      MoveTo(picture_cols_ + 1, row, out);
      SetPen(attr, out);
      PutBlanks(term_cols_ - picture_cols_, out);
      margin_known_[row - 1] = true;
    }
  }
  if (term_rows_ > picture_rows_ && !below_known_) {
    for (int row = picture_rows_ + 1; row <= term_rows_; ++row) {
      MoveTo(1, row, out);
      SetPen(attr, out);
      PutBlanks(term_cols_, out);
    }
    below_known_ = true;
  }
}

void TerminalPainter::Paint(const ScreenModel& model, std::string& out) {
  Frame(model);
  PaintCells(model, out);
  PaintOutside(model, out);
  MoveTo(std::min(model.x(), term_cols_), model.y() - top_, out);
}

void TerminalPainter::Scroll(const ScreenModel& model, std::string& out) {
  Frame(model);
  PaintCells(model, out);
  PaintOutside(model, out);
  if (shown_rows_ == term_rows_) {
    // The picture's bottom row is the terminal's: a line feed there
    // scrolls the whole terminal.
    MoveTo(1, term_rows_, out);
    out += '\n';
  } else if (shown_rows_ > 1) {
    // A taller terminal: the scroll is kept to the picture's rows by a
    // region set and reset around the line feed (each moves the cursor to
    // the top left, with origin mode off).
    char seq[16];
    int n = 0;
    seq[n++] = '\x1b';
    seq[n++] = '[';
    seq[n++] = '1';
    seq[n++] = ';';
    n += PutNumber(shown_rows_, seq + n);
    seq[n++] = 'r';
    out.append(seq, static_cast<std::size_t>(n));
    cur_col_ = 1;
    cur_row_ = 1;
    wrap_pending_ = false;
    MoveTo(1, shown_rows_, out);
    out += "\n\x1b[r";
    cur_row_ = 1;
    region_used_ = true;
  } else {
    // One row of picture on a taller terminal (no region of one row
    // exists): the row is painted afresh instead.
    row_known_[0] = false;
    return;
  }
  std::copy(shadow_ + kMaxCols, shadow_ + kMaxCols * shown_rows_, shadow_);
  std::copy(row_known_ + 1, row_known_ + shown_rows_, row_known_);
  std::copy(margin_known_ + 1, margin_known_ + shown_rows_, margin_known_);
  row_known_[shown_rows_ - 1] = false;
  margin_known_[shown_rows_ - 1] = false;
}

}  // namespace orlax::screen
