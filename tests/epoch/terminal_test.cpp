// The built epoch program with a person at the keyboard: in a
// pseudo-terminal, each prompt must be on the screen before the program waits,
// and answers ended with the Enter key must be read as lines. And with
// its standard streams as pipes fed one answer at a time, the same ordering.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Reads from fd into seen until it ends with `wanted` (true) or the time is
// up or the other end is gone (false).
bool ReadUntil(int fd, std::string& seen, const std::string& wanted, int timeout_ms = 10000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (seen.size() < wanted.size() || seen.compare(seen.size() - wanted.size(), wanted.size(), wanted) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// True when nothing arrives on fd for a while: the program is waiting.
bool Quiet(int fd, int ms = 200) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 0;
}

int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char kTitle[] = "Epoch 1950 to 2000 Converter\r\n";
const char kResults[] =
    "\r\ninclination   9.998249\r\nlong. ascending node 100.662551\r\nargument of perihelion 200.036237\r\n";

TEST(TerminalTest, PromptsShowBeforeEachAnswerAndEnterEndsTheLine) {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The terminal as a person has it, but for output post-processing: the
    // program's own CR LF then reaches the test unchanged.
    termios mode{};
    ::tcgetattr(STDIN_FILENO, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    ::execl(ORLAX_EPOCH_BIN, ORLAX_EPOCH_BIN, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::string screen;
  const struct {
    const char* prompt;
    const char* keys;  // typed after the prompt shows; "\r" is the Enter key
  } steps[] = {{"inclination? ", "10\r"}, {"long. ascending node? ", "100\r"}, {"argument of perihelion? ", "200\r"}};
  std::string expected = kTitle;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.prompt);
    expected += step.prompt;
    ASSERT_TRUE(ReadUntil(master, screen, expected)) << "screen so far: " << screen;
    EXPECT_TRUE(Quiet(master)) << "the program went on without an answer";
    ASSERT_EQ(::write(master, step.keys, std::string(step.keys).size()),
              static_cast<ssize_t>(std::string(step.keys).size()));
    // The terminal echoes the answer; Enter comes back as a line feed.
    expected += std::string(step.keys, std::string(step.keys).size() - 1) + "\n";
  }
  expected += kResults;
  EXPECT_TRUE(ReadUntil(master, screen, expected)) << "screen: " << screen;
  EXPECT_EQ(screen, expected);
  EXPECT_EQ(WaitExit(pid), 0);
  ::close(master);
}

TEST(TerminalTest, PipedPromptsArriveBeforeTheProgramWaits) {
  int in_pipe[2];
  int out_pipe[2];
  ASSERT_EQ(::pipe(in_pipe), 0);
  ASSERT_EQ(::pipe(out_pipe), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
    ::execl(ORLAX_EPOCH_BIN, ORLAX_EPOCH_BIN, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  std::string seen;
  std::string expected = kTitle;
  const char* prompts[] = {"inclination? ", "long. ascending node? ", "argument of perihelion? "};
  const char* answers[] = {"10\r\n", "100\r\n", "200\r\n"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(prompts[k]);
    expected += prompts[k];
    ASSERT_TRUE(ReadUntil(out_pipe[0], seen, expected)) << "seen so far: " << seen;
    EXPECT_TRUE(Quiet(out_pipe[0]));
    const std::string answer = answers[k];
    ASSERT_EQ(::write(in_pipe[1], answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  }
  expected += kResults;
  EXPECT_TRUE(ReadUntil(out_pipe[0], seen, expected));
  EXPECT_EQ(seen, expected);
  ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  EXPECT_EQ(WaitExit(pid), 0);
}

}  // namespace
