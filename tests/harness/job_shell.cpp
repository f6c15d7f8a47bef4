// The harness's stand-in for a shell with job control: it is the session
// leader of the pseudo-terminal and runs one program as a job of its own,
// in a process group of its own that is the terminal's foreground, so that
// stop signals stop the program as a shell's job (the system does not stop
// a process group that no shell could continue). On the harness's word it
// moves the terminal's foreground to itself ('b', as a shell does when the
// job stops or is sent to the background) or back to the job ('f'), and
// when the job ends it ends the same way.
//
//   job_shell CONTROL_FD REPORT_FD PROGRAM [ARGS...]
//
// The job's process id goes to REPORT_FD as a decimal line first; each word
// read from CONTROL_FD is answered there with 'k' once it is done.
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

[[noreturn]] void EndAs(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
  struct rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::kill(::getpid(), sig);
  ::_exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 125;
  const int control = std::atoi(argv[1]);
  const int report = std::atoi(argv[2]);
  // A shell changes the terminal's foreground while not in it itself.
  ::signal(SIGTTOU, SIG_IGN);
  const pid_t job = ::fork();
  if (job < 0) return 125;
  if (job == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::signal(SIGTTOU, SIG_DFL);
    ::close(control);
    ::close(report);
    ::execve(argv[3], argv + 3, environ);
    ::_exit(127);
  }
  ::setpgid(job, job);  // on both sides, as shells do, whichever runs first
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(job));
  if (::write(report, line, static_cast<std::size_t>(n)) != n) return 125;

  bool listening = true;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(job, &status, WNOHANG);
    if (ended == job) EndAs(status);
    struct pollfd fd = {listening ? control : -1, POLLIN, 0};
    if (::poll(&fd, 1, 10) <= 0) continue;
    char word = 0;
    if (::read(control, &word, 1) != 1) {
      listening = false;  // the harness has gone; the job ends by itself
      continue;
    }
    ::tcsetpgrp(STDIN_FILENO, word == 'f' ? job : ::getpgrp());
    const char done = 'k';
    if (::write(report, &done, 1) != 1) listening = false;
  }
}
