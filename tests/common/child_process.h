// Runs a piece of code in a child process with its standard output caught,
// for the paths that end the program (the run-time error report exits).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orlax::testing {

struct ChildResult {
  std::string out;     // everything written to standard output, byte for byte
  int exit_code = -1;  // -1 when the child did not exit normally
};

// Runs body() in a forked child whose standard output is a pipe; the child
// exits with 0 if body() returns.
template <typename Body>
ChildResult RunInChild(Body body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[1]);
    body();
    std::_Exit(0);
  }
  ::close(pipe_fds[1]);
  ChildResult result;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace orlax::testing
