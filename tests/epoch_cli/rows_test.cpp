// The row formats one line at a time: where the angles are found, what
// replaces them, what is copied as it is and what is a bad row.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "epoch/angles.h"
#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

std::string Angle(double degrees, int decimals) {
  char out[80];
  return std::string(out, static_cast<std::size_t>(FormatAngle(degrees, decimals, out)));
}

// The three reduced values as the formats print them, from 1950 to 2000.
std::vector<std::string> Reduced(double i, double n, double w, int decimals = 6, double from = 1950, double to = 2000) {
  epoch::StartAngles();
  const epoch::ReducedElements r = epoch::TryReduceElements(from, to, i, n, w);
  return {Angle(r.inclination, decimals), Angle(r.node, decimals), Angle(r.perihelion, decimals)};
}

struct Row {
  std::string line;
  RowOutcome outcome;
  std::string out{};          // expected output; empty: the line unchanged
  std::string reason_part{};  // for bad rows
};

void Check(const RowSettings& settings, const std::vector<Row>& rows) {
  FileState state;
  static char out[kMaxLine + 64];
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    RowResult result;
    const std::size_t n = ReduceRow(settings, state, r.line, out, result);
    EXPECT_EQ(result.outcome, r.outcome) << result.reason;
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
  epoch::StartAngles();
  Check(far, {{"10 100 200\n", RowOutcome::kBad, "", "floating-point overflow (run-time error 205 at 0105:"}});
}

TEST(RowsTest, Csv) {
  const RowSettings csv{1950, 2000, Format::kCsv, {}};
  const auto r = Reduced(10, 100, 200);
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
    Check(s, {{h.header, h.outcome, "", h.reason_part}});
  }
}

TEST(RowsTest, CsvRecordsOverSeveralLines) {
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
  line.resize(202, '*');
  line.replace(37, 9, peri);
  line.replace(48, 9, node);
  line.replace(59, 9, incl);
  line[36] = line[46] = line[47] = line[57] = line[58] = line[68] = ' ';
  return line;
}

std::string CometLine(const char* peri, const char* node, const char* incl) {
  std::string line = "0001P         1986 02  9.4589  0.574872  0.967143";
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
  auto right = [](const std::string& s, std::size_t width) { return std::string(width - s.size(), ' ') + s; };
  expected.replace(37, 9, right(r[2], 9));
  expected.replace(48, 9, right(r[1], 9));
  expected.replace(59, 9, right(r[0], 9));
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
                  "argument of perihelion: not the catalogue's form F9.5 in columns 38-46: ' 73.4x179'"},
                 {line.substr(0, 64) + "\n", RowOutcome::kBad, "", "ends inside the inclination's columns 60-68"},
             });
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
    const bool in_field = (k >= 51 && k < 59) || (k >= 61 && k < 69) || (k >= 71 && k < 79);
    if (!in_field) {
      ASSERT_EQ(expected[k], line[k]) << k;
    }
  }
}

