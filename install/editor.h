// The installer's one-line field editor and its key input: a text shown at a
// screen position and edited in place with printable keys, Backspace, Del,
// Left, Right, Ctrl+Left, Ctrl+Right and Ctrl+End, until Enter accepts it or
// Esc leaves it as it was.
//
// Owns: GetKey and LastScanCode (keys straight from the BIOS keystroke read,
// so that keys without a character show their scan code), the editing rules
// and the drawing of the field. Leaves the screen and the keyboard to the
// screen layer (install/screen/screen.h) and what the text means to its caller.
//
// The editor is a model fed one key at a time: FeedKey changes only the
// working copy and the cursor and says what the screen needs besides the
// redraw; DrawField is the one place that draws. EditField joins them.
#pragma once

#include <cstdint>

#include "common/short_string.h"

namespace orlax::install {

// The scan code of the last key GetKey read.
extern std::uint8_t LastScanCode;

// Waits for one keystroke through the BIOS keystroke read, keeps its scan
// code in LastScanCode and returns its character (0 for a key without one).
char GetKey();

// A field being edited.
struct FieldEditor {
  ShortString<80> text;         // the working copy
  std::int16_t cursor_col = 0;  // absolute screen column of the cursor
  std::uint8_t x = 1;           // the field's first column (1-based)
  std::uint8_t y = 1;           // the field's row (1-based)
  std::uint8_t width = 0;       // how long typing may make the text
};

// What one key asks for besides the redraw that follows every key.
struct FieldStep {
  bool clear_line = false;  // clear from the screen cursor to the end of the line first (Ctrl+End)
  bool store = false;       // Enter: the working copy becomes the caller's text
  bool finished = false;    // Enter or Esc: the editing ends after this redraw
};

// The editor over a copy of text at (x, y), with the cursor just after the
// text's last character. Draws nothing.
FieldEditor StartField(const ShortString<64>& text, std::uint8_t x, std::uint8_t y, std::uint8_t width);

// The cursor's 1-based index into the working copy (1 = first character).
int CursorIndex(const FieldEditor& field);

// Acts on one key: ch is its character, scan its scan code (looked at only
// when ch is 0). Changes only field.
FieldStep FeedKey(FieldEditor& field, char ch, std::uint8_t scan);

// Shows the field after a key: the line cleared from the screen cursor when
// step asks for it, then the working copy and one blank at (x, y) (the blank
// wipes the last character of a text that just got shorter), and the screen
// cursor at the editor's cursor.
void DrawField(const FieldEditor& field, const FieldStep& step);

// Edits text in row y from column x: writes it there, then takes keys from
// GetKey until Enter (text becomes the working copy, cut to 64 characters)
// or Esc (text keeps its value, while the screen goes on showing the edited
// copy).
void EditField(ShortString<64>& text, std::uint8_t x, std::uint8_t y, std::uint8_t width);

}  // namespace orlax::install
