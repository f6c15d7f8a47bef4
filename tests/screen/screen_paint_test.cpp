// The painter checked against a terminal emulator in-process: whatever the
// picture goes through, the bytes it sends must leave the terminal showing
// exactly the picture, with the cursor on the picture's, at a small cost.
#include "install/screen/paint.h"

#include <gtest/gtest.h>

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
  Painted(int cols, int rows)
      : model_(std::make_unique<ScreenModel>()), painter_(std::make_unique<TerminalPainter>()), term_(cols, rows) {
    model_->Reset(cols, rows);
    painter_->Reset(cols, rows);
  }

  ScreenModel& model() { return *model_; }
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

  ::testing::AssertionResult Matches() const {
    for (int row = 1; row <= model_->rows(); ++row) {
      const std::string shown = term_.Row(row);
      for (int col = 1; col <= model_->cols(); ++col) {
        const Cell want = model_->at(col, row);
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
    if (term_.CursorCol() != model_->x() || term_.CursorRow() != model_->y()) {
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
  };
  for (const auto& row : rows) {
    char out[16];
    const int n = AttrToSgr(row.attr, out);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), row.sgr) << "attribute " << std::hex << int{row.attr};
  }
}

TEST(Painter, EveryStatementLeavesTheTerminalShowingThePicture) {
  // Random statements over two windows: the tiny one scrolls and wraps all
  // the time, the PC's own size checks the longer moves.
  const struct { int cols, rows, steps; } windows[] = {{7, 4, 600}, {80, 25, 150}};
  for (const auto& w : windows) {
    Painted p(w.cols, w.rows);
    std::mt19937 random(20240501u + static_cast<unsigned>(w.cols));
    const std::uint8_t attrs[] = {0x17, 0x07, 0x1F, 0x4E, 0x70, 0xF0};
    const char alphabet[] = "ab Z~\r\n\r\n\x01";
    for (int step = 0; step < w.steps; ++step) {
      const int op = static_cast<int>(random() % 6);
      std::string text;
      if (op == 0) {
        p.model().set_attr(attrs[random() % sizeof attrs]);
      } else if (op == 1) {
        p.model().Clear();
      } else if (op == 2) {
        p.model().ClearToEol();
      } else if (op == 3) {
        p.model().GoTo(static_cast<int>(random() % (w.cols + 2)), static_cast<int>(random() % (w.rows + 2)));
      } else {
        const int length = static_cast<int>(random() % (2 * w.cols + 3));
        for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
      }
      p.Write(text);
      ASSERT_TRUE(p.Matches()) << w.cols << "x" << w.rows << " step " << step << " op " << op;
    }
    EXPECT_GT(p.scrolls(), 0);
    EXPECT_EQ(p.term().RowsScrolledOff(), p.scrolls()) << "every scroll is the terminal's own";
    EXPECT_FALSE(p.term().AltScreenSeen());
  }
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
  Painted p(10, 3);
  p.Write(
      std::string("a\x07"
                  "b\x1b"
                  "c\x7f"
                  "d\xe9",
                  8));
  ASSERT_TRUE(p.Matches());
  EXPECT_EQ(p.term().RowTrimmed(1), "a?b?c?d?");
}

}  // namespace
}  // namespace orlax::screen
