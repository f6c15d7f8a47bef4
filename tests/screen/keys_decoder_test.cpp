// The key decoder on its own, with no terminal: terminal bytes in, PC
// keystrokes out.
#include "install/screen/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace orlax::screen::keys {
namespace {

// Turns keystrokes into text so that a failed comparison prints readable hex pairs, character
// before scan code: the letter a gives "61/1E " and Left gives "00/4B ". The space after each pair
// does no harm, since both sides of a comparison pass through here.
std::string Show(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys) {
    char item[16];
    std::snprintf(item, sizeof item, "%02X/%02X ", k.ch, k.scan);
    text += item;
  }
  // An empty list gets a visible word, so a failure where no key came out does not print as a
  // blank.
  return text.empty() ? "(none)" : text;
}

// Every keystroke the bytes give, with the keyboard going quiet at the end.
std::vector<Key> Decode(std::string_view bytes, bool quiet_at_end = true) {
  // A new decoder for each call, so a sequence left unfinished by one row cannot change how the
  // next row is read.
  KeyDecoder decoder;
  std::vector<Key> keys;
  Key key;
  for (char byte : bytes) {
    // The key is taken only when Feed returns true; for the bytes inside a sequence it returns
    // false and there is nothing to collect. The cast matters because char may be signed, and
    // UTF-8 bytes such as 0xC3 must arrive as 0 to 255.
    if (decoder.Feed(static_cast<std::uint8_t>(byte), &key)) keys.push_back(key);
  }
  // A lone Esc comes out only here, because until the keyboard goes quiet it could still be the
  // start of a sequence. With quiet_at_end false, Quiet is not called and a held Esc stays out of
  // the result.
  if (quiet_at_end && decoder.Quiet(&key)) keys.push_back(key);
  return keys;
}

struct Case {
  const char* name;
  // A view with its own length rather than a C string, so a row can hold a zero byte, as Ctrl+@
  // does. The views point at string literals, which outlive the tables.
  std::string_view bytes;
  // The expected keystrokes in the order they must come out.
  std::vector<Key> keys;
};

// A key without a character: the character is 0 and the scan code alone tells which key it is, so
// Ext(0x4B) is Left.
constexpr Key Ext(std::uint8_t scan) { return Key{0, scan}; }

