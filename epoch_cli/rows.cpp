// The row formats: where the three angles of an orbit are in a line, and how
// the reduced ones replace them.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "epoch/numbers.h"
#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

// Finds the three angles in a line of text, reduces them and writes the line with the new values.
// ReduceRow picks ReducePlain, ReduceCsv or ReduceFixed by format; each locates its fields, passes
// them through ReadAngles and Reduce, and then builds the output. A row that fails is copied
// unchanged with a reason. Arrays of three are indexed inclination, node, perihelion throughout,
// whatever the order in the line. Only CSV keeps state between rows: its header must be read
// first, into a fresh FileState for each file.
constexpr const char* kAngleNames[3] = {"inclination", "node", "argument of perihelion"};

// A line split into its text and its line end (CR LF, LF or none).
struct SplitLine {
  // Both views point into the line, and body followed by end gives it back byte for byte.
  std::string_view body;
  std::string_view end;
};

SplitLine Split(std::string_view line) {
  std::size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') {
    // A CR is part of the line end only before an LF; a CR that ends a last line without LF stays
    // in the body.
    --n;
    if (n > 0 && line[n - 1] == '\r') --n;
  }
  return {line.substr(0, n), line.substr(n)};
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Appends text at out[n...]; returns the new length.
std::size_t Put(char* out, std::size_t n, std::string_view text) {
  // No capacity is checked here; the room comes from what ReduceRow demands of out. A reduced
  // angle in 0..360 with six decimals takes at most 10 characters and replaces at least one, so
  // three of them lengthen a CSV row by at most 27 bytes, within the 64 to spare.
  std::memcpy(out + n, text.data(), text.size());
  return n + text.size();
}

std::size_t Unchanged(std::string_view line, char* out) { return Put(out, 0, line); }

// The caller fills in result.reason first; this leaves it alone. It rewrites out from the start,
// so it also undoes a partly built row.
std::size_t Bad(RowResult& result, std::string_view line, char* out) {
  result.outcome = RowOutcome::kBad;
  return Unchanged(line, out);
}

std::size_t Passed(RowResult& result, std::string_view line, char* out) {
  result.outcome = RowOutcome::kPassed;
  result.reason[0] = '\0';
  return Unchanged(line, out);
}

// The reason for a field that does not read: the angle, why, and the
// field's text as messages show bytes (a long text cut in the message; the
// line itself is copied whole).
void FieldReason(RowResult& result, int e, std::string_view why, std::string_view text) {
  constexpr std::size_t kShownChars = 40;
  char shown[4 * kShownChars];
  const std::size_t n =
      ShowBytes(text.substr(0, text.size() > kShownChars ? kShownChars : text.size()), shown, sizeof shown);
  std::snprintf(result.reason, sizeof result.reason, "%s: %.*s: '%.*s%s'", kAngleNames[e],
                static_cast<int>(why.size()), why.data(), static_cast<int>(n), shown,
                text.size() > kShownChars ? "..." : "");
}

// Reads the three angle texts; false with the reason on the first that
// does not read.
bool ReadAngles(const std::string_view (&text)[3], double (&degrees)[3], RowResult& result) {
  for (int e = 0; e < 3; ++e) {
    const AngleError error = ParseAngle(text[e], degrees[e]);
    if (error != AngleError::kNone) {
      FieldReason(result, e, AngleErrorText(error), text[e]);
      return false;
    }
  }
  return true;
}

const char* FaultName(int code) {
  switch (code) {
    case 207:
      return "invalid floating-point operation";
    case 200:
      return "floating-point division by zero";
    // Stands for 205, the one other fault code a reduction reports.
    default:
      return "floating-point overflow";
  }
}

// The angles as read, for FinishRow; outcome kAngles, nothing written.
std::size_t AnglesRead(RowResult& result, const double (&degrees)[3], RowAngles& angles) {
  for (int e = 0; e < 3; ++e) angles.degrees[e] = degrees[e];
  result.outcome = RowOutcome::kAngles;
  return 0;
}

