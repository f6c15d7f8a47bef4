// The gzip stream of an input: zlib inflates it on a thread of its own into
// a ring of fixed blocks, which NextGzipBytes hands on in order, so that the
// decompression runs beside the reduction as `zcat file.gz | orlax-epoch`
// would run it. Members follow one another as gzip writes them (gzip -c a
// b, cat a.gz b.gz); zero bytes after the last member (the padding of tape
// and block devices) are ignored, as gzip ignores them. Damaged data, a
// stream cut short, other bytes after the last member or a read error end
// the stream with a failure, after every byte inflated before it.

#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "epoch_cli/byte_source.h"

namespace orlax::epoch_cli {
namespace {

constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr int kBlocks = 4;
constexpr std::size_t kCompressedBytes = 256 * 1024;

struct Block {
  std::size_t size = 0;
};

// The ring: the thread fills blocks[(head + full) % kBlocks], the reader
// takes from blocks[head] at offset taken.
char block_bytes[kBlocks][kBlockBytes];
Block blocks[kBlocks];
int head = 0;
int full = 0;
std::size_t taken = 0;
// The end of the stream: set by the thread after its last block; failed
// with why when it did not end well.
bool finished = false;
bool failed = false;
char failure[160];
bool stopping = false;
std::mutex mutex;
std::condition_variable changed;
std::thread inflater;

// The thread's own: the compressed bytes and zlib's state.
unsigned char compressed[kCompressedBytes];
z_stream stream;
int input_fd = -1;
// Written to wake the thread from a read of a pipe when the run stops early.
int wake[2] = {-1, -1};

// Reads compressed bytes behind those not yet inflated; their count, 0 at
// the end of the file, -1 on a failure (with failure set) or a stop.
long ReadCompressed() {
  if (stream.avail_in > 0 && stream.next_in != compressed) {
    std::memmove(compressed, stream.next_in, stream.avail_in);
  }
  stream.next_in = compressed;
  pollfd fds[2] = {{input_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;  // read anyway: the read says what is wrong
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) break;
  }
  ssize_t got = 0;
  do {
    got = ::read(input_fd, compressed + stream.avail_in, kCompressedBytes - stream.avail_in);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    std::snprintf(failure, sizeof failure, "%s", std::strerror(errno));
    return -1;
  }
  stream.avail_in += static_cast<uInt>(got);
  return static_cast<long>(got);
}

// Waits for a free block and gives its bytes; null when the run stops.
// The reader hands blocks back from the head, which leaves the index of the
// next free block, (head + full) % kBlocks, as it is.
char* WaitForRoom() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [] { return full < kBlocks || stopping; });
  return stopping ? nullptr : block_bytes[(head + full) % kBlocks];
}

void Publish(std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  blocks[(head + full) % kBlocks].size = size;
  ++full;
  changed.notify_all();
}

void Finish(bool ok) {
  std::lock_guard<std::mutex> lock(mutex);
  finished = true;
  failed = !ok;
  changed.notify_all();
}

bool Fail(const char* text) {
  std::snprintf(failure, sizeof failure, "%s", text);
  return false;
}

// After the end of a member: true when another member follows (zlib reset
// for it), false at the end of the file (ok true) or on trouble.
bool NextMember(bool& ok) {
  ok = false;
  for (;;) {
    while (stream.avail_in > 0 && stream.next_in[0] == 0) {
      // Zero padding: only zeros may follow.
      ++stream.next_in;
      --stream.avail_in;
      if (stream.avail_in == 0) {
        const long got = ReadCompressed();
        if (got < 0) return false;
        if (got == 0) {
          ok = true;
          return false;
        }
      }
      if (stream.next_in[0] != 0) return Fail("bytes that are not gzip data after the compressed data");
    }
    if (stream.avail_in >= 2) break;
    const std::size_t had = stream.avail_in;
    const long got = ReadCompressed();
    if (got < 0) return false;
    if (got == 0) {
      if (had == 0) {
        ok = true;
        return false;
      }
      return Fail("bytes that are not gzip data after the compressed data");
    }
  }
  if (stream.next_in[0] != 0x1f || stream.next_in[1] != 0x8b) {
    return Fail("bytes that are not gzip data after the compressed data");
  }
  inflateReset(&stream);
  return true;
}

// The whole stream, block by block; false with failure set on trouble (or
// when the run stops).
bool InflateAll() {
  for (;;) {
    char* out = WaitForRoom();
    if (out == nullptr) return false;
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = kBlockBytes;
    bool member_ended = false;
    while (stream.avail_out > 0 && !member_ended) {
      if (stream.avail_in == 0) {
        const long got = ReadCompressed();
        if (got < 0) return false;
        if (got == 0) {
          Publish(kBlockBytes - stream.avail_out);
          return Fail("the compressed data is cut short");
        }
      }
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        member_ended = true;
      } else if (status == Z_DATA_ERROR) {
        Publish(kBlockBytes - stream.avail_out);
        char text[160];
        std::snprintf(text, sizeof text, "damaged compressed data (%s)",
                      stream.msg != nullptr ? stream.msg : "no detail");
        return Fail(text);
      } else if (status == Z_MEM_ERROR) {
        Publish(kBlockBytes - stream.avail_out);
        return Fail("out of memory for the decompression");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        Publish(kBlockBytes - stream.avail_out);
        return Fail("damaged compressed data");
      }
    }
    Publish(kBlockBytes - stream.avail_out);
    if (member_ended) {
      bool ok = false;
      if (!NextMember(ok)) return ok;
    }
  }
}

void InflaterThread() { Finish(InflateAll()); }

}  // namespace

void StartGzip(int fd, const unsigned char* first, std::size_t count) {
  head = 0;
  full = 0;
  taken = 0;
  finished = false;
  failed = false;
  stopping = false;
  failure[0] = '\0';
  input_fd = fd;
  std::memcpy(compressed, first, count);
  stream = z_stream{};
  stream.next_in = compressed;
  stream.avail_in = static_cast<uInt>(count);
  if (::pipe(wake) != 0) wake[0] = wake[1] = -1;
  // 16 + 15: a gzip header and trailer around a window of up to 32 KiB.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    std::snprintf(failure, sizeof failure, "out of memory for the decompression");
    finished = true;
    failed = true;
    return;
  }
  inflater = std::thread(InflaterThread);
}

long NextGzipBytes(char* buffer, std::size_t capacity, char* why, std::size_t why_size) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait(lock, [] { return full > 0 || finished; });
    if (full == 0) {
      if (!failed) return 0;
      std::snprintf(why, why_size, "%s", failure);
      return -1;
    }
    const std::size_t left = blocks[head].size - taken;
    if (left == 0) {
      // A block used up (or empty): back to the thread.
      head = (head + 1) % kBlocks;
      --full;
      taken = 0;
      changed.notify_all();
      continue;
    }
    const std::size_t n = left < capacity ? left : capacity;
    // The bytes of a published block are the reader's until it hands the
    // block back; the copy needs no lock.
    const char* from = block_bytes[head] + taken;
    taken += n;
    lock.unlock();
    std::memcpy(buffer, from, n);
    return static_cast<long>(n);
  }
}

void StopGzip() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    changed.notify_all();
  }
  if (wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
  }
  if (inflater.joinable()) inflater.join();
  inflateEnd(&stream);
  for (int& fd : wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace orlax::epoch_cli
