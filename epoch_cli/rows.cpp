// The row formats: where the three angles of an orbit are in a line, and how
// the reduced ones replace them.

#include <cstdio>
#include <cstring>

#include "epoch/numbers.h"
#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

constexpr const char* kAngleNames[3] = {"inclination", "node", "argument of perihelion"};

// A line split into its text and its line end (CR LF, LF or none).
struct SplitLine {
  std::string_view body;
  std::string_view end;
};

SplitLine Split(std::string_view line) {
  std::size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') {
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
  std::memcpy(out + n, text.data(), text.size());
  return n + text.size();
}

std::size_t Unchanged(std::string_view line, char* out) { return Put(out, 0, line); }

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

// CSV fields (RFC 4180): one at body[pos...]; sets the raw span and the
// content (inside the quotes for a quoted field, doubled quotes left as
// they are) and moves pos past the comma after it. False for a quoted field
// with text after its closing quote or without one.
bool NextCsvField(std::string_view body, std::size_t& pos, std::string_view& raw, std::string_view& content,
                  bool& last) {
  const std::size_t start = pos;
  if (pos < body.size() && body[pos] == '"') {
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
    if (pos < body.size() && body[pos] != ',') return false;
  } else {
    while (pos < body.size() && body[pos] != ',') ++pos;
    content = body.substr(start, pos - start);
  }
  raw = body.substr(start, pos - start);
  last = pos >= body.size();
  if (!last) ++pos;  // the comma
  return true;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k];
    char y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The column names each angle is known by, when --columns does not say.
constexpr std::string_view kInclinationNames[] = {"inclination", "incl", "i"};
constexpr std::string_view kNodeNames[] = {"node", "long_node", "om"};
constexpr std::string_view kPerihelionNames[] = {"perihelion", "peri", "argp", "w"};

bool NamesAngle(int e, std::string_view name, const RowSettings& settings) {
  if (settings.columns[e].data() != nullptr) return SameNameIgnoringCase(name, settings.columns[e]);
  auto any = [&](const auto& names) {
    for (std::string_view known : names) {
      if (SameNameIgnoringCase(name, known)) return true;
    }
    return false;
  };
  return e == 0 ? any(kInclinationNames) : e == 1 ? any(kNodeNames) : any(kPerihelionNames);
}

std::size_t ReadCsvHeader(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                          RowResult& result) {
  std::string_view body = Split(line).body;
  // A UTF-8 byte-order mark, which spreadsheets write at the start of a CSV
  // file, is no part of the first name; the line still passes unchanged.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  std::size_t pos = 0;
  bool last = false;
  for (int index = 0; !last; ++index) {
    std::string_view raw;
    std::string_view name;
    if (!NextCsvField(body, pos, raw, name, last)) {
      result.outcome = RowOutcome::kFatal;
      std::snprintf(result.reason, sizeof result.reason, "the header's field %d is quoted wrongly", index + 1);
      return Unchanged(line, out);
    }
    name = Trim(name);
    for (int e = 0; e < 3; ++e) {
      if (!NamesAngle(e, name, settings)) continue;
      if (state.column[e] >= 0) {
        result.outcome = RowOutcome::kFatal;
        std::snprintf(result.reason, sizeof result.reason, "two columns for the %s (%d and %d)", kAngleNames[e],
                      state.column[e] + 1, index + 1);
        return Unchanged(line, out);
      }
      state.column[e] = index;
    }
  }
  for (int e = 0; e < 3; ++e) {
    if (state.column[e] < 0) {
      result.outcome = RowOutcome::kFatal;
      std::snprintf(result.reason, sizeof result.reason, "the header names no column for the %s%s", kAngleNames[e],
                    settings.columns[e].data() != nullptr ? " given with --columns" : "");
      return Unchanged(line, out);
    }
  }
  state.header_done = true;
  return Passed(result, line, out);
}