// False with the reason when the reduction failed.
bool Reduced(const RowReduction& reduction, RowResult& result) {
  if (reduction.fault.code != 0) {
    std::snprintf(result.reason, sizeof result.reason, "the reduction failed: %s (run-time error %03d at %04X:%04X)",
                  FaultName(reduction.fault.code), reduction.fault.code,
                  static_cast<unsigned>(reduction.fault.where.unit), static_cast<unsigned>(reduction.fault.where.line));
    return false;
  }
  if (reduction.method_fault != precession::Fault::kNone) {
    const std::string_view text = precession::FaultText(reduction.method_fault);
    std::snprintf(result.reason, sizeof result.reason, "the reduction failed: %.*s", static_cast<int>(text.size()),
                  text.data());
    return false;
  }
  return true;
}

// The body with the three raw fields replaced by the reduced angles with
// six decimals, in the order they stand: with a decimal comma where the
// field had one, in quotes where such a field came quoted. Returns the
// length written.
std::size_t ReplaceFields(std::string_view body, const std::string_view (&raw)[3], const double (&degrees)[3],
                          const bool (&quoted)[3], const bool (&comma)[3], char* out) {
  std::size_t n = 0;
  const char* copied = body.data();
  for (int done = 0; done < 3; ++done) {
    int next = -1;
    for (int e = 0; e < 3; ++e) {
      if (raw[e].data() >= copied && (next < 0 || raw[e].data() < raw[next].data())) next = e;
    }
    n = Put(out, n, std::string_view(copied, static_cast<std::size_t>(raw[next].data() - copied)));
    const bool keep_quotes = quoted[next] && comma[next];
    if (keep_quotes) out[n++] = '"';
    char text[epoch::kFormatBufferSize];
    const auto length = static_cast<std::size_t>(FormatAngle(degrees[next], 6, text));
    if (comma[next]) {
      char* point = static_cast<char*>(std::memchr(text, '.', length));
      if (point != nullptr) *point = ',';
    }
    n = Put(out, n, std::string_view(text, length));
    if (keep_quotes) out[n++] = '"';
    copied = raw[next].data() + raw[next].size();
  }
  return Put(out, n, std::string_view(copied, static_cast<std::size_t>(body.data() + body.size() - copied)));
}

// plain: three fields separated by blanks, tabs or one comma (with blanks
// around it); an empty field between two commas, or before a first or after
// a last comma, is a field that does not read.
std::size_t ReadPlain(std::string_view line, char* out, RowResult& result, RowAngles& angles) {
  const SplitLine split = Split(line);
  const std::string_view body = split.body;
  if (Trim(body).empty() || body.front() == '#') return Passed(result, line, out);
  std::string_view field[3];
  int count = 0;
  std::size_t pos = 0;
  while (pos < body.size() && IsBlank(body[pos])) ++pos;
  bool expect_field = true;  // at the start, and after a comma
  while (pos < body.size() || expect_field) {
    const std::size_t start = pos;
    while (pos < body.size() && !IsBlank(body[pos]) && body[pos] != ',') ++pos;
    if (count == 3) {
      std::snprintf(result.reason, sizeof result.reason, "more than three fields");
      return Bad(result, line, out);
    }
    field[count++] = body.substr(start, pos - start);
    while (pos < body.size() && IsBlank(body[pos])) ++pos;
    expect_field = pos < body.size() && body[pos] == ',';
    if (expect_field) {
      ++pos;
      while (pos < body.size() && IsBlank(body[pos])) ++pos;
    }
  }
  if (count < 3) {
    std::snprintf(result.reason, sizeof result.reason, "%d field%s, three angles wanted", count, count == 1 ? "" : "s");
    return Bad(result, line, out);
  }
  double degrees[3];
  if (!ReadAngles(field, degrees, result)) return Bad(result, line, out);
  return AnglesRead(result, degrees, angles);
}

