// The JSON input: the scan of the top level for whole objects, and the
// reduction of one object, whose tokens rapidjson's SAX reader finds
// (numbers as their text, with the offset where each ends).

#include "epoch_cli/json_rows.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <cstring>

namespace orlax::epoch_cli {
namespace {

// The index into this table is the angle's number everywhere below: NamesAngle, found_, text and
// degrees all use the same order, so reordering one means reordering the rest.
constexpr const char* kAngleNames[3] = {"inclination", "node", "argument of perihelion"};

// These four are the only whitespace JSON allows; std::isspace would also let through vertical
// tabs and form feeds.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Called before scan.line moves on, so the reason names the line that c itself stands on.
void ShowByteAt(JsonScan& scan, char c, const char* what) {
  char shown[8];
  const std::size_t n = ShowBytes(std::string_view(&c, 1), shown, sizeof shown);
  std::snprintf(scan.reason, sizeof scan.reason, "%s: '%.*s' at line %ld", what, static_cast<int>(n), shown,
                scan.line);
}

// Scans an object from scan.scanned on; true when it closes, with
// scan.scanned just past its closing brace.
bool ScanObject(JsonScan& scan, std::string_view bytes, std::size_t stop) {
  // A search cut off by the end of the bytes resumes here, so no byte is scanned twice and no
  // newline counted twice. This holds only if the caller passes the same object start again with
  // more bytes behind it.
  std::size_t k = scan.scanned;
  for (; k < stop; ++k) {
    const char c = bytes[k];
    if (c == '\n') ++scan.line;
    // Brackets inside a string must not count: in {"a":"}"} the first closing brace is text and
    // the second ends the object. The string and escape state lives in scan because the bytes may
    // stop in the middle of either.
    if (scan.in_string) {
      if (scan.escape) {
        scan.escape = false;
      } else if (c == '\\') {
        scan.escape = true;
      } else if (c == '"') {
        scan.in_string = false;
      }
      continue;
    }
    if (c == '"') {
      scan.in_string = true;
    } else if (c == '{' || c == '[') {
      // Braces and brackets share one depth, so {"a":[1]} goes 1, 2, 1, 0. A mismatched pair such
      // as {] also closes here; ReduceJsonObject leaves that to rapidjson to report.
      ++scan.depth;
    } else if ((c == '}' || c == ']') && --scan.depth == 0) {
      scan.scanned = k + 1;
      return true;
    }
  }
  scan.scanned = k;
  return false;
}

// Inside an array the next object needs a comma first; outside one, objects may follow each other
// directly. The string state and depth are cleared too, since an unclosed object can end in the
// middle of a string.
void ObjectEnded(JsonScan& scan) {
  scan.where = JsonScan::Where::kBetween;
  scan.expect = scan.in_array ? JsonScan::Expect::kCommaOrEnd : JsonScan::Expect::kAny;
  scan.in_string = false;
  scan.escape = false;
  scan.depth = 0;
}

// The input as rapidjson reads it: a bounded range (rapidjson's own string
// stream reads up to a terminating zero).
class RangeStream {
 public:
  using Ch = char;
  explicit RangeStream(std::string_view bytes) : begin_(bytes.data()), at_(bytes.data()), end_(at_ + bytes.size()) {}
  // rapidjson takes a zero character as the end of its input, so an object that ends too early
  // gives a parse error instead of a read past end_.
  Ch Peek() const { return at_ < end_ ? *at_ : '\0'; }
  Ch Take() { return at_ < end_ ? *at_++ : '\0'; }
  std::size_t Tell() const { return static_cast<std::size_t>(at_ - begin_); }
  // The reader's stream interface asks for these writing members, but they serve only parsing in
  // place, which kFlags does not request.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  const char* begin_;
  const char* at_;
  const char* end_;
};

// The events of one object: where each angle's number is, or what is wrong.
class AngleFinder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, AngleFinder> {
 public:
  AngleFinder(const RowSettings& settings, const RangeStream& stream) : settings_(settings), stream_(stream) {}

