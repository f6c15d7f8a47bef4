// The built orlax-epoch end to end: against the epoch program on the same
// orbits, each format on files, bad rows, usage errors and failed writes,
// and its man page.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epoch/angles.h"
#include "epoch/numbers.h"
#include "epoch/reduction.h"
#include "tests/epoch/run_program.h"

namespace orlax {
namespace {

struct CliResult {
  std::string out;
  std::string err;
  int exit_code = -1;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/orlax-epoch-test.XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~Scratch() { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Runs orlax-epoch with args, standard input from `input`, standard output
// to out_path (a scratch file unless given), standard error to a file.
CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "",
                 const std::string& out_path = "") {
  Scratch scratch;
  const std::string in = scratch.Write("stdin", input);
  const std::string out = out_path.empty() ? scratch.dir() + "/stdout" : out_path;
  const std::string err = scratch.dir() + "/stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd_in = ::open(in.c_str(), O_RDONLY);
    const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) std::_Exit(126);
    ::dup2(fd_in, 0);
    ::dup2(fd_out, 1);
    ::dup2(fd_err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ORLAX_EPOCH_CLI_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ORLAX_EPOCH_CLI_BIN, argv.data());
    std::_Exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  CliResult r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (out_path.empty()) r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// The three values epoch prints for an orbit, without labels and fill.
std::string EpochDigits(const std::string& from, const std::string& to, const std::string& i, const std::string& n,
                        const std::string& w) {
  const testing::ProgramResult r = testing::RunEpoch({from, to}, i + "\r\n" + n + "\r\n" + w + "\r\n");
  std::string digits;
  // The results follow the last prompt and the empty line.
  const std::string last_prompt = "argument of perihelion? \r\n";
  const std::size_t pos = r.out.find(last_prompt);
  if (r.exit_code != 0 || pos == std::string::npos) return "epoch failed: " + r.out;
  std::istringstream lines(r.out.substr(pos + last_prompt.size()));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t last_blank = line.find_last_of(' ');
    if (!digits.empty()) digits += ' ';
    digits += line.substr(last_blank + 1);
  }
  return digits;
}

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
  epoch::StartAngles();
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
  const CliResult r = RunCli({a, "-", b}, "10,100,200\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "# orbits\n9.998249 100.662551 200.036237\n10 x 200\n\n"
            "9.998249 100.662551 200.036237\n"
            "1 2\r\n9.998249 100.662551 200.036237");
  EXPECT_EQ(r.err, a + ":3: node: not a number: 'x'\n" + b + ":1: 2 fields, three angles wanted\n");

  const CliResult strict = RunCli({"--strict", a, b});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_EQ(strict.out, "# orbits\n9.998249 100.662551 200.036237\n");
  EXPECT_EQ(strict.err, a + ":3: node: not a number: 'x'\n");
}

TEST(OrlaxEpochTest, Csv) {
  const std::string csv =
      "id,name,incl,Node,w,note\r\n"
      "1,\"Alpha, the first\",10,100,200,\"a \"\"quoted\"\" note\"\r\n"
      "2,Beta,10,100\r\n"
      "3,\"multi\nline\",10,100,200,\r\n";
  const CliResult r = RunCli({"--format", "csv"}, csv);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            "id,name,incl,Node,w,note\r\n"
            "1,\"Alpha, the first\",9.998249,100.662551,200.036237,\"a \"\"quoted\"\" note\"\r\n"
            "2,Beta,10,100\r\n"
            "3,\"multi\nline\",9.998249,100.662551,200.036237,\r\n");
  EXPECT_EQ(r.err, "-:3: no field for the argument of perihelion (column 5)\n");

  const CliResult named = RunCli({"--format", "csv", "--columns", "a,b,c"}, "c,b,a\n200,100,10\n");
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_EQ(named.out, "c,b,a\n200.036237,100.662551,9.998249\n");

  const CliResult no_columns = RunCli({"--format", "csv"}, "x,y,z\n1,2,3\n");
  EXPECT_EQ(no_columns.exit_code, 2);
  EXPECT_EQ(no_columns.err, "-:1: the header names no column for the inclination\n");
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
  epoch::StartAngles();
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

  // Without --to the catalogue's equinox is not enough to go on.
  const CliResult usage = RunCli({"--format", "mpc-minor"}, input);
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_NE(usage.err.find("need --to YEAR"), std::string::npos);
}

TEST(OrlaxEpochTest, CometLines) {
  std::string orbit = "0001P         1986 02  9.4589  0.574872  0.967143  111.8657   58.8601  162.2422  20240614";
  orbit.resize(160, ' ');
  const CliResult r = RunCli({"--format", "mpc-comet", "--from", "2000", "--to", "2000"}, orbit + "\r\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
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
  const CliResult full = RunCli({}, "10 100 200\n", "/dev/full");
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "orlax-epoch: write error: No space left on device\n");
}

// Output to a pipe whose reader has gone (closed before the program starts,
// so no write can reach it): a failed write with a message and exit status
// 2, not the end by SIGPIPE.
TEST(OrlaxEpochTest, AClosedPipeIsAFailedWrite) {
  Scratch s;
  const std::string in = s.Write("orbits.txt", "10 100 200\n");
  const std::string err = s.dir() + "/stderr";
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  ::close(out_pipe[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_err < 0) std::_Exit(126);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(fd_err, STDERR_FILENO);
    ::execl(ORLAX_EPOCH_CLI_BIN, ORLAX_EPOCH_CLI_BIN, in.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(out_pipe[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadFile(err), "orlax-epoch: write error: Broken pipe\n");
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
  const std::string command = "groff -man -ww -z " ORLAX_SOURCE_DIR "/man/orlax-epoch.1 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) warnings += buffer;
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(warnings, "");
}

}  // namespace
}  // namespace orlax
