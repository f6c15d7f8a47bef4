// Reads the fuzzer's bytes as orlax-epoch reads an input file: through its
// byte source, which inflates a file that starts with gzip's magic bytes
// on a thread of its own and gives any other as it is. The first byte
// picks the size of the reads, whether the file is a memory file or a pipe
// fed a few bytes at a time, and after how many reads (if any) the run
// stops early; the rest is the file.
//
// Checked besides the sanitizers, against zlib run over the whole input at
// once by the same rules (members one after another, zero bytes after the
// last one ignored, anything else after it a failure): a read gives at
// most what was asked; after the end or a failure nothing more comes; a
// file that is no gzip comes back as it is; a gzip file comes back as zlib
// inflates it when it is sound, and fails, after no more than zlib
// inflated before the fault, when it is not; a failure says why, in words
// that hold nothing a terminal acts on. A stop in mid-stream returns.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "epoch_cli/byte_source.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/gzip_reference.h"

namespace {

namespace epoch_cli = orlax::epoch_cli;
using fuzz_support::Check;

constexpr std::size_t kReads[] = {1, 3, 4096, 300000};
constexpr std::size_t kPipeWrites[] = {1, 2, 5, 65536};
constexpr int kStops[] = {0, 1, 2, 5};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A stop in mid-stream closes the pipe its feeder still writes to.
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const int memory = fuzz_support::MemoryFile("gzip-source-input");
  const std::size_t read_size = kReads[data[0] & 3];
  const bool pipe_fed = (data[0] & 4) != 0;
  const std::size_t pipe_write = kPipeWrites[data[0] >> 3 & 3];
  const int stop_after = kStops[data[0] >> 5 & 3];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  int fd = memory;
  int feed = -1;
  std::thread feeder;
  if (pipe_fed) {
    int ends[2];
    Check(::pipe2(ends, O_CLOEXEC) == 0);
    fd = ends[0];
    feed = ends[1];
    feeder = std::thread([feed, input, pipe_write] {
      for (std::size_t at = 0; at < input.size();) {
        const std::size_t n = std::min(pipe_write, input.size() - at);
        const ssize_t put = ::write(feed, input.data() + at, n);
        if (put <= 0) break;  // the reader stopped
        at += static_cast<std::size_t>(put);
      }
      ::close(feed);
    });
  } else {
    fuzz_support::Replace(memory, input);
  }

  epoch_cli::ByteSource source;
  epoch_cli::OpenSource(source, fd);
  const bool gzip = input.size() >= 2 && input.substr(0, 2) == "\x1f\x8b";
  Check(source.gzip == gzip);
  std::string got;
  std::vector<char> buffer(read_size);
  long last = 0;
  int reads = 0;
  bool stopped = false;
  for (;;) {
    if (stop_after > 0 && reads == stop_after) {
      stopped = true;
      break;
    }
    last = epoch_cli::NextBytes(source, buffer.data(), buffer.size());
    ++reads;
    Check(last >= -1 && last <= static_cast<long>(buffer.size()));
    if (last <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(last));
  }
  if (!stopped) {
    // Nothing after the end or a failure.
    const long after = epoch_cli::NextBytes(source, buffer.data(), buffer.size());
    Check(after == last || (last == -1 && after == -1));
  }
  epoch_cli::CloseSource(source);
  if (pipe_fed) {
    ::close(fd);
    feeder.join();
  }

  if (!gzip) {
    Check(stopped ? input.substr(0, got.size()) == got : last == 0 && got == input);
    return 0;
  }
  std::string inflated;
  const bool sound = fuzz_support::Inflate(input, inflated);
  if (stopped) {
    Check(inflated.substr(0, got.size()) == got);
    return 0;
  }
  if (sound) {
    Check(last == 0 && got == inflated);
  } else {
    Check(last == -1);
    Check(source.why[0] != '\0' && fuzz_support::ShownCleanly(source.why));
    Check(inflated.substr(0, got.size()) == got);
  }
  return 0;
}
