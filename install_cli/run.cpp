// The installer's run as a child process, and the front end from its
// command line to its exit.
//
// Signals while the installer runs: the terminal's own keys (Ctrl-C,
// Ctrl-\) reach the installer directly, since it shares the terminal's
// foreground group, so the front end ignores SIGINT and SIGQUIT and waits
// for the installer's answer (255 after Ctrl-C). SIGTERM and SIGHUP sent to
// the front end alone are passed on, so that the installer restores the
// terminal on its way out. SIGTSTP (kill -TSTP on the job's process) is
// passed on too rather than stopping the front end at once: the installer
// gives the terminal back and stops, and only then does the front end stop,
// so that the shell sees the job stopped with its terminal in order. When
// the installer stops, the front end stops too; continued, it continues the
// installer.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "install_cli/install_cli.h"

namespace orlax::install_cli {
namespace {

// What the signal handlers and the front end tell each other: the
// installer's process id for the handler that passes signals on, and the
// signal taken while the prompt waits.
struct SignalNotes {
  volatile sig_atomic_t child_pid = 0;
  volatile sig_atomic_t interrupted = 0;
};

SignalNotes signal_notes;

// The signals held back while the front end has temporary files: those
// that end a program and may come from the terminal or from another process.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The signals whose actions the front end changes while the installer runs.
constexpr int kRunSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
constexpr int kRunSignalCount = sizeof kRunSignals / sizeof kRunSignals[0];

// Puts back the actions saved in old, each for the signal at the same place
// in sigs.
template <int kCount>
void RestoreActions(const int (&sigs)[kCount], const struct sigaction (&old)[kCount]) {
  for (int i = 0; i < kCount; ++i) ::sigaction(sigs[i], &old[i], nullptr);
}

// Ends the front end by sig, as the installer ended: with the default
// action, so that the shell sees the signal.
[[noreturn]] void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);  // a signal whose default action does not end a process
}

void PassOn(int sig) {
  if (signal_notes.child_pid > 0) ::kill(static_cast<pid_t>(signal_notes.child_pid), sig);
}

// True when the process pid is stopped right now (state T in its stat).
bool StillStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && (text[paren + 2] == 'T' || text[paren + 2] == 't');
}

// An ending signal held back that arrived meanwhile, 0 when none.
int PendingEndingSignal() {
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return 0;
  for (int sig : kEndingSignals) {
    if (sigismember(&pending, sig) == 1) return sig;
  }
  return 0;
}

// Every message is shown escaped: the paths, labels and system texts in it
// come from the user, the disks and the system, and none of their bytes may
// drive the terminal (the front end's own words are plain text).
// Standard output's text; standard error's text, with standard output
// flushed first so that the two keep their order on a terminal.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintError(const std::string& text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void Say(const std::string& message) { PrintError(std::string(kProgramName) + ": " + Shown(message) + "\n"); }

int Usage(const std::string& error) {
  Say(error);  // escaped: a usage error quotes what was given
  PrintError(std::string("Try '") + kProgramName + " --help' for more information.\n");
  return kExitUsage;
}