// An angle field is read only in the catalogue's fixed form; anything else
// in its columns, even what reads as a number, makes the line a bad row.
TEST(RowsTest, CatalogueFieldsInTheirFixedFormOnly) {
  const struct {
    const char* minor;  // F9.5, the node of a minor planet
    const char* comet;  // F8.4, the node of a comet
    bool reads;
  } cases[] = {
      {" 80.25497", " 80.2549", true},
      {"  0.25497", "  0.2549", true},
      {"   .25497", "   .2549", true},   // no digit before the point, as Fortran may write it
      {"080.25497", "080.2549", true},   // a leading zero
      {" 80.2549 ", " 80.254 ", false},  // a point one column off, a blank on the right
      {"  80.2549", "  80.254", false},
      {"80.254970", "80.25490", false},
      {"   80.255", "   80.25", false},
      {"      80.", "     80.", false},
      {"       80", "      80", false},
      {"-80.25497", "-80.2549", false},  // a sign
      {"+80.25497", "+80.2549", false},
      {" 8O.25497", " 8O.2549", false},  // a letter
      {" 80.2549x", " 80.254x", false},
      {"8.0254e01", "8.025e01", false},  // reads as a number, not in the form
      {"\t80.25497", "\t80.2549", false},  // a tab is no blank of the form
      {"8 0.25497", "8 0.2549", false},  // a blank among the digits
      {" 80..5497", " 80..549", false},
  };
  epoch::StartAngles();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minor);
    const std::string minor = MinorPlanetLine(" 73.42179", c.minor, " 10.58769") + "\n";
    const std::string comet = CometLine("112.2128", c.comet, "162.2422") + "\n";
    const RowSettings minor_settings{2000, 2050, Format::kMpcMinor, {}};
    const RowSettings comet_settings{2000, 2050, Format::kMpcComet, {}};
    if (c.reads) {
      static char out[kMaxLine + 64];
      RowResult result;
      FileState state;
      ReduceRow(minor_settings, state, minor, out, result);
      EXPECT_EQ(result.outcome, RowOutcome::kReduced) << result.reason;
      ReduceRow(comet_settings, state, comet, out, result);
      EXPECT_EQ(result.outcome, RowOutcome::kReduced) << result.reason;
    } else {
      Check(minor_settings, {{minor, RowOutcome::kBad, "", "node: not the catalogue's form F9.5 in columns 49-57"}});
      Check(comet_settings, {{comet, RowOutcome::kBad, "", "node: not the catalogue's form F8.4 in columns 62-69"}});
    }
    EXPECT_EQ(ReadsAsOrbit(minor_settings, minor), c.reads);
    EXPECT_EQ(ReadsAsOrbit(comet_settings, comet), c.reads);
  }
  // Each catalogue's lines read as orbits in their own format only.
  const RowSettings minor_settings{2000, 2050, Format::kMpcMinor, {}};
  const RowSettings comet_settings{2000, 2050, Format::kMpcComet, {}};
  const std::string ceres =
      "00001    3.34  0.15 K2555 188.70269   73.42179   80.25497   10.58769  0.0789175  0.21411523   2.7656685";
  const std::string halley = "0001P         1986 02  9.4589  0.574872  0.967143  111.8657   58.8601  162.2422  20240614";
  EXPECT_TRUE(ReadsAsOrbit(minor_settings, ceres));
  EXPECT_FALSE(ReadsAsOrbit(comet_settings, ceres));
  EXPECT_TRUE(ReadsAsOrbit(comet_settings, halley));
  EXPECT_FALSE(ReadsAsOrbit(minor_settings, halley));
}

// A node (e = 1) or perihelion argument (e = 2) of the given decimals,
// and an inclination (a whole number of degrees) to go with it, whose
// reduction lies a hair below 360: it rounds up to 360 at those decimals.
// Found by trying the values near 360 minus the turn the reduction gives
// there; the other angle is 80.
std::string RoundingTo360(int e, int decimals, double from, double to, double& i) {
  epoch::StartAngles();
  auto reduced = [&](double v) {
    const epoch::ReducedElements r =
        e == 1 ? epoch::TryReduceElements(from, to, i, v, 80) : epoch::TryReduceElements(from, to, i, 80, v);
    return e == 1 ? r.node : r.perihelion;
  };
  const double step = decimals == 5 ? 1e-5 : 1e-4;
  for (i = 10; i < 60; ++i) {
    const double turn = reduced(359.99) - 359.99;
    for (int k = -5; k <= 5; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", decimals, 360.0 - turn + k * step);
      if (Angle(reduced(std::atof(text)), decimals).starts_with("360.")) return text;
    }
  }
  return "";
}

