// The built front ends under the shared convention: the same usage error
// lines, each with its own exit status (orlax-install 64, orlax-epoch 2),
// and -h, -V, --help and --version in both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Ran {
  std::string out;
  std::string err;
  int exit_code = -1;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Runs program with args, standard input from /dev/null, no terminal.
Ran RunFrontEnd(const char* program, const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    std::_Exit(126);
  }
  ::close(out[1]);
  ::close(err[1]);
  Ran ran;
  // The texts here are small: standard error fits its pipe while standard
  // output is read.
  ran.out = ReadAll(out[0]);
  ran.err = ReadAll(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) ran.exit_code = WEXITSTATUS(status);
  return ran;
}

struct FrontEnd {
  const char* path;
  const char* name;
  int usage_status;
};

const FrontEnd kFrontEnds[] = {
    {ORLAX_ORLAX_INSTALL_BIN, "orlax-install", 64},
    {ORLAX_ORLAX_EPOCH_BIN, "orlax-epoch", 2},
};

TEST(FrontEndConvention, UsageErrorsAreWordedAlikeWithEachOwnStatus) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"--versoin"}, "unrecognized option '--versoin'; did you mean '--version'?"},
      {{"--bogus", "x"}, "unrecognized option '--bogus'"},
      {{"-q", "x"}, "invalid option -- 'q'"},
      {{"--help=1"}, "option '--help' doesn't allow an argument"},
      // What was typed is shown escaped, once: no byte of it drives the terminal.
      {{"--\x1b]0;x\x07\\", "x"}, "unrecognized option '--\\x1b]0;x\\x07\\\\'"},
  };
  for (const FrontEnd& front : kFrontEnds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(front.name) + " " + ::testing::PrintToString(c.args));
      const Ran ran = RunFrontEnd(front.path, c.args);
      EXPECT_EQ(ran.exit_code, front.usage_status);
      EXPECT_EQ(ran.out, "");
      EXPECT_EQ(ran.err, std::string(front.name) + ": " + c.says + "\nTry '" + front.name +
                             " --help' for more information.\n");
    }
  }
  const Ran install = RunFrontEnd(ORLAX_ORLAX_INSTALL_BIN, {"--chek", "d"});
  EXPECT_EQ(install.err.substr(0, install.err.find('\n')),
            "orlax-install: unrecognized option '--chek'; did you mean '--check'?");
  const Ran epoch = RunFrontEnd(ORLAX_ORLAX_EPOCH_BIN, {"--f", "csv"});
  EXPECT_EQ(epoch.err.substr(0, epoch.err.find('\n')),
            "orlax-epoch: option '--f' is ambiguous; possibilities: '--from' '--format'");
}

TEST(FrontEndConvention, HelpAndVersionShortAndLongInBoth) {
  for (const FrontEnd& front : kFrontEnds) {
    SCOPED_TRACE(front.name);
    const std::string version = std::string(front.name) + " (ORLAX) " ORLAX_VERSION_TEXT "\n";
    for (const char* arg : {"-V", "--version", "--vers"}) {
      const Ran ran = RunFrontEnd(front.path, {arg});
      EXPECT_EQ(ran.exit_code, 0) << arg;
      EXPECT_EQ(ran.out.substr(0, version.size()), version) << arg;
      EXPECT_NE(ran.out.find("\nLicense MIT"), std::string::npos) << arg;
      EXPECT_EQ(ran.err, "") << arg;
    }
    const Ran help = RunFrontEnd(front.path, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + front.name + " ", 0), 0u);
    // -h, bundled with -V, and after an operand: help wins, as alone.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"-hV"}, {"x", "-h"}}) {
      const Ran ran = RunFrontEnd(front.path, args);
      EXPECT_EQ(ran.exit_code, 0);
      EXPECT_EQ(ran.out, help.out);
    }
  }
}

}  // namespace
