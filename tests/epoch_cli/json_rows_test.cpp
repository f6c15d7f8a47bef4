// The JSON scan on its own: the same pieces however the bytes arrive (one
// at a time, as a pipe may give them, or all at once), objects found past
// braces and brackets inside strings, and the limit on an object.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "epoch_cli/epoch_cli.h"
#include "epoch_cli/json_rows.h"

namespace orlax::epoch_cli {
namespace {

struct Piece {
  JsonPiece kind;
  std::string bytes;
  long line;
  long index;
  bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& p, std::ostream* os) {
  *os << "{" << static_cast<int>(p.kind) << ", \"" << p.bytes << "\", " << p.line << ", " << p.index << "}";
}

// Runs the scan over input as the run does, with at most step new bytes
// behind those not yet taken at each call.
std::vector<Piece> Scan(const std::string& input, std::size_t step, std::size_t limit = 1 << 20) {
  std::vector<Piece> pieces;
  JsonScan scan;
  std::size_t start = 0;
  std::size_t end = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const bool at_end = end == input.size();
    std::size_t length = 0;
    const JsonPiece kind = NextJsonPiece(scan, std::string_view(input).substr(start, end - start), at_end, limit, length);
    if (kind == JsonPiece::kMore) {
      EXPECT_FALSE(at_end);
      end = std::min(input.size(), end + step);
      continue;
    }
    if (kind == JsonPiece::kEnd || kind == JsonPiece::kBadShape) {
      pieces.push_back({kind, scan.reason, scan.line, scan.index});
      return pieces;
    }
    const bool object = kind == JsonPiece::kObject || kind == JsonPiece::kLongStart || kind == JsonPiece::kUnclosed;
    pieces.push_back({kind, input.substr(start, length), object ? scan.object_line : 0, object ? scan.index : 0});
    start += length;
    if (start > end) end = start;
  }
  ADD_FAILURE() << "no end";
  return pieces;
}

// The pieces with the runs of bytes between objects (which may come in
// several parts) joined.
std::vector<Piece> Joined(const std::vector<Piece>& pieces) {
  std::vector<Piece> joined;
  for (const Piece& p : pieces) {
    if (!joined.empty() && joined.back().kind == p.kind &&
        (p.kind == JsonPiece::kBetween || p.kind == JsonPiece::kLongPart)) {
      joined.back().bytes += p.bytes;
    } else {
      joined.push_back(p);
    }
  }
  return joined;
}

TEST(JsonScanTest, SamePiecesHoweverTheBytesArrive) {
  const std::string a = "{\"s\": \"}]{[\\\"\\\\\", \"n\": {\"x\": [1, {\"y\": 2}]}}";
  const std::string b = "{\"i\":1,\n\"node\":2}";
  const struct {
    std::string input;
    std::vector<Piece> want;
  } cases[] = {
      {"[\n  " + a + ",\n  " + b + "\n]\n",
       {{JsonPiece::kBetween, "[\n  ", 0, 0},
        {JsonPiece::kObject, a, 2, 0},
        {JsonPiece::kBetween, ",\n  ", 0, 0},
        {JsonPiece::kObject, b, 3, 1},
        {JsonPiece::kBetween, "\n]\n", 0, 0},
        {JsonPiece::kEnd, "", 6, 1}}},
      {a + "\n" + b + "\r\n",
       {{JsonPiece::kObject, a, 1, 0},
        {JsonPiece::kBetween, "\n", 0, 0},
        {JsonPiece::kObject, b, 2, 1},
        {JsonPiece::kBetween, "\r\n", 0, 0},
        {JsonPiece::kEnd, "", 4, 1}}},
      {"[]", {{JsonPiece::kBetween, "[]", 0, 0}, {JsonPiece::kEnd, "", 1, -1}}},
      {"", {{JsonPiece::kEnd, "", 1, -1}}},
      {"[" + b + ",]", {{JsonPiece::kBetween, "[", 0, 0},
                        {JsonPiece::kObject, b, 1, 0},
                        {JsonPiece::kBetween, ",", 0, 0},
                        {JsonPiece::kBadShape, "not an array of objects nor objects one after another: ']' at line 2", 2, 0}}},
      {b + "\n{\"i\": \"open", {{JsonPiece::kObject, b, 1, 0},
                                {JsonPiece::kBetween, "\n", 0, 0},
                                {JsonPiece::kUnclosed, "{\"i\": \"open", 3, 1},
                                {JsonPiece::kEnd, "", 3, 1}}},
  };
  for (const auto& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, c.input.size() + 1}) {
      SCOPED_TRACE(c.input + " in steps of " + std::to_string(step));
      EXPECT_EQ(Joined(Scan(c.input, step)), c.want);
    }
  }
}