std::size_t FinishPlain(std::string_view line, const RowReduction& reduction, char* out, RowResult& result) {
  if (!Reduced(reduction, result)) return Bad(result, line, out);
  const SplitLine split = Split(line);
  std::size_t n = 0;
  char text[epoch::kFormatBufferSize];
  for (int e = 0; e < 3; ++e) {
    if (e > 0) out[n++] = ' ';
    n = Put(out, n, std::string_view(text, static_cast<std::size_t>(FormatAngle(reduction.degrees[e], 6, text))));
  }
  n = Put(out, n, split.end);
  result.outcome = RowOutcome::kReduced;
  return n;
}

// plain with --columns: the fields separated as plain rows separate them
// (a run of blanks or tabs, or a comma with blanks around it), any number of
// them; the three at the positions given are replaced in place with six
// decimals, every other byte of the line kept.
// Not inlined, so that the plain rows' own path in ReadRow stays as it was.
[[gnu::noinline]] std::size_t ReadPlainColumns(const RowSettings& settings, std::string_view line, char* out,
                                               RowResult& result, RowAngles& angles) {
  const SplitLine split = Split(line);
  const std::string_view body = split.body;
  if (Trim(body).empty() || body.front() == '#') return Passed(result, line, out);
  const int wanted = std::max({settings.positions[0], settings.positions[1], settings.positions[2]});
  std::string_view field[3];
  int count = 0;
  std::size_t pos = 0;
  while (pos < body.size() && IsBlank(body[pos])) ++pos;
  bool expect_field = true;
  while ((pos < body.size() || expect_field) && count < wanted) {
    const std::size_t start = pos;
    while (pos < body.size() && !IsBlank(body[pos]) && body[pos] != ',') ++pos;
    ++count;
    for (int e = 0; e < 3; ++e) {
      if (settings.positions[e] == count) field[e] = body.substr(start, pos - start);
    }
    while (pos < body.size() && IsBlank(body[pos])) ++pos;
    expect_field = pos < body.size() && body[pos] == ',';
    if (expect_field) {
      ++pos;
      while (pos < body.size() && IsBlank(body[pos])) ++pos;
    }
  }
  if (count < wanted) {
    std::snprintf(result.reason, sizeof result.reason, "%d field%s, --columns wants field %d", count,
                  count == 1 ? "" : "s", wanted);
    return Bad(result, line, out);
  }
  double degrees[3];
  if (!ReadAngles(field, degrees, result)) return Bad(result, line, out);
  for (int e = 0; e < 3; ++e) {
    angles.raw[e] = field[e];
    angles.quoted[e] = false;
    angles.comma[e] = false;
  }
  return AnglesRead(result, degrees, angles);
}

// CSV fields (RFC 4180) separated by delimiter: one at body[pos...]; sets
// the raw span and the content (inside the quotes for a quoted field,
// doubled quotes left as they are) and moves pos past the delimiter after
// it. False for a quoted field with text after its closing quote or
// without one.
bool NextCsvField(std::string_view body, char delimiter, std::size_t& pos, std::string_view& raw,
                  std::string_view& content, bool& quoted, bool& last) {
  const std::size_t start = pos;
  quoted = pos < body.size() && body[pos] == '"';
  if (quoted) {
    ++pos;
    for (;;) {
      if (pos >= body.size()) return false;
      if (body[pos] == '"') {
        if (pos + 1 < body.size() && body[pos + 1] == '"') {
          pos += 2;
          continue;
        }
        break;
      }
      ++pos;
    }
    content = body.substr(start + 1, pos - start - 1);
    ++pos;  // the closing quote
    if (pos < body.size() && body[pos] != delimiter) return false;
  } else {
    const void* next = std::memchr(body.data() + pos, delimiter, body.size() - pos);
    pos = next != nullptr ? static_cast<std::size_t>(static_cast<const char*>(next) - body.data()) : body.size();
    content = body.substr(start, pos - start);
  }
  raw = body.substr(start, pos - start);
  last = pos >= body.size();
  if (!last) ++pos;  // the delimiter
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (Lower(a[k]) != Lower(b[k])) return false;
  }
  return true;
}

