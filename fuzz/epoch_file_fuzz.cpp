// Runs the whole of orlax-epoch over one file made of the fuzzer's bytes:
// the first byte picks the format (json when its bit 0x20 is set), the
// years and --strict, the rest is the file, read by the program's own file
// reading (its buffer, the lines, an MPC file's held header lines, CSV
// records over several lines, JSON objects). The output
// goes to a memory file. Checked besides the sanitizers: the exit status is
// 0, 1 or 2; a run that neither stopped nor met a fatal header gives one
// output line for every input line, the last one with a line end exactly
// when the input's has one.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "epoch_cli/epoch_cli.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz_support::Check;
using fuzz_support::Contents;
using fuzz_support::MemoryFile;
using fuzz_support::Replace;

std::size_t LineEnds(const char* bytes, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < size; ++k) n += bytes[k] == '\n' ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const int input = MemoryFile("orlax-epoch-input");
  static const int output = MemoryFile("orlax-epoch-output");
  static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Check(null >= 0);

  const char* file = reinterpret_cast<const char*>(data) + 1;
  const std::size_t file_size = size - 1;
  Replace(input, std::string_view(file, file_size));
  Replace(output, "");

  static const char* const kFormats[] = {"plain", "csv", "mpc-minor", "mpc-comet"};
  static const char* const kYears[][2] = {
      {"1950", "2000"}, {"2000", "1950"}, {"2000.5", "-44.25"}, {"-32768", "32767"}};
  const bool strict = (data[0] & 0x10) != 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", input);
  std::string args[] = {"orlax-epoch",
                        "--format",
                        (data[0] & 0x20) != 0 ? "json" : kFormats[data[0] & 3],
                        "--from",
                        kYears[data[0] >> 2 & 3][0],
                        "--to",
                        kYears[data[0] >> 2 & 3][1],
                        strict ? "--strict" : "--",
                        path};
  char* argv[9];
  for (int k = 0; k < 9; ++k) argv[k] = args[k].data();

  // The program writes its rows to standard output and its messages to
  // standard error: the memory file and /dev/null while it runs.
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  Check(saved_out >= 0 && saved_err >= 0);
  Check(::dup2(output, STDOUT_FILENO) >= 0 && ::dup2(null, STDERR_FILENO) >= 0);
  const int status = orlax::epoch_cli::RunEpochCli(9, argv);
  Check(::dup2(saved_out, STDOUT_FILENO) >= 0 && ::dup2(saved_err, STDERR_FILENO) >= 0);
  ::close(saved_out);
  ::close(saved_err);

  Check(status == 0 || status == 1 || status == 2);
  if (status == 2 || (strict && status == 1)) return 0;  // stopped: the rest was not written
  // A gzip stream's lines are those of the bytes it inflates to.
  if (file_size >= 2 && file[0] == '\x1f' && file[1] == '\x8b') return 0;
  const std::string written = Contents(output);
  Check(LineEnds(written.data(), written.size()) == LineEnds(file, file_size));
  const bool input_ends_line = file_size > 0 && file[file_size - 1] == '\n';
  const bool output_ends_line = !written.empty() && written.back() == '\n';
  Check(input_ends_line == output_ends_line);
  Check(written.empty() == (file_size == 0));
  return 0;
}
