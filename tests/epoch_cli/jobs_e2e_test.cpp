// orlax-epoch end to end on many rows: the same bytes, messages and exit
// status whatever --jobs, --strict stopping at the same row, the methods
// against the precession library, and the years they take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "epoch/numbers.h"
#include "epoch/reduction.h"
#include "precession/precession.h"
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
using testing::StartCli;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Rows of random orbits with, among them, everything that is no plain
// orbit: comments, blank lines, CR LF ends, bad rows, an overlong line; the
// last line cut short without its line end. Thousands of rows, so that
// they fill many chunks.
std::string PlainRows(int rows, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> half(0.0, 180.0);
  std::uniform_real_distribution<double> turn(-400.0, 400.0);
  std::string text;
  char line[128];
  for (int k = 1; k <= rows; ++k) {
    if (k % 997 == 0) {
      text += "10 x 200\n";
    } else if (k % 1009 == 0) {
      text += "# a comment 1 2 3\n";
    } else if (k % 1013 == 0) {
      text += "\n";
    } else if (k % 1019 == 0) {
      text += "1 2\r\n";
    } else if (k % 1021 == 0) {
      text += "10 100 1e400\n";
    } else if (k == rows / 2) {
      text += std::string(70000, '7') + " 1 2\n";
    } else {
      std::snprintf(line, sizeof line, k % 7 == 0 ? "%.9g,%.9g,%.9g\r\n" : "%.6f %.6f %.6f\n", half(random),
                    turn(random), turn(random));
      text += line;
    }
  }
  return text + "10 100 2";
}

// A CSV catalogue: a header, records whose quoted fields go over several
// lines, bad rows, and a last record whose quote is never closed.
std::string CsvRows(int rows) {
  std::string text = "id,name,incl,node,peri,note\r\n";
  char line[160];
  for (int k = 1; k <= rows; ++k) {
    const double i = (k * 37) % 180 + 0.25;
    const double n = (k * 101) % 360 + 0.5;
    const double w = (k * 211) % 360 + 0.125;
    if (k % 50 == 0) {
      std::snprintf(line, sizeof line, "%d,\"comet\nwith a long\nname\",%g,%g,%g,\"note, \"\"quoted\"\"\"\r\n", k, i, n,
                    w);
    } else if (k % 333 == 0) {
      std::snprintf(line, sizeof line, "%d,bad,%g,nan,%g,\r\n", k, i, w);
    } else if (k % 401 == 0) {
      std::snprintf(line, sizeof line, "%d,short,%g\r\n", k, i);
    } else {
      std::snprintf(line, sizeof line, "%d,\"body %d\",%g,%g,%g,\r\n", k, k, i, n, w);
    }
    text += line;
  }
  return text + "9999,\"never closed,10,100,200\r\nmore\r\n";
}

// CSV as a spreadsheet writes it: ';' between fields, decimal commas,
// records whose quoted fields go over several lines (and a quote inside an
// unquoted field, which opens nothing under ';'), bad rows, a field with a
// point among commas.
std::string SemicolonRows(int rows) {
  std::string text = "\xEF\xBB\xBFname;\"a, au\";Incl.;Omega;omega;note\r\n";
  char line[200];
  for (int k = 1; k <= rows; ++k) {
    const int i = (k * 37) % 180;
    const int n = (k * 101) % 360;
    const int w = (k * 211) % 360;
    if (k % 40 == 0) {
      std::snprintf(line, sizeof line, "\"comet;\nwith a long\nname\";2,7;%d,25;%d,5;%d,125;\"x\"\r\n", i, n, w);
    } else if (k % 57 == 0) {
      std::snprintf(line, sizeof line, "body 5,\"inch;2,7;%d,25;%d,5;%d,125;\r\n", i, n, w);
    } else if (k % 333 == 0) {
      std::snprintf(line, sizeof line, "bad %d;2,7;%d,25;x;%d,125;\r\n", k, i, w);
    } else if (k % 401 == 0) {
      std::snprintf(line, sizeof line, "short %d;2,7;%d,25\r\n", k, i);
    } else if (k % 7 == 0) {
      std::snprintf(line, sizeof line, "body %d;2,7;%d.25;\"%d,5\";%d,125;\r\n", k, i, n, w);
    } else {
      std::snprintf(line, sizeof line, "body %d;2,7;%d,2%d;%d,5;%d,125;\r\n", k, i, k % 10, n, w);
    }
    text += line;
  }
  return text;
}