TEST(JsonScanTest, AnObjectPastTheLimitComesInParts) {
  const std::string big = "{\"x\": \"" + std::string(100, 'a') + "}\"}";
  const std::string input = big + "\n{\"a\":1}";
  for (const std::size_t step : {std::size_t{1}, std::size_t{30}, input.size()}) {
    SCOPED_TRACE(step);
    const std::vector<Piece> pieces = Joined(Scan(input, step, 50));
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0].kind, JsonPiece::kLongStart);
    EXPECT_EQ(pieces[0].bytes, big.substr(0, 50));
    EXPECT_EQ(pieces[1], (Piece{JsonPiece::kLongPart, big.substr(50), 0, 0}));
    EXPECT_EQ(pieces[2], (Piece{JsonPiece::kBetween, "\n", 0, 0}));
    EXPECT_EQ(pieces[3], (Piece{JsonPiece::kObject, "{\"a\":1}", 2, 1}));
  }
}

// One object reduced: the outcome and the text after the angles' numbers.
struct Reduced {
  RowOutcome outcome;
  std::string out;
  std::string reason;
};

Reduced ReduceObject(const std::string& object) {
  static char out[JsonObjectRoom(kMaxLine)];
  const RowSettings settings{2000, 2000, Format::kJson, {}};
  RowResult result;
  const std::size_t n = ReduceJsonObject(settings, object, 1, out, result);
  return {result.outcome, std::string(out, n), result.reason};
}

TEST(JsonObjectTest, KeysAsJsonReadsThemAndNestingOfAnyDepth) {
  const Reduced plain = ReduceObject("{\"i\":1,\"node\":2,\"w\":3}");
  ASSERT_EQ(plain.outcome, RowOutcome::kReduced) << plain.reason;
  const std::string angles = plain.out.substr(5);  // past {"i":

  // A key written with an escape is the same key.
  const Reduced escaped = ReduceObject("{\"\\u0069\":1,\"node\":2,\"w\":3}");
  EXPECT_EQ(escaped.outcome, RowOutcome::kReduced) << escaped.reason;
  EXPECT_EQ(escaped.out, "{\"\\u0069\":" + angles);

  // Nesting far deeper than a call stack would hold, beside the angles.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const Reduced nested = ReduceObject("{\"x\":" + deep + ",\"i\":1,\"node\":2,\"w\":3}");
  EXPECT_EQ(nested.outcome, RowOutcome::kReduced) << nested.reason;
  EXPECT_TRUE(nested.out == "{\"x\":" + deep + ",\"i\":" + angles);

  // Invalid JSON is a bad row, kept, with the line of the fault.
  const Reduced invalid = ReduceObject("{\"i\":1,\n\"node\":2,\n\"w\":tru}");
  EXPECT_EQ(invalid.outcome, RowOutcome::kBad);
  EXPECT_EQ(invalid.out, "{\"i\":1,\n\"node\":2,\n\"w\":tru}");
  EXPECT_EQ(invalid.reason, "not valid JSON: Invalid value. (line 3)");
}

// Every name of the columns table finds its angle among an object's keys,
// in any case unless the table says otherwise (Omega, omega); a key in
// another case then names nothing, and the object lacks that angle.
TEST(JsonObjectTest, EveryColumnNameOfTheTableAsAKey) {
  const std::string standard[3] = {"i", "node", "w"};
  for (const ColumnName& known : ColumnNames()) {
    std::string upper(known.name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& spelling : {std::string(known.name), upper}) {
      SCOPED_TRACE(spelling);
      std::string key[3] = {standard[0], standard[1], standard[2]};
      key[known.angle] = spelling;
      const Reduced r = ReduceObject("{\"" + key[0] + "\":1,\"" + key[1] + "\":2,\"" + key[2] + "\":3}");
      const bool found = spelling == known.name || !known.exact_case;
      EXPECT_EQ(r.outcome, found ? RowOutcome::kReduced : RowOutcome::kBad) << r.reason;
      if (!found) {
        EXPECT_NE(r.reason.find("no key for"), std::string::npos) << r.reason;
      }
    }
  }
}

}  // namespace
}  // namespace orlax::epoch_cli
