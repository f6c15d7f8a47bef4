// The built orlax-epoch run from a test: a scratch folder for its files, and
// one run with its standard input, output and messages caught.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orlax::testing {

struct CliResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // the exit status, or 128 + the signal
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary folder, removed with everything in it at the end.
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
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The bytes gzip writes for bytes (one member).
  std::string Gzip(const std::string& bytes) const {
    const std::string plain = Write("to-compress", bytes);
    EXPECT_EQ(std::system(("gzip -nf '" + plain + "'").c_str()), 0);
    return ReadFile(plain + ".gz");
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Where a run's standard input comes from and its standard output goes.
struct CliIo {
  std::string input{};        // the bytes of standard input (unless in_path)
  std::string in_path{};      // a file whose bytes are standard input
  bool through_pipe = false;  // those bytes through a pipe, written in pieces, as zcat or a network gives them
  std::string out_path{};     // standard output to this file, not read back ("": a scratch file, read back)
  bool append = false;        // out_path appended to, as >> does (else emptied first, as > does)
};

namespace cli_run_detail {

// Writes bytes into fd in pieces from a child of its own, so that a
// program that stops reading early ends only the writer.
inline pid_t WriteInPieces(int fd, const std::string& bytes) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::signal(SIGPIPE, SIG_IGN);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + pos, std::min<std::size_t>(bytes.size() - pos, 10007));
    if (n <= 0) break;
    pos += static_cast<std::size_t>(n);
  }
  std::_Exit(0);
}

}  // namespace cli_run_detail

// Runs orlax-epoch with args, standard input and output as io says,
// standard error to a file.
inline CliResult RunCliWith(const std::vector<std::string>& args, const CliIo& io) {
  Scratch scratch;
  const std::string in = !io.in_path.empty() ? io.in_path : io.through_pipe ? "" : scratch.Write("stdin", io.input);
  const std::string out = io.out_path.empty() ? scratch.Path("stdout") : io.out_path;
  const std::string err = scratch.Path("stderr");
  int in_pipe[2] = {-1, -1};
  if (io.through_pipe && ::pipe(in_pipe) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd_in = io.through_pipe ? in_pipe[0] : ::open(in.c_str(), O_RDONLY);
    if (io.through_pipe) ::close(in_pipe[1]);
    const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | (io.append ? O_APPEND : O_TRUNC), 0644);
    const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_in < 0 || fd_out < 0 || fd_err < 0) std::_Exit(126);
    ::dup2(fd_in, 0);
    ::dup2(fd_out, 1);
    ::dup2(fd_err, 2);
    std::vector<char*> argv{const_cast<char*>(ORLAX_EPOCH_CLI_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ORLAX_EPOCH_CLI_BIN, argv.data());
    std::_Exit(127);
  }
  if (io.through_pipe) {
    ::close(in_pipe[0]);
    const pid_t writer = cli_run_detail::WriteInPieces(in_pipe[1], io.in_path.empty() ? io.input : ReadFile(in));
    ::close(in_pipe[1]);
    ::waitpid(writer, nullptr, 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  CliResult r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (io.out_path.empty()) r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// Starts orlax-epoch with args, its standard input, output and error
// duplicated from in, out and err (-1: /dev/null). Pipes given should be
// made with O_CLOEXEC, so that the program holds no other end of them.
// signal, when not 0, is set to handler first, as the shell that starts
// the program may leave it.
inline pid_t StartCli(const std::vector<std::string>& args, int in, int out, int err, int signal = 0,
                      sighandler_t handler = SIG_DFL) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) std::_Exit(126);
  ::dup2(in >= 0 ? in : null, STDIN_FILENO);
  ::dup2(out >= 0 ? out : null, STDOUT_FILENO);
  ::dup2(err >= 0 ? err : null, STDERR_FILENO);
  if (signal != 0) std::signal(signal, handler);
  std::vector<char*> argv{const_cast<char*>(ORLAX_EPOCH_CLI_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(ORLAX_EPOCH_CLI_BIN, argv.data());
  std::_Exit(127);
}

// A run whose output goes into a pipe whose reader has gone: closed before
// the program starts, or, with read_first_line, after the first line, as
// `| head -1` does. SIGPIPE is left ignored, as a parent may leave it.
struct ClosedPipeRun {
  int wait_status = 0;
  std::string first_line;
  std::string err;
};

inline ClosedPipeRun RunIntoClosedPipe(const std::vector<std::string>& args, bool read_first_line) {
  Scratch scratch;
  ClosedPipeRun r;
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return r;
  if (!read_first_line) ::close(out_pipe[0]);
  const int err = ::open(scratch.Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = StartCli(args, -1, out_pipe[1], err, SIGPIPE, SIG_IGN);
  ::close(out_pipe[1]);
  ::close(err);
  if (read_first_line) {
    char c = 0;
    while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') r.first_line += c;
    ::close(out_pipe[0]);
  }
  ::waitpid(pid, &r.wait_status, 0);
  r.err = ReadFile(scratch.Path("stderr"));
  return r;
}

// Runs orlax-epoch with args and the bytes input as standard input (from a
// file), its output read back.
inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  return RunCliWith(args, CliIo{.input = input});
}

}  // namespace orlax::testing