// A whitespace table of name, a, e, i, node, peri, H with uneven blanks,
// comments, rows with too few fields or a bad angle, and a cut last line:
// for --columns 4,5,6 and 6,5,4.
std::string TableRows(int rows) {
  std::string text = "# name a e i node peri H\n";
  char line[200];
  for (int k = 1; k <= rows; ++k) {
    const double i = (k * 37) % 180 + 0.25;
    const double n = (k * 101) % 360 + 0.5;
    const double w = (k * 211) % 360 + 0.125;
    if (k % 311 == 0) {
      std::snprintf(line, sizeof line, "short%d 2.7 0.1 %g\n", k, i);
    } else if (k % 313 == 0) {
      std::snprintf(line, sizeof line, "bad%d 2.7 0.1 %g 1e400 %g 3.3\n", k, i, w);
    } else if (k % 5 == 0) {
      std::snprintf(line, sizeof line, "  b%d\t2.7 ,  0.1\t\t%g   %g %g  3.3 extra\r\n", k, i, n, w);
    } else {
      std::snprintf(line, sizeof line, "b%d   2.7  0.1  %g  %g  %g  3.3\n", k, i, n, w);
    }
    text += line;
  }
  return text + "last 2.7 0.1 10 100 2";
}

// A JSON array of objects with other keys and nested values, objects
// without the angles, bad objects (a quoted number, an angle missing, a
// fault of the reduction), some objects over several lines, one line
// holding many.
std::string JsonRows(int rows) {
  std::string text = "[\n";
  char object[240];
  for (int k = 1; k <= rows; ++k) {
    const double i = (k * 37) % 180 + 0.25;
    const double n = (k * 101) % 360 + 0.5;
    const double w = (k * 211) % 360 + 0.125;
    if (k % 97 == 0) {
      std::snprintf(object, sizeof object, "{\"name\": \"q%d\", \"i\": \"%g\", \"Node\": %g, \"Peri\": %g}", k, i, n, w);
    } else if (k % 101 == 0) {
      std::snprintf(object, sizeof object, "{\"name\": \"m%d\", \"i\": %g, \"Node\": %g}", k, i, n);
    } else if (k % 103 == 0) {
      std::snprintf(object, sizeof object, "{\"i\": 10, \"Node\": 100, \"Peri\": 1e400}");
    } else if (k % 89 == 0) {
      std::snprintf(object, sizeof object, "{\"name\": \"none %d\", \"a\": 2.7}", k);
    } else if (k % 13 == 0) {
      std::snprintf(object, sizeof object, "{\n  \"name\": \"n%d\",\n  \"i\": %g,\n  \"x\": {\"i\": 1, \"w\": [2]},\n  \"Node\": %g,\n  \"Peri\": %g\n}",
                    k, i, n, w);
    } else {
      std::snprintf(object, sizeof object, "{\"name\":\"b%d\",\"i\":%g,\"Node\":%g,\"Peri\":%g}", k, i, n, w);
    }
    text += object;
    text += k == rows ? "\n" : k % 5 == 0 ? ",\n" : ", ";
  }
  return text + "]\n";
}

// The bytes of text compressed by gzip, in two members.
std::string Gzipped(const Scratch& s, const std::string& name, const std::string& text) {
  const std::string half = s.Write(name + ".1", text.substr(0, text.size() / 2));
  const std::string rest = s.Write(name + ".2", text.substr(text.size() / 2));
  const std::string path = s.Path(name);
  const std::string command = "gzip -c '" + half + "' > '" + path + "' && gzip -c '" + rest + "' >> '" + path + "'";
  if (std::system(command.c_str()) != 0) return "";
  return path;
}

// A minor-planet catalogue: its text header, orbit lines, blank and bad
// lines.
std::string MinorPlanetRows(int rows) {
  std::string text = "MINOR PLANET CENTER ORBIT DATABASE\n---------------------------\n";
  char line[256];
  for (int k = 1; k <= rows; ++k) {
    if (k % 211 == 0) {
      text += "\n";
      continue;
    }
    std::snprintf(line, sizeof line,
                  "%05d    3.34  0.15 K2555 188.70269  %9.5f  %9.5f  %9.5f  0.0789175  0.21411523   2.7656685",
                  k, (k * 7) % 360 + 0.12345, (k * 13) % 360 + 0.5, (k * 3) % 180 + (k % 997 == 0 ? 1000 : 0.75));
    text += line;
    text += k % 499 == 0 ? " \n" : "\n";
  }
  return text;
}