// Makes dir and its missing parents.
bool MakeDirs(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when path lies in the directory dir (or is it), links followed.
bool Inside(const std::string& path, const std::string& dir) {
  char real_path[PATH_MAX];
  char real_dir[PATH_MAX];
  if (::realpath(path.c_str(), real_path) == nullptr || ::realpath(dir.c_str(), real_dir) == nullptr) return false;
  std::string p = real_path;
  std::string d = real_dir;
  if (d == "/") return true;
  return p == d || p.rfind(d + "/", 0) == 0;
}

// "C:" or "D:" ... when that drive's directory holds program; "" when none.
std::string DriveHolding(const std::string& program, const std::string& hd, const std::vector<ExtraDrive>& drives) {
  if (Inside(program, hd)) return "C:";
  for (const ExtraDrive& drive : drives) {
    if (Inside(program, drive.path)) return std::string(1, static_cast<char>(drive.letter - 'a' + 'A')) + ":";
  }
  return "";
}

// Waits for a line on standard input (a terminal) with the signal mask
// open_mask, which ppoll sets for the wait alone, so that a signal that
// came before the wait is taken as soon as the wait starts and one that
// comes during it ends it; the input itself is read with the signals held.
// False at the end of input, on a read error, or once a signal was taken.
bool WaitForEnter(const sigset_t& open_mask) {
  for (;;) {
    struct pollfd in {};
    in.fd = STDIN_FILENO;
    in.events = POLLIN;
    int ready = ::ppoll(&in, 1, nullptr, &open_mask);
    if (signal_notes.interrupted != 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    char bytes[256];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n <= 0) return false;
    if (std::memchr(bytes, '\n', static_cast<std::size_t>(n)) != nullptr) return true;
  }
}

// The terminal's modes as they were before the installer started, for the
// give-back after an installer that could not give it back itself.
struct SavedTerminal {
  bool saved = false;
  struct termios modes {};
};

SavedTerminal SaveTerminal() {
  SavedTerminal terminal;
  terminal.saved = ::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &terminal.modes) == 0;
  return terminal;
}

// Gives the terminal back as the installer's screen layer does on its way
// out, for an installer ended by a signal it cannot catch (or before it
// could): the colour reset and the cursor shown, the scroll region reset
// inside a saved and restored cursor (the installer may have set one, and
// resetting one that is not there does no harm), the keys typed and not yet
// read discarded, the saved modes put back. Only while the front end is the
// terminal's foreground, as the installer would.
void GiveTerminalBack(const SavedTerminal& terminal) {
  if (!terminal.saved) return;
  const pid_t group = ::tcgetpgrp(STDIN_FILENO);
  if (group >= 0 && group != ::getpgrp()) return;
  static constexpr char kGiveBack[] =
      "\x1b[0m\x1b[?25h\x1b"
      "7\x1b[r\x1b"
      "8";
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  for (std::size_t done = 0; done < sizeof kGiveBack - 1;) {
    ssize_t n = ::write(STDOUT_FILENO, kGiveBack + done, sizeof kGiveBack - 1 - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal.modes);
}

// The size of the installer's screen, the smallest terminal that shows it
// whole.
constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// The terminal's size as the installer reads it, from standard output; 0 by
// 0 when the terminal tells none (the installer then takes 80 by 25).
struct TerminalSize {
  int cols = 0;
  int rows = 0;
};

TerminalSize SizeOfTerminal() {
  struct winsize size {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {size.ws_col, size.ws_row};
}

bool TooSmall(TerminalSize size) {
  return size.cols > 0 && size.rows > 0 && (size.cols < kScreenCols || size.rows < kScreenRows);
}

// The line about a terminal smaller than the screen: the size found and the
// size needed.
std::string SmallTerminalLine(TerminalSize size) {
  return "the terminal is " + std::to_string(size.cols) + "x" + std::to_string(size.rows) +
         ", smaller than the installer's screen of " + std::to_string(kScreenCols) + "x" + std::to_string(kScreenRows);
}

std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
}

// The installer's side of the fork: ends with the front end, gets the
// dispositions and mask the front end was started with, and runs program.
[[noreturn]] void StartInstaller(const std::string& program, const std::string& drives_dir, pid_t front_end,
                                 const struct sigaction (&old_actions)[kRunSignalCount], const sigset_t& run_mask) {
  // The installer ends with the front end, as at a hang-up (it gives the
  // terminal back on its way out), rather than run on alone. The front end
  // may have gone before the death signal was asked for: then at once.
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != front_end) std::_Exit(128 + SIGHUP);
  RestoreActions(kRunSignals, old_actions);
  sigprocmask(SIG_SETMASK, &run_mask, nullptr);
  ::setenv("ORLAX_DRIVES", drives_dir.c_str(), 1);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), argv);
  std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgramName, Shown(program).c_str(), std::strerror(errno));
  std::_Exit(127);
}

