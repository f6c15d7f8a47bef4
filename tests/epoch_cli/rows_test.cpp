// The row formats one line at a time: where the angles are found, what
// replaces them, what is copied as it is and what is a bad row.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epoch/angles.h"
#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

// FormatAngle writes into the buffer and returns the length it used; the string is built from that
// length, so nothing here relies on a terminating zero.
std::string Angle(double degrees, int decimals) {
  char out[80];
  return std::string(out, static_cast<std::size_t>(FormatAngle(degrees, decimals, out)));
}

// The three reduced values as the formats print them, from 1950 to 2000.
std::vector<std::string> Reduced(double i, double n, double w, int decimals = 6, double from = 1950, double to = 2000) {
  // StartAngles runs before the reduction. Tests that expect reduced values call this helper
  // before Check, so the rows they check also run after it; a test that skips the helper has to
  // call StartAngles itself.
  epoch::StartAngles();
  const epoch::ReducedElements r = epoch::TryReduceElements(from, to, i, n, w);
  // The order is inclination, node, perihelion, so tests use r[0], r[1] and r[2]. The catalogue
  // lines hold the same angles in the reverse order.
  return {Angle(r.inclination, decimals), Angle(r.node, decimals), Angle(r.perihelion, decimals)};
}

struct Row {
  std::string line;
  RowOutcome outcome;
  // Because empty stands for the line itself, every passed, bad or fatal row that leaves this out
  // also checks that the line comes back byte for byte.
  std::string out{};          // expected output; empty: the line unchanged
  std::string reason_part{};  // for bad rows
};

// One FileState lives through the whole list, so the order of rows matters: in a CSV list the
// header must come before the data rows that depend on its columns. A test that needs a fresh
// state calls Check again.
void Check(const RowSettings& settings, const std::vector<Row>& rows) {
  FileState state;
  static char out[kMaxLine + 64];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    RowResult result;
    const std::size_t n = ReduceRow(settings, state, r.line, out, result);
    EXPECT_EQ(result.outcome, r.outcome) << result.reason;
    // The buffer is static and keeps bytes of earlier rows, so only the first n bytes count as
    // this row's output.
    EXPECT_EQ(std::string(out, n), r.out.empty() ? r.line : r.out);
    if (!r.reason_part.empty()) {
      EXPECT_NE(std::string(result.reason).find(r.reason_part), std::string::npos) << result.reason;
    }
  }
}

std::string Join(const std::vector<std::string>& v, const std::string& end) {
  return v[0] + " " + v[1] + " " + v[2] + end;
}

TEST(RowsTest, Plain) {
  const RowSettings plain{1950, 2000, Format::kPlain, {}};
  const auto standard = Reduced(10, 100, 200);
  // The first row pins literal numbers; the other reduced rows take theirs from Reduced and so
  // check parsing and layout. Tabs, commas and extra blanks all come out as one blank, while the
  // line ending, or its absence, is kept. The row with -260 and 920 shows that angles outside one
  // turn are taken: -260 + 360 = 100 and 920 - 720 = 200.
  Check(plain, {
                   {"10 100 200\n", RowOutcome::kReduced, "9.998249 100.662551 200.036237\n"},
                   {"10\t100,200\r\n", RowOutcome::kReduced, Join(standard, "\r\n")},
                   {"  10 , 100 ,\t200  ", RowOutcome::kReduced, Join(standard, "")},
                   {"10,100,200\n", RowOutcome::kReduced, Join(standard, "\n")},
                   {"0 -260 920\n", RowOutcome::kReduced, Join(Reduced(0, -260, 920), "\n")},
                   {"# a comment 1 2 3\n", RowOutcome::kPassed},
                   {"\n", RowOutcome::kPassed},
                   {"\r\n", RowOutcome::kPassed},
                   {" \t \n", RowOutcome::kPassed},
                   {"10 100\n", RowOutcome::kBad, "", "2 fields"},
                   {"10 100 200 5\n", RowOutcome::kBad, "", "more than three"},
                   {"10,,200\n", RowOutcome::kBad, "", "node: an empty field"},
                   {"10,100,\n", RowOutcome::kBad, "", "perihelion: an empty field"},
                   {",10 100\n", RowOutcome::kBad, "", "inclination: an empty field"},
                   {"10 inf 200\n", RowOutcome::kBad, "", "node: not a number: 'inf'"},
                   {"10 100 1e400\n", RowOutcome::kBad, "", "beyond the range of a double"},
                   {"10 100 200;\n", RowOutcome::kBad, "", "not a number"},
               });
}