// The column names each angle is known by, when --columns does not say.
// "Omega" and "omega" are the node and the perihelion in the catalogues'
// habit, so these two count in their own case only.
constexpr ColumnName kColumnNames[] = {
    {"inclination", 0, false},   {"incl", 0, false},     {"Incl.", 0, false},    {"i", 0, false},
    {"node", 1, false},          {"long_node", 1, false}, {"long_asc_node", 1, false},
    {"Node.", 1, false},         {"om", 1, false},        {"Omega", 1, true},
    {"perihelion", 2, false},    {"peri", 2, false},      {"Peri.", 2, false},    {"argp", 2, false},
    {"argperi", 2, false},       {"arg_peri", 2, false},  {"peri_arg", 2, false}, {"w", 2, false},
    {"omega", 2, true},
};

// Appends to a reason being built, cut at its end.
struct ReasonText {
  RowResult& result;
  std::size_t length = 0;
  void Put(std::string_view text) {
    for (char c : text) {
      if (length + 1 < sizeof result.reason) result.reason[length++] = c;
    }
    result.reason[length] = '\0';
  }
};

// The header names no column for angle e: the reason lists the header's
// names, the names the angle is known by and --columns.
void NoColumnReason(const RowSettings& settings, std::string_view body, char delimiter, int e, RowResult& result) {
  ReasonText text{result};
  text.Put("the header names no column for the ");
  text.Put(kAngleNames[e]);
  if (settings.columns[e].data() != nullptr) text.Put(" given with --columns");
  text.Put("; its names are");
  std::size_t pos = 0;
  bool last = false;
  constexpr std::size_t kShownHeader = 480;
  std::size_t shown_bytes = 0;
  for (int index = 0; !last; ++index) {
    std::string_view raw;
    std::string_view name;
    bool quoted = false;
    if (!NextCsvField(body, delimiter, pos, raw, name, quoted, last)) break;
    // Counted as shown (an escaped byte takes four) with the quotes and
    // comma around it, so that the names never crowd the accepted names
    // and --columns out of the reason.
    char shown[4 * 64];
    name = Trim(name).substr(0, 64);
    const std::size_t shown_length = ShowBytes(name, shown, sizeof shown) + 4;
    if (shown_bytes + shown_length > kShownHeader) {
      text.Put(" ...");
      break;
    }
    shown_bytes += shown_length;
    text.Put(index == 0 ? " '" : ", '");
    text.Put(std::string_view(shown, shown_length - 4));
    text.Put("'");
  }
  if (settings.columns[e].data() == nullptr) {
    text.Put("; the ");
    text.Put(kAngleNames[e]);
    text.Put(" is found as");
    bool first = true;
    for (const bool exact : {false, true}) {
      for (const ColumnName& known : kColumnNames) {
        if (known.angle != e || known.exact_case != exact) continue;
        text.Put(first ? " " : ", ");
        text.Put(known.name);
        text.Put(exact ? " (in this case only)" : "");
        first = false;
      }
      if (!exact) text.Put(" (in any case)");
    }
  }
  text.Put("; --columns I,N,P names the columns (names or positions from 1)");
}

std::size_t FatalHeader(RowResult& result, std::string_view line, char* out) {
  result.outcome = RowOutcome::kFatal;
  return Unchanged(line, out);
}

}  // namespace

bool ReduceAngles(const RowSettings& settings, const std::string_view (&text)[3], double (&degrees)[3],
                  RowResult& result) {
  if (!ReadAngles(text, degrees, result)) return false;
  RowReduction reduction{};
  ReduceAngles(settings, 1, &degrees[0], &degrees[1], &degrees[2], &reduction);
  if (!Reduced(reduction, result)) return false;
  for (int e = 0; e < 3; ++e) degrees[e] = reduction.degrees[e];
  return true;
}

