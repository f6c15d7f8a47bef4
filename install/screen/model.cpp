// The screen picture and the DOS rules for text on it.
#include "install/screen/model.h"

#include <algorithm>

namespace orlax::screen {
namespace {
constexpr Cell kStartBlank{' ', 0x07};
}  // namespace

void ScreenModel::Reset(int cols, int rows) {
  cols_ = std::clamp(cols, 1, kMaxCols);
  rows_ = std::clamp(rows, 1, kMaxRows);
  x_ = 1;
  y_ = 1;
  attr_ = 0x07;
  clear_attr_ = 0x07;
  for (Cell& c : cells_) c = kStartBlank;
}

Cell ScreenModel::at(int col, int row) const {
  if (col < 1 || col > cols_ || row < 1 || row > rows_) return kStartBlank;
  return cells_[(row - 1) * kMaxCols + (col - 1)];
}

void ScreenModel::Clear() {
  for (int row = 1; row <= rows_; ++row) {
    for (int col = 1; col <= cols_; ++col) cell(col, row) = Cell{' ', attr_};
  }
  x_ = 1;
  y_ = 1;
  clear_attr_ = attr_;
}

void ScreenModel::ClearToEol() {
  for (int col = x_; col <= cols_; ++col) cell(col, y_) = Cell{' ', attr_};
}

bool ScreenModel::GoTo(int col, int row) {
  if (col < 1 || col > cols_ || row < 1 || row > rows_) return false;
  x_ = col;
  y_ = row;
  return true;
}

void ScreenModel::LineFeed(BeforeScroll hook, void* context) {
  if (y_ < rows_) {
    ++y_;
    return;
  }
  if (hook != nullptr) hook(context);
  for (int row = 1; row < rows_; ++row) {
    for (int col = 1; col <= cols_; ++col) cell(col, row) = cell(col, row + 1);
  }
  // The new row is blank in the current attribute, as the PC scrolls.
  for (int col = 1; col <= cols_; ++col) cell(col, rows_) = Cell{' ', attr_};
}

void ScreenModel::Write(std::string_view text, BeforeScroll hook, void* context) {
  for (char ch : text) {
    if (ch == '\r') {
      x_ = 1;
    } else if (ch == '\n') {
      LineFeed(hook, context);  // the column stays, as on the PC
    } else {
      cell(x_, y_) = Cell{ch, attr_};
      // Writing the last column moves on at once: a line of exactly the
      // screen's width followed by CR LF leaves an empty line.
      if (++x_ > cols_) {
        x_ = 1;
        LineFeed(hook, context);
      }
    }
  }
}

}  // namespace orlax::screen
