// Bytes of a row or a file name as the messages show them: what a terminal
// would act on (control bytes, the C1 controls, bytes that are no UTF-8)
// is written as \xHH, a backslash as \\, so that a message never drives the
// terminal and a NUL never cuts it short.

#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

// The length of the UTF-8 sequence of a printable character at text[pos...],
// or 0 when the bytes there are no such sequence (a control byte, a C1
// control, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t PrintableSequence(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return lead == '\\' ? 0 : 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  // U+0080..U+009F, the C1 controls, act on a terminal as ESC sequences do.
  if (lead == 0xC2 && byte(1) <= 0x9F) return 0;
  return length;
}

}  // namespace

std::size_t ShowBytes(std::string_view bytes, char* out, std::size_t capacity) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t length = PrintableSequence(bytes, pos);
    if (length > 0) {
      if (n + length > capacity) break;
      for (std::size_t k = 0; k < length; ++k) out[n++] = bytes[pos + k];
      pos += length;
      continue;
    }
    const auto c = static_cast<unsigned char>(bytes[pos]);
    if (c == '\\') {
      if (n + 2 > capacity) break;
      out[n++] = '\\';
      out[n++] = '\\';
    } else {
      if (n + 4 > capacity) break;
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = kHex[c >> 4];
      out[n++] = kHex[c & 15];
    }
    ++pos;
  }
  return n;
}

}  // namespace orlax::epoch_cli
