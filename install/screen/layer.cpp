// The screen layer's operations (screen.h): the picture, its painting onto
// the terminal, the keyboard buffer and the Ctrl-Break, for the terminal and
// for the detached screen alike.
#include "install/screen/screen.h"

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "install/screen/keys.h"
#include "install/screen/model.h"
#include "install/screen/paint.h"
#include "install/screen/terminal.h"

namespace orlax::screen {
namespace {

using Clock = std::chrono::steady_clock;

// How long the keyboard must be quiet after an Esc before it counts as the
// Esc key rather than the start of a key's sequence.
constexpr auto kEscQuiet = std::chrono::milliseconds(50);

// The keyboard buffer: keystrokes decoded and not yet read.
constexpr int kBufferSize = 4096;

enum class Mode { kDetached, kTerminal };

// The screen: the picture, what the painter believes the terminal shows, and
// the bytes of the write statement going out.
struct ScreenState {
  ScreenState() { picture.Reset(80, 25); }  // before any start, a detached 80 by 25 screen

  Mode mode = Mode::kDetached;
  ScreenModel picture;
  TerminalPainter painter;
  std::string output;  // one write statement's bytes
};

// The keyboard: the decoder of the terminal's bytes, the buffer of
// keystrokes decoded and not yet read, ReadKey's pending scan code, and the
// hooks the program and the tests set.
struct KeyboardState {
  keys::KeyDecoder decoder;
  Clock::time_point last_byte;  // when the decoder last took a byte

  Keystroke buffer[kBufferSize];
  int buffer_head = 0;
  int buffer_count = 0;
  std::uint8_t pending_scan = 0;

  // Whether the BIOS read has returned the keystroke that the noted
  // Ctrl-Break left in the keyboard buffer (character 0, scan code 0).
  bool break_keystroke_taken = false;