namespace {

std::size_t ReadCsvHeader(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                          RowResult& result) {
  std::string_view body = Split(line).body;
  // A UTF-8 byte-order mark, which spreadsheets write at the start of a CSV
  // file, is no part of the first name; the line still passes unchanged.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const char delimiter = settings.delimiter != '\0' ? settings.delimiter : FindCsvDelimiter(body);
  std::size_t pos = 0;
  bool last = false;
  int fields = 0;
  for (int index = 0; !last; ++index) {
    std::string_view raw;
    std::string_view name;
    bool quoted = false;
    if (!NextCsvField(body, delimiter, pos, raw, name, quoted, last)) {
      std::snprintf(result.reason, sizeof result.reason, "the header's field %d is quoted wrongly", index + 1);
      return FatalHeader(result, line, out);
    }
    fields = index + 1;
    name = Trim(name);
    for (int e = 0; e < 3; ++e) {
      if (settings.positions[e] > 0 || !NamesAngle(e, name, settings)) continue;
      if (state.column[e] >= 0) {
        std::snprintf(result.reason, sizeof result.reason, "two columns for the %s (%d and %d)", kAngleNames[e],
                      state.column[e] + 1, index + 1);
        return FatalHeader(result, line, out);
      }
      state.column[e] = index;
    }
  }
  for (int e = 0; e < 3; ++e) {
    if (settings.positions[e] > fields) {
      std::snprintf(result.reason, sizeof result.reason,
                    "the header has %d field%s, --columns puts the %s in field %d", fields, fields == 1 ? "" : "s",
                    kAngleNames[e], settings.positions[e]);
      return FatalHeader(result, line, out);
    }
    if (settings.positions[e] > 0) state.column[e] = settings.positions[e] - 1;
  }
  for (int e = 0; e < 3; ++e) {
    if (state.column[e] < 0) {
      NoColumnReason(settings, body, delimiter, e, result);
      return FatalHeader(result, line, out);
    }
  }
  // A position given for one angle may be the column named for another.
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      if (state.column[a] == state.column[b]) {
        std::snprintf(result.reason, sizeof result.reason, "the %s and the %s are both in column %d",
                      kAngleNames[a], kAngleNames[b], state.column[a] + 1);
        return FatalHeader(result, line, out);
      }
    }
  }
  state.delimiter = delimiter;
  state.header_done = true;
  return Passed(result, line, out);
}

// An angle written with a decimal comma ("10,5868", as spreadsheets in
// much of Europe write it): read with a point in its place. False when the
// text has no comma, or one too long to hold (it does not read either way).
bool WithDecimalPoint(std::string_view text, char (&copy)[80], std::string_view& with_point) {
  if (text.size() >= sizeof copy || std::memchr(text.data(), ',', text.size()) == nullptr) return false;
  for (std::size_t k = 0; k < text.size(); ++k) copy[k] = text[k] == ',' ? '.' : text[k];
  with_point = std::string_view(copy, text.size());
  return true;
}

