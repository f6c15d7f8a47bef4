// The built epoch program end to end: arguments and standard-input bytes in,
// standard output compared byte for byte, exit code checked.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "epoch/angles.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"
#include "tests/common/source_place.h"
#include "tests/epoch/run_program.h"

namespace orlax {
namespace {

using testing::ProgramResult;
using testing::RunEpoch;

const std::string kPrompts = "inclination? long. ascending node? argument of perihelion? ";

std::string Title(const char* from, const char* to) {
  return std::string("Epoch ") + from + " to " + to + " Converter\r\n";
}

std::string Results(const char* inclination, const char* node, const char* perihelion) {
  return std::string("\r\n") + "inclination " + inclination + "\r\n" + "long. ascending node " + node + "\r\n" +
         "argument of perihelion " + perihelion + "\r\n";
}

// The result lines for years and inputs whose results are not listed
// anywhere: reduced and formatted by the units themselves (whose listed
// values have their own tests), so the row checks that the program hands the
// years and answers through.
std::string ResultsOf(double from, double to, double inclination, double node, double perihelion) {
  epoch::ReduceElements(from, to, inclination, node, perihelion);
  char text[3][epoch::kFormatBufferSize];
  const int a = epoch::FormatResult(inclination, 10, text[0]);
  const int b = epoch::FormatResult(node, 10, text[1]);
  const int c = epoch::FormatResult(perihelion, 10, text[2]);
  return Results(std::string(text[0], static_cast<std::size_t>(a)).c_str(),
                 std::string(text[1], static_cast<std::size_t>(b)).c_str(),
                 std::string(text[2], static_cast<std::size_t>(c)).c_str());
}

const std::string kStandardAnswers = "10\r\n100\r\n200\r\n";
const std::string kStandardResults = Results("  9.998249", "100.662551", "200.036237");

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string expected;
};

TEST(ProgramTest, Dialogue) {
  const RunCase cases[] = {
      {"no parameters", {}, kStandardAnswers, Title("1950", "2000") + kPrompts + kStandardResults},
      {"one parameter is ignored", {"1900"}, kStandardAnswers, Title("1950", "2000") + kPrompts + kStandardResults},
      {"both years",
       {"2000", "1950"},
       kStandardAnswers,
       Title("2000", "1950") + kPrompts + Results(" 10.001712", " 99.337557", "199.963654")},
      {"a year that is not an integer",
       {"1900", "1950.5"},
       "0\r\n0\r\n0\r\n",
       Title("1900", "2000") + kPrompts + ResultsOf(1900, 2000, 0, 0, 0)},
      {"a year that is a letter",
       {"x", "2025"},
       "90\r\n100\r\n200\r\n",
       Title("1950", "2025") + kPrompts + ResultsOf(1950, 2025, 90, 100, 200)},
      {"signed and hexadecimal years",
       {"+1950", "$7D0"},
       kStandardAnswers,
       Title("1950", "2000") + kPrompts + kStandardResults},
      {"one argument with a blank is two parameters",
       {"1950 2000"},
       kStandardAnswers,
       Title("1950", "2000") + kPrompts + kStandardResults},
      {"further parameters are ignored",
       {"1950", "2000", "zz"},
       kStandardAnswers,
       Title("1950", "2000") + kPrompts + kStandardResults},
      {"negative and wrapping years",
       {"-44", "70000"},
       "90\r\n0\r\n0\r\n",
       Title("-44", "4464") + kPrompts + ResultsOf(-44, 4464, 90, 0, 0)},
      {"equal years, inclination 0",
       {"1950", "1950"},
       "0\r\n100\r\n200\r\n",
       Title("1950", "1950") + kPrompts + Results("  0.000019", "264.407386", "290.000000")},
      {"equal years, inclination beyond 180",
       {"1950", "1950"},
       "200\r\n100\r\n200\r\n",
       Title("1950", "1950") + kPrompts + Results("159.999987", "280.000000", " 20.000000")},
      {"two numbers on the first line",
       {"1950", "1950"},
       "10 20\r\n100\r\n200\r\n",
       Title("1950", "1950") + kPrompts + Results(" 10.000017", "100.000000", "200.000000")},
      {"input ends after the first number",
       {"1950", "1950"},
       "10\r\n",
       Title("1950", "1950") + kPrompts + ResultsOf(1950, 1950, 10, 0, 0)},
      {"LF-only lines",
       {"1950", "1950"},
       "10\n100\n200\n",
       Title("1950", "1950") + kPrompts + ResultsOf(1950, 1950, 10, 0, 0)},
      {"Ctrl-Z after the first answer",
       {"1950", "1950"},
       "10\r\n\x1A\r\n100\r\n",
       Title("1950", "1950") + kPrompts + ResultsOf(1950, 1950, 10, 0, 0)},
      {"no input at all",
       {"1950", "1950"},
       "",
       Title("1950", "1950") + kPrompts + Results("  0.000019", "264.407386", " 90.000000")},
      // A parameter holds 255 characters: the 1999 after 255 zeros is cut off.
      {"a parameter keeps its first 255 characters",
       {"1900", std::string(255, '0') + "1999"},
       "90\r\n0\r\n0\r\n",
       Title("1900", "0") + kPrompts + ResultsOf(1900, 0, 90, 0, 0)},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunEpoch(c.args, c.input);
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.exit_code, 0);
  }
}

