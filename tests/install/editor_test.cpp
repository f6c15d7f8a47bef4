// The field editor on the detached screen: keys go in as the terminal sends
// them, through GetKey, and each case checks the text the caller gets back,
// where the cursor ends and what the field's row shows.
#include "install/editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"

namespace orlax::install {
namespace {

// What the terminal sends for the keys the editor knows.
constexpr const char* kEnter = "\r";
constexpr const char* kEsc = "\x1b";  // alone in its FeedKeys call, so it is the Esc key
constexpr const char* kBackspace = "\x7f";
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kDel = "\x1b[3~";
constexpr const char* kCtrlLeft = "\x1b[1;5D";
constexpr const char* kCtrlRight = "\x1b[1;5C";
constexpr const char* kCtrlEnd = "\x1b[1;5F";
constexpr const char* kTab = "\t";
constexpr const char* kF1 = "\x1bOP";

// Counts the key waits the fed keys did not answer; the first one gets an
// Esc so that an editor that missed its end still stops, and the case fails
// on the count rather than ending the test program.
int unanswered_waits = 0;
void AnswerWithEsc() {
  if (unanswered_waits++ == 0) screen::FeedKeys(kEsc);
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static_cast<void>(IoResult());
    SetIoChecking(true);
    screen::StartDetached(80, 25);
    screen::SetTextAttr(0x17);
    screen::ClrScr();
    screen::SetKeysExhaustedHook(AnswerWithEsc);
    unanswered_waits = 0;
  }
  void TearDown() override { screen::SetKeysExhaustedHook(nullptr); }