std::size_t ReadCsv(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                    RowResult& result, RowAngles& angles) {
  const SplitLine split = Split(line);
  const std::string_view body = split.body;
  if (body.empty()) return Passed(result, line, out);
  if (!state.header_done) return ReadCsvHeader(settings, state, line, out, result);

  std::string_view raw[3];
  std::string_view content[3];
  bool quoted[3] = {false, false, false};
  int found = 0;
  std::size_t pos = 0;
  bool last = false;
  for (int index = 0; !last && found < 3; ++index) {
    std::string_view field_raw;
    std::string_view field_content;
    bool field_quoted = false;
    if (!NextCsvField(body, state.delimiter, pos, field_raw, field_content, field_quoted, last)) {
      std::snprintf(result.reason, sizeof result.reason, "field %d is quoted wrongly", index + 1);
      return Bad(result, line, out);
    }
    for (int e = 0; e < 3; ++e) {
      if (state.column[e] == index) {
        raw[e] = field_raw;
        content[e] = Trim(field_content);
        quoted[e] = field_quoted;
        ++found;
      }
    }
  }
  for (int e = 0; e < 3; ++e) {
    if (raw[e].data() == nullptr) {
      std::snprintf(result.reason, sizeof result.reason, "no field for the %s (column %d)", kAngleNames[e],
                    state.column[e] + 1);
      return Bad(result, line, out);
    }
  }
  double degrees[3];
  bool comma[3];
  for (int e = 0; e < 3; ++e) {
    char copy[80];
    std::string_view text = content[e];
    comma[e] = WithDecimalPoint(content[e], copy, text);
    const AngleError error = ParseAngle(text, degrees[e]);
    if (error != AngleError::kNone) {
      FieldReason(result, e, AngleErrorText(error), content[e]);
      return Bad(result, line, out);
    }
  }
  for (int e = 0; e < 3; ++e) {
    angles.raw[e] = raw[e];
    angles.quoted[e] = quoted[e];
    angles.comma[e] = comma[e];
  }
  return AnglesRead(result, degrees, angles);
}

// csv, and plain rows by position: the fields read replaced in place.
std::size_t FinishFields(std::string_view line, const RowAngles& angles, const RowReduction& reduction, char* out,
                         RowResult& result) {
  if (!Reduced(reduction, result)) return Bad(result, line, out);
  const SplitLine split = Split(line);
  const std::size_t n = ReplaceFields(split.body, angles.raw, reduction.degrees, angles.quoted, angles.comma, out);
  result.outcome = RowOutcome::kReduced;
  return Put(out, n, split.end);
}

// The fixed columns of the one-line orbit formats (first and last column,
// counted from 1), in the order inclination, node, perihelion.
struct FixedLayout {
  std::size_t first[3];
  std::size_t last[3];
  int decimals;
};
// In the line the order is perihelion, node, inclination, so the columns descend here. Each field
// is 9 wide, which 123.45678 with its five decimals fills exactly.
constexpr FixedLayout kMinorPlanet = {{60, 49, 38}, {68, 57, 46}, 5};
// Each field is 8 wide, which 123.4567 with its four decimals fills exactly.
constexpr FixedLayout kComet = {{72, 62, 52}, {79, 69, 59}, 4};

// The catalogue's fixed form of an angle field (the whole field, all its
// columns): the point at its column, decimals digits after it up to the
// field's end, digits before it, and only blanks left of those.
bool HasFixedForm(std::string_view field, int decimals) {
  const std::size_t point = field.size() - static_cast<std::size_t>(decimals) - 1;
  if (field[point] != '.') return false;
  for (std::size_t k = point + 1; k < field.size(); ++k) {
    if (!IsDigit(field[k])) return false;
  }
  std::size_t k = point;
  while (k > 0 && IsDigit(field[k - 1])) --k;
  while (k > 0 && field[k - 1] == ' ') --k;
  return k == 0;
}

std::string_view FixedField(const FixedLayout& layout, std::string_view body, int e) {
  const std::size_t begin = layout.first[e] - 1;
  return body.substr(begin, layout.last[e] - begin);
}

// A node or perihelion argument that rounds up to 360 at the field's
// decimals is 0: the catalogue's fields hold [0, 360), and its readers
// reject or misread 360. Plain and csv keep epoch's digits.
std::size_t FoldFullCircle(char* text, std::size_t length, int decimals) {
  const auto zeros = static_cast<std::size_t>(decimals);
  if (length != 4 + zeros || std::memcmp(text, "360.", 4) != 0) return length;
  for (std::size_t k = 4; k < length; ++k) {
    if (text[k] != '0') return length;
  }
  text[0] = '0';
  text[1] = '.';
  std::memset(text + 2, '0', zeros);
  return 2 + zeros;
}

