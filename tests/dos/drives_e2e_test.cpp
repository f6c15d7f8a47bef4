// The real install program started without its drive table, in a
// pseudo-terminal of its own: what it says and what it leaves alone.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "dos_fixture.h"

namespace orlax::dos::testing {
namespace {

// What the real program did: everything it wrote to the terminal (its
// standard input and output), what it wrote to standard error, its exit
// status (-1 when it did not exit by itself in time).
struct InstallerRun {
  std::string terminal;
  std::string err;
  int exit_code = -1;
};

// Runs the install program in a pseudo-terminal of its own, in the
// directory cwd, with ORLAX_DRIVES set to drives (unset when nullptr) and
// its standard error a pipe.
InstallerRun RunInstallerInTerminal(const fs::path& cwd, const char* drives) {
  InstallerRun run;
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return run;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::close(err_pipe[0]);
    ::close(err_pipe[1]);
    if (::chdir(cwd.c_str()) != 0) std::_Exit(126);
    if (drives != nullptr) {
      ::setenv("ORLAX_DRIVES", drives, 1);
    } else {
      ::unsetenv("ORLAX_DRIVES");
    }
    ::execl(ORLAX_INSTALL_BIN, ORLAX_INSTALL_BIN, static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(err_pipe[1]);
  // The terminal's other end closes when the program ends; a program that
  // waits for a key instead is stopped after ten seconds.
  char buffer[4096];
  bool timed_out = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) {
      timed_out = true;
      break;
    }
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO: the program's end of the terminal is closed
    run.terminal.append(buffer, static_cast<std::size_t>(got));
  }
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  ssize_t got = 0;
  while ((got = ::read(err_pipe[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<std::size_t>(got));
  ::close(err_pipe[0]);
  ::close(master);
  return run;
}

// The program itself, on a terminal, without its drive table: one line on
// standard error that says where it looked and how to make one, nothing at
// all on the terminal (no output, no screen set up), exit status 1.
TEST_F(DosTest, TheInstallerWithoutADriveTableSaysSoAndLeavesTheTerminalAlone) {
  const fs::path work = base_ / "work";  // holds no "drives"
  fs::create_directories(work);
  const std::string named = (base_ / "missing").string();
  const std::string in_work = (work / "drives").string();
  struct Case {
    const char* name;
    const char* drives;  // ORLAX_DRIVES; nullptr: unset
    std::string looked_at;
  } cases[] = {
      {"the table ORLAX_DRIVES names", named.c_str(), named},
      {"unset: drives in the current directory", nullptr, in_work},
      {"empty: drives in the current directory", "", in_work},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerRun run = RunInstallerInTerminal(work, c.drives);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.terminal, "") << "the terminal was written to";
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.back(), '\n') << run.err;
    EXPECT_NE(run.err.find(c.looked_at + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("ORLAX_DRIVES"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace orlax::dos::testing
