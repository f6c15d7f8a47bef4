// The row formats one line at a time: where the angles are found, what
// replaces them, what is copied as it is and what is a bad row.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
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
  const epoch::ReducedElements r = epoch::TryReduceElements(from, to, i, n, w);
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

// With the angle's digits joined by c in place of the point.
std::string Comma(std::string text) {
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// CSV as spreadsheets write it: ';' or tab found from the header, decimal
// commas read and written back as they came, RFC 4180 quoting under every
// separator.
TEST(RowsTest, CsvAsSpreadsheetsWriteIt) {
  const RowSettings csv{2000, 1950, Format::kCsv, {}};
  const auto r = Reduced(10.5868, 80.26644, 73.53163, 6, 2000, 1950);
  Check(csv, {
                 {"name;a;i;node;peri\r\n", RowOutcome::kPassed},
                 {"Ceres;2,7658;10,5868;80,26644;73,53163\r\n", RowOutcome::kReduced,
                  "Ceres;2,7658;" + Comma(r[0]) + ";" + Comma(r[1]) + ";" + Comma(r[2]) + "\r\n"},
                 // Points still read under ';'; a quoted field may hold the
                 // separator, a doubled quote and a decimal comma.
                 {"\"Ceres; \"\"1\"\"\";x;10.5868;\"80,26644\";73,53163\n", RowOutcome::kReduced,
                  "\"Ceres; \"\"1\"\"\";x;" + r[0] + ";\"" + Comma(r[1]) + "\";" + Comma(r[2]) + "\n"},
                 {"Ceres;x;10,58,68;80;73\n", RowOutcome::kBad, "", "inclination: not a number: '10,58,68'"},
                 {"Ceres;x;10,5868;\"80;73\n", RowOutcome::kBad, "", "field 4 is quoted wrongly"},
             });
  Check(csv, {
                 {"name\ti\tnode\tperi\n", RowOutcome::kPassed},
                 {"Ceres, 1\t10.5868\t80.26644\t73.53163\n", RowOutcome::kReduced,
                  "Ceres, 1\t" + r[0] + "\t" + r[1] + "\t" + r[2] + "\n"},
                 {"Ceres\t10,5868\t\"80,26644\"\t73.53163\n", RowOutcome::kReduced,
                  "Ceres\t" + Comma(r[0]) + "\t\"" + Comma(r[1]) + "\"\t" + r[2] + "\n"},
             });
  // Under ',' a decimal comma can only come quoted, and goes back quoted; a
  // quoted number with a point is written unquoted, as before.
  Check(csv, {
                 {"name,i,node,peri\n", RowOutcome::kPassed},
                 {"Ceres,\"10,5868\",\"80.26644\",73.53163\n", RowOutcome::kReduced,
                  "Ceres,\"" + Comma(r[0]) + "\"," + r[1] + "," + r[2] + "\n"},
             });
  // --delimiter wins over what the header shows.
  RowSettings given = csv;
  given.delimiter = '|';
  Check(given, {
                   {"name;x|i|node|peri\n", RowOutcome::kPassed},
                   {"a;b|10,5868|80.26644|73.53163\n", RowOutcome::kReduced,
                    "a;b|" + Comma(r[0]) + "|" + r[1] + "|" + r[2] + "\n"},
               });
}

TEST(RowsTest, CsvSeparatorFromTheHeader) {
  const struct {
    std::string header;
    char delimiter;
  } cases[] = {
      {"name,i,node,peri", ','},
      {"name;i;node;peri", ';'},
      {"name\ti\tnode\tperi", '\t'},
      {"a,b;c", ','},                  // a tie goes to ','
      {"a;b\tc,d", ','},               // all three tied
      {"a;b;c\tx\ty", ';'},            // ';' and tab tied above ','
      {"a;b\tc\td", '\t'},
      {"\"a;b;c\",d", ','},            // separators inside quotes do not count
      {"\"x \"\"q;\"\"\";b;c,d", ';'},  // nor inside a field with doubled quotes
      {"one", ','},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(FindCsvDelimiter(c.header), c.delimiter);
  }
}

// Every name of the table finds its angle in a header, in any case unless
// the table says otherwise; the names the catalogues use are all there.
TEST(RowsTest, EveryColumnNameOfTheTable) {
  const auto r = Reduced(10, 100, 200);
  const std::string others[3] = {"inclination", "node", "perihelion"};
  std::vector<std::string> names[3];
  for (const ColumnName& known : ColumnNames()) {
    ASSERT_GE(known.angle, 0);
    ASSERT_LT(known.angle, 3);
    names[known.angle].emplace_back(known.name);
    std::vector<std::string> spellings = {std::string(known.name)};
    std::string upper(known.name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != known.name) spellings.push_back(upper);
    for (const std::string& spelling : spellings) {
      SCOPED_TRACE(spelling);
      std::string header[3] = {others[0], others[1], others[2]};
      header[known.angle] = spelling;
      const bool found = spelling == known.name || !known.exact_case;
      const std::string line = "x," + header[2] + "," + header[0] + "," + header[1] + "\n";
      if (found) {
        Check({1950, 2000, Format::kCsv, {}},
              {{line, RowOutcome::kPassed}, {"q,200,10,100\n", RowOutcome::kReduced, "q," + r[2] + "," + r[0] + "," + r[1] + "\n"}});
      } else {
        Check({1950, 2000, Format::kCsv, {}}, {{line, RowOutcome::kFatal, "", "header names no column"}});
      }
    }
  }
  const std::vector<std::string> wanted[3] = {
      {"inclination", "incl", "Incl.", "i"},
      {"node", "long_node", "long_asc_node", "Node.", "om", "Omega"},
      {"perihelion", "peri", "Peri.", "argp", "argperi", "arg_peri", "peri_arg", "w", "omega"}};
  for (int e = 0; e < 3; ++e) EXPECT_EQ(names[e], wanted[e]);
  // "Omega" is the node and "omega" the perihelion, each in its case alone.
  Check({1950, 2000, Format::kCsv, {}},
        {{"omega,Omega,i\n", RowOutcome::kPassed}, {"200,100,10\n", RowOutcome::kReduced,
                                                    r[2] + "," + r[1] + "," + r[0] + "\n"}});
}

// The man page lists the names in one table, the same as the program's:
// each angle's names in order, "(in this case only)" after an exact one.
TEST(RowsTest, TheManPageListsTheTableOfNames) {
  std::ifstream page(ORLAX_SOURCE_DIR "/man/orlax-epoch.1");
  ASSERT_TRUE(page) << "no man page";
  std::string line;
  while (std::getline(page, line) && line != ".SH COLUMN NAMES") {
  }
  ASSERT_EQ(line, ".SH COLUMN NAMES");
  const std::string angles[3] = {".B inclination", ".B node", ".B argument of perihelion"};
  std::vector<std::string> listed;
  std::vector<std::string> known;
  for (const ColumnName& name : ColumnNames()) {
    known.push_back(std::to_string(name.angle) + " " + std::string(name.name) + (name.exact_case ? " exact" : ""));
  }
  const std::regex entry(R"(\\fB([^\\]+)\\fR( \(in this case only\))?)");
  int angle = -1;
  while (std::getline(page, line) && !line.starts_with(".SH")) {
    for (int e = 0; e < 3; ++e) {
      if (line == angles[e]) angle = e;
    }
    if (angle < 0 || line.starts_with(".")) continue;
    for (std::sregex_iterator m(line.begin(), line.end(), entry), end; m != end; ++m) {
      listed.push_back(std::to_string(angle) + " " + (*m)[1].str() + ((*m)[2].matched ? " exact" : ""));
    }
    angle = -1;
  }
  EXPECT_EQ(listed, known);
}

// A header without an angle's column: the reason names the header's names,
// the names the angle is known by, and --columns.
TEST(RowsTest, AHeaderWithoutAnAnglesColumnSaysWhatItHasAndWhatIsWanted) {
  Check({1950, 2000, Format::kCsv, {}},
        {{"name;Incl.;Node.;arg\n", RowOutcome::kFatal, "",
          "the header names no column for the argument of perihelion; its names are 'name', 'Incl.', 'Node.', "
          "'arg'; the argument of perihelion is found as perihelion, peri, Peri., argp, argperi, arg_peri, "
          "peri_arg, w (in any case), omega (in this case only); --columns I,N,P names the columns"}});
  RowSettings given{1950, 2000, Format::kCsv, {"x", "node", "w"}};
  Check(given, {{"i,node,w\n", RowOutcome::kFatal, "",
                 "no column for the inclination given with --columns; its names are 'i', 'node', 'w'; --columns"}});
  // A very long header is cut in the message.
  std::string wide = "a";
  for (int k = 0; k < 400; ++k) wide += ",name" + std::to_string(k);
  FileState state;
  static char out[kMaxLine + 64];
  RowResult result;
  ReduceRow({1950, 2000, Format::kCsv, {}}, state, wide + "\n", out, result);
  EXPECT_EQ(result.outcome, RowOutcome::kFatal);
  EXPECT_NE(std::string(result.reason).find("' ...; the inclination is found as"), std::string::npos)
      << result.reason;
  // Names that are shown escaped (four bytes for each) or in characters of
  // several bytes, and empty names with their quotes and commas, are cut by
  // what they take when shown: the reason still ends with the names wanted
  // and --columns, no character cut in two.
  for (const auto& [byte, count] : {std::pair<std::string, int>{"\x01", 30}, {"\xC3\xA9", 30}, {"", 0}}) {
    std::string shown_wide = "a";
    for (int k = 0; k < 400; ++k) {
      shown_wide += ",";
      for (int b = 0; b < count; ++b) shown_wide += byte;
    }
    ReduceRow({1950, 2000, Format::kCsv, {}}, state, shown_wide + "\n", out, result);
    EXPECT_EQ(result.outcome, RowOutcome::kFatal);
    const std::string reason = result.reason;
    EXPECT_NE(reason.find("' ...; the inclination is found as"), std::string::npos) << reason;
    EXPECT_TRUE(reason.ends_with("; --columns I,N,P names the columns (names or positions from 1)")) << reason;
  }
}

// --columns with positions: plain rows of any width, the three fields at
// the positions replaced in place, every other byte (blanks, tabs, the
// other fields) kept; in csv, positions count the header's fields.
TEST(RowsTest, FieldsByPosition) {
  const auto r = Reduced(10.5868, 80.2664, 73.5316);
  const RowSettings four_five_six{1950, 2000, Format::kPlain, {}, {4, 5, 6}};
  Check(four_five_six,
        {
            {"Ceres   2.7658  0.0785\t10.5868    80.2664 73.5316   1.1  x\n", RowOutcome::kReduced,
             "Ceres   2.7658  0.0785\t" + r[0] + "    " + r[1] + " " + r[2] + "   1.1  x\n"},
            {"  Ceres 2.7658 0.0785 10.5868 80.2664 73.5316\r\n", RowOutcome::kReduced,
             "  Ceres 2.7658 0.0785 " + r[0] + " " + r[1] + " " + r[2] + "\r\n"},
            {"Ceres , 2.7658,0.0785 ,10.5868,80.2664,\t73.5316 ,x", RowOutcome::kReduced,
             "Ceres , 2.7658,0.0785 ," + r[0] + "," + r[1] + ",\t" + r[2] + " ,x"},
            {"# name a e i node peri\n", RowOutcome::kPassed},
            {"   \n", RowOutcome::kPassed},
            {"Ceres 2.7658 0.0785 10.5868 80.2664\n", RowOutcome::kBad, "", "5 fields, --columns wants field 6"},
            {"Ceres 2.7658 0.0785 10.5868 x 73.5316\n", RowOutcome::kBad, "", "node: not a number: 'x'"},
            {"a,b,c,,80.2664,73.5316\n", RowOutcome::kBad, "", "inclination: an empty field"},
        });
  const RowSettings catalogue_order{1950, 2000, Format::kPlain, {}, {3, 2, 1}};
  Check(catalogue_order, {
                             {"73.5316    80.2664\t\t10.5868  \n", RowOutcome::kReduced,
                              r[2] + "    " + r[1] + "\t\t" + r[0] + "  \n"},
                             {" 73.5316 80.2664  10.5868 trailing words\n", RowOutcome::kReduced,
                              " " + r[2] + " " + r[1] + "  " + r[0] + " trailing words\n"},
                         });
  RowSettings csv{1950, 2000, Format::kCsv, {{}, "Node", {}}, {6, 0, 2}};
  Check(csv, {
                 {"name;peri;x;Node;y;incl.deg\n", RowOutcome::kPassed},
                 {"Ceres;73,5316;;80,2664;;10,5868\n", RowOutcome::kReduced,
                  "Ceres;" + Comma(r[2]) + ";;" + Comma(r[1]) + ";;" + Comma(r[0]) + "\n"},
             });
  RowSettings clash{1950, 2000, Format::kCsv, {"i", {}, {}}, {0, 1, 3}};
  Check(clash, {{"i,node,w\n", RowOutcome::kFatal, "", "the inclination and the node are both in column 1"}});
  csv.positions[0] = 7;
  Check(csv, {{"name;peri;x;Node;y;incl.deg\n", RowOutcome::kFatal, "",
               "the header has 6 fields, --columns puts the inclination in field 7"}});
}

TEST(RowsTest, CsvRecordsOverSeveralLines) {
  EXPECT_FALSE(CsvRecordContinues("a,b,c\n", false));
  EXPECT_TRUE(CsvRecordContinues("a,\"b\n", false));
  EXPECT_FALSE(CsvRecordContinues("still b\",c\n", true));
  EXPECT_TRUE(CsvRecordContinues("\"\"\"\n", false));   // an escaped quote, the field still open
  EXPECT_FALSE(CsvRecordContinues("a\"b,c\n", false));  // a quote inside an unquoted field
  // A quote opens a field after the file's separator only; before the
  // header is read, after any of the three.
  EXPECT_TRUE(CsvRecordContinues("a;\"b\n", false, ';'));
  EXPECT_FALSE(CsvRecordContinues("a;\"b\n", false, ','));
  EXPECT_TRUE(CsvRecordContinues("a\t\"b\n", false, '\0'));
  EXPECT_TRUE(CsvRecordContinues("a;\"b\n", false, '\0'));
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
    // Check has already compared the output with expected; this loop shows that expected itself
    // differs from the input only inside the three fields, so the two together prove the other
    // bytes were kept.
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