std::size_t ReadFixed(const FixedLayout& layout, std::string_view line, char* out, RowResult& result,
                      RowAngles& angles) {
  const std::string_view body = Split(line).body;
  std::string_view field[3];
  bool any = false;
  bool all = true;
  for (int e = 0; e < 3; ++e) {
    const std::size_t begin = layout.first[e] - 1;
    const std::size_t width = layout.last[e] - begin;
    field[e] = begin < body.size() ? Trim(body.substr(begin, width)) : std::string_view();
    any = any || !field[e].empty();
    all = all && !field[e].empty();
  }
  if (!any) return Passed(result, line, out);
  for (int e = 0; e < 3 && !all; ++e) {
    if (field[e].empty()) {
      std::snprintf(result.reason, sizeof result.reason, "no %s in columns %zu-%zu", kAngleNames[e], layout.first[e],
                    layout.last[e]);
      return Bad(result, line, out);
    }
  }
  for (int e = 0; e < 3; ++e) {
    if (body.size() < layout.last[e]) {
      std::snprintf(result.reason, sizeof result.reason, "the line ends inside the %s's columns %zu-%zu",
                    kAngleNames[e], layout.first[e], layout.last[e]);
      return Bad(result, line, out);
    }
  }
  for (int e = 0; e < 3; ++e) {
    const std::string_view raw = FixedField(layout, body, e);
    if (!HasFixedForm(raw, layout.decimals)) {
      char why[80];
      std::snprintf(why, sizeof why, "not the catalogue's form F%zu.%d in columns %zu-%zu", raw.size(),
                    layout.decimals, layout.first[e], layout.last[e]);
      FieldReason(result, e, why, raw);
      return Bad(result, line, out);
    }
  }
  double degrees[3];
  if (!ReadAngles(field, degrees, result)) return Bad(result, line, out);
  return AnglesRead(result, degrees, angles);
}

std::size_t FinishFixed(const FixedLayout& layout, std::string_view line, const RowReduction& reduction, char* out,
                        RowResult& result) {
  if (!Reduced(reduction, result)) return Bad(result, line, out);
  const double(&degrees)[3] = reduction.degrees;
  const std::size_t n = Unchanged(line, out);
  for (int e = 0; e < 3; ++e) {
    char text[epoch::kFormatBufferSize];
    auto length = static_cast<std::size_t>(FormatAngle(degrees[e], layout.decimals, text));
    // The node and perihelion; the inclination's field holds [0, 180].
    if (e > 0) length = FoldFullCircle(text, length, layout.decimals);
    const std::size_t width = layout.last[e] - layout.first[e] + 1;
    if (length > width) {
      std::snprintf(result.reason, sizeof result.reason, "the reduced %s %.*s is wider than its columns %zu-%zu",
                    kAngleNames[e], static_cast<int>(length), text, layout.first[e], layout.last[e]);
      return Bad(result, line, out);
    }
    char* field_out = out + layout.first[e] - 1;
    std::memset(field_out, ' ', width - length);
    std::memcpy(field_out + (width - length), text, length);
  }
  result.outcome = RowOutcome::kReduced;
  return n;
}

}  // namespace

bool IsDashLine(std::string_view line) {
  const std::string_view body = Split(line).body;
  // Without this an empty line would pass the loop and count as dashes.
  if (body.empty()) return false;
  for (char c : body) {
    if (c != '-') return false;
  }
  return true;
}

bool ReadsAsOrbit(const RowSettings& settings, std::string_view line) {
  if (settings.format != Format::kMpcMinor && settings.format != Format::kMpcComet) return false;
  const FixedLayout& layout = settings.format == Format::kMpcMinor ? kMinorPlanet : kComet;
  const std::string_view body = Split(line).body;
  for (int e = 0; e < 3; ++e) {
    if (body.size() < layout.last[e]) return false;
    const std::string_view field = FixedField(layout, body, e);
    double degrees = 0.0;
    if (!HasFixedForm(field, layout.decimals) || ParseAngle(Trim(field), degrees) != AngleError::kNone) return false;
  }
  return true;
}