// Every --jobs gives what one job gives: the same output, the same messages
// in the same order, the same exit status; so does the default and --jobs
// 0. The files hold bad rows, comments, multi-line CSV records, an overlong
// line and a cut last line; a missing file and a directory among them, and
// standard input from a file and through a pipe; CSV with ';' and decimal
// commas, plain fields by position, a JSON array, gzip input in two
// members (also through a pipe).
TEST(JobsTest, EveryNumberOfJobsGivesTheBytesOfOne) {
  Scratch s;
  const std::string plain_a = s.Write("a.txt", PlainRows(30000, 1));
  const std::string plain_b = s.Write("b.txt", PlainRows(5000, 2));
  const std::string csv = s.Write("c.csv", CsvRows(12000));
  const std::string mpc = s.Write("m.dat", MinorPlanetRows(9000));
  const std::string semicolon = s.Write("s.csv", SemicolonRows(9000));
  const std::string table = s.Write("t.txt", TableRows(12000));
  const std::string json = s.Write("j.json", JsonRows(8000));
  const std::string csv_gz = Gzipped(s, "c.csv.gz", ReadFile(csv));
  const std::string plain_gz = Gzipped(s, "a.txt.gz", ReadFile(plain_a));
  ASSERT_NE(csv_gz, "");
  ASSERT_NE(plain_gz, "");
  const struct {
    std::vector<std::string> args;
    std::string stdin_path;
    bool through_pipe;
  } cases[] = {
      {{plain_a, s.Path("missing.txt"), "-", "/", plain_b}, plain_b, false},
      {{"--format", "csv", csv, csv}, "", false},
      {{"--format", "mpc-minor", "--to", "1950", mpc}, "", false},
      {{"--from", "2000", "--to", "1900"}, plain_a, true},
      {{"--format", "csv", "-"}, csv, true},
      {{"--format", "csv", "--from", "2000", "--to", "1950", semicolon, semicolon}, "", false},
      {{"--format", "csv", "--delimiter", ";", "--columns", "incl.,4,5", semicolon}, "", false},
      {{"--columns", "4,5,6", table}, "", false},
      {{"--columns", "6,5,4", "--from", "2000", "--to", "2050", "-", table}, table, true},
      {{"--format", "json", "--to", "1950", json, json}, "", false},
      {{"--format", "csv", csv_gz, csv}, "", false},
      {{"--from", "2000", "--to", "1900", "-", plain_b}, plain_gz, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CliResult one =
        RunCliWith(With(c.args, {"--jobs", "1"}), {.in_path = c.stdin_path, .through_pipe = c.through_pipe});
    ASSERT_GT(one.out.size(), 100000u);
    ASSERT_NE(one.err, "");
    EXPECT_NE(one.exit_code, 0);
    const CliResult plain = RunCliWith(c.args, {.in_path = c.stdin_path, .through_pipe = c.through_pipe});
    EXPECT_EQ(plain.out, one.out);
    EXPECT_EQ(plain.err, one.err);
    EXPECT_EQ(plain.exit_code, one.exit_code);
    for (const char* jobs : {"2", "7", "64", "0"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      const CliResult many =
          RunCliWith(With(c.args, {"--jobs", jobs}), {.in_path = c.stdin_path, .through_pipe = c.through_pipe});
      EXPECT_TRUE(many.out == one.out) << "output differs";
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(many.exit_code, one.exit_code);
    }
  }
}

// The files above as one job runs them: the rows where they should be.
TEST(JobsTest, OneJobRunsTheMixedFilesAsRows) {
  Scratch s;
  const std::string csv = s.Write("c.csv", CsvRows(400));
  const CliResult r = RunCli({"--format", "csv", csv});
  EXPECT_EQ(r.exit_code, 1);
  // Record 333 starts at line 346: the six records before it of three lines.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), csv + ":346: node: not a number: 'nan'\n");
  EXPECT_NE(r.err.find("a quoted field is not closed at the end of the input"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("50,\"comet\nwith a long\nname\","), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 8), "\r\nmore\r\n");

  // ';' with decimal commas: written back with commas, a quoted one in its
  // quotes, a point kept a point; the same digits as plain rows give.
  const CliResult angles =
      RunCliWith({"--from", "1950", "--to", "2000"}, {.in_path = s.Write("p.txt", "79.25 347.5 37.125\n")});
  ASSERT_EQ(angles.out, "79.256492 348.198384 37.124214\n");
  const CliResult semicolon = RunCli({"--format", "csv", s.Write("s.csv", SemicolonRows(60))});
  EXPECT_EQ(semicolon.exit_code, 0) << semicolon.err;
  EXPECT_NE(semicolon.out.find("\r\nbody 7;2,7;79.256492;\"348,198384\";37,124214;\r\n"), std::string::npos);
  EXPECT_NE(semicolon.out.find("\r\n\"comet;\nwith a long\nname\";2,7;"), std::string::npos);

  // Plain fields by position: the three replaced, every other byte kept.
  const CliResult b1 =
      RunCliWith({"--from", "1950", "--to", "2000"}, {.in_path = s.Write("b1.txt", "37.25 101.5 211.125\n")});
  ASSERT_EQ(b1.out, "37.248077 102.190027 211.135314\n");
  // Comments and blank lines between good rows keep their places, in a
  // file where no row is bad (its rows go out as one run).
  const CliResult mixed = RunCliWith({"--from", "1950", "--to", "2000"},
                                   {.in_path = s.Write("m.txt", "79.25 347.5 37.125\n# a note\n37.25 101.5 211.125\n\n"
                                                                "79.25 347.5 37.125\n")});
  EXPECT_EQ(mixed.exit_code, 0) << mixed.err;
  EXPECT_EQ(mixed.out, angles.out + "# a note\n" + b1.out + "\n" + angles.out);
  const CliResult table = RunCli({"--columns", "4,5,6", s.Write("t.txt", TableRows(320))});
  EXPECT_EQ(table.exit_code, 1);
  EXPECT_EQ(table.err, s.Path("t.txt") + ":312: 4 fields, --columns wants field 6\n" + s.Path("t.txt") +
                           ":314: node: a number beyond the range of a double: '1e400'\n");
  EXPECT_EQ(table.out.substr(0, table.out.find('\n', 30) + 1),
            "# name a e i node peri H\nb1   2.7  0.1  37.248077  102.190027  211.135314  3.3\n");
  EXPECT_NE(table.out.find("\n  b5\t2.7 ,  0.1\t\t5.244290   146.163949 335.159433  3.3 extra\r\n"), std::string::npos);
}

// --strict stops at the first bad row with the same output before it,
// whatever --jobs; rows after it, which other jobs may have reduced, never
// go out.
TEST(JobsTest, StrictStopsAtTheSameRow) {
  Scratch s;
  std::string rows;
  for (int k = 0; k < 40000; ++k) rows += k == 23456 ? "10 100 oops\n" : "10 100 200\n";
  const std::string path = s.Write("orbits.txt", rows);
  const std::string later = s.Write("later.txt", "1 2\n");
  const CliResult one = RunCli({"--strict", "--jobs", "1", path, later});
  std::string expected;
  for (int k = 0; k < 23456; ++k) expected += "9.998249 100.662551 200.036237\n";
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_TRUE(one.out == expected);
  EXPECT_EQ(one.err, path + ":23457: argument of perihelion: not a number: 'oops'\n");
  for (const char* jobs : {"2", "7", "64"}) {
    SCOPED_TRACE(jobs);
    const CliResult many = RunCli({"--strict", "--jobs", jobs, path, later});
    EXPECT_EQ(many.exit_code, 1);
    EXPECT_TRUE(many.out == expected);
    EXPECT_EQ(many.err, one.err);
  }
}

// Output to a pipe whose reader has gone ends the run by SIGPIPE, on any
// number of jobs, with no message.
// A file's bad rows are reported while the input after it, a pipe, has
// nothing to give yet, whatever the number of jobs: no message waits for
// input that may be long in coming.
TEST(JobsTest, AFilesMessagesComeWhileThePipeAfterItWaits) {
  Scratch s;
  const std::string file = s.Write("a.txt", PlainRows(30000, 5));
  const std::string want = RunCli({file}).err;
  ASSERT_GT(std::count(want.begin(), want.end(), '\n'), 80);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    int in_pipe[2];
    int err_pipe[2];
    ASSERT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    const pid_t pid = StartCli({"--jobs", jobs, file, "-"}, in_pipe[0], -1, err_pipe[1]);
    ASSERT_GE(pid, 0);
    ::close(in_pipe[0]);
    ::close(err_pipe[1]);
    std::string got;
    char buffer[4096];
    pollfd ready{err_pipe[0], POLLIN, 0};
    while (got.size() < want.size() && ::poll(&ready, 1, 20000) == 1) {
      const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, want) << "before the pipe said anything";
    ::close(in_pipe[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err_pipe[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  }
}

TEST(JobsTest, AClosedPipeEndsTheRunBySigpipe) {
  Scratch s;
  std::string rows;
  for (int k = 0; k < 200000; ++k) rows += "10 100 200\n";
  const std::string in = s.Write("orbits.txt", rows);
  for (const char* jobs : {"1", "7"}) {
    SCOPED_TRACE(jobs);
    const ClosedPipeRun r = RunIntoClosedPipe({"--jobs", jobs, in}, true);
    EXPECT_EQ(r.first_line, "9.998249 100.662551 200.036237");
    ASSERT_TRUE(WIFSIGNALED(r.wait_status)) << "exit status " << WEXITSTATUS(r.wait_status);
    EXPECT_EQ(WTERMSIG(r.wait_status), SIGPIPE);
    EXPECT_EQ(r.err, "");
  }
}

// Ctrl-C ends a run that waits for more input, on any number of jobs, as
// the signal ends it: no message, no output held back turned into a status.
TEST(JobsTest, InterruptEndsTheRun) {
  for (const char* jobs : {"1", "7"}) {
    SCOPED_TRACE(jobs);
    int in_pipe[2];
    int err_pipe[2];
    ASSERT_EQ(::pipe2(in_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
    // SIGINT as a shell at a terminal leaves it.
    const pid_t pid = StartCli({"--jobs", jobs}, in_pipe[0], -1, err_pipe[1], SIGINT, SIG_DFL);
    ASSERT_GE(pid, 0);
    ::close(in_pipe[0]);
    ::close(err_pipe[1]);
    // A bad row, and its message once the run has taken it: the run is
    // then waiting for the next row.
    ASSERT_EQ(::write(in_pipe[1], "10 100 200\n1 2\n", 15), 15);
    std::string said;
    char c = 0;
    pollfd ready{err_pipe[0], POLLIN, 0};
    while (::poll(&ready, 1, 20000) == 1 && ::read(err_pipe[0], &c, 1) == 1 && c != '\n') said += c;
    EXPECT_EQ(said, "-:2: 2 fields, three angles wanted");
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(in_pipe[1]);
    ::close(err_pipe[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
  }
}

std::string Fixed(double degrees, int decimals) {
  char text[epoch::kFormatBufferSize];
  return std::string(text, static_cast<std::size_t>(epoch::FormatFixed(degrees, decimals, 0, text)));
}

// The three angles of an orbit reduced by a method of the precession
// library, as plain rows print them.
std::string MethodRow(precession::Method method, double from, double to, double i, double n, double w) {
  precession::Elements e{i, n, w};
  if (precession::Reduce(method, from, to, e) != precession::Fault::kNone) return "fault";
  return Fixed(e.inclination, 6) + " " + Fixed(e.node, 6) + " " + Fixed(e.perihelion, 6);
}

std::string ClassicRow(double from, double to, double i, double n, double w) {
  const epoch::ReducedElements r = epoch::TryReduceElements(from, to, i, n, w);
  return Fixed(r.inclination, 6) + " " + Fixed(r.node, 6) + " " + Fixed(r.perihelion, 6);
}

// --method classic is the default byte for byte; the other methods give
// the precession library's angles at six decimals, on any number of jobs,
// also near inclinations 0 and 180.
TEST(MethodTest, TheMethodsOnAnyNumberOfJobs) {
  Scratch s;
  const std::string mixed = s.Write("mixed.txt", PlainRows(12000, 3));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{mixed}, {"--format", "csv", s.Write("c.csv", CsvRows(3000))},
        {"--format", "mpc-minor", "--to", "2050", s.Write("m.dat", MinorPlanetRows(3000))}}) {
    const CliResult classic = RunCli(With(args, {"--method", "classic"}));
    const CliResult plain = RunCli(args);
    EXPECT_TRUE(classic.out == plain.out);
    EXPECT_EQ(classic.err, plain.err);
    EXPECT_EQ(classic.exit_code, plain.exit_code);
  }

  std::mt19937 random(11);
  std::uniform_real_distribution<double> half(0.0, 180.0);
  std::uniform_real_distribution<double> turn(0.0, 360.0);
  std::vector<double> orbits;
  std::string rows;
  for (int k = 0; k < 20000; ++k) {
    double i = half(random);
    if (k % 100 == 0) i = 1e-7;
    if (k % 100 == 1) i = 180 - 1e-7;
    const double n = turn(random);
    const double w = turn(random);
    char line[96];
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", i, n, w);
    rows += line;
    orbits.insert(orbits.end(), {i, n, w});
  }
  const std::string path = s.Write("orbits.txt", rows);
  const struct {
    const char* name;
    precession::Method method;
    double from, to;
  } methods[] = {{"iau2006", precession::Method::kIau2006, 1950, 2000},
                 {"long-term", precession::Method::kLongTerm, -150000, 2000}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.name);
    std::string expected;
    for (std::size_t k = 0; k < orbits.size(); k += 3) {
      expected += MethodRow(m.method, m.from, m.to, orbits[k], orbits[k + 1], orbits[k + 2]) + "\n";
    }
    const std::vector<std::string> args = {"--method", m.name, "--from", std::to_string(static_cast<int>(m.from)),
                                           "--to", std::to_string(static_cast<int>(m.to)), path};
    const CliResult one = RunCli(args);
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_TRUE(one.out == expected);
    EXPECT_NE(one.out, RunCli({"--from", "1950", "--to", "2000", path}).out);
    const CliResult seven = RunCli(With(args, {"--jobs", "7"}));
    EXPECT_TRUE(seven.out == expected);
    EXPECT_EQ(seven.err, "");
  }
}

// Years as astronomers write them: J2000.0 is 2000; B1950.0 the Besselian
// epoch, for the classic method converted to its Julian-epoch number while
// plain numbers keep their digits; the long-term method refuses years
// beyond its model.
TEST(MethodTest, Years) {
  Scratch s;
  const std::string path = s.Write("one.txt", "10 100 200\n33.5 7.25 300\n");
  double b1950 = 0;
  ASSERT_TRUE(precession::ParseClassicYear("B1950.0", b1950));
  ASSERT_NE(b1950, 1950.0);
  EXPECT_EQ(RunCli({"--from", "B1950.0", "--to", "J2000.0", path}).out,
            ClassicRow(b1950, 2000, 10, 100, 200) + "\n" + ClassicRow(b1950, 2000, 33.5, 7.25, 300) + "\n");
  EXPECT_EQ(RunCli({"--from", "1950", "--to", "J2000.0", path}).out,
            "9.998249 100.662551 200.036237\n" + ClassicRow(1950, 2000, 33.5, 7.25, 300) + "\n");
  EXPECT_EQ(RunCli({"--from", "J1950", "--to", "2000", path}).out, RunCli({path}).out);

  precession::Year b{};
  ASSERT_TRUE(precession::ParseYear("B1950.0", b));
  for (const char* method : {"iau2006", "long-term"}) {
    SCOPED_TRACE(method);
    const precession::Method m =
        std::string(method) == "iau2006" ? precession::Method::kIau2006 : precession::Method::kLongTerm;
    EXPECT_EQ(RunCli({"--method", method, "--from", "B1950.0", "--to", "J2000.0", path}).out,
              MethodRow(m, b.julian, 2000, 10, 100, 200) + "\n" + MethodRow(m, b.julian, 2000, 33.5, 7.25, 300) + "\n");
    EXPECT_EQ(RunCli({"--method", method, "--from", "J1950.0", path}).out, RunCli({"--method", method, path}).out);
    EXPECT_EQ(RunCli({"--method", method, "--from", "-2000.5", "--to", "+3000", path}).out,
              MethodRow(m, -2000.5, 3000, 10, 100, 200) + "\n" + MethodRow(m, -2000.5, 3000, 33.5, 7.25, 300) + "\n");
  }

  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--method", "long-term", "--to", "200001"}, 2,
       "orlax-epoch: --to: '200001' is outside the years of --method long-term (-200000 to 200000)\n"},
      {{"--method", "long-term", "--from", "B-200010"}, 2,
       "orlax-epoch: --from: 'B-200010' is outside the years of --method long-term (-200000 to 200000)\n"},
      {{"--method", "long-term", "--from", "-200000", "--to", "200000"}, 0, ""},
      {{"--method", "iau2006", "--to", "250000"}, 0, ""},
      {{"--to", "250000"}, 0, ""},
      {{"--from", "J20x0"}, 2, "orlax-epoch: --from: 'J20x0' is not a year"},
      {{"--method", "ptolemy"}, 2, "orlax-epoch: invalid argument 'ptolemy' for '--method'"},
      {{"--jobs", "-1"}, 2, "orlax-epoch: --jobs: '-1' is not a number of jobs"},
      {{"--jobs", "1025"}, 2, "orlax-epoch: --jobs: '1025' is not a number of jobs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliResult r = RunCli(With(c.args, {path}));
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message);
    if (c.status == 2) {
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
}  // namespace orlax