std::size_t ReadCsv(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                    RowResult& result, RowAngles& angles) {
  const SplitLine split = Split(line);
  const std::string_view body = split.body;
  if (body.empty()) return Passed(result, line, out);
  if (!state.header_done) return ReadCsvHeader(settings, state, line, out, result);

  std::string_view raw[3];
  std::string_view content[3];
  int found = 0;
  std::size_t pos = 0;
  bool last = false;
  for (int index = 0; !last && found < 3; ++index) {
    std::string_view field_raw;
    std::string_view field_content;
    if (!NextCsvField(body, pos, field_raw, field_content, last)) {
      std::snprintf(result.reason, sizeof result.reason, "field %d is quoted wrongly", index + 1);
      return Bad(result, line, out);
    }
    for (int e = 0; e < 3; ++e) {
      if (state.column[e] == index) {
        raw[e] = field_raw;
        content[e] = Trim(field_content);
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
  if (!ReadAngles(content, degrees, result)) return Bad(result, line, out);
  for (int e = 0; e < 3; ++e) angles.raw[e] = raw[e];
  return AnglesRead(result, degrees, angles);
}

std::size_t FinishCsv(std::string_view line, const RowAngles& angles, const RowReduction& reduction, char* out,
                      RowResult& result) {
  if (!Reduced(reduction, result)) return Bad(result, line, out);
  const SplitLine split = Split(line);
  const std::string_view body = split.body;
  const std::string_view(&raw)[3] = angles.raw;
  const double(&degrees)[3] = reduction.degrees;

  // The body with the three raw fields replaced, in the order they stand.
  std::size_t n = 0;
  const char* copied = body.data();
  for (int done = 0; done < 3; ++done) {
    int next = -1;
    for (int e = 0; e < 3; ++e) {
      if (raw[e].data() >= copied && (next < 0 || raw[e].data() < raw[next].data())) next = e;
    }
    n = Put(out, n, std::string_view(copied, static_cast<std::size_t>(raw[next].data() - copied)));
    char text[epoch::kFormatBufferSize];
    n = Put(out, n, std::string_view(text, static_cast<std::size_t>(FormatAngle(degrees[next], 6, text))));
    copied = raw[next].data() + raw[next].size();
  }
  n = Put(out, n, std::string_view(copied, static_cast<std::size_t>(body.data() + body.size() - copied)));
  n = Put(out, n, split.end);
  result.outcome = RowOutcome::kReduced;
  return n;
}

// The fixed columns of the one-line orbit formats (first and last column,
// counted from 1), in the order inclination, node, perihelion.
struct FixedLayout {
  std::size_t first[3];
  std::size_t last[3];
  int decimals;
};
constexpr FixedLayout kMinorPlanet = {{60, 49, 38}, {68, 57, 46}, 5};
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

bool CsvRecordContinues(std::string_view line, bool quote_open) {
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
    field_start = !quote_open && c == ',';
  }
  return quote_open;
}

std::size_t ReadRow(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                    RowResult& result, RowAngles& angles) {
  result.reason[0] = '\0';
  switch (settings.format) {
    case Format::kPlain:
      return ReadPlain(line, out, result, angles);
    case Format::kCsv:
      return ReadCsv(settings, state, line, out, result, angles);
    case Format::kMpcMinor:
      return ReadFixed(kMinorPlanet, line, out, result, angles);
    case Format::kMpcComet:
      return ReadFixed(kComet, line, out, result, angles);
  }
  return Bad(result, line, out);
}

std::size_t FinishRow(const RowSettings& settings, std::string_view line, const RowAngles& angles,
                      const RowReduction& reduction, char* out, RowResult& result) {
  result.reason[0] = '\0';
  switch (settings.format) {
    case Format::kPlain:
      return FinishPlain(line, reduction, out, result);
    case Format::kCsv:
      return FinishCsv(line, angles, reduction, out, result);
    case Format::kMpcMinor:
      return FinishFixed(kMinorPlanet, line, reduction, out, result);
    case Format::kMpcComet:
      return FinishFixed(kComet, line, reduction, out, result);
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