// Waits for the installer pid to end, following its stops, and gives the
// terminal back after a signal ended it.
ChildEnd WaitForInstaller(pid_t pid, const SavedTerminal& terminal) {
  ChildEnd end;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WUNTRACED);
    if (got < 0) {
      if (errno == EINTR) continue;
      end.exit_code = 127;
      break;
    }
    if (WIFSTOPPED(status)) {
      // Stopped by the terminal together with the front end, it was
      // continued with it too; stopped alone, the front end follows.
      if (StillStopped(pid)) {
        ::raise(SIGSTOP);
        ::kill(pid, SIGCONT);
      }
      continue;
    }
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      end.signal = WTERMSIG(status);
      // Whatever the signal, the terminal as it was before the start; for
      // one the installer caught, a second give-back changes nothing.
      GiveTerminalBack(terminal);
    }
    break;
  }
  return end;
}

// A step of Main that may end the front end: the exit status to end with,
// or kGoOn when the front end goes on to the next step.
constexpr int kGoOn = -1;

// The command line's own answers: the help, the version, a usage error.
int AnswerCommandLine(Parsed parsed, const std::string& error) {
  switch (parsed) {
    case Parsed::kHelp:
      Print(HelpText());
      return kExitOk;
    case Parsed::kVersion:
      Print(VersionText());
      return kExitOk;
    case Parsed::kUsage:
      return Usage(error);
    case Parsed::kRun:
      break;
  }
  return kGoOn;
}

// A hard disk or drive that overlaps a disk is a wrong command line,
// refused before anything is read or made; --check says so too.
int RefuseOverlap(const Options& options) {
  std::string hd = options.hd.empty() ? DefaultHardDisk() : options.hd;
  if (std::string overlap = OverlapProblem(options.disks, hd, options.drives); !overlap.empty()) {
    return Usage(overlap);
  }
  return kGoOn;
}

// A run needs the installer (found into *installer) and a terminal that
// shows its screen: without them it stops here with one line, before
// anything is made (the check alone needs neither).
int FindWhatARunNeeds(const Options& options, std::string* installer) {
  if (options.check_only) return kGoOn;
  *installer = FindInstaller();
  if (installer->empty()) {
    Say("the installer is not beside this program (looked for libexec/orlax/install)");
    return 127;
  }
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    Say("standard input and output must be a terminal to run the installer (--check needs none)");
    return kExitNoTerminal;
  }
  // --yes asks not to be asked: a screen that would not fit is refused.
  if (const TerminalSize size = SizeOfTerminal(); options.yes && TooSmall(size)) {
    Say(SmallTerminalLine(size) + "; enlarge it, or leave out --yes to start all the same");
    return kExitNoTerminal;
  }
  return kGoOn;
}

// The check of the disks, over a scratch drive table of its own, into
// *check. A held-back ending signal that came meanwhile ends the front end
// once the scratch directory is gone.
int CheckInScratch(const Options& options, CheckResult* check) {
  std::string scratch = TempDir() + "/orlax-install-check.XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) {
    // Nothing wrong with the disks: like a drive table that cannot be made,
    // this is the installer that cannot be started.
    Say("cannot make a temporary directory in " + TempDir() + ": " + std::strerror(errno));
    return 127;
  }
  const int scratch_lock = LockTemporaryDir(scratch);
  if (scratch_lock < 0) {
    Say("the temporary directory " + TempDir() + " cannot be used: cannot write " + scratch +
        "/.lock: " + std::strerror(errno));
    ::rmdir(scratch.c_str());
    return 127;
  }
  *check = CheckDisks(options.disks, options.order, scratch);
  ::unlink((scratch + "/.lock").c_str());
  ::close(scratch_lock);
  ::rmdir(scratch.c_str());
  if (int sig = PendingEndingSignal(); sig != 0) EndBySignal(sig);
  if (!check->scratch_error.empty()) {
    Say("the temporary directory " + TempDir() + " cannot be used: " + check->scratch_error);
    return 127;
  }
  return kGoOn;
}