// Each key the installer's editor and dialogue use, in every form the
// common terminals send it.
const std::vector<Case> kKeyTable = {
    {"printable a", "a", {{'a', 0x1E}}},
    {"printable Y", "Y", {{'Y', 0x15}}},
    {"backslash", "\\", {{'\\', 0x2B}}},
    {"space", " ", {{' ', 0x39}}},
    {"tilde", "~", {{'~', 0x29}}},
    {"Enter as CR", "\r", {{13, 0x1C}}},
    {"Backspace as DEL", "\x7f", {{8, 0x0E}}},
    {"Backspace as BS", "\x08", {{8, 0x0E}}},
    {"Tab", "\t", {{9, 0x0F}}},
    {"Ctrl+A", "\x01", {{1, 0x1E}}},
    {"Ctrl+C as a byte", "\x03", {{3, 0x2E}}},
    {"Ctrl+Z", "\x1a", {{26, 0x2C}}},
    {"Ctrl+@", std::string_view("\0", 1), {Ext(0x03)}},
    {"lone Esc", "\x1b", {{27, 0x01}}},
    {"Left CSI", "\x1b[D", {Ext(0x4B)}},
    // With normal cursor keys asked for, ESC O D and ESC O C are PuTTY's
    // Ctrl+Left and Ctrl+Right; the modified SS3 forms keep their modifier.
    {"Ctrl+Left SS3 (PuTTY)", "\x1bOD", {Ext(0x73)}},
    {"Left SS3 with Shift", "\x1bO2D", {Ext(0x4B)}},
    {"Right CSI", "\x1b[C", {Ext(0x4D)}},
    {"Ctrl+Right SS3 (PuTTY)", "\x1bOC", {Ext(0x74)}},
    {"Ctrl+Right SS3 older xterm", "\x1bO5C", {Ext(0x74)}},
    {"Up CSI", "\x1b[A", {Ext(0x48)}},
    {"Up SS3", "\x1bOA", {Ext(0x48)}},
    {"Down CSI", "\x1b[B", {Ext(0x50)}},
    {"Down SS3", "\x1bOB", {Ext(0x50)}},
    {"Home CSI H", "\x1b[H", {Ext(0x47)}},
    {"Home SS3 H", "\x1bOH", {Ext(0x47)}},
    {"Home 1~ (console, tmux, screen)", "\x1b[1~", {Ext(0x47)}},
    {"Home 7~ (rxvt)", "\x1b[7~", {Ext(0x47)}},
    {"End CSI F", "\x1b[F", {Ext(0x4F)}},
    {"End SS3 F", "\x1bOF", {Ext(0x4F)}},
    {"End 4~ (console, tmux, screen)", "\x1b[4~", {Ext(0x4F)}},
    {"End 8~ (rxvt)", "\x1b[8~", {Ext(0x4F)}},
    {"PgUp", "\x1b[5~", {Ext(0x49)}},
    {"PgDn", "\x1b[6~", {Ext(0x51)}},
    {"Ins", "\x1b[2~", {Ext(0x52)}},
    {"Del", "\x1b[3~", {Ext(0x53)}},
    {"Ctrl+Left xterm", "\x1b[1;5D", {Ext(0x73)}},
    {"Ctrl+Left old xterm", "\x1b[5D", {Ext(0x73)}},
    {"Ctrl+Left SS3 modifier", "\x1bO5D", {Ext(0x73)}},
    {"Ctrl+Left rxvt", "\x1bOd", {Ext(0x73)}},
    {"Ctrl+Right xterm", "\x1b[1;5C", {Ext(0x74)}},
    {"Ctrl+Right rxvt", "\x1bOc", {Ext(0x74)}},
    {"Ctrl+End xterm", "\x1b[1;5F", {Ext(0x75)}},
    {"Ctrl+End 4;5~", "\x1b[4;5~", {Ext(0x75)}},
    {"Ctrl+End rxvt", "\x1b[8^", {Ext(0x75)}},
    {"Ctrl+Shift+End rxvt", "\x1b[8@", {Ext(0x75)}},
    {"Ctrl+Home", "\x1b[1;5H", {Ext(0x77)}},
    {"Ctrl+Del", "\x1b[3;5~", {Ext(0x93)}},
    {"Shift+Left xterm", "\x1b[1;2D", {Ext(0x4B)}},
    {"Shift+Left rxvt", "\x1b[d", {Ext(0x4B)}},
    {"Shift+Del rxvt", "\x1b[3$", {Ext(0x53)}},
    {"Alt+Left", "\x1b[1;3D", {Ext(0x9B)}},
    {"Ctrl+Alt+Left is Alt", "\x1b[1;7D", {Ext(0x9B)}},
    {"Meta+Left is Alt", "\x1b[1;9D", {Ext(0x9B)}},
    {"Ctrl+Shift+Left is Ctrl", "\x1b[1;6D", {Ext(0x73)}},
    {"Ctrl+Left with an empty first parameter", "\x1b[;5D", {Ext(0x73)}},
    {"Shift+Tab", "\x1b[Z", {Ext(0x0F)}},
    {"keypad Enter", "\x1bOM", {{13, 0x1C}}},
    {"F1 SS3", "\x1bOP", {Ext(0x3B)}},
    {"F2 SS3", "\x1bOQ", {Ext(0x3C)}},
    {"F3 SS3", "\x1bOR", {Ext(0x3D)}},
    {"F4 SS3", "\x1bOS", {Ext(0x3E)}},
    {"F1 11~ (rxvt)", "\x1b[11~", {Ext(0x3B)}},
    {"F4 14~ (rxvt)", "\x1b[14~", {Ext(0x3E)}},
    {"F1 Linux console", "\x1b[[A", {Ext(0x3B)}},
    {"F5 Linux console", "\x1b[[E", {Ext(0x3F)}},
    {"F5", "\x1b[15~", {Ext(0x3F)}},
    {"F6", "\x1b[17~", {Ext(0x40)}},
    {"F7", "\x1b[18~", {Ext(0x41)}},
    {"F8", "\x1b[19~", {Ext(0x42)}},
    {"F9", "\x1b[20~", {Ext(0x43)}},
    {"F10", "\x1b[21~", {Ext(0x44)}},
    {"F11", "\x1b[23~", {Ext(0x85)}},
    {"F12", "\x1b[24~", {Ext(0x86)}},
    {"Shift+F1 xterm", "\x1b[1;2P", {Ext(0x54)}},
    {"Ctrl+F4 xterm", "\x1b[1;5S", {Ext(0x61)}},
    {"Ctrl+F4 15-style", "\x1b[14;5~", {Ext(0x61)}},
    {"Ctrl+F4 rxvt", "\x1b[14^", {Ext(0x61)}},
    {"Ctrl+F4 SS3 modifier (older xterm)", "\x1bO5S", {Ext(0x61)}},
    {"Ctrl+F5", "\x1b[15;5~", {Ext(0x62)}},
    {"Alt+F10", "\x1b[21;3~", {Ext(0x71)}},
    {"Ctrl+F12", "\x1b[24;5~", {Ext(0x8A)}},
};

// Each row runs through a whole decode with the quiet at its end. For example, the six bytes of
// Ctrl+Left from xterm must give the single pair "00/73 ", with none of the bytes typed as
// letters.
TEST(KeyDecoder, EveryKeyFromItsTerminalBytes) {
  for (const Case& c : kKeyTable) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the row's name
    // is the only pointer to the failing entry.
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << "row: " << c.name;
  }
}

