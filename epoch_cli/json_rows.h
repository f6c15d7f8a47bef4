// orlax-epoch's JSON input: an array of objects, or objects one after
// another (JSON Lines), one orbit an object. Two narrow pieces, so that any
// way of running over the input can use them: NextJsonPiece finds where the
// next object (or the bytes between objects) ends in a range of bytes, and
// ReduceJsonObject reduces one whole object into an output buffer.
//
// Only the three angles' number tokens change; every other byte of the
// input (spacing, other keys, nested values, the array's brackets and
// commas) is copied as it is. Memory is bounded by the longest object held
// whole, whatever the file's shape: a whole array on one line is read one
// object at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "epoch/numbers.h"
#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {

// Where the scan of the input's top level stands; zero-initialised at the
// start of each file.
struct JsonScan {
  enum class Where : unsigned char { kBetween, kObject, kLongObject };
  enum class Expect : unsigned char { kAny, kFirstElement, kElement, kCommaOrEnd, kNothing };
  Where where = Where::kBetween;
  Expect expect = Expect::kAny;  // between objects: what may come next
  bool in_array = false;         // inside the top-level array
  bool started = false;          // past a byte-order mark at the file's start
  bool in_string = false;        // inside an object: in a string, after a backslash
  bool escape = false;
  int depth = 0;                 // of braces and brackets inside the object
  std::size_t scanned = 0;       // bytes of the current piece scanned so far
  long line = 1;                 // the physical line of the next byte scanned
  long object_line = 0;          // the line where the current object starts
  long index = -1;               // the current object's index in the array (or the file)
  char reason[160] = {};         // for kBadShape
};

enum class JsonPiece {
  kBetween,    // bytes between objects: copied as they are
  kObject,     // one whole object, at most limit bytes
  kLongStart,  // the first limit bytes of a longer object: copied, reported
  kLongPart,   // more of that object (up to and including its end): copied
  kUnclosed,   // an object the input ends in: copied, reported
  kMore,       // the bytes end inside the piece: call again with more
  kEnd,        // the input ended well
  kBadShape,   // not an array of objects nor objects one after another
};

// Looks at bytes, the input not yet taken (the same start again after
// kMore, with more behind it); at_end when no more will come. Sets length,
// the piece's bytes at the start of bytes, for every piece but kMore, kEnd
// and kBadShape (whose reason is in scan.reason).
JsonPiece NextJsonPiece(JsonScan& scan, std::string_view bytes, bool at_end, std::size_t limit,
                        std::size_t& length);

// The room ReduceJsonObject needs: the object's size and three angles.
constexpr std::size_t JsonObjectRoom(std::size_t object_size) { return object_size + 3 * epoch::kFormatBufferSize; }

// Reduces one object (as NextJsonPiece found it) into out, of at least
// JsonObjectRoom(object.size()) bytes; returns the length written. An
// object without any of the three angles among its top-level keys (named
// as CSV's header names them, see NamesAngle) passes; one with some but not
// all, a second key for one angle, an angle whose value is not a JSON
// number (a quoted number included), or an object that is not valid JSON is
// a bad row, copied unchanged. first_line is the physical line of the
// object's first byte, for the reason of invalid JSON.
std::size_t ReduceJsonObject(const RowSettings& settings, std::string_view object, long first_line, char* out,
                             RowResult& result);

}  // namespace orlax::epoch_cli