TEST(RowsTest, AFaultIsABadRowWithItsPlace) {
  // Years far apart make the inclination of the ecliptic overflow a double.
  const RowSettings far{1e200, 0, Format::kPlain, {}};
  // This test expects no reduced values and so never goes through Reduced, hence the direct call.
  epoch::StartAngles();
  // The reason is matched only up to the colon after 0105, so the rest of the place is left open.
  // The line itself must still come out unchanged.
  Check(far, {{"10 100 200\n", RowOutcome::kBad, "", "floating-point overflow (run-time error 205 at 0105:"}});
}

TEST(RowsTest, Csv) {
  const RowSettings csv{1950, 2000, Format::kCsv, {}};
  const auto r = Reduced(10, 100, 200);
  // The blank first line passes without being taken for the header. The header then puts the
  // angles in columns 2, 3 and 5, whatever the case or quoting of the names, and column 4 is
  // copied. A comma, a doubled quote or a line break inside quotes does not shift the columns.
  // Quotes and blanks around an angle are dropped when it is replaced.
  Check(csv, {
                 {"\n", RowOutcome::kPassed},
                 {"name,\"I\",Node,epoch,W,\"note, with comma\"\r\n", RowOutcome::kPassed},
                 {"\"Ceres, 1\",10,100,2451545.0,200,\"say \"\"hi\"\"\"\r\n", RowOutcome::kReduced,
                  "\"Ceres, 1\"," + r[0] + "," + r[1] + ",2451545.0," + r[2] + ",\"say \"\"hi\"\"\"\r\n"},
                 {"x,\"10\", 100 ,,200\n", RowOutcome::kReduced, "x," + r[0] + "," + r[1] + ",," + r[2] + "\n"},
                 {"x,10,100,,200", RowOutcome::kReduced, "x," + r[0] + "," + r[1] + ",," + r[2]},
                 {"x,10,100\n", RowOutcome::kBad, "", "no field for the argument of perihelion (column 5)"},
                 {"x,10,abc,,200\n", RowOutcome::kBad, "", "node: not a number"},
                 {"x,\"10\"z,100,,200\n", RowOutcome::kBad, "", "field 2 is quoted wrongly"},
                 {"\"a\nb\",10,100,,200\n", RowOutcome::kReduced, "\"a\nb\"," + r[0] + "," + r[1] + ",," + r[2] + "\n"},
             });
}

TEST(RowsTest, CsvHeaders) {
  struct Header {
    std::string header;
    std::string columns[3];
    RowOutcome outcome;
    std::string reason_part;
  };
  // An empty columns list means the names are found by their known spellings. Names given in the
  // settings replace those spellings and match without regard to case, as "A" finds "a". The
  // byte-order mark must not become part of the first name, with or without quotes. A missing or
  // doubled column is fatal, not just a bad row, since no later row could be placed.
  const Header headers[] = {
      {"inclination,long_node,argp\n", {}, RowOutcome::kPassed, ""},
      {"INCL,OM,PERI\n", {}, RowOutcome::kPassed, ""},
      {"\xEF\xBB\xBFinclination,node,w\r\n", {}, RowOutcome::kPassed, ""},  // a spreadsheet's byte-order mark
      {"\xEF\xBB\xBF\"i\",node,w\n", {}, RowOutcome::kPassed, ""},
      {"\xEF\xBB\xBFx,node,w\n", {"x", "node", "w"}, RowOutcome::kPassed, ""},
      {"a,b,c\n", {"A", "b", "C"}, RowOutcome::kPassed, ""},
      {"i,node\n", {}, RowOutcome::kFatal, "no column for the argument of perihelion"},
      {"i,incl,node,w\n", {}, RowOutcome::kFatal, "two columns for the inclination (1 and 2)"},
      {"i,node,w\n", {"x", "node", "w"}, RowOutcome::kFatal, "inclination given with --columns"},
  };
  for (const Header& h : headers) {
    SCOPED_TRACE(h.header);
    RowSettings s{1950, 2000, Format::kCsv, {}};
    for (int c = 0; c < 3; ++c) {
      if (!h.columns[c].empty()) s.columns[c] = h.columns[c];
    }
    // Each header gets its own call and so its own FileState; otherwise a second header would be
    // read as a data row.
    Check(s, {{h.header, h.outcome, "", h.reason_part}});
  }
}

TEST(RowsTest, CsvRecordsOverSeveralLines) {
  // The second argument tells whether a quoted field is already open when the line starts, and the
  // result tells whether one is still open at its end.
  EXPECT_FALSE(CsvRecordContinues("a,b,c\n", false));
  EXPECT_TRUE(CsvRecordContinues("a,\"b\n", false));
  EXPECT_FALSE(CsvRecordContinues("still b\",c\n", true));
  EXPECT_TRUE(CsvRecordContinues("\"\"\"\n", false));   // an escaped quote, the field still open
  EXPECT_FALSE(CsvRecordContinues("a\"b,c\n", false));  // a quote inside an unquoted field
}

