// The bytes of one input of orlax-epoch in order, whatever form the file
// is stored in: a file (or standard input) that begins with gzip's magic
// bytes is decompressed on a thread of its own, any other is read as it is.
// The line, record and object reading of the run sits on top of this one
// call, "give me the next bytes", and knows nothing of compression.
//
// One source is open at a time (the gzip stream's state is one module
// object, gzip_source.cpp's Inflater); the run opens one for each input
// file in turn.
#pragma once

#include <cstddef>

namespace orlax::epoch_cli {

struct ByteSource {
  int fd = -1;
  bool gzip = false;
  // The first bytes, read to see whether the file is compressed, given
  // back first when it is not.
  unsigned char first[2] = {0, 0};
  std::size_t first_count = 0;
  std::size_t first_taken = 0;
  bool first_failed = false;  // the read of the first bytes failed
  int first_errno = 0;
  // Why the last NextBytes failed: a system error's text, or what is wrong
  // with the compressed data.
  char why[160] = {};
};

// Starts reading fd, which stays the caller's to close; reads its first
// bytes to see its form (a failure there is NextBytes's to report).
void OpenSource(ByteSource& source, int fd);

// Up to capacity of the next bytes into buffer: their count, 0 at the end
// of the input, -1 on a failure (a read error, damaged or cut compressed
// data) with source.why set. After 0 or -1 the source gives nothing more.
long NextBytes(ByteSource& source, char* buffer, std::size_t capacity);

// Ends the reading (stops the decompressing thread, also in mid-stream).
void CloseSource(ByteSource& source);

// The gzip stream below NextBytes (gzip_source.cpp): decompression of fd
// on its own thread, the bytes already read (first, count) being its start.
void StartGzip(int fd, const unsigned char* first, std::size_t count);
long NextGzipBytes(char* buffer, std::size_t capacity, char* why, std::size_t why_size);
void StopGzip();

}  // namespace orlax::epoch_cli