// What no key of the installer's sends is swallowed whole: the key after it
// comes through, and nothing of the sequence is typed.
const std::vector<Case> kSwallowTable = {
    {"unknown number", "\x1b[99~x", {{'x', 0x2D}}},
    {"unknown final", "\x1b[1;5Jx", {{'x', 0x2D}}},
    {"three parameters", "\x1b[1;5;3Dx", {{'x', 0x2D}}},
    {"three parameters before ~", "\x1b[3;5;1~x", {{'x', 0x2D}}},
    {"an empty first parameter before ~ (no key 0)", "\x1b[;5~x", {{'x', 0x2D}}},
    {"device attributes report", "\x1b[?1;2cx", {{'x', 0x2D}}},
    {"mouse report", "\x1b[<0;12;5Mx", {{'x', 0x2D}}},
    {"bracketed paste mark", "\x1b[200~x", {{'x', 0x2D}}},
    {"intermediate byte", "\x1b[1 qx", {{'x', 0x2D}}},
    {"long parameter", "\x1b[123456789012345~x", {{'x', 0x2D}}},
    {"many parameters", "\x1b[1;2;3;4;5;6;7;8Ax", {{'x', 0x2D}}},
    {"unknown SS3", "\x1bOzx", {{'x', 0x2D}}},
    {"unknown Linux console", "\x1b[[Zx", {{'x', 0x2D}}},
    {"rxvt shifted F3 (25~)", "\x1b[25~x", {{'x', 0x2D}}},
    {"Alt+a",
     "\x1b"
     "ax",
     {{'x', 0x2D}}},
    {"Alt+Enter", "\x1b\rx", {{'x', 0x2D}}},
    {"UTF-8 two bytes", "\xc3\xa9x", {{'x', 0x2D}}},
    {"UTF-8 three bytes", "\xe2\x82\xacx", {{'x', 0x2D}}},
    {"UTF-8 four bytes", "\xf0\x9f\x98\x80x", {{'x', 0x2D}}},
    {"stray continuation", "\x80x", {{'x', 0x2D}}},
};

// The x at the end of each row is a probe that catches both kinds of mistake. A decoder that gives
// up too early types the rest of the sequence before the x, and one that stops too late eats the
// x; only "78/2D " alone passes.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  for (const Case& c : kSwallowTable) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << "row: " << c.name;
  }
}

// A sequence cut off by a control byte: the part before is dropped, the
// byte is read as itself.
const std::vector<Case> kBrokenTable = {
    {"CSI cut by CR", "\x1b[1\r", {{13, 0x1C}}},
    {"CSI cut by Esc starts anew", "\x1b[1\x1b[D", {Ext(0x4B)}},
    {"SS3 cut by Backspace", "\x1bO\x7f", {{8, 0x0E}}},
    {"UTF-8 cut by a letter", "\xc3z", {{'z', 0x2C}}},
    {"Esc Esc then a sequence", "\x1b\x1b[A", {{27, 0x01}, Ext(0x48)}},
    {"two keys in a row", "\x1b[D\x1b[C", {Ext(0x4B), Ext(0x4D)}},
};

// The interrupting byte must not be lost with the sequence it cuts: ESC [ 1 followed by CR gives
// just "0D/1C ". When that byte is itself an Esc, it opens a new sequence, so the [ D after it
// still reads as Left.
TEST(KeyDecoder, BrokenSequences) {
  for (const Case& c : kBrokenTable) {
    EXPECT_EQ(Show(Decode(c.bytes)), Show(c.keys)) << "row: " << c.name;
  }
}

TEST(KeyDecoder, EscWaitsForTheKeyboardToGoQuiet) {
  KeyDecoder decoder;
  // Preset to a value no check here expects, so the comparison below passes only if the decoder
  // really filled the key in.
  Key key{0xAA, 0xAA};
  // No key yet: the byte is either the Esc key or the first byte of a longer sequence, and only
  // what follows, or silence, decides.
  EXPECT_FALSE(decoder.Feed(0x1B, &key));
  // Unfinished tells the caller that bytes are being held, and so that a call to Quiet may still
  // matter.
  EXPECT_TRUE(decoder.Unfinished());
  EXPECT_TRUE(decoder.Quiet(&key));
  EXPECT_EQ(key, (Key{27, 0x01}));
  // Quiet also clears the held state, so the same Esc cannot be reported twice.
  EXPECT_FALSE(decoder.Unfinished());

  // An unfinished sequence other than a lone Esc is dropped by the quiet.
  for (char byte : std::string_view("\x1b[1;")) decoder.Feed(static_cast<std::uint8_t>(byte), &key);
  EXPECT_TRUE(decoder.Unfinished());
  // False means no key was given, so the caller must not use the contents of key, which may be
  // left from before.
  EXPECT_FALSE(decoder.Quiet(&key));
  EXPECT_FALSE(decoder.Unfinished());
  // Had ESC [ 1 ; still been held, this D would have been taken as the end of that sequence
  // instead of a letter. ASSERT, because without a key there is nothing to compare next.
  ASSERT_TRUE(decoder.Feed('D', &key));
  EXPECT_EQ(key, (Key{'D', 0x20})) << "after the quiet, D is a letter again";
}

}  // namespace
}  // namespace orlax::screen::keys
