// Runs orlax-epoch's JSON reading on the fuzzer's bytes: the finder of the
// objects (NextJsonPiece) over the input as reads would bring it, and the
// reduction of each whole object (ReduceJsonObject). The first byte picks
// the longest object held whole, the size of the reads and the years; the
// rest is the file.
//
// Checked besides the sanitizers: every piece moves on, and "more" comes
// only while more can come; the pieces, one after another, are the input
// (to its end when it ended well); the same pieces come whether the input
// is there whole or a read at a time (the bytes between objects, and the
// rest of a long object, taken as one piece however the reads cut them);
// an object held whole starts with "{", ends with a closing bracket and
// fits the limit; a reduced object fits its room, keeps every byte but
// those of numbers, and is found again as one object; a bad or passed
// object is copied unchanged; reasons hold nothing a terminal acts on.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "epoch/angles.h"
#include "epoch_cli/epoch_cli.h"
#include "epoch_cli/json_rows.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace epoch_cli = orlax::epoch_cli;
using epoch_cli::JsonPiece;
using fuzz_support::Check;

constexpr std::size_t kLimits[] = {16, 300, 4096, epoch_cli::kMaxLine};
constexpr std::size_t kReads[] = {1, 7, 512, 1 << 20};

struct Piece {
  JsonPiece kind;
  std::size_t length;
};

// The pieces of input, read step bytes at a time.
std::vector<Piece> Pieces(std::string_view input, std::size_t limit, std::size_t step) {
  std::vector<Piece> pieces;
  epoch_cli::JsonScan scan;
  std::size_t start = 0;
  std::size_t have = std::min(step, input.size());
  for (;;) {
    std::size_t length = 0;
    const bool at_end = have == input.size();
    const JsonPiece kind = epoch_cli::NextJsonPiece(scan, input.substr(start, have - start), at_end, limit, length);
    if (kind == JsonPiece::kMore) {
      Check(!at_end);
      have = std::min(have + step, input.size());
      continue;
    }
    if (kind == JsonPiece::kEnd || kind == JsonPiece::kBadShape) {
      if (kind == JsonPiece::kBadShape) Check(fuzz_support::ShownCleanly(scan.reason));
      pieces.push_back({kind, 0});
      return pieces;
    }
    // An unclosed long object was copied already: its report holds no bytes.
    Check((length > 0 || kind == JsonPiece::kUnclosed) && length <= have - start);
    Check(pieces.size() <= 2 * input.size() + 2);
    // The bytes between objects, and the rest of a long object, come as
    // the reads bring them: one piece however many reads it took.
    const bool goes_on = kind == JsonPiece::kBetween || kind == JsonPiece::kLongPart;
    if (goes_on && !pieces.empty() && pieces.back().kind == kind) {
      pieces.back().length += length;
    } else {
      pieces.push_back({kind, length});
    }
    start += length;
    have = std::max(have, start);
  }
}

// The bytes with every character a number may hold taken out.
std::string WithoutNumbers(std::string_view text) {
  std::string rest;
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') rest += c;
  }
  return rest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = kLimits[data[0] & 3];
  const std::size_t step = kReads[data[0] >> 2 & 3];
  static const double kYears[][2] = {{2000, 1950}, {2000, 2000}, {-44.25, 3000.5}, {1950, 2000}};
  const epoch_cli::RowSettings settings{kYears[data[0] >> 4 & 3][0], kYears[data[0] >> 4 & 3][1],
                                        epoch_cli::Format::kJson, {}};
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::vector<Piece> whole = Pieces(input, limit, input.size() + 1);
  const std::vector<Piece> read = Pieces(input, limit, step);
  Check(whole.size() == read.size());
  std::size_t at = 0;
  std::vector<char> out;
  for (std::size_t k = 0; k < whole.size(); ++k) {
    Check(whole[k].kind == read[k].kind && whole[k].length == read[k].length);
    const std::string_view bytes = input.substr(at, whole[k].length);
    at += whole[k].length;
    if (whole[k].kind == JsonPiece::kEnd) Check(at == input.size());
    if (whole[k].kind == JsonPiece::kLongStart) Check(bytes.size() == limit && bytes.front() == '{');
    if (whole[k].kind != JsonPiece::kObject) continue;
    // The finder counts braces and brackets alike: a stray "]" closes an
    // object that is then no valid JSON, a bad row.
    Check(bytes.size() <= limit && bytes.front() == '{' && (bytes.back() == '}' || bytes.back() == ']'));

    out.assign(epoch_cli::JsonObjectRoom(bytes.size()), '\0');
    epoch_cli::RowResult result{};
    const std::size_t n = epoch_cli::ReduceJsonObject(settings, bytes, 1, out.data(), result);
    Check(n <= out.size());
    const std::string_view written(out.data(), n);
    if (result.outcome == epoch_cli::RowOutcome::kReduced) {
      Check(WithoutNumbers(written) == WithoutNumbers(bytes));
      epoch_cli::JsonScan again;
      std::size_t length = 0;
      Check(epoch_cli::NextJsonPiece(again, written, true, written.size(), length) == JsonPiece::kObject &&
            length == written.size());
    } else {
      Check(written == bytes);
      if (result.outcome == epoch_cli::RowOutcome::kBad) Check(fuzz_support::ShownCleanly(result.reason));
    }
  }
  return 0;
}