  KeysExhaustedHook keys_exhausted = nullptr;
  KeyFilter key_filter = nullptr;
};

ScreenState screen_state;
KeyboardState keyboard_state;

void ClearBuffer() {
  keyboard_state.buffer_head = 0;
  keyboard_state.buffer_count = 0;
}

void Deliver(keys::Key key) {
  const Keystroke stroke{key.ch, key.scan};
  if (keyboard_state.key_filter != nullptr && keyboard_state.key_filter(stroke)) return;
  if (keyboard_state.buffer_count == kBufferSize) {
    if (screen_state.mode == Mode::kTerminal) return;  // a full buffer drops the key, as the PC's does
    std::fputs("screen: more than 4096 keys fed to the detached screen\n", stderr);
    std::abort();
  }
  keyboard_state.buffer[(keyboard_state.buffer_head + keyboard_state.buffer_count) % kBufferSize] = stroke;
  ++keyboard_state.buffer_count;
}

Keystroke TakeFromBuffer() {
  Keystroke stroke = keyboard_state.buffer[keyboard_state.buffer_head];
  keyboard_state.buffer_head = (keyboard_state.buffer_head + 1) % kBufferSize;
  --keyboard_state.buffer_count;
  return stroke;
}

void BeforeScroll(void*) {
  if (screen_state.mode == Mode::kTerminal) screen_state.painter.Scroll(screen_state.picture, screen_state.output);
}

// Shows the picture's changes: one write to the terminal, none when nothing
// changed.
//
// Nothing is sent while the terminal is given back (stopped, or running in
// the background): the picture goes on changing, and when the terminal is
// taken back, as after a resize, it is painted whole, after the mode reset
// (a program run meanwhile may have left any mode set).
void Show() {
  if (screen_state.mode != Mode::kTerminal) return;
  if (!term::HoldsTerminal()) {
    screen_state.output.clear();
    return;
  }
  int cols = 0;
  int rows = 0;
  if (term::TakeRepaint(&cols, &rows)) {
    screen_state.output.assign(term::kModeReset);
    screen_state.painter.Reset(cols, rows);
  }
  screen_state.painter.Paint(screen_state.picture, screen_state.output);
  if (screen_state.painter.region_used()) term::NoteScrollRegion();
  if (!screen_state.output.empty()) term::Send(screen_state.output.data(), screen_state.output.size());
  screen_state.output.clear();
}

// The Ctrl-Break, once noted, at the next write or key read.
void ActOnBreak() {
  if (!term::BreakNoted()) return;
  ClearBuffer();
  keyboard_state.decoder.Reset();
  keyboard_state.pending_scan = 0;
  if (screen_state.mode == Mode::kTerminal) term::DiscardInput();
  screen_state.picture.Write("^C\r\n", BeforeScroll, nullptr);
  Show();
  RestoreTerminal();
  EndProcessWith(255);  // exit(255), or back to a fuzz target that replaced the end
}

// Reads what the terminal has sent, waiting when asked until at least one
// keystroke is in the buffer or the Esc quiet has run out.
void PumpTerminal(bool wait) {
  int timeout_ms = wait ? -1 : 0;
  if (keyboard_state.decoder.Unfinished()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(keyboard_state.last_byte + kEscQuiet - Clock::now());
    timeout_ms = wait ? static_cast<int>(std::max<std::int64_t>(left.count(), 0)) : 0;
  }
  unsigned char bytes[256];
  const int n = term::Receive(bytes, sizeof bytes, timeout_ms);
  if (n < 0) term::EndAsHangUp();
  for (int i = 0; i < n; ++i) {
    keys::Key key;
    if (keyboard_state.decoder.Feed(bytes[i], &key)) Deliver(key);
  }
  if (n > 0) {
    keyboard_state.last_byte = Clock::now();
  } else if (keyboard_state.decoder.Unfinished() && Clock::now() - keyboard_state.last_byte >= kEscQuiet) {
    keys::Key key;
    if (keyboard_state.decoder.Quiet(&key)) Deliver(key);
  }
}

// The next keystroke from the buffer, waiting for one. For the BIOS read
// (bios) a Ctrl-Break, noted before or during the wait, is one keystroke of
// its own: on the PC it empties the keyboard buffer and leaves character 0
// with scan code 0 in it, which the BIOS read returns; the break then ends
// the program at the write or read key that follows. A second BIOS read
// with nothing between ends it here rather than wait.
Keystroke NextKeystroke(bool bios) {
  for (;;) {
    if (bios && term::BreakNoted() && !keyboard_state.break_keystroke_taken) {
      keyboard_state.break_keystroke_taken = true;
      return Keystroke{0, 0};
    }
    ActOnBreak();
    if (keyboard_state.buffer_count > 0) return TakeFromBuffer();
    if (screen_state.mode == Mode::kTerminal) {
      if (term::RepaintDue()) Show();
      PumpTerminal(true);
      continue;
    }
    if (keyboard_state.keys_exhausted != nullptr) keyboard_state.keys_exhausted();
    if (keyboard_state.buffer_count == 0 && !term::BreakNoted()) {
      // Out of fed keys: the program ends here and now, for either read,
      // so that a test that runs out of keys ends rather than hangs.
      term::NoteBreak();
      ActOnBreak();
    }
  }
}

void WritePieces(const std::string_view* pieces, std::size_t count) {
  ActOnBreak();
  if (IoPending()) return;
  for (std::size_t i = 0; i < count; ++i) screen_state.picture.Write(pieces[i], BeforeScroll, nullptr);
  Show();
}

}  // namespace

ScreenStart CheckTerminal() {
  switch (term::Check()) {
    case term::Fit::kOk:
      return ScreenStart::kOk;
    case term::Fit::kNotATerminal:
      return ScreenStart::kNotATerminal;
    case term::Fit::kCannotShow:
      break;
  }
  return ScreenStart::kCannotShow;
}

ScreenStart StartTerminal() {
  if (const ScreenStart fit = CheckTerminal(); fit != ScreenStart::kOk) return fit;
  int cols = 80;
  int rows = 25;
  if (!term::Open(&cols, &rows)) return ScreenStart::kNotATerminal;
  screen_state.mode = Mode::kTerminal;
  screen_state.picture.Reset(cols, rows);  // at most 255 by 255; the rest of a larger terminal stays blank
  screen_state.painter.Reset(cols, rows);
  screen_state.output.clear();
  keyboard_state.decoder.Reset();
  ClearBuffer();
  keyboard_state.pending_scan = 0;
  keyboard_state.break_keystroke_taken = false;
  SetCloseStandardIo(RestoreTerminal);
  return ScreenStart::kOk;
}

void ReportNotATerminal() { ReportRefusal(ScreenStart::kNotATerminal); }

void ReportRefusal(ScreenStart why) {
  static constexpr char kNotATerminal[] = "ORLAX installer: standard input and output must be a terminal\n";
  static constexpr char kCannotShow[] =
      "ORLAX installer: the terminal type (TERM) is unset or \"dumb\", which cannot show the installer's screen; "
      "run it in a full-screen terminal with TERM set to its type (for example TERM=xterm)\n";
  if (why == ScreenStart::kOk) return;
  const bool dumb = why == ScreenStart::kCannotShow;
  const char* line = dumb ? kCannotShow : kNotATerminal;
  const std::size_t size = dumb ? sizeof kCannotShow - 1 : sizeof kNotATerminal - 1;
  ssize_t ignored = ::write(STDERR_FILENO, line, size);
  (void)ignored;
}

void StartDetached(int cols, int rows) {
  RestoreTerminal();
  screen_state.mode = Mode::kDetached;
  screen_state.picture.Reset(cols, rows);
  keyboard_state.decoder.Reset();
  ClearBuffer();
  keyboard_state.pending_scan = 0;
  keyboard_state.break_keystroke_taken = false;
  term::ClearBreak();
}

void RestoreTerminal() { term::Restore(); }

void SetTextAttr(std::uint8_t attr) { screen_state.picture.set_attr(attr); }
std::uint8_t TextAttr() { return screen_state.picture.attr(); }

void ClrScr() {
  screen_state.picture.Clear();
  Show();
}

void ClrEol() {
  screen_state.picture.ClearToEol();
  Show();
}

void GotoXY(int col, int row) {
  if (screen_state.picture.GoTo(col, row)) Show();
}

int WhereX() { return screen_state.picture.x(); }
int WhereY() { return screen_state.picture.y(); }
int WindowCols() { return screen_state.picture.cols(); }
int WindowRows() { return screen_state.picture.rows(); }

void Write(std::string_view text) { WritePieces(&text, 1); }

void Write(std::initializer_list<std::string_view> pieces) { WritePieces(pieces.begin(), pieces.size()); }

void WriteLn(std::string_view text) {
  const std::string_view pieces[] = {text, "\r\n"};
  WritePieces(pieces, 2);
}

void WriteLn(std::initializer_list<std::string_view> pieces) {
  // The pieces and the line end are one statement, shown by one write.
  constexpr std::size_t kMaxPieces = 32;
  std::string_view all[kMaxPieces + 1];
  std::size_t n = 0;
  for (std::string_view piece : pieces) {
    if (n == kMaxPieces) {
      WritePieces(all, n);  // an unusually long statement goes in two
      n = 0;
    }
    all[n++] = piece;
  }
  all[n++] = "\r\n";
  WritePieces(all, n);
}

void KeepShown() {
  if (screen_state.mode == Mode::kTerminal && term::RepaintDue()) Show();
}

bool KeyPressed() {
  KeepShown();
  if (keyboard_state.pending_scan != 0 || term::BreakNoted()) return true;
  if (keyboard_state.buffer_count == 0 && screen_state.mode == Mode::kTerminal) PumpTerminal(false);
  return keyboard_state.buffer_count > 0;
}

char ReadKey() {
  ActOnBreak();
  if (keyboard_state.pending_scan != 0) {
    const std::uint8_t scan = keyboard_state.pending_scan;
    keyboard_state.pending_scan = 0;
    return static_cast<char>(scan);
  }
  const Keystroke stroke = NextKeystroke(false);
  if (stroke.ch == 0) keyboard_state.pending_scan = stroke.scan;
  return static_cast<char>(stroke.ch);
}

Keystroke BiosReadKeystroke() { return NextKeystroke(true); }

void NoteCtrlBreak() { term::NoteBreak(); }

void SetKeyFilter(KeyFilter filter) { keyboard_state.key_filter = filter; }

void FeedKeys(std::string_view bytes) {
  keys::Key key;
  for (char byte : bytes) {
    if (keyboard_state.decoder.Feed(static_cast<std::uint8_t>(byte), &key)) Deliver(key);
  }
  if (keyboard_state.decoder.Quiet(&key)) Deliver(key);
}

void SetKeysExhaustedHook(KeysExhaustedHook hook) { keyboard_state.keys_exhausted = hook; }

char CellChar(int col, int row) { return screen_state.picture.at(col, row).ch; }
std::uint8_t CellAttr(int col, int row) { return screen_state.picture.at(col, row).attr; }

std::string RowText(int row) {
  std::string text;
  for (int col = 1; col <= screen_state.picture.cols(); ++col) text += screen_state.picture.at(col, row).ch;
  const auto end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace orlax::screen