  bool Key(const char* name, rapidjson::SizeType length, bool) {
    if (depth_ != 1) return true;
    // Forgets the previous key, so that the value of a key naming no angle is let through whatever
    // its type.
    pending_ = -1;
    const std::string_view key(name, length);
    for (int e = 0; e < 3 && pending_ < 0; ++e) {
      if (NamesAngle(e, key, settings_)) pending_ = e;
    }
    // A non-null data pointer marks an angle as found. Refusing the second key guarantees one
    // number for each angle, which the replacement in ReduceJsonObject relies on.
    if (pending_ >= 0 && found_[pending_].data() != nullptr) {
      std::snprintf(error_, sizeof error_, "two keys for the %s", kAngleNames[pending_]);
      return false;
    }
    // The offset just past the key's closing quote, from which NotANumber looks for the value it
    // has to show.
    value_from_ = stream_.Tell();
    return true;
  }
  // The text pointer is ignored because rapidjson passes a copy, while the caller needs the
  // number's place in the object. In {"i":12.5} the stream stands at 9 and the length is 4, so the
  // number starts at offset 5.
  bool RawNumber(const char*, rapidjson::SizeType length, bool) {
    if (depth_ == 1 && pending_ >= 0) {
      // The stream stands just past the number's last character.
      found_[pending_] = std::string_view(object_ + stream_.Tell() - length, length);
      pending_ = -1;
    }
    return true;
  }
  bool StartObject() { return Open(); }
  bool StartArray() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  // The base handler sends strings, true, false and null here, so a quoted "12.5" is refused for
  // an angle's key.
  bool Default() { return NotANumber(); }

  // Must be set before parsing, to the same bytes the stream was built on: the events turn stream
  // offsets into pointers by adding them to object_.
  void SetObject(const char* object) { object_ = object; }
  const std::string_view* found() const { return found_; }
  const char* error() const { return error_; }

