// The whole run in this process, where the close of standard output can be
// made to fail as a network disk or a full quota fails it: the error the
// system kept until the close is reported, and the run ends with status 2.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epoch_cli/epoch_cli.h"

namespace orlax::epoch_cli {
namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int FailingClose(int fd) {
  ::close(fd);
  errno = EIO;
  return -1;
}

struct InProcessRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the program on the given arguments with standard output and error to
// scratch files, closing standard output with close_output.
InProcessRun RunInProcess(std::vector<std::string> args, CloseOutput close_output) {
  char dir_pattern[] = "/tmp/orlax-epoch-run.XXXXXX";
  const std::string dir = ::mkdtemp(dir_pattern);
  const std::string out = dir + "/out";
  const std::string err = dir + "/err";
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd_out, STDOUT_FILENO);
  ::dup2(fd_err, STDERR_FILENO);
  ::close(fd_out);
  ::close(fd_err);
  args.insert(args.begin(), "orlax-epoch");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = RunEpochCli(static_cast<int>(args.size()), argv.data(), close_output);
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  InProcessRun r{status, Contents(out), Contents(err)};
  std::system(("rm -rf '" + dir + "'").c_str());
  return r;
}

TEST(RunTest, AFailedCloseOfTheOutputIsAnError) {
  char path[] = "/tmp/orlax-epoch-rows.XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "10 100 200\n", 11), 11);
  ::close(fd);

  const InProcessRun failed = RunInProcess({path}, FailingClose);
  EXPECT_EQ(failed.status, kExitTrouble);
  EXPECT_EQ(failed.out, "9.998249 100.662551 200.036237\n");
  EXPECT_EQ(failed.err, "orlax-epoch: write error: Input/output error\n");

  const InProcessRun help = RunInProcess({"--version"}, FailingClose);
  EXPECT_EQ(help.status, kExitTrouble);
  EXPECT_EQ(help.err, "orlax-epoch: write error: Input/output error\n");

  // The same run with the ordinary close; and a second run in this process
  // starts afresh after the failed one.
  const InProcessRun closed = RunInProcess({path}, nullptr);
  EXPECT_EQ(closed.status, kExitReduced);
  EXPECT_EQ(closed.out, "9.998249 100.662551 200.036237\n");
  EXPECT_EQ(closed.err, "");
  ::unlink(path);
}

}  // namespace
}  // namespace orlax::epoch_cli
