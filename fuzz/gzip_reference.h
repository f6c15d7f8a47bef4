// gzip decompression of a whole input at once with zlib, by the rules
// orlax-epoch's byte source follows (members one after another, zero bytes
// after the last one ignored, anything else after it a failure): the
// reference the fuzz targets hold the source to.
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

// What zlib inflates of input (up to the fault, when there is one), and
// whether input is a sound gzip file.
inline bool Inflate(std::string_view input, std::string& out) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::vector<char> block(1 << 16);
  bool ok = false;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.append(block.data(), block.size() - stream.avail_out);
    if (status == Z_STREAM_END) {
      const std::string_view rest(reinterpret_cast<const char*>(stream.next_in), stream.avail_in);
      const std::size_t first = rest.find_first_not_of('\0');
      if (first == std::string_view::npos) {
        ok = true;  // the end, or zeros to it
        break;
      }
      if (first > 0 || rest.size() < 2 || rest.substr(0, 2) != "\x1f\x8b") break;
      inflateReset(&stream);
      continue;
    }
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR && stream.avail_out == 0) continue;
    break;  // damaged, or cut short (no progress with the input used up)
  }
  inflateEnd(&stream);
  return ok;
}

}  // namespace fuzz_support