// A minor-planet line of the real width (202 bytes) and a comet line (160),
// with their angle fields at the catalogues' columns.
std::string MinorPlanetLine(const char* peri, const char* node, const char* incl) {
  std::string line = "00001    3.34  0.15 K2555 188.70269";
  // The filler makes a change to any byte outside the angle fields show up in the comparison.
  line.resize(202, '*');
  // Offsets count from 0 and the columns in the messages from 1, so offset 48 with width 9 is
  // columns 49-57. Each argument must be exactly 9 characters, or the fields after it would move.
  line.replace(37, 9, peri);
  line.replace(48, 9, node);
  line.replace(59, 9, incl);
  line[36] = line[46] = line[47] = line[57] = line[58] = line[68] = ' ';
  return line;
}

std::string CometLine(const char* peri, const char* node, const char* incl) {
  std::string line = "0001P         1986 02  9.4589  0.574872  0.967143";
  // Here the filler also stands directly beside the angle fields, so a value written one byte too
  // wide would overwrite a '#'.
  line.resize(160, '#');
  line.replace(51, 8, peri);
  line.replace(61, 8, node);
  line.replace(71, 8, incl);
  return line;
}

TEST(RowsTest, MinorPlanets) {
  const RowSettings mpc{2000, 2050, Format::kMpcMinor, {}};
  const auto r = Reduced(10.58769, 80.25497, 73.42179, 5, 2000, 2050);
  const std::string line = MinorPlanetLine(" 73.42179", " 80.25497", " 10.58769");
  std::string expected = line;
  // Pads on the left: "73.42179" has 8 characters and gets one blank in a field of 9. The
  // subtraction is unsigned, so the text must not be longer than the field.
  auto right = [](const std::string& s, std::size_t width) { return std::string(width - s.size(), ' ') + s; };
  expected.replace(37, 9, right(r[2], 9));
  expected.replace(48, 9, right(r[1], 9));
  expected.replace(59, 9, right(r[0], 9));
  // A line with all three fields blank, or one that ends before them, is passed as text. One blank
  // field among filled ones is bad, and so is a line cut at 64 characters, which ends inside
  // columns 60-68.
  Check(mpc, {
                 {line + "\n", RowOutcome::kReduced, expected + "\n"},
                 {line + "\r\n", RowOutcome::kReduced, expected + "\r\n"},
                 {line, RowOutcome::kReduced, expected},
                 {"\n", RowOutcome::kPassed},
                 {MinorPlanetLine("         ", "         ", "         ") + "\n", RowOutcome::kPassed},
                 {"Short text line\n", RowOutcome::kPassed},
                 {MinorPlanetLine(" 73.42179", "         ", " 10.58769") + "\n", RowOutcome::kBad, "",
                  "no node in columns 49-57"},
                 {MinorPlanetLine(" 73.4x179", " 80.25497", " 10.58769") + "\n", RowOutcome::kBad, "",
                  "argument of perihelion: not a number"},
                 {line.substr(0, 64) + "\n", RowOutcome::kBad, "", "ends inside the inclination's columns 60-68"},
             });
  // The line ending does not count, a blank among the dashes does, and a line without dashes is no
  // dash line.
  EXPECT_TRUE(IsDashLine("-----\r\n"));
  EXPECT_FALSE(IsDashLine("--- --\n"));
  EXPECT_FALSE(IsDashLine("\n"));
}

TEST(RowsTest, Comets) {
  const RowSettings mpc{2000, 1950, Format::kMpcComet, {}};
  const auto r = Reduced(162.2422, 59.0988, 112.2128, 4, 2000, 1950);
  const std::string line = CometLine("112.2128", " 59.0988", "162.2422");
  std::string expected = line;
  auto right = [](const std::string& s, std::size_t width) { return std::string(width - s.size(), ' ') + s; };
  expected.replace(51, 8, right(r[2], 8));
  expected.replace(61, 8, right(r[1], 8));
  expected.replace(71, 8, right(r[0], 8));
  Check(mpc, {{line + "\n", RowOutcome::kReduced, expected + "\n"}});
  // Other bytes kept: only the three fields changed.
  for (std::size_t k = 0; k < line.size(); ++k) {
    // Check has already compared the output with expected; this loop shows that expected itself
    // differs from the input only inside the three fields, so the two together prove the other
    // bytes were kept.
    const bool in_field = (k >= 51 && k < 59) || (k >= 61 && k < 69) || (k >= 71 && k < 79);
    if (!in_field) {
      ASSERT_EQ(expected[k], line[k]) << k;
    }
  }
}

}  // namespace
}  // namespace orlax::epoch_cli