TEST(RowsTest, ANodeOrPerihelionRoundingTo360IsZeroInCatalogueFields) {
  const struct {
    Format format;
    int decimals;
    const char* zero;
  } formats[] = {{Format::kMpcMinor, 5, "  0.00000"}, {Format::kMpcComet, 4, "  0.0000"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.zero);
    // Equal years keep a node, up to rounding.
    const RowSettings same{2000, 2000, f.format, {}};
    const RowSettings apart{2000, 2050, f.format, {}};
    const std::size_t width = static_cast<std::size_t>(f.decimals) + 4;
    auto line = [&](const std::string& w, const std::string& n, const std::string& i) {
      auto right = [&](const std::string& t) { return std::string(width - t.size(), ' ') + t; };
      return f.format == Format::kMpcMinor ? MinorPlanetLine(right(w).c_str(), right(n).c_str(), right(i).c_str())
                                           : CometLine(right(w).c_str(), right(n).c_str(), right(i).c_str());
    };
    auto field = [&](const std::string& out, int e) {
      const std::size_t first[2][3] = {{59, 48, 37}, {71, 61, 51}};
      return out.substr(first[f.format == Format::kMpcMinor ? 0 : 1][e], width);
    };
    static char out[kMaxLine + 64];
    FileState state;
    RowResult result;

    auto fixed = [&](double v) {
      char text[32];
      std::snprintf(text, sizeof text, "%.*f", f.decimals, v);
      return std::string(text);
    };

    // A perihelion, then a node, rounding up to 360.
    for (int e = 2; e > 0; --e) {
      double i = 0;
      const std::string v = RoundingTo360(e, f.decimals, 2000, 2050, i);
      ASSERT_FALSE(v.empty());
      const std::string in = e == 2 ? line(v, fixed(80), fixed(i)) : line(fixed(80), v, fixed(i));
      const std::string reduced(out, ReduceRow(apart, state, in + "\n", out, result));
      ASSERT_EQ(result.outcome, RowOutcome::kReduced) << result.reason;
      EXPECT_EQ(field(reduced, e), f.zero) << v;
    }
    // Just below, the value stays as it rounds.
    const std::string reduced(out, ReduceRow(same, state, line(fixed(80), fixed(359.99), fixed(10)) + "\n", out, result));
    EXPECT_EQ(field(reduced, 1), fixed(359.99));
  }
}

TEST(RowsTest, BytesOfARowInItsReasonAreShownEscaped) {
  const RowSettings plain{1950, 2000, Format::kPlain, {}};
  using namespace std::string_literals;
  Check(plain, {
                   {"10 \x1b]0;x\x07 200\n", RowOutcome::kBad, "", "node: not a number: '\\x1b]0;x\\x07'"},
                   {"10 1\0002 200\n"s, RowOutcome::kBad, "", "node: not a number: '1\\x002'"},
                   {"10 1\xff\xc3( 200\n", RowOutcome::kBad, "", "node: not a number: '1\\xff\\xc3('"},
                   {"10 a\\b 200\n", RowOutcome::kBad, "", "node: not a number: 'a\\\\b'"},
               });
  // A long text is cut in the message after 40 of its bytes, never inside
  // an escape.
  Check(plain, {{"10 " + std::string(50, '\x1b') + " 200\n", RowOutcome::kBad, "",
                 "'" + [] {
                   std::string e;
                   for (int k = 0; k < 40; ++k) e += "\\x1b";
                   return e;
                 }() + "...'"}});
}

TEST(RowsTest, ShowBytes) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"plain text, 1.5", "plain text, 1.5"},
      {"\x1b]0;x\x07", "\\x1b]0;x\\x07"},
      {"a\0b"s, "a\\x00b"},
      {"\t\r\n\x7f", "\\x09\\x0d\\x0a\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\x8d"},  // UTF-8 as it is
      {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},      // a C1 control (CSI) in UTF-8
      {"\xc2\xa0", "\xc2\xa0"},                  // U+00A0, the first character after C1
      {"\xff\xfe", "\\xff\\xfe"},                // never UTF-8
      {"\xc3(", "\\xc3("},                        // a sequence cut by another byte
      {"\xe2\x82", "\\xe2\\x82"},                // cut by the end
      {"\xc0\xaf", "\\xc0\\xaf"},                // an overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},      // an overlong '/' in three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},      // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},   // U+10FFFF itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    char out[128];
    EXPECT_EQ(std::string(out, ShowBytes(c.bytes, out, sizeof out)), c.shown);
  }
  // The room is kept, and no escape is cut.
  char out[6];
  EXPECT_EQ(std::string(out, ShowBytes("ab\x1b", out, 5)), "ab");
  EXPECT_EQ(std::string(out, ShowBytes("ab\x1b", out, 6)), "ab\\x1b");
  // A sequence cut where the bytes to show end is escaped, though the bytes
  // after them in memory would complete it.
  const std::string_view whole = "\xe2\x82\xac";
  char cut[16];
  EXPECT_EQ(std::string(cut, ShowBytes(whole.substr(0, 2), cut, sizeof cut)), "\\xe2\\x82");
}

}  // namespace
}  // namespace orlax::epoch_cli
