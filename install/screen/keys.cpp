// The key decoder's state machine (see keys.h for what it decodes).
#include "install/screen/keys.h"

namespace orlax::screen::keys {
namespace {

// The scan code of each printable character's key on a US keyboard, from
// the space (20h) to the tilde (7Eh). Shifted characters share their key's
// code, as the BIOS reports them.
constexpr std::uint8_t kPrintableScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// The keys without a character that terminals send as sequences.
enum class Named {
  kUp,
  kDown,
  kRight,
  kLeft,
  kHome,
  kEnd,
  kIns,
  kDel,
  kPgUp,
  kPgDn,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kNone,
};

enum Modifier { kPlain, kShift, kCtrl, kAlt };

// Each named key's scan code plain, with Shift, with Ctrl, with Alt. Shift
// leaves the cursor keys as they are, as on the PC's grey keys.
constexpr std::uint8_t kNamedScan[22][4] = {
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
};

constexpr std::uint8_t kEscChar = 0x1B;
constexpr int kParamLimit = 9999;  // larger numbers name no key anyway

// The xterm modifier parameter (1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8) as
// the one PC shift state that decides the scan code: Alt over Ctrl over
// Shift, as the BIOS ranks them.
Modifier FromXtermModifier(int value) {
  if (value <= 1) return kPlain;
  int bits = value - 1;
  if ((bits & (2 | 8)) != 0) return kAlt;
  if ((bits & 4) != 0) return kCtrl;
  if ((bits & 1) != 0) return kShift;
  return kPlain;
}

// The key of a letter final (ESC [ A, ESC O A and their modified forms).
Named FromLetter(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return Named::kUp;
    case 'B':
      return Named::kDown;
    case 'C':
      return Named::kRight;
    case 'D':
      return Named::kLeft;
    case 'H':
      return Named::kHome;
    case 'F':
      return Named::kEnd;
    case 'P':
      return Named::kF1;
    case 'Q':
      return Named::kF2;
    case 'R':
      return Named::kF3;
    case 'S':
      return Named::kF4;
    default:
      return Named::kNone;
  }
}

// rxvt's lower-case arrows: after ESC [ with Shift, after ESC O with Ctrl.
Named FromRxvtArrow(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'a':
      return Named::kUp;
    case 'b':
      return Named::kDown;
    case 'c':
      return Named::kRight;
    case 'd':
      return Named::kLeft;
    default:
      return Named::kNone;
  }
}

// The key of a numbered sequence, ESC [ n ~ (and rxvt's ^ $ @ finals):
// 1 and 7 Home, 4 and 8 End (the Linux console, screen and tmux send 1 and 4,
// rxvt 7 and 8), 11 to 15 F1 to F5 as rxvt sends them, 15 to 24 F5 to F12.
Named FromNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return Named::kHome;
    case 2:
      return Named::kIns;
    case 3:
      return Named::kDel;
    case 4:
    case 8:
      return Named::kEnd;
    case 5:
      return Named::kPgUp;
    case 6:
      return Named::kPgDn;
    case 11:
      return Named::kF1;
    case 12:
      return Named::kF2;
    case 13:
      return Named::kF3;
    case 14:
      return Named::kF4;
    case 15:
      return Named::kF5;
    case 17:
      return Named::kF6;
    case 18:
      return Named::kF7;
    case 19:
      return Named::kF8;
    case 20:
      return Named::kF9;
    case 21:
      return Named::kF10;
    case 23:
      return Named::kF11;
    case 24:
      return Named::kF12;
    default:
      return Named::kNone;
  }
}

// The keystroke of a named key with its modifier; false for none.
bool EmitKey(Named named, Modifier modifier, Key* key) {
  if (named == Named::kNone) return false;  // not a key we know: swallowed
  *key = Key{0, kNamedScan[static_cast<int>(named)][modifier]};
  return true;
}

bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::kGround;
  utf8_left_ = 0;
  StartParams();
}

void KeyDecoder::StartParams() {
  for (int& p : params_) p = 0;
  param_count_ = 0;
  private_ = false;
}

bool KeyDecoder::Quiet(Key* key) {
  bool lone_esc = state_ == State::kEscape;
  Reset();
  if (lone_esc) *key = Key{kEscChar, scan::kEsc};
  return lone_esc;
}

