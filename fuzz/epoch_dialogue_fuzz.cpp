// Runs the whole dialogue of the epoch program on the fuzzer's bytes: the
// first line gives the two years (as command-line parameters), the rest is
// standard input with the answers. The run goes through the reduction and
// the result format; a run-time error report (106 for an answer that does
// not read, 205 for one beyond a double, a fault of the reduction) comes
// back here through the end-of-process seam instead of ending the fuzzer.
// Checked besides the sanitizers: a normal end prints the title, the
// prompts and three result lines of six decimals; an end by the report
// carries one of the codes the converter can raise.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "epoch/console.h"
#include "epoch/dialogue.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct ProcessEnded {
  int code;
};

void BackToTheFuzzer(int exit_code) { throw ProcessEnded{exit_code}; }

char output[8192];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The report line goes straight to standard output; keep it out of the
  // fuzzer's log.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  orlax::SetEndProcess(BackToTheFuzzer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t first_line = bytes.find('\n');
  const std::string_view years =
      first_line == std::string_view::npos ? std::string_view() : bytes.substr(0, first_line);
  const std::string_view input = first_line == std::string_view::npos ? bytes : bytes.substr(first_line + 1);
  char years_text[256];
  const std::size_t n = years.size() < sizeof years_text - 1 ? years.size() : sizeof years_text - 1;
  if (n > 0) std::memcpy(years_text, years.data(), n);  // years may be empty, with no data at all
  years_text[n] = '\0';
  char program[] = "epoch";
  char* argv[] = {program, years_text, nullptr};

  orlax::SetIoChecking(true);
  orlax::IoResult();
  orlax::epoch::UseMemoryOutput(output, sizeof output);
  orlax::epoch::UseMemoryInput(input);
  int code = 0;
  try {
    code = orlax::epoch::RunEpoch(n > 0 ? 2 : 1, argv);
  } catch (const ProcessEnded& ended) {
    code = ended.code;
  }
  const std::string_view out(output, orlax::epoch::MemoryOutputLength());
  if (code == 0) {
    Check(out.substr(0, 6) == "Epoch ");
    const std::string_view last_prompt = "argument of perihelion? \r\n";
    const std::size_t start = out.find(last_prompt);
    Check(start != std::string_view::npos);
    // Three result lines, each ending in a value with six decimals.
    std::string_view results = out.substr(start + last_prompt.size());
    for (int line = 0; line < 3; ++line) {
      const std::size_t end = results.find("\r\n");
      Check(end != std::string_view::npos && end >= 7 && results[end - 7] == '.');
      results.remove_prefix(end + 2);
    }
    Check(results.empty());
  } else {
    Check(code == 106 || code == 205 || code == 207 || code == 200);
  }
  orlax::IoResult();
  orlax::FpClear();
  return 0;
}
