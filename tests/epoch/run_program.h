// Runs the built epoch program with arguments and standard-input bytes and
// catches its standard output byte for byte.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orlax::testing {

struct ProgramResult {
  std::string out;
  int exit_code = -1;  // -1 when it did not exit normally
};

// Standard input is a pipe holding `input` and then closed (so the program
// sees the end of its input); standard error is left to the test's. With a
// time limit (seconds) a program still running then is ended by SIGALRM and
// the result has no exit code.
inline ProgramResult RunEpoch(const std::vector<std::string>& args, const std::string& input, unsigned time_limit = 0) {
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ORLAX_EPOCH_BIN));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (time_limit > 0) ::alarm(time_limit);  // the alarm outlives execv
    ::execv(ORLAX_EPOCH_BIN, argv.data());
    std::_Exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The inputs of these tests are far below a pipe's capacity, so writing
  // all of it before reading cannot block.
  std::size_t done = 0;
  while (done < input.size()) {
    const ssize_t n = ::write(in_pipe[1], input.data() + done, input.size() - done);
    if (n <= 0) break;  // the program may end before it reads everything
    done += static_cast<std::size_t>(n);
  }
  ::close(in_pipe[1]);
  ProgramResult result;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
    result.out.append(buffer, static_cast<std::size_t>(got));
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace orlax::testing