bool KeyDecoder::Feed(std::uint8_t byte, Key* key) {
  switch (state_) {
    case State::kGround:
      return Ground(byte, key);
    case State::kEscape:
      return AfterEscape(byte, key);
    case State::kCsi:
      return InCsi(byte, key);
    case State::kSs3:
      return InSs3(byte, key);
    case State::kLinuxFKey:
      return InLinuxFKey(byte, key);
    case State::kUtf8:
      return InUtf8(byte, key);
  }
  return false;
}

bool KeyDecoder::AfterEscape(std::uint8_t byte, Key* key) {
  if (byte == '[') {
    state_ = State::kCsi;
    StartParams();
    return false;
  }
  if (byte == 'O') {
    state_ = State::kSs3;
    StartParams();
    return false;
  }
  if (byte == kEscChar) {
    // Esc pressed twice: the first is a key, the second may start a
    // sequence of its own.
    *key = Key{kEscChar, scan::kEsc};
    return true;
  }
  // ESC and any other byte is an Alt+key, which the installer has no
  // use for; it is swallowed rather than typed as the byte.
  state_ = State::kGround;
  return false;
}

bool KeyDecoder::InCsi(std::uint8_t byte, Key* key) {
  if (byte == '[' && param_count_ == 0 && !private_) {
    state_ = State::kLinuxFKey;
    return false;
  }
  if (byte >= '0' && byte <= '9') {
    if (param_count_ == 0) param_count_ = 1;
    if (param_count_ <= kMaxParams) {
      int& p = params_[param_count_ - 1];
      p = p * 10 + (byte - '0');
      if (p > kParamLimit) p = kParamLimit;
    }
    return false;
  }
  if (byte == ';') {
    if (param_count_ == 0) param_count_ = 1;  // an empty first parameter
    ++param_count_;
    if (param_count_ > kMaxParams) private_ = true;
    return false;
  }
  if (byte == '$') {
    // rxvt ends its Shift forms with '$' (ESC [ 2 $), which elsewhere is
    // an intermediate byte; here it is the final.
    return FinishCsi(byte, key);
  }
  if ((byte >= 0x3A && byte <= 0x3F) || (byte >= 0x20 && byte <= 0x2F)) {
    // Sub-parameters, private markers and intermediates belong to
    // reports and mouse sequences, none of them a key: the sequence is
    // read to its end and swallowed.
    private_ = true;
    return false;
  }
  if (IsFinal(byte)) return FinishCsi(byte, key);
  // A control or non-ASCII byte breaks the sequence off; the part read
  // so far is dropped and the byte read afresh (an ESC starts anew).
  Reset();
  return Ground(byte, key);
}

bool KeyDecoder::InSs3(std::uint8_t byte, Key* key) {
  if (byte >= '0' && byte <= '9') {
    // Older xterms put the modifier here: ESC O 5 D.
    params_[0] = params_[0] * 10 + (byte - '0');
    if (params_[0] > kParamLimit) params_[0] = kParamLimit;
    param_count_ = 1;
    return false;
  }
  if (IsFinal(byte)) return FinishSs3(byte, key);
  Reset();
  return Ground(byte, key);
}

bool KeyDecoder::InLinuxFKey(std::uint8_t byte, Key* key) {
  if (byte >= 'A' && byte <= 'E') {
    Reset();
    return EmitKey(static_cast<Named>(static_cast<int>(Named::kF1) + (byte - 'A')), kPlain, key);
  }
  if (byte < 0x20 || byte >= 0x7F) {
    Reset();
    return Ground(byte, key);
  }
  Reset();  // some other ESC [ [ x: swallowed
  return false;
}

bool KeyDecoder::InUtf8(std::uint8_t byte, Key* key) {
  if (byte >= 0x80 && byte <= 0xBF) {
    if (--utf8_left_ == 0) state_ = State::kGround;
    return false;
  }
  Reset();
  return Ground(byte, key);
}

