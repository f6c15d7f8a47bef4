// The screen layer without a terminal: the picture's DOS rules and the key
// reading with its pending scan code, as the installer's logic sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "install/screen/screen.h"

namespace orlax::screen {
namespace {

// Every cell of the window in one attribute.
::testing::AssertionResult AllCellsAre(std::uint8_t attr) {
  for (int row = 1; row <= WindowRows(); ++row) {
    for (int col = 1; col <= WindowCols(); ++col) {
      if (CellAttr(col, row) != attr || CellChar(col, row) != ' ') {
        return ::testing::AssertionFailure() << "cell (" << col << "," << row << ") is '" << CellChar(col, row)
                                             << "' in " << static_cast<int>(CellAttr(col, row));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class DetachedScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    StartDetached(80, 25);
    SetKeysExhaustedHook(nullptr);
    SetKeyFilter(nullptr);
    IoResult();
  }
};

TEST_F(DetachedScreen, StartsBlankInLightGreyOnBlack) {
  EXPECT_EQ(TextAttr(), 0x07);
  EXPECT_EQ(WindowCols(), 80);
  EXPECT_EQ(WindowRows(), 25);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  EXPECT_TRUE(AllCellsAre(0x07));
}

TEST_F(DetachedScreen, ClearPaintsEveryCellInTheAttributeAndHomesTheCursor) {
  Write("some text");
  GotoXY(10, 12);
  SetTextAttr(0x17);
  ClrScr();
  EXPECT_TRUE(AllCellsAre(0x17));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
}

TEST_F(DetachedScreen, WrapAndScrollInTheCurrentAttribute) {
  StartDetached(5, 3);
  SetTextAttr(0x17);
  ClrScr();
  Write("abcdefg");  // wraps after e
  EXPECT_EQ(RowText(1), "abcde");
  EXPECT_EQ(RowText(2), "fg");
  EXPECT_EQ(WhereX(), 3);
  EXPECT_EQ(WhereY(), 2);

  SetTextAttr(0x4E);
  Write("\r\nrow3\r\nrow4");  // row4 scrolls the screen up one row
  EXPECT_EQ(RowText(1), "fg");
  EXPECT_EQ(RowText(2), "row3");
  EXPECT_EQ(RowText(3), "row4");
  EXPECT_EQ(CellAttr(1, 1), 0x17) << "rows keep their attribute as they move up";
  EXPECT_EQ(CellAttr(5, 3), 0x4E) << "the new row is blank in the current attribute";
  EXPECT_EQ(CellChar(5, 3), ' ');
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(DetachedScreen, LineOfExactlyTheWidthThenCrLfLeavesAnEmptyLine) {
  Write(std::string(80, 'x'));
  EXPECT_EQ(WhereX(), 1) << "writing the last column moves on at once";
  EXPECT_EQ(WhereY(), 2);
  WriteLn();
  Write("next");
  EXPECT_EQ(RowText(1), std::string(80, 'x'));
  EXPECT_EQ(RowText(2), "");
  EXPECT_EQ(RowText(3), "next");
}

TEST_F(DetachedScreen, LastCellOfTheScreenScrollsAtOnce) {
  StartDetached(4, 2);
  Write("abcdwxyz");
  EXPECT_EQ(RowText(1), "wxyz");
  EXPECT_EQ(RowText(2), "");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
}

TEST_F(DetachedScreen, CarriageReturnAndLineFeedApart) {
  Write("abc\ndef");  // LF keeps the column
  EXPECT_EQ(RowText(1), "abc");
  EXPECT_EQ(RowText(2), "   def");
  Write("\rX");
  EXPECT_EQ(RowText(2), "X  def");
}

TEST_F(DetachedScreen, GoToOutsideTheWindowIsIgnored) {
  GotoXY(7, 9);
  const struct { int col, row; } outside[] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-1, -1}, {200, 200}};
  for (const auto& p : outside) {
    GotoXY(p.col, p.row);
    EXPECT_EQ(WhereX(), 7) << "go to (" << p.col << "," << p.row << ")";
    EXPECT_EQ(WhereY(), 9) << "go to (" << p.col << "," << p.row << ")";
  }
  GotoXY(80, 25);
  EXPECT_EQ(WhereX(), 80);
  EXPECT_EQ(WhereY(), 25);
}

TEST_F(DetachedScreen, ClearToEndOfLineFromTheCursorInTheAttribute) {
  Write("keep this part");
  GotoXY(6, 1);
  SetTextAttr(0x1F);
  ClrEol();
  EXPECT_EQ(RowText(1), "keep");
  EXPECT_EQ(CellAttr(5, 1), 0x07);
  EXPECT_EQ(CellAttr(6, 1), 0x1F);
  EXPECT_EQ(CellAttr(80, 1), 0x1F);
  EXPECT_EQ(CellAttr(1, 2), 0x07) << "the next row is untouched";
  EXPECT_EQ(WhereX(), 6);
}

TEST_F(DetachedScreen, WriteStatementsOfPieces) {
  Write({"Copying from Disk ", "2", "..."});
  WriteLn({"; next ", "line"});
  WriteLn("third");
  EXPECT_EQ(RowText(1), "Copying from Disk 2...; next line");
  EXPECT_EQ(RowText(2), "third");
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(DetachedScreen, WriteDoesNothingWhileAnIoCodeIsPending) {
  SetIoChecking(false);
  SetIoFailure(3);
  Write("lost");
  WriteLn("lost too");
  EXPECT_EQ(RowText(1), "");
  EXPECT_EQ(WhereY(), 1);
  EXPECT_EQ(IoResult(), 3);
  Write("shown");
  EXPECT_EQ(RowText(1), "shown");
  SetIoChecking(true);
}

TEST_F(DetachedScreen, ReadKeyKeepsTheScanCodeOfAKeyWithoutACharacter) {
  FeedKeys(
      "\x1b[D"
      "y");  // Left, then y
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed()) << "the pending scan code answers at once";
  EXPECT_EQ(ReadKey(), 0x4B);
  EXPECT_EQ(ReadKey(), 'y');
  EXPECT_FALSE(KeyPressed());
}

TEST_F(DetachedScreen, BiosReadNeitherSeesNorClearsThePendingScanCode) {
  FeedKeys(
      "\x1bOP"
      "a"
      "\x1b[3~");           // F1, a, Del
  EXPECT_EQ(ReadKey(), 0);  // F1: its scan code 3Bh now pending
  const Keystroke a = BiosReadKeystroke();
  EXPECT_EQ(a.ch, 'a');
  EXPECT_EQ(a.scan, 0x1E);
  const Keystroke del = BiosReadKeystroke();
  EXPECT_EQ(del.ch, 0);
  EXPECT_EQ(del.scan, 0x53);
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 0x3B) << "the pending scan code survived both BIOS reads";
  EXPECT_FALSE(KeyPressed());
}

TEST_F(DetachedScreen, EachFeedEndsWithTheKeyboardQuiet) {
  FeedKeys("\x1b");
  FeedKeys("[A");
  EXPECT_EQ(ReadKey(), 27);
  EXPECT_EQ(ReadKey(), '[');
  EXPECT_EQ(ReadKey(), 'A');
}

TEST_F(DetachedScreen, AKeyFilterConsumesPlatformKeys) {
  SetKeyFilter([](Keystroke k) { return k.ch == 0 && k.scan == 0x61; });
  FeedKeys(
      "\x1b[1;5S"
      "q"
      "\x1b[14^");  // Ctrl+F4, q, Ctrl+F4 (rxvt)
  EXPECT_EQ(ReadKey(), 'q');
  EXPECT_FALSE(KeyPressed());
}

int hook_calls = 0;

TEST_F(DetachedScreen, TheExhaustedHookMayFeedMoreKeys) {
  hook_calls = 0;
  SetKeysExhaustedHook([] {
    ++hook_calls;
    FeedKeys("z");
  });
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(BiosReadKeystroke().ch, 'z');
  EXPECT_EQ(hook_calls, 2);
}

using DetachedScreenDeathTest = DetachedScreen;

TEST_F(DetachedScreenDeathTest, ReadingPastTheFedKeysEndsAsCtrlBreak) {
  FeedKeys("a");
  EXPECT_EXIT(
      {
        ReadKey();
        ReadKey();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(BiosReadKeystroke(); BiosReadKeystroke(), ::testing::ExitedWithCode(255), "");
  SetKeysExhaustedHook([] {});  // a hook that feeds nothing ends the same way
  EXPECT_EXIT(ReadKey(); ReadKey(), ::testing::ExitedWithCode(255), "");
}

// The Ctrl-Break ends through the end-of-process seam the run-time error
// report uses, so a replacement (a fuzz target's) gets 255 and the process
// goes on; the "^C" is on the screen first.
struct Ended {
  int code;
};

TEST_F(DetachedScreen, CtrlBreakEndsThroughTheEndOfProcessSeam) {
  SetEndProcess([](int code) { throw Ended{code}; });
  for (const bool at_write : {true, false}) {
    SCOPED_TRACE(at_write ? "at a write" : "at a key read");
    StartDetached(80, 25);
    NoteCtrlBreak();
    int code = -1;
    try {
      if (at_write) {
        Write("x");
      } else {
        ReadKey();
      }
    } catch (const Ended& ended) {
      code = ended.code;
    }
    EXPECT_EQ(code, 255);
    EXPECT_EQ(RowText(1), "^C");
  }
  // Out of fed keys is a Ctrl-Break too.
  StartDetached(80, 25);
  int code = -1;
  try {
    ReadKey();
  } catch (const Ended& ended) {
    code = ended.code;
  }
  EXPECT_EQ(code, 255);
  SetEndProcess(nullptr);
}

TEST_F(DetachedScreenDeathTest, NotedCtrlBreakEndsAtTheNextWriteOrKeyRead) {
  FeedKeys("abc");
  NoteCtrlBreak();
  EXPECT_TRUE(KeyPressed()) << "a noted Ctrl-Break counts as a key waiting";
  EXPECT_EXIT(Write("x"), ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(ReadKey(), ::testing::ExitedWithCode(255), "");
  // Nothing else acts on it: the picture still changes, and a new start
  // forgets it.
  ClrScr();
  GotoXY(3, 3);
  StartDetached(80, 25);
  EXPECT_FALSE(KeyPressed());
  Write("fine");
  EXPECT_EQ(RowText(1), "fine");
}

TEST_F(DetachedScreenDeathTest, CtrlBreakShowsCaretCAndALineEnd) {
  // The child checks its own picture at the very end and tells by its code.
  EXPECT_EXIT(
      {
        Write("before");
        std::atexit([] {
          if (RowText(1) == "before^C" && WhereX() == 1 && WhereY() == 2) std::_Exit(42);
        });
        ReadKey();  // no keys fed: ends as by Ctrl-Break
      },
      ::testing::ExitedWithCode(42), "");
}

// The BIOS read is neither a write nor the layer's read key: a Ctrl-Break
// leaves it the keystroke the PC's keyboard buffer then holds, character 0
// and scan code 0, ahead of any key typed before, and the program ends at
// the write or read key that follows, with "^C" where that write would go.
// A second BIOS read with nothing written between ends the program rather
// than wait.
// Set in the death tests' children once the BIOS read has returned the
// break's keystroke, read by their exit check.
bool break_keystroke_returned = false;

TEST_F(DetachedScreenDeathTest, ABiosReadUnderCtrlBreakGetsTheBreakKeystroke) {
  const struct {
    const char* name;
    bool noted_during_wait;  // noted while the read waits, or before it
    int after;               // 0: a write follows, 1: a read key, 2: another BIOS read
  } cases[] = {
      {"noted before, a write follows", false, 0},
      {"noted during the wait, a write follows", true, 0},
      {"noted before, a read key follows", false, 1},
      {"noted before, another BIOS read follows", false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The child ends with 255, as a Ctrl-Break does, only when the BIOS
    // read returned the break's keystroke and "^C" then went where the
    // cursor stood; 1 when the program ended inside the BIOS read or it
    // gave another keystroke, 3 when "^C" stands elsewhere, 2 when nothing
    // ended it.
    EXPECT_EXIT(
        {
          std::atexit([] {
            if (!break_keystroke_returned) std::_Exit(1);
            if (RowText(1) != "^Celd" || WhereX() != 1 || WhereY() != 2) std::_Exit(3);
          });
          Write("field");
          GotoXY(1, 1);
          if (c.noted_during_wait) {
            SetKeysExhaustedHook([] { NoteCtrlBreak(); });
          } else {
            FeedKeys("abc");
            NoteCtrlBreak();
          }
          const Keystroke k = BiosReadKeystroke();
          if (k.ch != 0 || k.scan != 0) std::_Exit(1);
          break_keystroke_returned = true;
          if (c.after == 0) Write("x");
          if (c.after == 1) ReadKey();
          if (c.after == 2) BiosReadKeystroke();
          std::_Exit(2);
        },
        ::testing::ExitedWithCode(255), "");
  }
}

TEST_F(DetachedScreen, WindowOfAnotherSize) {
  StartDetached(132, 43);
  EXPECT_EQ(WindowCols(), 132);
  EXPECT_EQ(WindowRows(), 43);
  GotoXY(132, 43);
  EXPECT_EQ(WhereX(), 132);
  StartDetached(1000, 0);
  EXPECT_EQ(WindowCols(), 255) << "columns and rows are bytes";
  EXPECT_EQ(WindowRows(), 1);
}

}  // namespace
}  // namespace orlax::screen