// The check's table and refusals; a refusal ends the run unless --force.
// With --check, the run ends here.
int ReportCheck(const Options& options, const CheckResult& check) {
  Print(FormatCheckTable(check));
  std::fflush(stdout);
  for (const std::string& refusal : check.refusals) Say(refusal);
  if (!check.refusals.empty()) {
    if (!options.force) {
      Say("nothing started (--force starts the installer all the same)");
      return kExitRefused;
    }
    Say("starting all the same, as --force asks");
  }
  if (options.check_only) return kExitOk;
  return kGoOn;
}

// The hard disk's directory for the run (into *hd), made when missing; it
// may be no drive's that holds the installer.
int PrepareHardDisk(const Options& options, const std::string& installer, std::string* hd) {
  *hd = options.hd.empty() ? DefaultHardDisk() : options.hd;
  if (hd->empty()) return Usage("no home directory for the default hard disk; name one with --hd DIR");
  // The installer takes the drive whose directory holds it for the drive it
  // was started from, and would look for its disks there rather than in A:.
  std::string holder = DriveHolding(installer, *hd, options.drives);
  if (!holder.empty()) {
    return Usage("drive " + holder + " holds the installer itself (" + installer +
                 "), which would then look for its disks there; choose a directory that does not hold it");
  }
  if (!MakeDirs(*hd)) {
    Say("cannot make the hard disk directory " + *hd + ": " + std::strerror(errno));
    return kExitUsage;
  }
  return kGoOn;
}

// The drive table of the checked disks, in the order they go into A:.
int MakeTable(const Options& options, const CheckResult& check, const std::string& hd, DriveTable* table) {
  std::vector<std::string> in_order;
  for (const DiskReport& disk : check.disks) in_order.push_back(disk.path);
  std::string error;
  if (!MakeDriveTable(in_order, hd, options.drives, TempDir(), *table, error)) {
    Say(error);
    RemoveDriveTable(*table);
    return 127;
  }
  return kGoOn;
}

// What the user does at "Please insert another disk".
void SayHowDisksChange(const CheckResult& check, const std::string& hd) {
  // One floppy drive holds one disk at a time: the user changes it.
  const bool one_device = check.disks.size() == 1 && check.disks.front().kind == DiskKind::kDevice;
  Print("Hard disk C: is " + Shown(hd) + "\n" +
        (one_device ? "At \"Please insert another disk\" change the floppy, then press any key.\n"
                    : "At \"Please insert another disk\" press any key: the next disk goes in by itself.\n"));
  std::fflush(stdout);
}

// The prompt before the start (not under --yes). Ctrl-C or Ctrl-\ (or
// SIGTERM, SIGHUP) here ends the front end before anything started, by the
// same signal, once the table is gone. The handlers are in place, and the
// signals still held back (ending_signals), before the prompt shows; the
// wait lets them in (start_mask) and ends at once on one, whenever it comes.
int AskToStart(const sigset_t& ending_signals, const sigset_t& start_mask, DriveTable& table) {
  struct sigaction stop {};
  stop.sa_handler = [](int sig) { signal_notes.interrupted = sig; };
  sigemptyset(&stop.sa_mask);
  struct sigaction old[kEndingSignalCount] = {};
  for (int i = 0; i < kEndingSignalCount; ++i) ::sigaction(kEndingSignals[i], &stop, &old[i]);
  // A terminal too small for the screen is said, and Enter starts the
  // installer all the same (its screen may then be cut off).
  if (const TerminalSize size = SizeOfTerminal(); TooSmall(size)) {
    Say(SmallTerminalLine(size) + "; Enter starts it all the same");
  }
  Print("Press Enter to start the installer (Ctrl-C to stop here)... ");
  std::fflush(stdout);
  bool answered = WaitForEnter(start_mask);
  sigprocmask(SIG_BLOCK, &ending_signals, nullptr);
  RestoreActions(kEndingSignals, old);
  if (!answered || signal_notes.interrupted != 0) {
    Print("\n");
    std::fflush(stdout);
    Say("nothing started");
    RemoveDriveTable(table);
    if (signal_notes.interrupted != 0) EndBySignal(signal_notes.interrupted);
    return kExitRefused;
  }
  return kGoOn;
}

