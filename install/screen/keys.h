// The key decoder: terminal input bytes, one at a time, to PC keystrokes.
//
// Owns: the state machine that turns what a terminal sends for a key (a
// plain byte, a control byte, an escape sequence) into the character and the
// PC scan code the BIOS keyboard service would give for that key. Leaves to
// the screen layer the reading of the bytes, the keyboard buffer, and the
// timing that tells a lone Esc from the start of a sequence: the decoder
// knows no clock, it is told when the keyboard has gone quiet (Quiet()).
//
// What it decodes:
//   - a printable byte: its character and the scan code of its key on a US
//     keyboard; Enter (CR) 13/1Ch, Backspace 8/0Eh whether the terminal sends
//     7Fh or 08h, Tab 9/0Fh, Ctrl+letter 1 to 26 with the letter's scan code;
//   - cursor and editing keys in both cursor-key forms (ESC [ A, ESC O A) and
//     the forms xterm, tmux, screen, rxvt and the Linux console send for
//     Home, End, Ins, Del, PgUp, PgDn (ESC [ 1 ~, ESC [ 7 ~, ESC [ H, ...),
//     F1 to F12 (ESC O P, ESC [ 11 ~, ESC [ [ A, ESC [ 15 ~, ...), with the
//     Shift, Ctrl and Alt forms (ESC [ 1 ; 5 D, ESC O d, ESC [ 8 ^, ...);
//     ESC O D and ESC O C are Ctrl+Left and Ctrl+Right, as PuTTY sends them
//     with normal cursor keys, which the screen layer asks for (so no
//     terminal sends them for the plain arrows);
//     a key without a character gives character 0 and its scan code.
// An escape sequence it does not know, an Alt+key (ESC and a byte), and a
// UTF-8 encoded non-ASCII character (no PC key sends one) are swallowed
// whole: they give no keystroke, so nothing of them is typed into a field.
// A sequence the keyboard leaves unfinished is dropped when Quiet() is
// called; a lone Esc then becomes the Esc key.
#pragma once

#include <cstdint>

namespace orlax::screen::keys {

// One keystroke as the BIOS keyboard service reports it.
struct Key {
  std::uint8_t ch;    // the character, 0 for a key without one
  std::uint8_t scan;  // the PC scan code

  friend bool operator==(const Key&, const Key&) = default;
};

// Scan codes the installer's logic and the platform name.
namespace scan {
constexpr std::uint8_t kEsc = 0x01;
constexpr std::uint8_t kBackspace = 0x0E;
constexpr std::uint8_t kTab = 0x0F;
constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kF1 = 0x3B;  // F1 to F10 are 3Bh to 44h
constexpr std::uint8_t kF10 = 0x44;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kIns = 0x52;
constexpr std::uint8_t kDel = 0x53;
constexpr std::uint8_t kShiftF1 = 0x54;  // Shift+F1 to Shift+F10: 54h to 5Dh
constexpr std::uint8_t kCtrlF1 = 0x5E;   // Ctrl+F1 to Ctrl+F10: 5Eh to 67h
constexpr std::uint8_t kCtrlF4 = 0x61;
constexpr std::uint8_t kAltF1 = 0x68;  // Alt+F1 to Alt+F10: 68h to 71h
constexpr std::uint8_t kCtrlLeft = 0x73;
constexpr std::uint8_t kCtrlRight = 0x74;
constexpr std::uint8_t kCtrlEnd = 0x75;
constexpr std::uint8_t kCtrlPgDn = 0x76;
constexpr std::uint8_t kCtrlHome = 0x77;
constexpr std::uint8_t kCtrlPgUp = 0x84;
constexpr std::uint8_t kF11 = 0x85;
constexpr std::uint8_t kF12 = 0x86;
}  // namespace scan

class KeyDecoder {
 public:
  // Takes the next input byte. True, with the keystroke in *key, when the
  // byte completes one; a byte completes at most one keystroke.
  bool Feed(std::uint8_t byte, Key* key);

  // The keyboard has been quiet since the last byte: a lone Esc becomes the
  // Esc key (true, in *key); any other unfinished sequence is dropped.
  bool Quiet(Key* key);

  // True while a sequence is unfinished (the caller then times the quiet).
  bool Unfinished() const { return state_ != State::kGround; }

  // Forgets any unfinished sequence.
  void Reset();

 private:
  enum class State {
    kGround,
    kEscape,     // ESC seen
    kCsi,        // ESC [ and parameter bytes so far
    kSs3,        // ESC O and modifier digits so far
    kLinuxFKey,  // ESC [ [ (the Linux console's F1 to F5)
    kUtf8,       // continuation bytes of a UTF-8 character to swallow
  };
  static constexpr int kMaxParams = 4;

  // One byte in each state (Feed's cases).
  bool Ground(std::uint8_t byte, Key* key);
  bool AfterEscape(std::uint8_t byte, Key* key);
  bool InCsi(std::uint8_t byte, Key* key);
  bool InSs3(std::uint8_t byte, Key* key);
  bool InLinuxFKey(std::uint8_t byte, Key* key);
  bool InUtf8(std::uint8_t byte, Key* key);
  bool FinishCsi(std::uint8_t final_byte, Key* key);
  bool FinishSs3(std::uint8_t final_byte, Key* key);
  void StartParams();

  State state_ = State::kGround;
  int params_[kMaxParams] = {};
  int param_count_ = 0;   // parameters started so far
  bool private_ = false;  // a private marker (< = > ?) or intermediate byte
  int utf8_left_ = 0;     // continuation bytes still to swallow
};

}  // namespace orlax::screen::keys