struct ErrorCase {
  const char* name;
  std::string input;
  std::string before;  // the output before the report line
  int code;
  std::string report;  // the whole report line, its place the failing statement's
};

// The converter's report for a number that does not read (the check after
// reading it and its line), and for one that does not fit a double (its
// store).
std::string BadNumberReport() { return testing::ReportAfter(106, 0x0101, "epoch/dialogue.cpp", "DiscardLine();"); }
std::string TooBigReport() {
  return testing::ReportAt(205, 0x0101, "epoch/dialogue.cpp", "= ORLAX_FP_STORE(answer);");
}

TEST(ProgramTest, RunTimeErrorReports) {
  const std::string title = Title("1950", "2000");
  const ErrorCase cases[] = {
      {"106 at the first prompt", "12abc\r\n100\r\n200\r\n", title + "inclination? ", 106, BadNumberReport()},
      {"106 at the third prompt", "1\r\n2\r\n3.3.3\r\n", title + kPrompts, 106, BadNumberReport()},
      {"106 beyond the extended range", "1e5000\r\n", title + "inclination? ", 106, BadNumberReport()},
      {"205 for a value beyond a double", "1e400\r\n100\r\n200\r\n", title + "inclination? ", 205, TooBigReport()},
      {"205 at the second prompt", "1\r\n-1e309\r\n", title + "inclination? long. ascending node? ", 205,
       TooBigReport()},
  };
  const std::regex report("Runtime error ([0-9]{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n");
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunEpoch({}, c.input);
    EXPECT_EQ(result.exit_code, c.code);
    ASSERT_EQ(result.out.substr(0, c.before.size()), c.before);
    const std::string line = result.out.substr(c.before.size());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, report)) << line;
    EXPECT_EQ(std::stoi(match[1]), c.code);
    EXPECT_EQ(match[2], "0101");  // the main sequence's unit
    EXPECT_EQ(line, c.report);
  }
}

// The place printed in a report, "UUUU:LLLL", or "" without one.
std::string PlaceOf(const std::string& out) {
  static const std::regex place("Runtime error [0-9]{3} at ([0-9A-F]{4}:[0-9A-F]{4})\\.\r\n$");
  std::smatch match;
  return std::regex_search(out, match, place) ? match[1].str() : std::string();
}

TEST(ProgramTest, EachFailingStatementHasItsOwnPlace) {
  // Reading a number and storing it are different statements; the three
  // answers are read by one and the same statement.
  const std::string bad_first = PlaceOf(RunEpoch({}, "x\r\n").out);
  const std::string bad_third = PlaceOf(RunEpoch({}, "1\r\n2\r\ny\r\n").out);
  const std::string too_big = PlaceOf(RunEpoch({}, "1e400\r\n").out);
  ASSERT_NE(bad_first, "");
  ASSERT_NE(too_big, "");
  EXPECT_EQ(bad_first, bad_third);
  EXPECT_NE(bad_first, too_big);
}

TEST(ProgramTest, AHugeArgumentListIsSplitAtOnce) {
  // Some 240000 parameters, most of them in arguments holding many: the
  // count of the parameters must take one pass over them, not one per
  // parameter (that would take the better part of an hour here). The limit
  // is far above what one pass takes even under the sanitizers.
  std::vector<std::string> args = {"1900", "1950"};
  std::string many;
  for (int k = 0; k < 60000; ++k) many += "x ";
  for (int k = 0; k < 4; ++k) args.push_back(many);
  const ProgramResult result = RunEpoch(args, kStandardAnswers, 60);
  EXPECT_EQ(result.exit_code, 0) << "not ended in time";
  EXPECT_EQ(result.out, Title("1900", "1950") + kPrompts + ResultsOf(1900, 1950, 10, 100, 200));
}

TEST(ProgramTest, ClosedOutputIsAFailedWriteNotASignal) {
  // Output to a reader that has gone: the write fails, the check ends the
  // program with 101 (its report has nowhere to go either).
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  // The reader goes before the program starts, so that its first write
  // never lands in the pipe while a reader is still there.
  ::close(out_pipe[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, STDIN_FILENO);
    ::execl(ORLAX_EPOCH_BIN, ORLAX_EPOCH_BIN, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(out_pipe[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 101);
}

}  // namespace
}  // namespace orlax
