// Feeds arbitrary lines to the row formats of orlax-epoch: the first byte
// picks the format, the years, fields by position and a CSV separator; the
// rest is the file, cut into lines as
// the tool cuts them. Checked besides the sanitizers: every line gives one
// output line with the same line end; a line that is not reduced comes
// back unchanged; a reduced MPC line keeps its length and every byte
// outside its angle fields.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/run_error.h"
#include "epoch/angles.h"
#include "epoch_cli/epoch_cli.h"

namespace {

using namespace orlax::epoch_cli;

void Check(bool condition) {
  if (!condition) std::abort();
}

char out[kMaxLine + 64];

std::string_view LineEnd(std::string_view line) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") return "\r\n";
  if (!line.empty() && line.back() == '\n') return "\n";
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr Format kFormats[] = {Format::kPlain, Format::kCsv, Format::kMpcMinor, Format::kMpcComet};
  static constexpr double kYears[][2] = {{1950, 2000}, {2000, 1950}, {2000.5, -44.25}, {1e200, 0}};
  RowSettings settings{kYears[data[0] >> 2 & 3][0], kYears[data[0] >> 2 & 3][1], kFormats[data[0] & 3], {}};
  // The next bits: fields by position (plain and csv), a CSV separator given.
  static constexpr int kPositions[][3] = {{0, 0, 0}, {3, 2, 1}, {4, 5, 6}, {2, 7, 1}};
  static constexpr char kDelimiters[] = {'\0', '\0', ';', '\t'};
  if (settings.format == Format::kPlain || settings.format == Format::kCsv) {
    for (int e = 0; e < 3; ++e) settings.positions[e] = kPositions[data[0] >> 4 & 3][e];
  }
  if (settings.format == Format::kCsv) settings.delimiter = kDelimiters[data[0] >> 6 & 3];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  FileState state;
  bool quote_open = false;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::size_t length = lf == std::string_view::npos ? rest.size() : lf + 1;
    const std::string_view line = rest.substr(0, length);
    rest.remove_prefix(length);
    if (settings.format == Format::kCsv) quote_open = CsvRecordContinues(line, quote_open, RecordDelimiter(settings, state));
    RowResult result;
    const std::size_t n = ReduceRow(settings, state, line, out, result);
    const std::string_view written(out, n);
    Check(LineEnd(written) == LineEnd(line));
    if (result.outcome != RowOutcome::kReduced) Check(written == line);
    if (result.outcome == RowOutcome::kBad || result.outcome == RowOutcome::kFatal) Check(result.reason[0] != '\0');
    if (result.outcome == RowOutcome::kReduced &&
        (settings.format == Format::kMpcMinor || settings.format == Format::kMpcComet)) {
      Check(n == line.size());
      const std::size_t first = settings.format == Format::kMpcMinor ? 37 : 51;
      const std::size_t last = settings.format == Format::kMpcMinor ? 68 : 79;
      Check(std::memcmp(written.data(), line.data(), first) == 0);
      Check(std::memcmp(written.data() + last, line.data() + last, n - last) == 0);
    }
    if (result.outcome == RowOutcome::kFatal) state = FileState{};
  }
  Check(!orlax::FpRaised());
  return 0;
}
