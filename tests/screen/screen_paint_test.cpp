// The painter checked against a terminal emulator in-process: whatever the
// picture goes through, the bytes it sends must leave the terminal showing
// exactly the picture, with the cursor on the picture's, at a small cost.
#include "install/screen/paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "install/screen/model.h"
#include "tests/harness/term_harness.h"

namespace orlax::screen {
namespace {

// The palette index a PC colour shows as.
int Palette(int pc) {
  static constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + kPcToAnsi[pc & 7];
}

class Painted {
 public:
  // A picture of cols by rows on a terminal of the same size, or of
  // term_cols by term_rows.
  Painted(int cols, int rows, int term_cols = 0, int term_rows = 0)
      : model_(std::make_unique<ScreenModel>()),
        painter_(std::make_unique<TerminalPainter>()),
        term_(term_cols > 0 ? term_cols : cols, term_rows > 0 ? term_rows : rows) {
    model_->Reset(cols, rows);
    painter_->Reset(term_.cols(), term_.rows());
  }

  // The terminal resized: its contents are unknown to the painter again.
  void Resize(int cols, int rows) {
    term_.Resize(cols, rows);
    painter_->Reset(cols, rows);
  }

  ScreenModel& model() { return *model_; }
  const TerminalPainter& painter() const { return *painter_; }
  orlax::testing::TermSession& term() { return term_; }
  int scrolls() const { return scrolls_; }

  // A write statement on the picture, then its painting sent to the
  // emulator; returns the bytes it cost.
  std::size_t Write(std::string_view text) {
    model_->Write(text, &Painted::BeforeScroll, this);
    return Show();
  }
  std::size_t Show() {
    painter_->Paint(*model_, out_);
    term_.FeedOutput(out_);
    const std::size_t size = out_.size();
    out_.clear();
    return size;
  }