bool KeyDecoder::Ground(std::uint8_t byte, Key* key) {
  if (byte >= 0x20 && byte <= 0x7E) {
    *key = Key{byte, kPrintableScan[byte - 0x20]};
    return true;
  }
  switch (byte) {
    case kEscChar:
      state_ = State::kEscape;
      return false;
    case 0x0D:
      *key = Key{13, scan::kEnter};
      return true;
    case 0x08:
    case 0x7F:
      // Terminals send either for the Backspace key; Ctrl+H is not told
      // apart, the installer wants Backspace.
      *key = Key{8, scan::kBackspace};
      return true;
    case 0x09:
      *key = Key{9, scan::kTab};
      return true;
    case 0x00:
      *key = Key{0, 0x03};  // Ctrl+@ (Ctrl+2): no character, scan 03h
      return true;
    case 0x1C:
      *key = Key{0x1C, 0x2B};  // Ctrl+backslash
      return true;
    case 0x1D:
      *key = Key{0x1D, 0x1B};  // Ctrl+]
      return true;
    case 0x1E:
      *key = Key{0x1E, 0x07};  // Ctrl+^ (Ctrl+6)
      return true;
    case 0x1F:
      *key = Key{0x1F, 0x0C};  // Ctrl+_ (Ctrl+-)
      return true;
    default:
      break;
  }
  if (byte >= 0x01 && byte <= 0x1A) {
    // Ctrl+letter: the control character with the letter's key.
    *key = Key{byte, kPrintableScan['A' + byte - 1 - 0x20]};
    return true;
  }
  // A non-ASCII byte: the lead of a UTF-8 character is swallowed with its
  // continuation bytes; a stray byte alone.
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_left_ = 1;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_left_ = 2;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_left_ = 3;
  } else {
    return false;
  }
  state_ = State::kUtf8;
  return false;
}

bool KeyDecoder::FinishCsi(std::uint8_t final_byte, Key* key) {
  const bool swallowed = private_;
  const int count = param_count_;
  const int first = params_[0];
  const int second = params_[1];
  Reset();
  if (swallowed) return false;

  switch (final_byte) {
    case '~': {
      // ESC [ n ~ and ESC [ n ; m ~ (xterm's modifier parameter).
      if (count > 2) return false;
      return EmitKey(FromNumber(first), count == 2 ? FromXtermModifier(second) : kPlain, key);
    }
    case '^':  // rxvt: Ctrl
    case '@':  // rxvt: Ctrl+Shift, which the PC reads as Ctrl
      if (count != 1) return false;
      return EmitKey(FromNumber(first), kCtrl, key);
    case '$':  // rxvt: Shift
      if (count != 1) return false;
      return EmitKey(FromNumber(first), kShift, key);
    case 'Z':  // Shift+Tab
      if (count != 0) return false;
      *key = Key{0, scan::kTab};
      return true;
    default:
      break;
  }
  Named named = FromLetter(final_byte);
  if (named != Named::kNone) {
    // ESC [ D; ESC [ 1 ; 5 D (xterm, tmux); ESC [ 5 D (older xterms).
    Modifier modifier = kPlain;
    if (count == 2 && first <= 1) {
      modifier = FromXtermModifier(second);
    } else if (count == 1) {
      modifier = FromXtermModifier(first);
    } else if (count > 2) {
      return false;
    }
    return EmitKey(named, modifier, key);
  }
  named = FromRxvtArrow(final_byte);
  if (named != Named::kNone && count == 0) return EmitKey(named, kShift, key);
  return false;
}

bool KeyDecoder::FinishSs3(std::uint8_t final_byte, Key* key) {
  const Modifier modifier = param_count_ != 0 ? FromXtermModifier(params_[0]) : kPlain;
  Reset();
  if (final_byte == 'M') {
    // The keypad's Enter in application mode.
    *key = Key{13, scan::kEnter};
    return true;
  }
  Named named = FromLetter(final_byte);
  if (named != Named::kNone) {
    // The screen layer asks for normal cursor keys, so a plain ESC O D or
    // ESC O C is no arrow in application mode: it is what some terminals
    // (PuTTY among them) send for Ctrl+Left and Ctrl+Right.
    if (modifier == kPlain && (named == Named::kLeft || named == Named::kRight)) return EmitKey(named, kCtrl, key);
    return EmitKey(named, modifier, key);
  }
  // rxvt's Ctrl+arrows: ESC O a to ESC O d.
  return EmitKey(FromRxvtArrow(final_byte), kCtrl, key);
}

}  // namespace orlax::screen::keys
