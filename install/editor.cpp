#include "install/editor.h"

#include "common/checked_io.h"
#include "common/units.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"

namespace orlax::install {
namespace {

constexpr std::uint16_t kSourceUnit = orlax::units::kInstallEditor;

constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::uint8_t kLastPrintable = 127;

// A printable key: overwrites at the width, inserts below it, and adds
// nothing to a text that already runs past it (a default can start longer
// than the width).
void Type(FieldEditor& field, char ch) {
  const int index = CursorIndex(field);
  const int length = field.text.size();
  if (length == field.width) {
    // Past the end there is no character to replace, so nothing changes.
    if (index >= 1 && index <= length) field.text.at(index) = ch;
  } else if (length < field.width) {
    // Past the end the character joins the end of the text, not the cursor.
    const char one[1] = {ch};
    Insert(std::string_view(one, 1), field.text, index);
  }
  // The cursor goes no further than the last allowed character, so typing
  // on at the width keeps overwriting that one.
  if (index < field.width) ++field.cursor_col;
}

// A key without a character, by its scan code.
FieldStep Extended(FieldEditor& field, std::uint8_t scan) {
  FieldStep step;
  switch (scan) {
    case screen::keys::scan::kLeft:
      if (field.cursor_col > field.x) --field.cursor_col;
      break;
    case screen::keys::scan::kRight:
      // May stand past the text's end, up to the column after the last
      // allowed character.
      if (field.cursor_col < field.x + field.width) ++field.cursor_col;
      break;
    case screen::keys::scan::kDel:
      Delete(field.text, CursorIndex(field), 1);
      break;
    case screen::keys::scan::kCtrlLeft:
      field.cursor_col = field.x;
      break;
    case screen::keys::scan::kCtrlRight:
      field.cursor_col = static_cast<std::int16_t>(field.x + field.text.size());
      break;
    case screen::keys::scan::kCtrlEnd: {
      const int keep = CursorIndex(field) - 1;
      if (keep >= 0 && keep < field.text.size()) field.text.length = static_cast<std::uint8_t>(keep);
      step.clear_line = true;
      break;
    }
    default:
      break;
  }
  return step;
}

}  // namespace

std::uint8_t LastScanCode = 0;

char GetKey() {
  const screen::Keystroke key = screen::BiosReadKeystroke();
  LastScanCode = key.scan;
  return static_cast<char>(key.ch);
}

FieldEditor StartField(const ShortString<64>& text, std::uint8_t x, std::uint8_t y, std::uint8_t width) {
  FieldEditor field;
  field.text = text;
  field.x = x;
  field.y = y;
  field.width = width;
  field.cursor_col = static_cast<std::int16_t>(x + field.text.size());
  return field;
}

int CursorIndex(const FieldEditor& field) { return field.cursor_col - field.x + 1; }

FieldStep FeedKey(FieldEditor& field, char ch, std::uint8_t scan) {
  const auto code = static_cast<std::uint8_t>(ch);
  FieldStep step;
  if (code == kEnter) {
    step.store = true;
    step.finished = true;
  } else if (code == kEsc) {
    step.finished = true;
  } else if (code >= kFirstPrintable && code <= kLastPrintable) {
    Type(field, ch);
  } else if (code == kBackspace) {
    Delete(field.text, CursorIndex(field) - 1, 1);
    if (field.cursor_col > field.x) --field.cursor_col;
  } else if (code == 0) {
    step = Extended(field, scan);
  }
  // Tab, the other control characters and codes 128 to 255 do nothing.
  return step;
}

void DrawField(const FieldEditor& field, const FieldStep& step) {
  if (step.clear_line) screen::ClrEol();
  screen::GotoXY(field.x, field.y);
  screen::Write({field.text.view(), " "});
  ORLAX_IO_CHECK();
  screen::GotoXY(field.cursor_col, field.y);
}

void EditField(ShortString<64>& text, std::uint8_t x, std::uint8_t y, std::uint8_t width) {
  screen::GotoXY(x, y);
  screen::Write(text.view());
  ORLAX_IO_CHECK();
  FieldEditor field = StartField(text, x, y, width);
  for (;;) {
    const char ch = GetKey();
    const FieldStep step = FeedKey(field, ch, LastScanCode);
    if (step.store) text = field.text;  // cut to 64 characters
    DrawField(field, step);
    if (step.finished) return;
  }
}

}  // namespace orlax::install
