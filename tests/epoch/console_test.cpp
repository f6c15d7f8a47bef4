#include "epoch/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "tests/common/child_process.h"

namespace orlax::epoch {
namespace {

struct Answer {
  long double value;
  int code;  // the pending code after reading the number and its line
};

// Reads three answers from bytes as the converter does: a number, the rest
// of its line, then the pending code (fetched here, as checking is off).
std::vector<Answer> ReadThree(const std::string& bytes) {
  UseMemoryInput(bytes);
  SetIoChecking(false);
  std::vector<Answer> answers;
  for (int k = 0; k < 3; ++k) {
    const long double value = ReadNumber();
    DiscardLine();
    answers.push_back({value, IoResult()});
  }
  SetIoChecking(true);
  return answers;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  Answer expected[3];
};

TEST(ConsoleTest, ReadingNumbersAndDiscardingLines) {
  const std::string long_token = "1" + std::string(63, '0') + "junk beyond the 64th";
  const ReadCase cases[] = {
      {"one per line", "10\r\n100\r\n200\r\n", {{10, 0}, {100, 0}, {200, 0}}},
      {"CR alone ends a line", "1\r2\r3\r", {{1, 0}, {2, 0}, {3, 0}}},
      {"two on a line: the second is discarded", "10 20\r\n30\r\n40\r\n", {{10, 0}, {30, 0}, {40, 0}}},
      {"empty lines and blanks are skipped", "\r\n\r\n  \t 7\r\n\r\n 8\r\n9", {{7, 0}, {8, 0}, {9, 0}}},
      {"input ends after the first number", "10\r\n", {{10, 0}, {0, 0}, {0, 0}}},
      {"input ends without a line end", "10", {{10, 0}, {0, 0}, {0, 0}}},
      {"no input at all", "", {{0, 0}, {0, 0}, {0, 0}}},
      {"LF-only lines: the first discard runs to the end", "10\n100\n200\n", {{10, 0}, {0, 0}, {0, 0}}},
      {"Ctrl-Z ends the input and stays",
       "10\r\n\x1A"
       "100\r\n200\r\n",
       {{10, 0}, {0, 0}, {0, 0}}},
      {"Ctrl-Z ends a token and stops the discard", "10\x1A 20\r\n", {{10, 0}, {0, 0}, {0, 0}}},
      {"LF after the CR is eaten, a second LF is not a line", "1\r\n\n2 x\r3\r\n", {{1, 0}, {2, 0}, {3, 0}}},
      {"a token of more than 64 characters", long_token + "\r\n5\r\n6\r\n", {{1e63L, 0}, {5, 0}, {6, 0}}},
      {"bytes above 7Fh belong to the token", "1\xE9\r\n", {{0, 106}, {0, 0}, {0, 0}}},
      {"a bad answer leaves 106 and discards nothing", "12abc\r\n3\r\n4\r\n", {{0, 106}, {3, 0}, {4, 0}}},
      {"a lone point is 0", ".\r\n-.\r\n5.\r\n", {{0, 0}, {0, 0}, {5, 0}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Answer> got = ReadThree(c.bytes);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(::testing::Message() << "answer " << k + 1);
      EXPECT_EQ(got[k].value, c.expected[k].value);
      EXPECT_EQ(got[k].code, c.expected[k].code);
    }
  }
}

TEST(ConsoleTest, NothingIsReadWhileACodeIsPending) {
  // In the converter the check ends the program at the bad answer; with the
  // check off, the pending code stops the rest of the reading.
  UseMemoryInput("12abc\r\n3\r\n");
  SetIoChecking(false);
  EXPECT_EQ(ReadNumber(), 0.0L);
  DiscardLine();
  EXPECT_EQ(ReadNumber(), 0.0L);  // the 3 is not taken: 106 is still pending
  EXPECT_EQ(IoResult(), 106);
  DiscardLine();  // the rest of "12abc"'s line
  EXPECT_EQ(ReadNumber(), 3.0L);
  EXPECT_EQ(IoResult(), 0);
  SetIoChecking(true);
}

TEST(ConsoleTest, NothingIsWrittenWhileACodeIsPending) {
  // Output that succeeded before the failure still goes out; every write
  // statement after it does nothing until the code is fetched.
  const testing::ChildResult result = testing::RunInChild([] {
    StartConsole();
    SetIoChecking(false);
    WriteText("before ");
    SetIoFailure(106);
    WriteText("lost");
    WriteInteger(1950);
    WriteResult(5.5, 10);
    WriteLineEnd();
    FlushOutput();
    if (IoResult() != 106) std::_Exit(3);  // the writes left the first code as it was
    WriteText("after");
    FlushOutput();
    if (IoResult() != 0) std::_Exit(4);
  });
  EXPECT_EQ(result.out, "before after");
  EXPECT_EQ(result.exit_code, 0);
}

TEST(ConsoleTest, OnATerminalEachWriteStatementReachesTheScreenAtOnce) {
  // Standard output a pseudo-terminal: a piece written shows before any
  // flush or read; into a pipe the same piece waits in the buffer.
  const testing::ChildResult result = testing::RunInChild([] {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::_Exit(2);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) std::_Exit(2);
    const int pipe_out = ::dup(STDOUT_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    StartConsole();
    WriteText("inclination? ");
    pollfd shown{master, POLLIN, 0};
    if (::poll(&shown, 1, 5000) != 1) std::_Exit(3);
    char screen[64];
    const ssize_t got = ::read(master, screen, sizeof screen);
    if (std::string(screen, got > 0 ? static_cast<std::size_t>(got) : 0) != "inclination? ") std::_Exit(4);
    ::dup2(pipe_out, STDOUT_FILENO);
    StartConsole();
    WriteText("held ");
    if (::write(pipe_out, "first ", 6) != 6) std::_Exit(5);
    FlushOutput();
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "first held ");
}

TEST(ConsoleTest, AFailedFlushLeaves101) {
  // Standard output a full disk: the pending output fails when it is
  // flushed, with the code of a failed write.
  const testing::ChildResult result = testing::RunInChild([] {
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) std::_Exit(2);
    ::dup2(full, STDOUT_FILENO);
    StartConsole();
    SetIoChecking(false);
    WriteText("inclination? ");
    FlushOutput();
    std::_Exit(IoResult());
  });
  EXPECT_EQ(result.exit_code, 101);
}

TEST(ConsoleTest, MinusZeroIsRead) {
  UseMemoryInput("-0\r\n");
  EXPECT_TRUE(std::signbit(ReadNumber()));
}

struct ParamCase {
  const char* name;
  std::vector<const char*> args;  // after the program name
  std::vector<std::string> params;
};

TEST(ConsoleTest, CommandLineParameters) {
  // A run of 258 characters is one parameter of which the first 255 count.
  const std::string long_run = std::string(250, '1') + "23456789";
  const ParamCase cases[] = {
      {"none", {}, {}},
      {"one per argument", {"1900", "1950"}, {"1900", "1950"}},
      {"an argument with a blank gives two", {"1950 2000"}, {"1950", "2000"}},
      {"tabs and control characters separate",
       {"\t1900\x01"
        "2000\x1F"
        "3"},
       {"1900", "2000", "3"}},
      {"no quoting", {"\"19 50\""}, {"\"19", "50\""}},
      {"empty arguments give nothing", {"", "  ", "7"}, {"7"}},
      {"bytes above 7Fh are characters", {"\xE9t\xE9"}, {"\xE9t\xE9"}},
      {"a parameter keeps its first 255 characters", {long_run.c_str(), "7"}, {long_run.substr(0, 255), "7"}},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = {"epoch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(ParamCount(), static_cast<int>(c.params.size()));
    for (int k = 0; k < ParamCount(); ++k) EXPECT_EQ(ParamStr(k + 1), c.params[static_cast<std::size_t>(k)]);
    EXPECT_EQ(ParamStr(ParamCount() + 1), "");
    EXPECT_EQ(ParamStr(0), "");
  }
}

}  // namespace
}  // namespace orlax::epoch