  // The terminal shows the picture as laid out for its size: the picture's
  // columns from the first, its rows ending at the cursor's row when fewer
  // fit, the cells outside it blanks in the attribute of the last clear.
  ::testing::AssertionResult Matches() const {
    const int top = std::max(0, model_->y() - term_.rows());
    for (int row = 1; row <= term_.rows(); ++row) {
      const std::string shown = term_.Row(row);
      for (int col = 1; col <= term_.cols(); ++col) {
        const bool inside = col <= model_->cols() && row + top <= model_->rows();
        const Cell want = inside ? model_->at(col, row + top) : Cell{' ', model_->clear_attr()};
        const char ch = shown[static_cast<std::size_t>(col - 1)];
        const int fg = term_.Fg(col, row);
        const int bg = term_.Bg(col, row);
        if (ch != ShownChar(want.ch) || fg != Palette(want.attr & 0x0F) || bg != Palette(want.attr >> 4)) {
          return ::testing::AssertionFailure()
                 << "cell (" << col << "," << row << ") shows '" << ch << "' " << fg << "/" << bg
                 << ", the picture has '" << want.ch << "' attr " << static_cast<int>(want.attr) << "\n"
                 << term_.ScreenDump();
        }
      }
    }
    const int want_col = std::min(model_->x(), term_.cols());
    const int want_row = model_->y() - top;
    if (term_.CursorCol() != want_col || term_.CursorRow() != want_row) {
      return ::testing::AssertionFailure() << "cursor at (" << term_.CursorCol() << "," << term_.CursorRow()
                                           << "), the picture's at (" << model_->x() << "," << model_->y() << ")";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static void BeforeScroll(void* self) {
    auto* p = static_cast<Painted*>(self);
    ++p->scrolls_;
    p->painter_->Scroll(*p->model_, p->out_);
  }

  std::unique_ptr<ScreenModel> model_;
  std::unique_ptr<TerminalPainter> painter_;
  orlax::testing::TermSession term_;
  std::string out_;
  int scrolls_ = 0;
};

TEST(AttrToSgr, PaletteOrderAndBrightColours) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
  } rows[] = {
      {0x17, "\x1b[0;37;44m"},                            // light grey on blue
      {0x07, "\x1b[0;37;40m"},                            // the start-up attribute
      {0x00, "\x1b[0;30;40m"},  {0x1F, "\x1b[0;97;44m"},  // white (bright) on blue
      {0x4E, "\x1b[0;93;41m"},                            // yellow on red
      {0x21, "\x1b[0;34;42m"},                            // blue on green
      {0x36, "\x1b[0;33;46m"},                            // brown on cyan
      {0x53, "\x1b[0;36;45m"},                            // cyan on magenta
      {0x8C, "\x1b[0;91;100m"},                           // light red on dark grey
      {0xF0, "\x1b[0;30;107m"},                           // black on white
      {0x78, "\x1b[0;90;47m"},                            // dark grey (the first bright one) on light grey
  };
  for (const auto& row : rows) {
    char out[16];
    const int n = AttrToSgr(row.attr, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), row.sgr) << "attribute " << std::hex << int{row.attr};
  }
}

// One random statement on the picture: an attribute, a clear, a clear to
// the end of the line, a move (sometimes outside), or text with line ends.
int RandomStatement(Painted& p, std::mt19937& random) {
  const std::uint8_t attrs[] = {0x17, 0x07, 0x1F, 0x4E, 0x70, 0xF0};
  const char alphabet[] = "ab Z~\r\n\r\n\x01";
  const int cols = p.model().cols();
  const int rows = p.model().rows();
  const int op = static_cast<int>(random() % 6);
  std::string text;
  if (op == 0) {
    p.model().set_attr(attrs[random() % sizeof attrs]);
  } else if (op == 1) {
    p.model().Clear();
  } else if (op == 2) {
    p.model().ClearToEol();
  } else if (op == 3) {
    p.model().GoTo(static_cast<int>(random() % (cols + 2)), static_cast<int>(random() % (rows + 2)));
  } else {
    const int length = static_cast<int>(random() % (2 * cols + 3));
    for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
  }
  p.Write(text);
  return op;
}

TEST(Painter, EveryStatementLeavesTheTerminalShowingThePicture) {
  // Random statements over two windows: the tiny one scrolls and wraps all
  // the time, the PC's own size checks the longer moves.
  const struct { int cols, rows, steps; } windows[] = {{7, 4, 600}, {80, 25, 150}};
  for (const auto& w : windows) {
    Painted p(w.cols, w.rows);
    std::mt19937 random(20240501u + static_cast<unsigned>(w.cols));
    for (int step = 0; step < w.steps; ++step) {
      const int op = RandomStatement(p, random);
      ASSERT_TRUE(p.Matches()) << w.cols << "x" << w.rows << " step " << step << " op " << op;
    }
    EXPECT_GT(p.scrolls(), 0);
    EXPECT_EQ(p.term().RowsScrolledOff(), p.scrolls()) << "every scroll is the terminal's own";
    EXPECT_FALSE(p.term().AltScreenSeen());
  }
}

// The terminal resized again and again under a picture that keeps its
// size: smaller in either direction, larger in both, of one row.
TEST(Painter, ATerminalOfAnyOtherSizeShowsThePictureAsLaidOut) {
  const struct { int cols, rows; } sizes[] = {{20, 8}, {12, 5}, {31, 13}, {7, 3}, {20, 1},
                                              {25, 4}, {20, 8}, {40, 9}, {21, 8}};
  Painted p(20, 8);
  std::mt19937 random(20261222u);
  for (const auto& size : sizes) {
    p.Resize(size.cols, size.rows);
    for (int step = 0; step < 120; ++step) {
      const int op = RandomStatement(p, random);
      ASSERT_TRUE(p.Matches()) << size.cols << "x" << size.rows << " step " << step << " op " << op;
    }
  }
  EXPECT_TRUE(p.painter().region_used()) << "the taller terminals scrolled inside a region";
}

// A terminal larger than the PC's largest picture: the picture is 255 by
// 255 and scrolls inside it; no row of the picture shows twice and the
// rest of the terminal stays blank in the attribute of the last clear.
TEST(Painter, ATerminalLargerThan255ScrollsOnlyThePicture) {
  Painted p(300, 270, 300, 270);
  EXPECT_EQ(p.model().cols(), 255);
  EXPECT_EQ(p.model().rows(), 255);
  p.model().set_attr(0x17);
  p.model().Clear();
  p.Show();
  for (int line = 1; line <= 300; ++line) p.Write("line " + std::to_string(line) + "\r\n");
  ASSERT_TRUE(p.Matches());
  EXPECT_EQ(p.term().RowTrimmed(1), "line 47");
  EXPECT_EQ(p.term().RowTrimmed(254), "line 300");
  EXPECT_EQ(p.term().RowTrimmed(255), "");
}

TEST(Painter, AClearIsOneSmallWriteAndALineCostsLittleMoreThanItsCharacters) {
  Painted p(80, 25);
  p.model().set_attr(0x17);
  p.model().Clear();
  const std::size_t clear = p.Show();
  EXPECT_LE(clear, 4096u);
  EXPECT_GE(clear, 80u * 25u) << "every cell is sent as a blank";
  ASSERT_TRUE(p.Matches());

  const std::string line(79, 'x');
  const std::size_t cost = p.Write(line + "\r\n");
  EXPECT_LE(cost, line.size() + 8) << "characters plus a line end";
  ASSERT_TRUE(p.Matches());

  // Rewriting a field with one character changed sends little more than it.
  p.model().GoTo(1, 5);
  p.Write("c:\\orlax ");
  p.model().GoTo(1, 5);
  const std::size_t edit = p.Write("c:\\orlay ");
  EXPECT_LE(edit, 1u + 16u) << "the changed cell, and the cursor moves";
  ASSERT_TRUE(p.Matches());

  // The same text again sends nothing; the cursor's return is a CR.
  p.model().GoTo(1, 5);
  EXPECT_EQ(p.Write("c:\\orlay "), 0u);
  p.model().GoTo(1, 5);
  EXPECT_EQ(p.Show(), 1u);
  EXPECT_EQ(p.Show(), 0u);
}

TEST(Painter, UnprintableCharactersNeverReachTheTerminalRaw) {
  Painted p(12, 3);
  p.Write(
      std::string("a\x07"
                  "b\x1b"
                  "c\x7f"
                  "d\xe9"
                  "~!",
                  10));
  ASSERT_TRUE(p.Matches());
  EXPECT_EQ(p.term().RowTrimmed(1), "a?b?c?d?~!");  // the printable ends stay as they are
}

}  // namespace
}  // namespace orlax::screen