 private:
  bool Open() {
    // The check comes before the depth goes up, because the opened value still belongs to the
    // level outside it. The outermost object passes at depth 0, and its own keys are then seen at
    // depth 1.
    if (!NotANumber()) return false;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  // A value other than a number: wrong for an angle's key at the top level.
  bool NotANumber() {
    if (depth_ != 1 || pending_ < 0) return true;
    std::size_t from = value_from_;
    while (object_[from] == ':' || IsSpace(object_[from])) ++from;
    // The loop below may step to 41 characters, one more than is shown; that extra one is how a
    // longer value is recognised and given its "...".
    const std::size_t shown_chars = 40;
    std::size_t to = from;
    // An object or array is shown by its bracket, which the reader has not
    // yet taken when it says so.
    const std::size_t end = stream_.Tell() > from ? stream_.Tell() : from + 1;
    while (to < end && to - from < shown_chars + 1) ++to;
    char shown[4 * shown_chars];
    const std::string_view text(object_ + from, to - from > shown_chars ? shown_chars : to - from);
    const std::size_t n = ShowBytes(text, shown, sizeof shown);
    std::snprintf(error_, sizeof error_, "%s: not a JSON number: '%.*s%s'", kAngleNames[pending_],
                  static_cast<int>(n), shown, to - from > shown_chars ? "..." : "");
    return false;
  }

  const RowSettings& settings_;
  const RangeStream& stream_;
  const char* object_ = nullptr;
  int depth_ = 0;
  int pending_ = -1;  // the angle the last top-level key names
  std::size_t value_from_ = 0;
  std::string_view found_[3];
  char error_[300] = {};
};

std::size_t Copy(std::string_view object, char* out) {
  std::memcpy(out, object.data(), object.size());
  return object.size();
}

// A refused object still goes out byte for byte; only the outcome and the reason, which the caller
// has set, tell it from a passed one.
std::size_t Bad(RowResult& result, std::string_view object, char* out) {
  result.outcome = RowOutcome::kBad;
  return Copy(object, out);
}

}  // namespace

// Each call classifies the front of bytes and sets length to what the caller may consume before
// calling again. With kMore the length is 0 and the same bytes must come back with more behind
// them; scan keeps the place.
JsonPiece NextJsonPiece(JsonScan& scan, std::string_view bytes, bool at_end, std::size_t limit,
                        std::size_t& length) {
  length = 0;
  using Where = JsonScan::Where;
  using Expect = JsonScan::Expect;
  // The parts of an object over the limit are handed on as they come, without being gathered.
  // scanned returns to 0 each time because the next call's bytes start after the part, while depth
  // and string state carry over.
  if (scan.where == Where::kLongObject) {
    if (ScanObject(scan, bytes, bytes.size())) {
      length = scan.scanned;
      scan.scanned = 0;
      ObjectEnded(scan);
      return JsonPiece::kLongPart;
    }
    length = scan.scanned;
    scan.scanned = 0;
    if (length > 0) return JsonPiece::kLongPart;
    if (!at_end) return JsonPiece::kMore;
    ObjectEnded(scan);
    // The length is 0 here, as the earlier parts have already given out every byte.
    return JsonPiece::kUnclosed;
  }
  if (scan.where == Where::kBetween) {
    if (!scan.started) {
      // A UTF-8 byte-order mark, as some exporters write it, passes.
      constexpr std::string_view kMark = "\xEF\xBB\xBF";
      // With one or two bytes that could still become the mark, the decision waits; at the end of
      // the input they are judged as ordinary bytes.
      if (bytes.size() < kMark.size() && !at_end && kMark.starts_with(bytes)) return JsonPiece::kMore;
      scan.started = true;
      if (bytes.starts_with(kMark)) {
        length = kMark.size();
        return JsonPiece::kBetween;
      }
    }
    std::size_t k = 0;
    for (; k < bytes.size(); ++k) {
      const char c = bytes[k];
      if (IsSpace(c)) {
        if (c == '\n') ++scan.line;
        continue;
      }
      if (c == '{') {
        if (scan.expect == Expect::kCommaOrEnd || scan.expect == Expect::kNothing) {
          // The good bytes before it go out first; the next call stops here.
          if (k > 0) break;
          ShowByteAt(scan, c, scan.in_array ? "a comma missing between objects" : "an object after the array");
          return JsonPiece::kBadShape;
        }
        break;
      }
      // An array may open only before the first object, and only once: index is no longer negative
      // after an object, and expect is no longer kAny after a bracket.
      if (c == '[' && scan.expect == Expect::kAny && scan.index < 0 && !scan.in_array) {
        scan.in_array = true;
        scan.expect = Expect::kFirstElement;
      } else if (c == ']' && scan.in_array &&
                 (scan.expect == Expect::kFirstElement || scan.expect == Expect::kCommaOrEnd)) {
        // A closing bracket is accepted after the opening one or after an object, so [] is valid,
        // but not after a comma: [{},] is refused.
        scan.in_array = false;
        scan.expect = Expect::kNothing;
      } else if (c == ',' && scan.in_array && scan.expect == Expect::kCommaOrEnd) {
        scan.expect = Expect::kElement;
      } else {
        if (k > 0) break;
        ShowByteAt(scan, c, "not an array of objects nor objects one after another");
        return JsonPiece::kBadShape;
      }
    }
    // Separators go out as a piece of their own, so an object that follows stands at offset 0 in
    // the next call, as ScanObject needs.
    if (k > 0) {
      length = k;
      return JsonPiece::kBetween;
    }
    if (bytes.empty()) {
      if (!at_end) return JsonPiece::kMore;
      if (scan.in_array || scan.expect == Expect::kElement) {
        std::snprintf(scan.reason, sizeof scan.reason, "the array is not closed at the end of the input");
        return JsonPiece::kBadShape;
      }
      return JsonPiece::kEnd;
    }
    // An object starts here.
    scan.where = Where::kObject;
    // Taken before the scan moves scan.line on, so it stays the line of the opening brace.
    scan.object_line = scan.line;
    ++scan.index;
    scan.scanned = 0;
  }
  const std::size_t stop = bytes.size() < limit ? bytes.size() : limit;
  if (ScanObject(scan, bytes, stop)) {
    length = scan.scanned;
    scan.scanned = 0;
    ObjectEnded(scan);
    return JsonPiece::kObject;
  }
  // The limit was reached with the object still open. An object that closes exactly on the limit
  // has already been returned whole above.
  if (scan.scanned >= limit) {
    length = scan.scanned;
    scan.scanned = 0;
    scan.where = Where::kLongObject;
    return JsonPiece::kLongStart;
  }
  if (!at_end) return JsonPiece::kMore;
  length = bytes.size();
  scan.scanned = 0;
  ObjectEnded(scan);
  return JsonPiece::kUnclosed;
}

// Writes the object to out, changed or not, and returns the length. The numbers may grow, since
// each is printed with six decimals, so out needs more room than the object; it must not overlap
// the object either.
std::size_t ReduceJsonObject(const RowSettings& settings, std::string_view object, long first_line, char* out,
                             RowResult& result) {
  result.reason[0] = '\0';
  RangeStream stream(object);
  AngleFinder finder(settings, stream);
  finder.SetObject(object.data());
  rapidjson::Reader reader;
  // Numbers as strings keep their exact text for ParseAngle's grammar, and the iterative parser
  // keeps deep nesting off the call stack.
  constexpr unsigned kFlags = rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, finder);
  // Looked at before the parse error: when a handler returns false, rapidjson only reports a
  // termination, which would hide the finder's own reason.
  if (finder.error()[0] != '\0') {
    std::snprintf(result.reason, sizeof result.reason, "%s", finder.error());
    return Bad(result, object, out);
  }
  if (parsed.IsError()) {
    long line = first_line;
    for (std::size_t k = 0; k < parsed.Offset() && k < object.size(); ++k) line += object[k] == '\n';
    std::snprintf(result.reason, sizeof result.reason, "not valid JSON: %s (line %ld)",
                  rapidjson::GetParseError_En(parsed.Code()), line);
    return Bad(result, object, out);
  }
  const std::string_view* found = finder.found();
  // An object with none of the three keys is not an orbit to reduce and passes unchanged, while
  // one with only some of them is bad.
  const bool any = found[0].data() != nullptr || found[1].data() != nullptr || found[2].data() != nullptr;
  if (!any) {
    result.outcome = RowOutcome::kPassed;
    return Copy(object, out);
  }
  for (int e = 0; e < 3; ++e) {
    if (found[e].data() == nullptr) {
      std::snprintf(result.reason, sizeof result.reason, "no key for the %s", kAngleNames[e]);
      return Bad(result, object, out);
    }
  }
  const std::string_view text[3] = {found[0], found[1], found[2]};
  double degrees[3];
  if (!ReduceAngles(settings, text, degrees, result)) return Bad(result, object, out);

  // The object with the three numbers replaced, in the order they stand.
  std::size_t n = 0;
  const char* copied = object.data();
  // Each turn picks the leftmost number not yet written. Moving copied past a number rules it out
  // of later turns, so with the node before the inclination the node is replaced first, and the
  // text between them is kept as it stood.
  for (int done = 0; done < 3; ++done) {
    int next = -1;
    for (int e = 0; e < 3; ++e) {
      if (text[e].data() >= copied && (next < 0 || text[e].data() < text[next].data())) next = e;
    }
    const auto before = static_cast<std::size_t>(text[next].data() - copied);
    std::memcpy(out + n, copied, before);
    n += before;
    n += static_cast<std::size_t>(FormatAngle(degrees[next], 6, out + n));
    copied = text[next].data() + text[next].size();
  }
  const auto rest = static_cast<std::size_t>(object.data() + object.size() - copied);
  std::memcpy(out + n, copied, rest);
  n += rest;
  result.outcome = RowOutcome::kReduced;
  return n;
}

}  // namespace orlax::epoch_cli
