// The terminal's modes, bytes and signals for the screen layer.
#include "install/screen/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace orlax::screen::term {
namespace {

constexpr int kDefaultCols = 80;
constexpr int kDefaultRows = 25;

// Every end that must give the terminal back before the program goes. The
// interrupt (SIGINT) is not among them: it is the Ctrl-Break, only noted.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS};

// The colour reset (SGR 0) and the cursor shown again (DECTCEM).
constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h";

volatile std::sig_atomic_t open_now = 0;
volatile std::sig_atomic_t break_noted = 0;
struct termios saved_modes;
int wake_pipe[2] = {-1, -1};
struct sigaction previous[NSIG];
bool exit_hook_registered = false;

void WakeKeyWait() {
  if (wake_pipe[1] >= 0) {
    const char byte = 'b';
    ssize_t ignored = ::write(wake_pipe[1], &byte, 1);  // full pipe: already awake
    (void)ignored;
  }
}

void DrainWakePipe() {
  if (wake_pipe[0] < 0) return;
  char sink[64];
  while (::read(wake_pipe[0], sink, sizeof sink) > 0) {
  }
}

void OnInterrupt(int) {
  const int saved_errno = errno;
  break_noted = 1;
  WakeKeyWait();
  errno = saved_errno;
}

bool IsFault(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL; }

// A signal that ends the program: the terminal first, then the signal goes
// on to whatever handled it before (the default ends the program with the
// signal's usual status). A fault raised by the processor is not raised
// again: returning re-runs the failing instruction, which faults anew.
void OnEndSignal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  Restore();
  ::sigaction(sig, &previous[sig], nullptr);
  if (!IsFault(sig) || info == nullptr || info->si_code <= 0) ::raise(sig);
  errno = saved_errno;
}

void InstallHandlers() {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);

  struct sigaction end = {};
  sigemptyset(&end.sa_mask);
  end.sa_sigaction = OnEndSignal;
  end.sa_flags = SA_SIGINFO | SA_RESTART;
  for (int sig : kEndSignals) ::sigaction(sig, &end, &previous[sig]);
}

void RestoreAtExit() { Restore(); }

}  // namespace

bool Open(int* cols, int* rows) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return false;
  struct termios modes;
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return false;
  if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;

  *cols = kDefaultCols;
  *rows = kDefaultRows;
  struct winsize size = {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    *cols = size.ws_col;
    *rows = size.ws_row;
  }

  saved_modes = modes;
  struct termios raw = modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY |   // no flow control: Ctrl-S, Ctrl-Q are keys
                                        ICRNL | INLCR | IGNCR |  // Enter arrives as the CR it is
                                        ISTRIP);                 // all eight bits
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);                  // bytes go out as sent: the layer writes CR LF itself
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON |                 // keys one at a time, not by lines
                                        ECHO | ECHONL |          // the installer shows what it wants
                                        IEXTEN);                 // Ctrl-V and Ctrl-O are keys too
  // Ctrl-C stays the interrupt, the PC's Ctrl-Break; the output already sent
  // is kept when it comes (NOFLSH), so the last screen stays whole.
  raw.c_lflag |= ISIG | NOFLSH;
  raw.c_cc[VINTR] = 0x03;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;  // Ctrl-\ must not end the installer
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;  // nor Ctrl-Z stop it
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  break_noted = 0;
  DrainWakePipe();
  InstallHandlers();
  open_now = 1;
  if (!exit_hook_registered) {
    std::atexit(RestoreAtExit);
    exit_hook_registered = true;
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  return true;
}

void Restore() {
  if (open_now == 0) return;
  open_now = 0;
  const char* p = kGiveBack;
  std::size_t left = sizeof kGiveBack - 1;
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

void Send(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard output was left non-blocking by whoever started us.
      struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      ::poll(&out, 1, -1);
      continue;
    }
    return;  // the terminal is gone; its hang-up ends the program
  }
}

int Receive(unsigned char* buffer, int size, int timeout_ms) {
  if (break_noted != 0) return 0;
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
  int ready = ::poll(fds, 2, timeout_ms);
  if (ready <= 0) return 0;  // nothing in time, or a signal came
  if ((fds[1].revents & POLLIN) != 0) {
    DrainWakePipe();
    return 0;
  }
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
  ssize_t n = ::read(STDIN_FILENO, buffer, static_cast<std::size_t>(size));
  if (n > 0) return static_cast<int>(n);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return -1;  // end of input or an error: the terminal has hung up
}

void DiscardInput() {
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  DrainWakePipe();
}

bool BreakNoted() { return break_noted != 0; }

void NoteBreak() {
  break_noted = 1;
  WakeKeyWait();
}

void ClearBreak() {
  break_noted = 0;
  DrainWakePipe();
}

void EndAsHangUp() {
  Restore();
  ::signal(SIGHUP, SIG_DFL);
  ::raise(SIGHUP);
  std::_Exit(128 + SIGHUP);  // SIGHUP blocked by whoever started us
}

}  // namespace orlax::screen::term
