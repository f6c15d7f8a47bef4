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
#include <cstring>

namespace orlax::screen::term {
namespace {

constexpr int kDefaultCols = 80;
constexpr int kDefaultRows = 25;

// What each signal does, by number; the real-time signals (numbered at run
// time) end the program too. Every signal whose default action ends the
// program is here as kEnd, so that no end leaves the terminal raw. SIGXFSZ
// is ignored: a copy past a file-size limit then gets a short write, which
// the file services report as the run-time error of a full disk. A signal
// not here is left as the system has it (SIGCHLD, SIGURG, and SIGKILL and
// SIGSTOP, which no program can catch).
enum class OnSignal {
  kBreak,     // SIGINT: noted as Ctrl-Break
  kEnd,       // the terminal restored, then the signal's usual end
  kStop,      // SIGTSTP: the terminal given back, then stopped
  kStopOnly,  // SIGTTIN, SIGTTOU: stopped, the terminal untouched
  kContinue,  // SIGCONT: the terminal taken back and repainted
  kResize,    // SIGWINCH: the new size read and the picture repainted
  kIgnore,    // SIGXFSZ: a write past a file-size limit comes back short
};
struct SignalRule {
  int sig;
  OnSignal action;
};
constexpr SignalRule kSignalTable[] = {
    {SIGINT, OnSignal::kBreak},     {SIGTERM, OnSignal::kEnd},      {SIGHUP, OnSignal::kEnd},
    {SIGQUIT, OnSignal::kEnd},      {SIGABRT, OnSignal::kEnd},      {SIGALRM, OnSignal::kEnd},
    {SIGUSR1, OnSignal::kEnd},      {SIGUSR2, OnSignal::kEnd},      {SIGPIPE, OnSignal::kEnd},
    {SIGXCPU, OnSignal::kEnd},      {SIGVTALRM, OnSignal::kEnd},    {SIGPROF, OnSignal::kEnd},
    {SIGIO, OnSignal::kEnd},        {SIGPWR, OnSignal::kEnd},       {SIGSTKFLT, OnSignal::kEnd},
    {SIGTRAP, OnSignal::kEnd},      {SIGSEGV, OnSignal::kEnd},      {SIGBUS, OnSignal::kEnd},
    {SIGFPE, OnSignal::kEnd},       {SIGILL, OnSignal::kEnd},       {SIGSYS, OnSignal::kEnd},
    {SIGTSTP, OnSignal::kStop},     {SIGTTIN, OnSignal::kStopOnly}, {SIGTTOU, OnSignal::kStopOnly},
    {SIGCONT, OnSignal::kContinue}, {SIGWINCH, OnSignal::kResize},  {SIGXFSZ, OnSignal::kIgnore},
};

// The colour reset (SGR 0) and the cursor shown again (DECTCEM); with the
// painter's scroll region reset inside a saved and restored cursor, since
// resetting the region alone would move the cursor home.
constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h";
constexpr char kRegionReset[] =
    "\x1b"
    "7\x1b[r\x1b"
    "8";

// The terminal's state. The notes that the signal handlers set and read are
// volatile sig_atomic_t, so that each is read and written whole whenever a
// handler comes; the handlers only read the rest, which is set before the
// handlers that read it are installed.
struct TerminalState {
  volatile std::sig_atomic_t open_now = 0;       // between Open and the final Restore
  volatile std::sig_atomic_t own_modes_set = 0;  // the installer's modes are set now: it holds the terminal
  volatile std::sig_atomic_t break_noted = 0;
  volatile std::sig_atomic_t repaint_noted = 0;
  volatile std::sig_atomic_t region_used = 0;
  struct termios saved_modes;
  struct termios raw_modes;
  int wake_pipe[2] = {-1, -1};
  struct sigaction previous[NSIG];  // what handled each ending signal before
  bool exit_hook_registered = false;
};

TerminalState terminal;

void WakeKeyWait() {
  if (terminal.wake_pipe[1] >= 0) {
    const char byte = 'b';
    ssize_t ignored = ::write(terminal.wake_pipe[1], &byte, 1);  // full pipe: already awake
    (void)ignored;
  }
}

void DrainWakePipe() {
  if (terminal.wake_pipe[0] < 0) return;
  char sink[64];
  while (::read(terminal.wake_pipe[0], sink, sizeof sink) > 0) {
  }
}

// Every byte, whatever interrupts the writes; stops early only when the
// terminal is gone. Async-signal-safe.
void SendAll(const char* data, std::size_t size) {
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

// The installer is the terminal's foreground (or the terminal is no
// controlling terminal, so no job control can take it away).
bool InForeground() {
  const pid_t group = ::tcgetpgrp(STDIN_FILENO);
  return group < 0 || group == ::getpgrp();
}

// Gives the terminal back as the installer found it, the screen and the
// cursor as they are, the keys typed and not yet read discarded (so that
// the shell, which reads next, gets none of them).
void RestoreTerminal() {
  if (terminal.own_modes_set == 0 || !InForeground()) {
    terminal.own_modes_set = 0;
    return;
  }
  terminal.own_modes_set = 0;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  SendAll(kGiveBack, sizeof kGiveBack - 1);
  if (terminal.region_used != 0) SendAll(kRegionReset, sizeof kRegionReset - 1);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.saved_modes);
}

// Back from a stop (or any SIGCONT): in the foreground the installer's modes
// again and a repaint of the whole picture at the layer's next step; in the
// background nothing, until a later SIGCONT finds it in the foreground. A
// SIGSTOP gives nothing back, so after one and a bg the terminal counts as
// given back from here on: the shell has it.
void TakeBack() {
  if (terminal.open_now == 0) return;
  if (!InForeground()) {
    terminal.own_modes_set = 0;
    return;
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw_modes);
  terminal.repaint_noted = 1;  // before own_modes_set: the layer looks at that first
  terminal.own_modes_set = 1;
  WakeKeyWait();
}

void OnInterrupt(int) {
  const int saved_errno = errno;
  terminal.break_noted = 1;
  WakeKeyWait();
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  terminal.repaint_noted = 1;
  WakeKeyWait();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  TakeBack();
  errno = saved_errno;
}

void InstallStopHandler();

// SIGTSTP: the terminal given back, then the stop the signal asks for (the
// default action, raised again with the signal let through). A process
// group no shell controls any more is not stopped by the system: then the
// terminal is taken back at once.
void OnStop(int sig) {
  const int saved_errno = errno;
  RestoreTerminal();
  ::signal(sig, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, sig);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(sig);
  // Continued.
  InstallStopHandler();
  TakeBack();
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
  ::sigaction(sig, &terminal.previous[sig], nullptr);
  if (!IsFault(sig) || info == nullptr || info->si_code <= 0) ::raise(sig);
  errno = saved_errno;
}

// The handlers give the terminal back and take it again in several steps
// (the own-modes note, the modes, the bytes): none may run in the middle of
// another's, or a stop or an end between the steps would leave the modes
// behind that the own-modes note no longer owns. So every handler runs with
// every other signal held off.
void Handle(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

void InstallStopHandler() { Handle(SIGTSTP, OnStop); }

// A signal that whoever started the installer set to be ignored (as nohup
// or a shell's trap '' does) ends nothing and stays ignored.
void InstallEnd(int sig) {
  if (::sigaction(sig, nullptr, &terminal.previous[sig]) != 0) return;
  if ((terminal.previous[sig].sa_flags & SA_SIGINFO) == 0 && terminal.previous[sig].sa_handler == SIG_IGN) return;
  struct sigaction end = {};
  sigfillset(&end.sa_mask);
  end.sa_sigaction = OnEndSignal;
  end.sa_flags = SA_SIGINFO | SA_RESTART;
  ::sigaction(sig, &end, nullptr);
}

void InstallHandlers() {
  for (const SignalRule& rule : kSignalTable) {
    switch (rule.action) {
      case OnSignal::kBreak:
        Handle(rule.sig, OnInterrupt);
        break;
      case OnSignal::kEnd:
        InstallEnd(rule.sig);
        break;
      case OnSignal::kStop:
        InstallStopHandler();
        break;
      case OnSignal::kStopOnly:
        ::signal(rule.sig, SIG_DFL);
        break;
      case OnSignal::kContinue:
        Handle(rule.sig, OnContinue);
        break;
      case OnSignal::kResize:
        Handle(rule.sig, OnResize);
        break;
      case OnSignal::kIgnore:
        ::signal(rule.sig, SIG_IGN);
        break;
    }
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) InstallEnd(sig);
}

void ReadSize(int* cols, int* rows) {
  *cols = kDefaultCols;
  *rows = kDefaultRows;
  struct winsize size = {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    *cols = size.ws_col;
    *rows = size.ws_row;
  }
}

void RestoreAtExit() { Restore(); }

}  // namespace

const char kModeReset[] =
    "\x1b[?6l"                                      // origin mode off: positions count from the screen's corner
    "\x1b[?69l"                                     // no left and right margins
    "\x1b[r"                                        // no scroll region: the whole screen scrolls
    "\x1b[4l"                                       // replace, not insert
    "\x1b[?7h"                                      // autowrap on
    "\x1b[?1l"                                      // normal cursor keys (ESC [ D, never ESC O D)
    "\x1b>"                                         // numeric keypad
    "\x1b(B\x0f"                                    // G0 the ASCII set, and shifted in to G0
    "\x1b[?25h"                                     // the cursor shown
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l"  // no mouse reports
    "\x1b[?1004l"                                   // no focus reports
    "\x1b[?2004l"                                   // no bracketed paste
    "\x1b[>4;0m"                                    // modifyOtherKeys off
    "\x1b[=0;1u";                                   // the progressive keyboard protocol off

Fit Check() {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return Fit::kNotATerminal;
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0) return Fit::kCannotShow;
  return Fit::kOk;
}

bool Open(int* cols, int* rows) {
  if (Check() != Fit::kOk) return false;
  struct termios modes;
  if (::tcgetattr(STDIN_FILENO, &modes) != 0) return false;
  if (terminal.wake_pipe[0] < 0 && ::pipe2(terminal.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  ReadSize(cols, rows);

  terminal.saved_modes = modes;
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
  terminal.raw_modes = raw;

  terminal.break_noted = 0;
  terminal.repaint_noted = 0;
  DrainWakePipe();
  InstallHandlers();
  terminal.open_now = 1;
  terminal.own_modes_set = 1;
  if (!terminal.exit_hook_registered) {
    std::atexit(RestoreAtExit);
    terminal.exit_hook_registered = true;
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.raw_modes);
  SendAll(kModeReset, sizeof kModeReset - 1);
  return true;
}

void Restore() {
  // No stop or end may come between the steps (see Handle).
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  if (terminal.open_now != 0) {
    terminal.open_now = 0;
    RestoreTerminal();
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool HoldsTerminal() { return terminal.own_modes_set != 0; }

bool TakeRepaint(int* cols, int* rows) {
  if (terminal.repaint_noted == 0) return false;
  terminal.repaint_noted = 0;
  ReadSize(cols, rows);
  return true;
}

bool RepaintDue() { return terminal.repaint_noted != 0 && terminal.own_modes_set != 0; }

void NoteScrollRegion() { terminal.region_used = 1; }

void Send(const char* data, std::size_t size) {
  // A stop waits for the statement's last byte, so that the terminal given
  // back never gets half a sequence, nor the rest of one after a bg.
  sigset_t stop;
  sigset_t before;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &stop, &before);
  // A stop that came after the layer looked at HoldsTerminal() and before the
  // block has given the terminal back (and a bg may have followed): the
  // statement is not sent; the repaint at the retake shows it.
  if (terminal.own_modes_set != 0) SendAll(data, size);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

int Receive(unsigned char* buffer, int size, int timeout_ms) {
  if (terminal.break_noted != 0 || RepaintDue()) return 0;
  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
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

bool BreakNoted() { return terminal.break_noted != 0; }

void NoteBreak() {
  terminal.break_noted = 1;
  WakeKeyWait();
}

void ClearBreak() {
  terminal.break_noted = 0;
  DrainWakePipe();
}

void EndAsHangUp() {
  Restore();
  ::signal(SIGHUP, SIG_DFL);
  ::raise(SIGHUP);
  std::_Exit(128 + SIGHUP);  // SIGHUP blocked by whoever started us
}

}  // namespace orlax::screen::term