  // Feeds each piece as one burst of typing (an Esc only counts as the key
  // when it ends its burst).
  static void Feed(const std::vector<std::string>& keys) {
    for (const std::string& piece : keys) screen::FeedKeys(piece);
  }
};

struct EditCase {
  const char* name;
  std::string start;              // the text on entry
  std::vector<std::string> keys;  // key bursts, the last one ending the edit
  std::string text;               // the text afterwards
  int cursor_col;                 // the screen cursor afterwards
  std::string row;                // the field's row afterwards, trailing blanks cut
};

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

std::string Times(const char* key, int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += key;
  return keys;
}

// Field at column 1 of row 5, width 40, as the installer uses it.
const std::vector<EditCase>& EditCases() {
  const std::string k39 = Repeat('a', 39);
  const std::string k40 = Repeat('a', 40);
  const std::string k50 = Repeat('o', 50);
  const std::string k64 = Repeat('p', 64);
  static const std::vector<EditCase> cases = {
      {"EnterAtOnce", "c:\\orlax", {kEnter}, "c:\\orlax", 9, "c:\\orlax"},
      {"TypingAppends", "c:\\orlax", {"\\x", kEnter}, "c:\\orlax\\x", 11, "c:\\orlax\\x"},
      {"TypingInsertsAtCursor",
       "c:\\orlax",
       {std::string(kLeft) + kLeft + kLeft + "X" + kEnter},
       "c:\\orXlax",
       7,
       "c:\\orXlax"},
      // The 40th character joins a text of 39; the cursor stays on column
      // 40 and further typing overwrites that character.
      {"TypingAt39Appends40th", k39, {"b", kEnter}, (k39 + "b"), 40, (k39 + "b")},
      {"TypingAt40Overwrites40th", k39, {"bcd", kEnter}, (k39 + "d"), 40, (k39 + "d")},
      // At the width, typing in the middle replaces and moves right.
      {"TypingAtWidthReplaces",
       k40,
       {std::string(kCtrlLeft) + "XY" + kEnter},
       ("XY" + Repeat('a', 38)),
       3,
       ("XY" + Repeat('a', 38))},
      // At the width with the cursor past the end (column 41), nothing to
      // replace; the cursor does not move either.
      {"TypingPastEndAtWidth", k39, {std::string("b") + kRight + "c" + kEnter}, (k39 + "b"), 41, (k39 + "b")},
      // A default longer than the width takes no typing; the cursor moves
      // right only while its index is below the width.
      {"LongerThanWidthTakesNoTyping", k50, {"xyz", kEnter}, k50, 51, k50},
      {"LongerThanWidthCursorMovesBelowWidth", k50, {std::string(kCtrlLeft) + "xyz" + kEnter}, k50, 4, k50},
      {"LongerThanWidthBackspaceAndDelShorten",
       k50,
       {std::string(kBackspace) + kBackspace + kCtrlLeft + kDel + kEnter},
       Repeat('o', 47),
       1,
       Repeat('o', 47)},
      // A 64-character default: the cursor starts past the width and Right
      // cannot move it.
      {"LongestDefaultRightStays", k64, {std::string(kRight) + kEnter}, k64, 65, k64},
      {"BackspaceOnFirstColumn",
       "c:\\orlax",
       {std::string(kCtrlLeft) + kBackspace + kEnter},
       "c:\\orlax",
       1,
       "c:\\orlax"},
      {"BackspaceDeletesLeft", "c:\\orlax", {std::string(kLeft) + kBackspace + kEnter}, "c:\\orlx", 7, "c:\\orlx"},
      // Right may leave the end of the text; typing then still appends at
      // the end of the text, and the cursor goes on from where it stood.
      {"RightPastEndThenTyping", "ab", {std::string(kRight) + kRight + kRight + "c" + kEnter}, "abc", 7, "abc"},
      {"RightStopsAfterLastAllowedColumn", "ab", {Times(kRight, 45) + kEnter}, "ab", 41, "ab"},
      {"LeftStopsAtFirstColumn", "ab", {std::string(kLeft) + kLeft + kLeft + kLeft + kEnter}, "ab", 1, "ab"},
      {"DelPastEnd", "ab", {std::string(kRight) + kDel + kEnter}, "ab", 4, "ab"},
      {"DelAtEnd", "ab", {std::string(kDel) + kEnter}, "ab", 3, "ab"},
      {"DelUnderCursor", "abc", {std::string(kLeft) + kLeft + kDel + kEnter}, "ac", 2, "ac"},
      {"CtrlLeftThenCtrlEndEmpties", "c:\\orlax", {std::string(kCtrlLeft) + kCtrlEnd + kEnter}, "", 1, ""},
      {"CtrlEndCutsAtCursor",
       "c:\\orlax",
       {std::string(kLeft) + kLeft + kLeft + kCtrlEnd + kEnter},
       "c:\\or",
       6,
       "c:\\or"},
      {"CtrlEndPastEndKeepsText", "ab", {std::string(kRight) + kCtrlEnd + kEnter}, "ab", 4, "ab"},
      {"CtrlRightToEnd",
       "c:\\orlax",
       {std::string(kCtrlLeft) + kCtrlRight + "\\y" + kEnter},
       "c:\\orlax\\y",
       11,
       "c:\\orlax\\y"},
      // Esc after edits: the caller's text stays, the screen keeps the copy.
      {"EscAfterEdits", "c:\\orlax", {std::string(kBackspace) + kBackspace + "q", kEsc}, "c:\\orlax", 8, "c:\\orlq"},
      // A shorter text is redrawn with one blank after it, wiping its old
      // last character.
      {"RedrawWipesLastCharacter", "c:\\orlax", {std::string(kBackspace) + kEnter}, "c:\\orla", 8, "c:\\orla"},
      {"RedrawWipesAfterDelInMiddle", "abcd", {std::string(kCtrlLeft) + kDel + kDel + kEnter}, "cd", 1, "cd"},
      // Keys the editor does not use change nothing.
      {"IgnoredKeys", "ab", {std::string(kTab) + kF1 + "\x01" + "\x1b[A" + kEnter}, "ab", 3, "ab"},
      {"EmptyTextTyping", "", {"abc", kEnter}, "abc", 4, "abc"},
  };
  return cases;
}

TEST_F(EditorTest, KeySequences) {
  for (const EditCase& c : EditCases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    ShortString<64> text{std::string_view(c.start)};
    Feed(c.keys);
    EditField(text, 1, 5, 40);
    EXPECT_EQ(unanswered_waits, 0) << "the edit did not end on its last key";
    EXPECT_EQ(text.view(), c.text);
    EXPECT_EQ(screen::WhereX(), c.cursor_col);
    EXPECT_EQ(screen::WhereY(), 5);
    EXPECT_EQ(screen::RowText(5), c.row);
    // Nothing strays onto the neighbouring rows.
    EXPECT_EQ(screen::RowText(4), "");
    EXPECT_EQ(screen::RowText(6), "");
  }
}

// The field at another position: the first column and the limits follow x,
// and the text is drawn from x on row y.
TEST_F(EditorTest, FieldAwayFromTheLeftEdge) {
  screen::GotoXY(1, 3);
  screen::Write("name:");
  ShortString<64> text{"ab"};
  screen::FeedKeys(std::string(kCtrlLeft) + kBackspace + kLeft + "X" + kRight + kRight + kRight + kRight + kEnter);
  EditField(text, 7, 3, 4);
  EXPECT_EQ(text.view(), "Xab");
  // Ctrl+Left put the cursor on column 7; Backspace and Left stayed there;
  // X moved it to 8; Right stops at column 7 + 4.
  EXPECT_EQ(screen::WhereX(), 11);
  EXPECT_EQ(screen::WhereY(), 3);
  EXPECT_EQ(screen::RowText(3), "name: Xab");
}

// Ctrl+End clears from the screen cursor to the end of the line, in the
// current attribute: what stood right of the field goes too.
TEST_F(EditorTest, CtrlEndClearsTheRestOfTheLine) {
  screen::GotoXY(60, 5);
  screen::Write("keep?");
  ShortString<64> text{"c:\\orlax"};
  screen::FeedKeys(std::string(kLeft) + kLeft + kLeft + kCtrlEnd + kEnter);
  EditField(text, 1, 5, 40);
  EXPECT_EQ(text.view(), "c:\\or");
  EXPECT_EQ(screen::RowText(5), "c:\\or");
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(screen::CellAttr(col, 5), 0x17) << "column " << col;

  // Without Ctrl+End the rest of the line stays as it was.
  SetUp();
  screen::GotoXY(60, 5);
  screen::Write("keep?");
  text = "c:\\orlax";
  screen::FeedKeys(std::string(kLeft) + kDel + kEnter);
  EditField(text, 1, 5, 40);
  EXPECT_EQ(screen::RowText(5), "c:\\orla" + Repeat(' ', 52) + "keep?");
}

// GetKey takes keys from the BIOS read: the character, with the scan code
// in LastScanCode, and none of the screen layer's pending scan code.
TEST_F(EditorTest, GetKeyReadsCharacterAndScanCode) {
  screen::FeedKeys(std::string("a") + kF1 + kDel + kEnter);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(LastScanCode, 0x1E);
  EXPECT_EQ(GetKey(), '\0');
  EXPECT_EQ(LastScanCode, screen::keys::scan::kF1);
  EXPECT_EQ(GetKey(), '\0');
  EXPECT_EQ(LastScanCode, screen::keys::scan::kDel);
  EXPECT_EQ(GetKey(), '\r');
  EXPECT_EQ(LastScanCode, screen::keys::scan::kEnter);

  // A scan code left pending by the layer's own read is not GetKey's key:
  // GetKey reads the next keystroke, and the pending code stays for the
  // next ReadKey.
  screen::FeedKeys(std::string(kF1) + "b");
  EXPECT_EQ(screen::ReadKey(), '\0');
  EXPECT_EQ(GetKey(), 'b');
  EXPECT_TRUE(screen::KeyPressed());
  EXPECT_EQ(screen::ReadKey(), static_cast<char>(screen::keys::scan::kF1));
}

// The model alone: what FeedKey asks of the drawing for each kind of key.
TEST(FieldModel, StepsAskForTheRightDrawing) {
  FieldEditor field = StartField(ShortString<64>("abc"), 1, 1, 40);
  EXPECT_EQ(field.cursor_col, 4);
  EXPECT_EQ(CursorIndex(field), 4);

  FieldStep step = FeedKey(field, 'd', 0x20);
  EXPECT_FALSE(step.clear_line || step.store || step.finished);
  step = FeedKey(field, 0, screen::keys::scan::kCtrlEnd);
  EXPECT_TRUE(step.clear_line);
  EXPECT_FALSE(step.store || step.finished);
  EXPECT_EQ(field.text.view(), "abcd");  // the cursor stood past the end
  step = FeedKey(field, 27, screen::keys::scan::kEsc);
  EXPECT_TRUE(step.finished);
  EXPECT_FALSE(step.store);
  step = FeedKey(field, 13, screen::keys::scan::kEnter);
  EXPECT_TRUE(step.finished && step.store);
  // 127 counts as a printable character; 128 and above do nothing.
  FeedKey(field, static_cast<char>(127), 0x0E);
  FeedKey(field, static_cast<char>(200), 0);
  EXPECT_EQ(field.text.view(), "abcd\x7f");
  // A zero character with a scan code the editor does not use does nothing.
  const FieldEditor before = field;
  FeedKey(field, 0, screen::keys::scan::kHome);
  EXPECT_EQ(field.text.view(), before.text.view());
  EXPECT_EQ(field.cursor_col, before.cursor_col);
}

// Ctrl-Break while the field waits for a key: the key read gives the
// keystroke the break leaves (no character, scan code 0), which changes
// nothing, and the redraw that follows is the write that ends the program,
// so "^C" and the line end go where the redraw starts, at the field's first
// column. The caller's text is not stored.
using EditorDeathTest = EditorTest;
TEST_F(EditorDeathTest, CtrlBreakInTheFieldEndsAtTheRedraw) {
  EXPECT_EXIT(
      {
        screen::SetKeysExhaustedHook([] { screen::NoteCtrlBreak(); });
        ShortString<64> text{"c:\\orlax"};
        screen::FeedKeys("\\x");
        std::atexit([] {
          // Exit code 255 stays only when the picture is the one described:
          // "^C" where the redraw starts, not where the key was awaited.
          if (screen::RowText(5) != "^C\\orlax\\x" || screen::WhereX() != 1 || screen::WhereY() != 6) std::_Exit(3);
        });
        EditField(text, 1, 5, 40);
        std::_Exit(2);  // the edit ended without the break ending the program
      },
      ::testing::ExitedWithCode(255), "");
}

// Enter stores the working copy cut to the caller's 64 characters: with a
// width above 64 the working copy of 80 can grow past what the text holds.
TEST_F(EditorTest, EnterCutsTo64) {
  ShortString<64> text{std::string_view(Repeat('p', 64))};
  screen::FeedKeys(std::string("qrs") + kEnter);
  EditField(text, 1, 5, 70);
  EXPECT_EQ(text.view(), Repeat('p', 64));
  EXPECT_EQ(screen::RowText(5), Repeat('p', 64) + "qrs");
}

}  // namespace
}  // namespace orlax::install
