// The built orlax-epoch end to end: against the epoch program on the same
// orbits, each format on files, bad rows, usage errors and failed writes,
// and its man page.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "epoch/angles.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"
#include "epoch_cli/epoch_cli.h"
#include "tests/epoch/run_program.h"
#include "tests/epoch_cli/cli_run.h"

namespace orlax {
namespace {

using testing::CliResult;
using testing::ClosedPipeRun;
using testing::ReadFile;
using testing::RunCli;
using testing::RunCliWith;
using testing::RunIntoClosedPipe;
using testing::Scratch;

// The three values epoch prints for an orbit, without labels and fill.
std::string EpochDigits(const std::string& from, const std::string& to, const std::string& i, const std::string& n,
                        const std::string& w) {
  const testing::ProgramResult r = testing::RunEpoch({from, to}, i + "\r\n" + n + "\r\n" + w + "\r\n");
  std::string digits;
  // The results follow the last prompt and the empty line.
  const std::string last_prompt = "argument of perihelion? \r\n";
  const std::size_t pos = r.out.find(last_prompt);
  // This text cannot equal the expected digits, so the caller's comparison fails and shows what
  // epoch printed.
  if (r.exit_code != 0 || pos == std::string::npos) return "epoch failed: " + r.out;
  std::istringstream lines(r.out.substr(pos + last_prompt.size()));
  std::string line;
  // A result line is a label, blanks and the number, so the number is what follows the last blank:
  // "argument of perihelion 200.036237" gives 200.036237. The numbers are joined by single blanks,
  // as orlax-epoch prints a plain row. On a line without a blank, npos + 1 wraps to 0 and the
  // whole line is taken.
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t last_blank = line.find_last_of(' ');
    if (!digits.empty()) digits += ' ';
    digits += line.substr(last_blank + 1);
  }
  return digits;
}

// epoch takes one orbit per run and orlax-epoch a list, so 13 orbits and 5 pairs of years make 65
// runs of epoch against 5 of the tool. Among the orbits are angles outside 0 to 360, inclinations
// outside 0 to 180 and spellings such as 5. and 1E2.
TEST(OrlaxEpochTest, SameDigitsAsEpoch) {
  const std::vector<std::vector<std::string>> orbits = {
      {"10", "100", "200"},
      {"0", "0", "0"},
      {"90", "180", "360"},
      {"180", "360", "0"},
      {"179.999999", "359.9999999", "0.0000001"},
      {"89.9999", "90.0001", "270"},
      {"0.5", "-725.25", "1e4"},
      {"-10", "-100", "-200"},
      {"200", "100", "200"},
      {"5.", ".5", "1E2"},
      {"33", "1e15", "2.5e7"},
      {"1e12", "7", "-1e9"},
      {"45", "123456789.123", "-0"},
  };
  const std::vector<std::pair<std::string, std::string>> years = {
      {"1950", "2000"}, {"2000", "1950"}, {"-32768", "32767"}, {"1900", "1900"}, {"-44", "2100"}};
  for (const auto& y : years) {
    std::string input;
    std::string expected;
    for (const auto& o : orbits) {
      input += o[0] + " " + o[1] + " " + o[2] + "\n";
      expected += EpochDigits(y.first, y.second, o[0], o[1], o[2]) + "\n";
    }
    SCOPED_TRACE(y.first + " to " + y.second);
    const CliResult r = RunCli({"--from", y.first, "--to", y.second}, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(OrlaxEpochTest, FractionalYearsGoToTheReductionAsTheyAre) {
  const epoch::ReducedElements e = epoch::TryReduceElements(1950.5, 2000.25, 10, 100, 200);
  char text[3][epoch::kFormatBufferSize];
  const double v[3] = {e.inclination, e.node, e.perihelion};
  std::string expected;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) expected += ' ';
    expected.append(text[k], static_cast<std::size_t>(epoch::FormatResult(v[k], 0, text[k])));
  }
  const CliResult r = RunCli({"--from=1950.5", "--to", "2000.25"}, "10 100 200\r\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected + "\r\n");
  // And 2000.0 is 2000, not a silent default.
  EXPECT_EQ(RunCli({"--from", "1950.0", "--to", "2000.0"}, "10 100 200\n").out, "9.998249 100.662551 200.036237\n");
}

TEST(OrlaxEpochTest, FilesInTurnWithBadRowsReportedAndCopied) {
  Scratch s;
  const std::string a = s.Write("a.txt", "# orbits\n10 100 200\n10 x 200\n\n");
  const std::string b = s.Write("b.txt", "1 2\r\n10 100 200");
  // Standard input is read at the place of the -, between a and b. Commas separate fields as
  // blanks do, but the reduced row is written with blanks. Bad rows pass through unchanged and
  // make the exit status 1. The last row of b has no line end and gets none.
  const CliResult r = RunCli({a, "-", b}, "10,100,200\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "# orbits\n9.998249 100.662551 200.036237\n10 x 200\n\n"
            "9.998249 100.662551 200.036237\n"
            "1 2\r\n9.998249 100.662551 200.036237");
  EXPECT_EQ(r.err, a + ":3: node: not a number: 'x'\n" + b + ":1: 2 fields, three angles wanted\n");

  // With --strict the first bad row ends the run: it is not copied, and b.txt adds nothing to the
  // output.
  const CliResult strict = RunCli({"--strict", a, b});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, "# orbits\n9.998249 100.662551 200.036237\n");
  EXPECT_EQ(strict.err, a + ":3: node: not a number: 'x'\n");
}

// A line of more than kMaxLine bytes (its line feed counted) is reported
// and copied whole, and the lines after it are rows as before; one of
// exactly kMaxLine is a line like any other.
TEST(OrlaxEpochTest, OverLongLinesAreReportedAndCopiedWhole) {
  const std::string too_long = std::string(epoch_cli::kMaxLine + 5000, '7') + "\n";
  const std::string longest = "#" + std::string(epoch_cli::kMaxLine - 2, '8') + "\n";
  const CliResult r = RunCli({}, "10 100 200\n" + too_long + longest + "10 100 200\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.out == "9.998249 100.662551 200.036237\n" + too_long + longest + "9.998249 100.662551 200.036237\n")
      << "not the rows with the long lines as they were";
  EXPECT_EQ(r.err, "-:2: a line longer than " + std::to_string(epoch_cli::kMaxLine) + " bytes\n");
}

TEST(OrlaxEpochTest, Csv) {
  const std::string csv =
      "id,name,incl,Node,w,note\r\n"
      "1,\"Alpha, the first\",10,100,200,\"a \"\"quoted\"\" note\"\r\n"
      "2,Beta,10,100\r\n"
      "3,\"multi\nline\",10,100,200,\r\n"
      "4,\"say \"\"hi\"\"\",10,100,200,\r\n";
  const CliResult r = RunCli({"--format", "csv"}, csv);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "id,name,incl,Node,w,note\r\n"
            "1,\"Alpha, the first\",9.998249,100.662551,200.036237,\"a \"\"quoted\"\" note\"\r\n"
            "2,Beta,10,100\r\n"
            "3,\"multi\nline\",9.998249,100.662551,200.036237,\r\n"
            "4,\"say \"\"hi\"\"\",9.998249,100.662551,200.036237,\r\n");
  EXPECT_EQ(r.err, "-:3: no field for the argument of perihelion (column 5)\n");

  const CliResult named = RunCli({"--format", "csv", "--columns", "a,b,c"}, "c,b,a\n200,100,10\n");
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_EQ(named.out, "c,b,a\n200.036237,100.662551,9.998249\n");

  const CliResult no_columns = RunCli({"--format", "csv"}, "x,y,z\n1,2,3\n");
  EXPECT_EQ(no_columns.exit_code, 2);
  EXPECT_EQ(no_columns.err,
            "-:1: the header names no column for the inclination; its names are 'x', 'y', 'z'; the inclination "
            "is found as inclination, incl, Incl., i (in any case); --columns I,N,P names the columns (names or "
            "positions from 1)\n");

  // A spreadsheet's export: ';' and decimal commas, a quoted record over
  // two lines whose quote opens after the ';'.
  const CliResult semicolons =
      RunCli({"--format", "csv"}, "name;i;Node.;Peri.\r\n\"multi;\nline\";10,0;100,0;200\r\n");
  EXPECT_EQ(semicolons.exit_code, 0) << semicolons.err;
  EXPECT_EQ(semicolons.out, "name;i;Node.;Peri.\r\n\"multi;\nline\";9,998249;100,662551;200.036237\r\n");
}

// A catalogue file as distributed: a text header ending in dashes, then
// orbit lines of the real width; blank lines among them.
TEST(OrlaxEpochTest, MinorPlanetCatalogue) {
  std::string orbit = "00001    3.34  0.15 K2555 188.70269   73.42179   80.25497   10.58769  0.0789";
  orbit.resize(202, 'x');
  const std::string header =
      "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\nDes'n     H     G   Epoch     M\n"
      "-------------------------------------------------------\n";
  const std::string input = header + orbit + "\n\n" + orbit + "\n";
  const CliResult r = RunCli({"--format", "mpc-minor", "--to", "1950"}, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string digits = EpochDigits("2000", "1950", "10.58769", "80.25497", "73.42179");
  // The same reduction at five decimals instead of six.
  const epoch::ReducedElements e = epoch::TryReduceElements(2000, 1950, 10.58769, 80.25497, 73.42179);
  char text[epoch::kFormatBufferSize];
  auto field = [&](double v) {
    std::string f(text, static_cast<std::size_t>(epoch::FormatFixed(v, 5, 9, text)));
    return f;
  };
  std::string expected = orbit;
  expected.replace(37, 9, field(e.perihelion));
  expected.replace(48, 9, field(e.node));
  expected.replace(59, 9, field(e.inclination));
  EXPECT_EQ(r.out, header + expected + "\n\n" + expected + "\n");
  ASSERT_EQ(r.out.size(), input.size());
  EXPECT_NE(digits.find(field(e.inclination).substr(1, 6)), std::string::npos) << digits;

  // A line of dashes after orbits ends no text header: in a file without
  // one (a hand-made list with a rule in it) the orbits before the dashes
  // are reduced too, not copied as if they were a header.
  const std::string headerless = orbit + "\n" + orbit + "\n-----\n" + orbit + "\n";
  const CliResult ruled = RunCli({"--format", "mpc-minor", "--to", "1950"}, headerless);
  EXPECT_EQ(ruled.exit_code, 0) << ruled.err;
  EXPECT_EQ(ruled.out, expected + "\n" + expected + "\n-----\n" + expected + "\n");

  // Text before the first orbit without a line of dashes is no header: its
  // lines are rows, and --strict stops at the first bad one, nothing after.
  const std::string prose = "A note on these orbits, wide enough to reach into the angle columns";
  const CliResult strict = RunCli({"--format", "mpc-minor", "--to", "1950", "--strict"}, prose + "\n" + orbit + "\n");
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err, "-:1: the line ends inside the inclination's columns 60-68\n");
  // Without --strict each such line is reported by its own number.
  const CliResult two = RunCli({"--format", "mpc-minor", "--to", "1950"}, prose + "\n" + prose + "\n" + orbit + "\n");
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_EQ(two.out, prose + "\n" + prose + "\n" + expected + "\n");
  EXPECT_EQ(two.err,
            "-:1: the line ends inside the inclination's columns 60-68\n"
            "-:2: the line ends inside the inclination's columns 60-68\n");

  // Without --to the catalogue's equinox is not enough to go on.
  const CliResult usage = RunCli({"--format", "mpc-minor"}, input);
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("need --to YEAR"), std::string::npos);
}

TEST(OrlaxEpochTest, CometLines) {
  // Counted from 0, the perihelion is at 51, the node at 61 and the inclination at 71, each eight
  // wide with four decimals. The blanks that fill the line to 160 must survive as well.
  std::string orbit = "0001P         1986 02  9.4589  0.574872  0.967143  111.8657   58.8601  162.2422  20240614";
  orbit.resize(160, ' ');
  const CliResult r = RunCli({"--format", "mpc-comet", "--from", "2000", "--to", "2000"}, orbit + "\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The size is checked first so that r.out[k] in the loop stays inside the string; the 2 is for
  // the CR LF.
  ASSERT_EQ(r.out.size(), orbit.size() + 2);
  for (std::size_t k = 0; k < orbit.size(); ++k) {
    const bool in_field = (k >= 51 && k < 59) || (k >= 61 && k < 69) || (k >= 71 && k < 79);
    if (!in_field) {
      ASSERT_EQ(r.out[k], orbit[k]) << k;
    }
  }
  // Equal years: node and perihelion come back, the inclination through
  // the polynomial arcsine.
  EXPECT_EQ(r.out.substr(51, 8), "111.8657");
  EXPECT_EQ(r.out.substr(61, 8), " 58.8601");
  EXPECT_EQ(r.out.substr(71, 8), "162.2422");
}

TEST(OrlaxEpochTest, UsageErrorsAndTroubleEndWithTwo) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--from", "1950.5x"}, "orlax-epoch: --from: '1950.5x' is not a year"},
      {{"--to", "$7D0"}, "orlax-epoch: --to: '$7D0' is not a year"},
      {{"--format", "xml"}, "orlax-epoch: invalid argument 'xml' for '--format'"},
      {{"--format", "x\x1b]0;t\x07"}, "orlax-epoch: invalid argument 'x\\x1b]0;t\\x07' for '--format'"},  // shown escaped
      {{"--bogus"}, "orlax-epoch: unrecognized option '--bogus'"},
      {{"/nonexistent/orbits.txt"}, "orlax-epoch: /nonexistent/orbits.txt: No such file or directory"},
      {{"/"}, "orlax-epoch: /: Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CliResult r = RunCli(c.args, "10 100 200\n");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message) << r.err;
  }
  const CliResult full = RunCliWith({}, {.input = "10 100 200\n", .out_path = "/dev/full"});
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "orlax-epoch: write error: No space left on device\n");
}