// The installer's run over the drive table, which is then removed, and the
// line on how it ended; an installer ended by a signal ends the front end
// by the same signal.
int RunOverTable(const std::string& installer, DriveTable& table, const std::string& hd, const sigset_t& start_mask) {
  if (int sig = PendingEndingSignal(); sig != 0) {
    RemoveDriveTable(table);
    EndBySignal(sig);
  }
  // Everything the front end wrote is out before the installer writes.
  std::fflush(stdout);
  ChildEnd end = RunInstaller(installer, table.drives, &start_mask);
  if (!RemoveDriveTable(table)) Say("could not remove the temporary drive table " + table.root);
  Print("The installer ended " + (end.signal != 0 ? "by a signal" : "with exit code " + std::to_string(end.exit_code)) +
        "; hard disk C: is " + Shown(hd) + "\n");
  std::fflush(stdout);
  if (end.signal != 0) EndBySignal(end.signal);
  return end.exit_code;
}

}  // namespace

ChildEnd RunInstaller(const std::string& program, const std::string& drives_dir, const sigset_t* start_mask) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction pass {};
  pass.sa_handler = PassOn;
  sigemptyset(&pass.sa_mask);
  struct sigaction old_actions[kRunSignalCount] = {};

  // The signals are blocked until the child is there to pass them on to;
  // the child gets the dispositions and mask the front end was started with.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  sigaddset(&block, SIGTSTP);
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  const sigset_t run_mask = start_mask != nullptr ? *start_mask : old_mask;
  // The terminal's own keys reach the installer directly: ignored here; the
  // signals sent to the front end alone are passed on.
  for (int i = 0; i < kRunSignalCount; ++i) {
    const bool from_the_terminal = kRunSignals[i] == SIGINT || kRunSignals[i] == SIGQUIT;
    ::sigaction(kRunSignals[i], from_the_terminal ? &ignore : &pass, &old_actions[i]);
  }

  const SavedTerminal terminal = SaveTerminal();
  const pid_t front_end = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) StartInstaller(program, drives_dir, front_end, old_actions, run_mask);
  ChildEnd end;
  if (pid < 0) {
    Say(std::string("cannot start the installer: ") + std::strerror(errno));
    end.exit_code = 127;
  } else {
    signal_notes.child_pid = pid;
    sigprocmask(SIG_SETMASK, &run_mask, nullptr);
    end = WaitForInstaller(pid, terminal);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    signal_notes.child_pid = 0;
  }
  RestoreActions(kRunSignals, old_actions);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  return end;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Options options;
  std::string error;
  if (const int code = AnswerCommandLine(ParseCommandLine(args, options, error), error); code != kGoOn) return code;

  // From here on the signals that end a program wait while the front end
  // has temporary files, and are taken once they are gone: at the prompt,
  // while the installer runs, and when the front end returns.
  sigset_t ending_signals;
  sigset_t start_mask;
  sigemptyset(&ending_signals);
  for (int sig : kEndingSignals) sigaddset(&ending_signals, sig);
  sigprocmask(SIG_BLOCK, &ending_signals, &start_mask);
  struct Release {
    sigset_t mask;
    ~Release() { sigprocmask(SIG_SETMASK, &mask, nullptr); }
  } release{start_mask};

  // What front ends killed before they could clean up left behind.
  RemoveStaleTables(TempDir());

  if (const int code = RefuseOverlap(options); code != kGoOn) return code;
  std::string installer;
  if (const int code = FindWhatARunNeeds(options, &installer); code != kGoOn) return code;
  CheckResult check;
  if (const int code = CheckInScratch(options, &check); code != kGoOn) return code;
  if (const int code = ReportCheck(options, check); code != kGoOn) return code;
  std::string hd;
  if (const int code = PrepareHardDisk(options, installer, &hd); code != kGoOn) return code;
  DriveTable table;
  if (const int code = MakeTable(options, check, hd, &table); code != kGoOn) return code;
  SayHowDisksChange(check, hd);
  if (!options.yes) {
    if (const int code = AskToStart(ending_signals, start_mask, table); code != kGoOn) return code;
  }
  return RunOverTable(installer, table, hd, start_mask);
}

}  // namespace orlax::install_cli
