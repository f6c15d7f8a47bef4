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

// The whole state of the gzip stream, in one place: the ring of blocks the
// thread fills and the reader empties, the end of the stream, and the
// thread's own input and zlib state. One stream is open at a time.
struct Inflater {
  // The ring: the thread fills block_bytes[(head + full) % kBlocks], the
  // reader takes from block_bytes[head] at offset taken; block_size says
  // how much of a published block is filled.
  char block_bytes[kBlocks][kBlockBytes];
  std::size_t block_size[kBlocks];
  int head;
  int full;
  std::size_t taken;
  // The end of the stream: set by the thread after its last block; failed
  // with why when it did not end well.
  bool finished;
  bool failed;
  char failure[160];
  bool stopping;
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;

  // The thread's own: the compressed bytes and zlib's state.
  unsigned char compressed[kCompressedBytes];
  z_stream stream;
  int input_fd = -1;
  // Written to wake the thread from a read of a pipe when the run stops
  // early.
  int wake[2] = {-1, -1};
};

// The one stream's state, in zeroed storage (its buffers have no
// initialiser, so they take no room in the program file); StartGzip sets
// what a stream starts from.
Inflater inflater;

// Reads compressed bytes behind those not yet inflated; their count, 0 at
// the end of the file, -1 on a failure (with failure set) or a stop.
long ReadCompressed() {
  if (inflater.stream.avail_in > 0 && inflater.stream.next_in != inflater.compressed) {
    std::memmove(inflater.compressed, inflater.stream.next_in, inflater.stream.avail_in);
  }
  inflater.stream.next_in = inflater.compressed;
  pollfd fds[2] = {{inflater.input_fd, POLLIN, 0}, {inflater.wake[0], POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;  // read anyway: the read says what is wrong
    if (fds[1].revents != 0) return -1;
    if (fds[0].revents != 0) break;
  }
  ssize_t got = 0;
  do {
    got = ::read(inflater.input_fd, inflater.compressed + inflater.stream.avail_in,
                 kCompressedBytes - inflater.stream.avail_in);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    std::snprintf(inflater.failure, sizeof inflater.failure, "%s", std::strerror(errno));
    return -1;
  }
  inflater.stream.avail_in += static_cast<uInt>(got);
  return static_cast<long>(got);
}

// Waits for a free block and gives its bytes; null when the run stops.
// The reader hands blocks back from the head, which leaves the index of the
// next free block, (head + full) % kBlocks, as it is.
char* WaitForRoom() {
  std::unique_lock<std::mutex> lock(inflater.mutex);
  inflater.changed.wait(lock, [] { return inflater.full < kBlocks || inflater.stopping; });
  return inflater.stopping ? nullptr : inflater.block_bytes[(inflater.head + inflater.full) % kBlocks];
}

void Publish(std::size_t size) {
  std::lock_guard<std::mutex> lock(inflater.mutex);
  inflater.block_size[(inflater.head + inflater.full) % kBlocks] = size;
  ++inflater.full;
  inflater.changed.notify_all();
}

void Finish(bool ok) {
  std::lock_guard<std::mutex> lock(inflater.mutex);
  inflater.finished = true;
  inflater.failed = !ok;
  inflater.changed.notify_all();
}

bool Fail(const char* text) {
  std::snprintf(inflater.failure, sizeof inflater.failure, "%s", text);
  return false;
}

// After the end of a member: true when another member follows (zlib reset
// for it), false at the end of the file (ok true) or on trouble.
bool NextMember(bool& ok) {
  ok = false;
  for (;;) {
    while (inflater.stream.avail_in > 0 && inflater.stream.next_in[0] == 0) {
      // Zero padding: only zeros may follow.
      ++inflater.stream.next_in;
      --inflater.stream.avail_in;
      if (inflater.stream.avail_in == 0) {
        const long got = ReadCompressed();
        if (got < 0) return false;
        if (got == 0) {
          ok = true;
          return false;
        }
      }
      if (inflater.stream.next_in[0] != 0) return Fail("bytes that are not gzip data after the compressed data");
    }
    if (inflater.stream.avail_in >= 2) break;
    const std::size_t had = inflater.stream.avail_in;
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
  if (inflater.stream.next_in[0] != 0x1f || inflater.stream.next_in[1] != 0x8b) {
    return Fail("bytes that are not gzip data after the compressed data");
  }
  inflateReset(&inflater.stream);
  return true;
}

// The whole stream, block by block; false with failure set on trouble (or
// when the run stops).
bool InflateAll() {
  for (;;) {
    char* out = WaitForRoom();
    if (out == nullptr) return false;
    inflater.stream.next_out = reinterpret_cast<Bytef*>(out);
    inflater.stream.avail_out = kBlockBytes;
    bool member_ended = false;
    while (inflater.stream.avail_out > 0 && !member_ended) {
      if (inflater.stream.avail_in == 0) {
        const long got = ReadCompressed();
        if (got < 0) return false;
        if (got == 0) {
          Publish(kBlockBytes - inflater.stream.avail_out);
          return Fail("the compressed data is cut short");
        }
      }
      const int status = inflate(&inflater.stream, Z_NO_FLUSH);
      if (status == Z_STREAM_END) {
        member_ended = true;
      } else if (status == Z_DATA_ERROR) {
        Publish(kBlockBytes - inflater.stream.avail_out);
        char text[160];
        std::snprintf(text, sizeof text, "damaged compressed data (%s)",
                      inflater.stream.msg != nullptr ? inflater.stream.msg : "no detail");
        return Fail(text);
      } else if (status == Z_MEM_ERROR) {
        Publish(kBlockBytes - inflater.stream.avail_out);
        return Fail("out of memory for the decompression");
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        Publish(kBlockBytes - inflater.stream.avail_out);
        return Fail("damaged compressed data");
      }
    }
    Publish(kBlockBytes - inflater.stream.avail_out);
    if (member_ended) {
      bool ok = false;
      if (!NextMember(ok)) return ok;
    }
  }
}

void InflaterThread() { Finish(InflateAll()); }

}  // namespace

void StartGzip(int fd, const unsigned char* first, std::size_t count) {
  inflater.head = 0;
  inflater.full = 0;
  inflater.taken = 0;
  inflater.finished = false;
  inflater.failed = false;
  inflater.stopping = false;
  inflater.failure[0] = '\0';
  inflater.input_fd = fd;
  std::memcpy(inflater.compressed, first, count);
  inflater.stream = z_stream{};
  inflater.stream.next_in = inflater.compressed;
  inflater.stream.avail_in = static_cast<uInt>(count);
  if (::pipe(inflater.wake) != 0) inflater.wake[0] = inflater.wake[1] = -1;
  // 16 + 15: a gzip header and trailer around a window of up to 32 KiB.
  if (inflateInit2(&inflater.stream, 16 + MAX_WBITS) != Z_OK) {
    std::snprintf(inflater.failure, sizeof inflater.failure, "out of memory for the decompression");
    inflater.finished = true;
    inflater.failed = true;
    return;
  }
  inflater.thread = std::thread(InflaterThread);
}

long NextGzipBytes(char* buffer, std::size_t capacity, char* why, std::size_t why_size) {
  std::unique_lock<std::mutex> lock(inflater.mutex);
  for (;;) {
    inflater.changed.wait(lock, [] { return inflater.full > 0 || inflater.finished; });
    if (inflater.full == 0) {
      if (!inflater.failed) return 0;
      std::snprintf(why, why_size, "%s", inflater.failure);
      return -1;
    }
    const std::size_t left = inflater.block_size[inflater.head] - inflater.taken;
    if (left == 0) {
      // A block used up (or empty): back to the thread.
      inflater.head = (inflater.head + 1) % kBlocks;
      --inflater.full;
      inflater.taken = 0;
      inflater.changed.notify_all();
      continue;
    }
    const std::size_t n = left < capacity ? left : capacity;
    // The bytes of a published block are the reader's until it hands the
    // block back; the copy needs no lock.
    const char* from = inflater.block_bytes[inflater.head] + inflater.taken;
    inflater.taken += n;
    lock.unlock();
    std::memcpy(buffer, from, n);
    return static_cast<long>(n);
  }
}

void StopGzip() {
  {
    std::lock_guard<std::mutex> lock(inflater.mutex);
    inflater.stopping = true;
    inflater.changed.notify_all();
  }
  if (inflater.wake[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(inflater.wake[1], &byte, 1);
  }
  if (inflater.thread.joinable()) inflater.thread.join();
  inflateEnd(&inflater.stream);
  for (int& fd : inflater.wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace orlax::epoch_cli
