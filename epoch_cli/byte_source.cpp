// The bytes of an input as they are, or through the gzip stream when the
// file starts with its magic bytes.

#include "epoch_cli/byte_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orlax::epoch_cli {
namespace {

// gzip's magic bytes, 1f 8b, with which every member of a .gz file starts.
constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};

long ReadSome(int fd, char* buffer, std::size_t capacity) {
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer, capacity);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

}  // namespace

void OpenSource(ByteSource& source, int fd) {
  source = ByteSource{};
  source.fd = fd;
  // A pipe may give one byte at a time: read until both are there or the
  // input ends.
  while (source.first_count < sizeof source.first) {
    const long got = ReadSome(fd, reinterpret_cast<char*>(source.first) + source.first_count,
                              sizeof source.first - source.first_count);
    if (got < 0) {
      source.first_failed = true;
      source.first_errno = errno;
      break;
    }
    if (got == 0) break;
    source.first_count += static_cast<std::size_t>(got);
  }
  source.gzip = !source.first_failed && source.first_count == 2 &&
                std::memcmp(source.first, kGzipMagic, sizeof kGzipMagic) == 0;
  if (source.gzip) StartGzip(fd, source.first, source.first_count);
}

long NextBytes(ByteSource& source, char* buffer, std::size_t capacity) {
  if (source.gzip) return NextGzipBytes(buffer, capacity, source.why, sizeof source.why);
  if (source.first_taken < source.first_count) {
    std::size_t n = source.first_count - source.first_taken;
    if (n > capacity) n = capacity;
    std::memcpy(buffer, source.first + source.first_taken, n);
    source.first_taken += n;
    return static_cast<long>(n);
  }
  if (source.first_failed) {
    std::snprintf(source.why, sizeof source.why, "%s", std::strerror(source.first_errno));
    return -1;
  }
  if (source.first_count < sizeof source.first) return 0;  // the input ended within its first bytes
  const long got = ReadSome(source.fd, buffer, capacity);
  if (got < 0) std::snprintf(source.why, sizeof source.why, "%s", std::strerror(errno));
  return got;
}

void CloseSource(ByteSource& source) {
  if (source.gzip) StopGzip();
  source.gzip = false;
}

}  // namespace orlax::epoch_cli