std::span<const ColumnName> ColumnNames() { return kColumnNames; }

bool NamesAngle(int e, std::string_view name, const RowSettings& settings) {
  if (settings.columns[e].data() != nullptr) return SameNameIgnoringCase(name, settings.columns[e]);
  for (const ColumnName& known : kColumnNames) {
    if (known.angle == e && (known.exact_case ? name == known.name : SameNameIgnoringCase(name, known.name))) {
      return true;
    }
  }
  return false;
}

char FindCsvDelimiter(std::string_view header) {
  constexpr char kCandidates[] = {',', ';', '\t'};
  int count[3] = {0, 0, 0};
  bool in_quotes = false;
  for (char c : header) {
    if (c == '"') {
      in_quotes = !in_quotes;  // a doubled quote inside a field turns it twice
    } else if (!in_quotes) {
      for (int k = 0; k < 3; ++k) count[k] += c == kCandidates[k] ? 1 : 0;
    }
  }
  int best = 0;
  for (int k = 1; k < 3; ++k) {
    if (count[k] > count[best]) best = k;
  }
  return kCandidates[best];
}

char RecordDelimiter(const RowSettings& settings, const FileState& state) {
  return state.header_done ? state.delimiter : settings.delimiter;
}

bool CsvRecordContinues(std::string_view line, bool quote_open, char delimiter) {
  auto separates = [delimiter](char c) {
    return delimiter != '\0' ? c == delimiter : c == ',' || c == ';' || c == '\t';
  };
  bool field_start = !quote_open;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quote_open) {
      if (c == '"') {
        if (k + 1 < line.size() && line[k + 1] == '"') {
          ++k;
        } else {
          quote_open = false;
        }
      }
    } else if (c == '"' && field_start) {
      quote_open = true;
    }
    field_start = !quote_open && separates(c);
  }
  return quote_open;
}

std::size_t ReadRow(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                    RowResult& result, RowAngles& angles) {
  result.reason[0] = '\0';
  switch (settings.format) {
    case Format::kPlain:
      if (settings.positions[0] > 0) return ReadPlainColumns(settings, line, out, result, angles);
      return ReadPlain(line, out, result, angles);
    case Format::kCsv:
      return ReadCsv(settings, state, line, out, result, angles);
    case Format::kMpcMinor:
      return ReadFixed(kMinorPlanet, line, out, result, angles);
    case Format::kMpcComet:
      return ReadFixed(kComet, line, out, result, angles);
    case Format::kJson:
      break;  // objects, not lines: see ReduceJsonObject
  }
  return Bad(result, line, out);
}

std::size_t FinishRow(const RowSettings& settings, std::string_view line, const RowAngles& angles,
                      const RowReduction& reduction, char* out, RowResult& result) {
  result.reason[0] = '\0';
  switch (settings.format) {
    case Format::kPlain:
      if (settings.positions[0] > 0) return FinishFields(line, angles, reduction, out, result);
      return FinishPlain(line, reduction, out, result);
    case Format::kCsv:
      return FinishFields(line, angles, reduction, out, result);
    case Format::kMpcMinor:
      return FinishFixed(kMinorPlanet, line, reduction, out, result);
    case Format::kMpcComet:
      return FinishFixed(kComet, line, reduction, out, result);
    case Format::kJson:
      break;  // objects, not lines: see ReduceJsonObject
  }
  return Bad(result, line, out);
}

std::size_t ReduceRow(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                      RowResult& result) {
  RowAngles angles{};
  const std::size_t n = ReadRow(settings, state, line, out, result, angles);
  if (result.outcome != RowOutcome::kAngles) return n;
  double degrees[3] = {angles.degrees[0], angles.degrees[1], angles.degrees[2]};
  RowReduction reduction{};
  ReduceAngles(settings, 1, &degrees[0], &degrees[1], &degrees[2], &reduction);
  return FinishRow(settings, line, angles, reduction, out, result);
}

}  // namespace orlax::epoch_cli