// Output to a pipe whose reader has gone, closed before the program starts
// or after the first line as `| head -1` does: the run ends quietly by
// SIGPIPE, as cat's does, also when the parent left SIGPIPE ignored.
TEST(OrlaxEpochTest, AClosedPipeEndsTheRunBySigpipe) {
  Scratch s;
  std::string rows;
  for (int k = 0; k < 100000; ++k) rows += "10 100 200\n";
  const std::string in = s.Write("orbits.txt", rows);
  for (const bool read_first_line : {false, true}) {
    SCOPED_TRACE(read_first_line ? "| head -1" : "closed before the start");
    const ClosedPipeRun r = RunIntoClosedPipe({in}, read_first_line);
    if (read_first_line) {
      EXPECT_EQ(r.first_line, "9.998249 100.662551 200.036237");
    }
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << "exit status " << WEXITSTATUS(r.wait_status);
    EXPECT_EQ(WTERMSIG(r.wait_status), SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

// A file that is standard output is never read: not after the shell
// emptied it (f > f), nor while its own output grows it (f >> f, < f >> f).
// The other files are still reduced into it.
TEST(OrlaxEpochTest, AnInputThatIsTheOutputIsRefused) {
  Scratch s;
  const std::string a = s.Write("a.txt", "10 100 200\n");
  const std::string reduced = "9.998249 100.662551 200.036237\n";
  const std::string f = s.Write("f.txt", "10 100 200\n");
  const CliResult emptied = RunCliWith({a, f, a}, {.out_path = f});
  EXPECT_EQ(emptied.exit_code, 2);
  EXPECT_EQ(emptied.err, "orlax-epoch: " + f + ": input file is output file\n");
  EXPECT_EQ(ReadFile(f), reduced + reduced);

  s.Write("f.txt", "10 100 200\n");
  const CliResult appended = RunCliWith({f, a}, {.out_path = f, .append = true});
  EXPECT_EQ(appended.exit_code, 2);
  EXPECT_EQ(appended.err, "orlax-epoch: " + f + ": input file is output file\n");
  EXPECT_EQ(ReadFile(f), "10 100 200\n" + reduced);

  s.Write("f.txt", "10 100 200\n");
  const CliResult from_stdin = RunCliWith({}, {.in_path = f, .out_path = f, .append = true});
  EXPECT_EQ(from_stdin.exit_code, 2);
  EXPECT_EQ(from_stdin.err, "orlax-epoch: -: input file is output file\n");
  EXPECT_EQ(ReadFile(f), "10 100 200\n");

  // Another name of the same file is the same file.
  s.Write("f.txt", "10 100 200\n");
  ASSERT_EQ(::link(f.c_str(), (s.dir() + "/g.txt").c_str()), 0);
  const CliResult linked = RunCliWith({s.dir() + "/g.txt"}, {.out_path = f, .append = true});
  EXPECT_EQ(linked.exit_code, 2);
  EXPECT_EQ(ReadFile(f), "10 100 200\n");

  // Output to a device or a pipe is no file to compare.
  EXPECT_EQ(RunCliWith({"/dev/null"}, {.out_path = "/dev/null"}).exit_code, 0);
}

// A missing or unreadable file among others is reported and the run goes
// on with the next; the exit status says something was not read. --strict
// stops there.
TEST(OrlaxEpochTest, AFileThatCannotBeReadIsReportedAndTheRunGoesOn) {
  Scratch s;
  const std::string a = s.Write("a.txt", "10 100 200\n");
  const std::string b = s.Write("b.txt", "10 x 200\n10,100,200\n");
  const std::string missing = s.dir() + "/missing.txt";
  const CliResult r = RunCli({a, missing, "/", b});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "9.998249 100.662551 200.036237\n10 x 200\n9.998249 100.662551 200.036237\n");
  EXPECT_EQ(r.err, "orlax-epoch: " + missing + ": No such file or directory\norlax-epoch: /: Is a directory\n" + b +
                       ":1: node: not a number: 'x'\n");

  const CliResult strict = RunCli({"--strict", a, missing, b});
  EXPECT_EQ(strict.exit_code, 2);
  EXPECT_EQ(strict.out, "9.998249 100.662551 200.036237\n");
  EXPECT_EQ(strict.err, "orlax-epoch: " + missing + ": No such file or directory\n");
}

// Messages show the bytes of a row and of a file name escaped, so that a
// row cannot drive the terminal and a NUL cuts nothing short; the output
// keeps the bytes as they are.
TEST(OrlaxEpochTest, MessagesShowBytesEscaped) {
  using namespace std::string_literals;
  const std::string csv = "incl,node,peri\n\x1b]0;x\x07,1,2\n10,1\0002,3\n10,\xff\xc3(,3\n"s;
  const CliResult r = RunCli({"--format", "csv"}, csv);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, csv);
  EXPECT_EQ(r.err,
            "-:2: inclination: not a number: '\\x1b]0;x\\x07'\n"
            "-:3: node: not a number: '1\\x002'\n"
            "-:4: node: not a number: '\\xff\\xc3('\n");

  Scratch s;
  const std::string name = s.Write("\x1b[2Jorbits\\.txt", "10 x 200\n");
  const std::string shown = s.dir() + "/\\x1b[2Jorbits\\\\.txt";
  const CliResult named = RunCli({name, s.dir() + "/\x9bmissing"});
  EXPECT_EQ(named.exit_code, 2);
  EXPECT_EQ(named.err, shown + ":1: node: not a number: 'x'\norlax-epoch: " + s.dir() +
                           "/\\x9bmissing: No such file or directory\n");
}

// A minor-planet catalogue read as comets, or comets as minor planets: the
// comet columns of a minor-planet line hold pieces of other fields, which
// must not be reduced as angles. Every line is a bad row, copied as it is,
// and one message says which format the file looks like.
TEST(OrlaxEpochTest, ACatalogueOfTheOtherKindIsNeverRewritten) {
  std::string ceres =
      "00001    3.34  0.15 K2555 188.70269   73.42179   80.25497   10.58769  0.0789175  0.21411523   2.7656685";
  ceres.resize(202, ' ');
  std::string pallas =
      "00002    4.12  0.15 K2555 168.80092  310.87003  172.91881   34.83293  0.2305404  0.21380095   2.7722172";
  pallas.resize(202, ' ');
  const std::string minor_file = "MPCORB header\n-----------\n" + ceres + "\n\n" + pallas + "\n";
  std::string halley = "0001P         1986 02  9.4589  0.574872  0.967143  111.8657   58.8601  162.2422  20240614";
  halley.resize(160, ' ');
  const std::string comet_file = halley + "\r\n" + halley + "\r\n";

  const CliResult as_comets = RunCli({"--format", "mpc-comet", "--to", "2050"}, minor_file);
  EXPECT_EQ(as_comets.exit_code, 1);
  EXPECT_EQ(as_comets.out, minor_file);
  EXPECT_EQ(as_comets.err,
            "-:3: inclination: not the catalogue's form F8.4 in columns 72-79: '.0789175'\n"
            "-:5: inclination: not the catalogue's form F8.4 in columns 72-79: '.2305404'\n"
            "orlax-epoch: -: looks like a minor-planet file: use --format mpc-minor\n");

  const CliResult as_minor = RunCli({"--format", "mpc-minor", "--to", "2050"}, comet_file);
  EXPECT_EQ(as_minor.exit_code, 1);
  EXPECT_EQ(as_minor.out, comet_file);
  const std::string hint = "orlax-epoch: -: looks like a comet file: use --format mpc-comet\n";
  ASSERT_GE(as_minor.err.size(), hint.size());
  EXPECT_EQ(as_minor.err.substr(as_minor.err.size() - hint.size()), hint);
  EXPECT_EQ(as_minor.err.find("looks like"), as_minor.err.rfind("looks like")) << as_minor.err;
  EXPECT_EQ(as_minor.err.find("-:2: "), as_minor.err.find('\n') + 1) << as_minor.err;

  // One good orbit is enough to show the format was right: no hint.
  const CliResult mixed = RunCli({"--format", "mpc-minor", "--to", "2050"}, ceres + "\n" + halley + "\n");
  EXPECT_EQ(mixed.exit_code, 1);
  EXPECT_EQ(mixed.err.find("looks like"), std::string::npos) << mixed.err;
}

// A perihelion that prints as 360 at six decimals: plain output keeps
// epoch's digits.
TEST(OrlaxEpochTest, PlainKeepsEpochsDigitsAt360) {
  const std::string digits = EpochDigits("1950", "1950", "10", "100", "359.9999999");
  ASSERT_NE(digits.find("360.000000"), std::string::npos) << digits;
  const CliResult r = RunCli({"--from", "1950", "--to", "1950"}, "10 100 359.9999999\n");
  EXPECT_EQ(r.out, digits + "\n");
}

TEST(OrlaxEpochTest, HelpAndVersion) {
  const CliResult help = RunCli({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.substr(0, 38), "Usage: orlax-epoch [OPTION]... [FILE].");
  const CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), "orlax-epoch (ORLAX) " ORLAX_VERSION_TEXT "\n");
}

TEST(OrlaxEpochTest, ManPageIsCleanForGroff) {
  if (::access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  // -z drops the formatted page and -ww turns on all warnings. 2>&1 is needed because popen hands
  // over standard output, while groff's warnings go to standard error.
  const std::string command = "groff -man -ww -z " ORLAX_SOURCE_DIR "/man/orlax-epoch.1 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) warnings += buffer;
  // pclose waits for groff and returns its status. The output has been read to its end by then, so
  // groff is not cut off by a closed pipe.
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace orlax
