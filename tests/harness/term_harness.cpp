// The harness's pseudo-terminal, its emulator and its waits.
#include "tests/harness/term_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace orlax::testing {

using Clock = std::chrono::steady_clock;

// The functions take libvterm's plain C signatures, and user is the TermSession passed at
// registration. The struct stands outside the unnamed namespace because TermSession names it as a
// friend, which is what lets it write the private fields.
struct TermCallbacks {
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<TermSession*>(user);
    // This flag is only ever set, so it still tells of the switch after the program has gone back
    // to the main screen; cursor_visible_ follows the latest change instead.
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean != 0) self->alt_screen_seen_ = true;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
    return 1;
  }
  static int PushLine(int, const VTermScreenCell*, void* user) {
    // The row's cells are not kept: once scrolled off, a row lives on only in output_ and in this
    // count.
    ++static_cast<TermSession*>(user)->rows_scrolled_off_;
    return 1;
  }
  static void Answer(const char* bytes, size_t len, void* user) {
    // What the emulator answers (cursor reports and the like) goes back to
    // the program as a real terminal's answer would.
    auto* self = static_cast<TermSession*>(user);
    // With FeedOutput and no program started there is no terminal to answer to, so the answer is
    // dropped.
    if (self->master_ < 0) return;
    while (len > 0) {
      ssize_t n = ::write(self->master_, bytes, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes += n;
      len -= static_cast<size_t>(n);
    }
  }
};

namespace {

// The entries go by position, so they must stay in the order of libvterm's struct. The screen
// keeps a pointer to this table, which therefore has to outlive every session.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,                     // damage
    nullptr,                     // moverect
    nullptr,                     // movecursor
    TermCallbacks::SetTermProp,  // settermprop
    nullptr,                     // bell
    nullptr,                     // resize
    TermCallbacks::PushLine,     // sb_pushline
    nullptr,                     // sb_popline
};

// Appends one code point as UTF-8, one to four bytes by its range. U+2502 takes the three-byte
// branch: 0xE0 | 0x2, 0x80 | 0x14, 0x80 | 0x02, which is E2 94 82.
void PutUtf8(std::uint32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int PaletteIndex(const VTermColor& color, bool foreground) {
  // The default test comes first: libvterm marks a default colour with a flag beside its type, so
  // the same colour would also pass as an indexed or direct one.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return -2;  // a direct colour: no palette index
}

std::string TrimRight(std::string text) {
  const auto end = text.find_last_not_of(' ');
  // A text of blanks alone has no last character to keep and becomes empty.
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

TermSession::TermSession(int cols, int rows) : cols_(cols), rows_(rows) {
  // libvterm takes rows before columns, the reverse of this constructor.
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, TermCallbacks::Answer, this);
  screen_ = vterm_obtain_screen(vt_);
  // Without the alternate buffer the screen layer refuses the switch, and SetTermProp would not
  // hear of it. The callbacks are in place before the reset below, which makes the screen ready
  // for use and reports the first properties.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_reset(screen_, 1);
}

TermSession::~TermSession() {
  // Once reaped, the process id may belong to another process, so nothing is killed then.
  if (pid_ > 0 && !reaped_) {
    // The job sits in a process group of its own and would outlive its shell, so it is killed by
    // its own id. Only pid_ is a child of this process and can be reaped here.
    if (job_ > 0) ::kill(job_, SIGKILL);
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  if (job_control_ >= 0) ::close(job_control_);
  if (job_report_ >= 0) ::close(job_report_);
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  vterm_free(vt_);
}

std::vector<std::string> TermSession::DefaultEnvironment() {
  std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8"};
  for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // A variable that is not set is left out, not passed on as an empty value.
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

::testing::AssertionResult TermSession::Start(const std::string& program, const std::vector<std::string>& args,
                                              const std::vector<std::string>& env, const std::string& cwd) {
  return Launch(program, args, env, cwd, false);
}

::testing::AssertionResult TermSession::StartJob(const std::string& program, const std::vector<std::string>& args,
                                                 const std::vector<std::string>& env, const std::string& cwd) {
  return Launch(program, args, env, cwd, true);
}

namespace {

// Reads one byte from fd, waiting up to the harness's deadline.
bool ReadByte(int fd, char* byte) {
  struct pollfd in = {fd, POLLIN, 0};
  // A timeout, an interrupted wait and the other end being closed all come out as false. The
  // deadline holds for one byte, so a caller reading a line starts it afresh with each byte.
  if (::poll(&in, 1, static_cast<int>(TermSession::kDeadline.count())) <= 0) return false;
  return ::read(fd, byte, 1) == 1;
}

}  // namespace

::testing::AssertionResult TermSession::Launch(const std::string& program, const std::vector<std::string>& args,
                                               const std::vector<std::string>& env, const std::string& cwd,
                                               bool as_job) {
  // pid_ is not cleared when the program ends, so a session refuses a second start even then.
  if (pid_ > 0) return ::testing::AssertionFailure() << "this session already ran a program";
  int control[2] = {-1, -1};
  int report[2] = {-1, -1};
  // The shell reads control[0] and writes report[1]; the other two ends stay here. Close-on-exec
  // keeps those two out of the shell, which would otherwise hold the writing end of its own
  // control pipe and never see it close.
  if (as_job && (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)) {
    return ::testing::AssertionFailure() << "pipe: " << std::strerror(errno);
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> arg_strings;
  // The numbers stay valid across the fork. With control[0] 5 and report[1] 8, running /bin/cat -u
  // becomes: job_shell 5 8 /bin/cat -u.
  if (as_job) arg_strings = {ORLAX_JOB_SHELL_BIN, std::to_string(control[0]), std::to_string(report[1])};
  arg_strings.push_back(program);
  arg_strings.insert(arg_strings.end(), args.begin(), args.end());
  // Bound only after the last insertion, since a growing vector moves its strings; the pointers in
  // argv depend on the same order.
  const std::string& run = arg_strings[0];
  std::vector<char*> argv;
  for (std::string& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = env;
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(cols_);
  size.ws_row = static_cast<unsigned short>(rows_);
  // The size is set as the terminal is made, so the program's first look at it already finds cols_
  // by rows_.
  pid_t pid = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid < 0) return ::testing::AssertionFailure() << "forkpty: " << std::strerror(errno);
  if (pid == 0) {
    // Ignored signals and the signal mask survive an exec, so whatever the test runner had set
    // would reach the program.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      // Standard error is the pseudo-terminal by now, so the message appears on the emulated
      // screen and in a failed wait's dump.
      static constexpr char kMessage[] = "harness: cannot enter the working directory\r\n";
      ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      (void)ignored;
      ::_exit(126);
    }
    if (as_job) {
      ::fcntl(control[0], F_SETFD, 0);  // the stand-in shell's ends survive the exec
      ::fcntl(report[1], F_SETFD, 0);
    }
    ::execve(run.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. Start has no word of it and still succeeds; the failure
    // shows as this text and exit code 127.
    static constexpr char kMessage[] = "harness: cannot start the program\r\n";
    ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)ignored;
    ::_exit(127);
  }
  pid_ = pid;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (!as_job) return ::testing::AssertionSuccess();
  ::close(control[0]);
  ::close(report[1]);
  // With the shell's ends closed here, a shell that dies early closes the report pipe, and the
  // read below stops at once instead of at the deadline.
  job_control_ = control[1];
  job_report_ = report[0];
  std::string line;
  char byte = 0;
  while (ReadByte(job_report_, &byte) && byte != '\n') line += byte;
  // An empty line gives 0, which fails the check below and leaves pid() answering with the shell's
  // id.
  job_ = static_cast<pid_t>(std::atoi(line.c_str()));
  if (job_ <= 0) return ::testing::AssertionFailure() << "the stand-in shell did not start the program";
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult TermSession::SetForeground(bool program) {
  if (job_control_ < 0) return ::testing::AssertionFailure() << "the program does not run as a job";
  const char word = program ? 'f' : 'b';
  char done = 0;
  // One word is sent and its answer read before returning, so answers cannot pile up or be taken
  // for those of a later call.
  if (::write(job_control_, &word, 1) != 1 || !ReadByte(job_report_, &done) || done != 'k') {
    return ::testing::AssertionFailure() << "the stand-in shell did not move the foreground";
  }
  return ::testing::AssertionSuccess();
}

bool TermSession::Stopped() const { return ProcessStopped(pid()); }

namespace {

// The start of a small file under /proc, empty when it cannot be read.
std::string ReadProc(const std::string& path) {
  char text[512];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::vector<pid_t> ChildrenOf(pid_t parent) {
  const std::string text =
      ReadProc("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  std::vector<pid_t> children;
  for (const char* p = text.c_str(); *p != '\0';) {
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    // After the last number only a blank is left; strtol then converts nothing and leaves end at
    // p, which ends the loop.
    if (end == p) break;
    children.push_back(static_cast<pid_t>(pid));
    p = end;
  }
  return children;
}

char ProcessState(pid_t who) {
  if (who <= 0) return 0;
  // "pid (name) S ...": the state follows the last parenthesis.
  const std::string stat = ReadProc("/proc/" + std::to_string(who) + "/stat");
  // The name may itself hold parentheses: in "42 (a) b) T 1" the first one would give 'b' as the
  // state, the last one gives 'T'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 1] != ' ') return 0;
  return stat[close + 2];
}

bool ProcessStopped(pid_t who) {
  const char state = ProcessState(who);
  // 'T' is a stop by a signal, 't' a stop by a tracer.
  return state == 'T' || state == 't';
}

void TermSession::Resize(int cols, int rows) {
  // The emulator first, so that whatever the program sends for the new
  // size is read at that size.
  Pump(std::chrono::milliseconds(0));
  // The output read just above was written for the old size, so it is fed in before the size
  // changes.
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows_, cols_);
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(cols_);
  size.ws_row = static_cast<unsigned short>(rows_);
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

void TermSession::Type(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && master_ >= 0) {
    ssize_t n = ::write(master_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      Pump(std::chrono::milliseconds(10));  // the program reads slowly: let it talk meanwhile
      continue;
    }
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void TermSession::Signal(int sig) {
  // Before a start pid() is -1, and kill(-1) would signal every process this user may signal.
  if (pid() > 0 && !reaped_) ::kill(pid(), sig);
}

void TermSession::FeedOutput(std::string_view bytes) {
  // The same two steps as in Pump, so Output() holds these bytes too.
  output_.append(bytes);
  vterm_input_write(vt_, bytes.data(), bytes.size());
}

void TermSession::Reap(bool wait) {
  if (pid_ <= 0 || reaped_) return;
  int status = 0;
  pid_t r;
  do {
    // Without wait, a program still running gives 0 and nothing changes. The raw status is kept
    // for ExitCode and EndSignal to decode.
    r = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) {
    reaped_ = true;
    status_ = status;
  }
}

void TermSession::Pump(std::chrono::milliseconds timeout) {
  // After the end of output this returns at once without using up timeout, so the waits have to
  // sleep by themselves.
  if (master_ < 0 || eof_) return;
  struct pollfd fd = {master_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return;
  // Everything that is there now, in one go.
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
      struct pollfd more = {master_, POLLIN, 0};
      // Asks first whether more is there, as a read from an empty terminal would block past the
      // timeout.
      if (::poll(&more, 1, 0) > 0) continue;
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    eof_ = true;  // EIO: every holder of the terminal's other side has gone
    return;
  }
}

::testing::AssertionResult TermSession::WaitFor(const std::function<bool()>& condition, std::string_view what,
                                                std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  // Output is read as it comes; the program's end is looked for between
  // reads, at most this long apart.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  for (;;) {
    // Tested before the end and the deadline, so the last output read still counts even if the
    // program has gone by then.
    if (condition()) return ::testing::AssertionSuccess();
    if (eof_) Reap(false);
    // Both are needed: output may still be unread when the process is gone, and the process may
    // linger after closing the terminal.
    if (eof_ && reaped_) {
      return ::testing::AssertionFailure() << "the program ended (status " << status_ << ") before " << what << "\n"
                                           << ScreenDump();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      return ::testing::AssertionFailure()
             << "timed out after " << deadline.count() << " ms waiting for " << what << "\n"
             << ScreenDump();
    }
    // Pump would return at once here and the loop would spin; a poll on descriptor -1 just sleeps,
    // for 20 ms or for what is left if less.
    if (eof_) {
      // Everything is read; the program is on its way out.
      struct pollfd none = {-1, 0, 0};
      ::poll(&none, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(kSlice)).count()));
    } else {
      Pump(std::min(left, std::chrono::milliseconds(kSlice)));
    }
  }
}

::testing::AssertionResult TermSession::WaitForText(std::string_view text, std::chrono::milliseconds deadline) {
  // The screen is searched afresh on each pass, so text drawn and overwritten between two passes
  // is missed.
  return WaitFor([&] { return Contains(text); }, "\"" + std::string(text) + "\" on the screen", deadline);
}

::testing::AssertionResult TermSession::WaitForExit(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // Tried on every pass, not only after the end of output, because a process left behind can
    // keep the terminal open and hold back eof_.
    Reap(false);
    if (reaped_ && eof_) return ::testing::AssertionSuccess();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      // Ended, but something it started still holds the terminal: its end
      // is what was awaited.
      if (reaped_) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "timed out after " << deadline.count() << " ms waiting for the program to end\n"
             << ScreenDump();
    }
    const auto slice = std::min(left, std::chrono::milliseconds(20));
    if (!eof_) {
      Pump(slice);
    } else {
      struct pollfd none = {-1, 0, 0};
      ::poll(&none, 1, static_cast<int>(slice.count()));
    }
  }
}

std::string TermSession::Row(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) {
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    VTermPos pos = {row - 1, col - 1};
    // A row outside the screen comes out as cols_ blanks, the same width as a real one.
    if (row < 1 || row > rows_ || vterm_screen_get_cell(screen_, pos, &cell) == 0 || cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    if (cell.chars[0] == static_cast<std::uint32_t>(-1)) continue;  // the right half of a wide character
    // Entries after the first are combining marks; a full cell has no closing zero, hence the
    // bound.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) PutUtf8(cell.chars[i], text);
  }
  return text;
}

std::string TermSession::RowTrimmed(int row) const { return TrimRight(Row(row)); }

std::string TermSession::ScreenDump() const {
  std::string dump = "+" + std::string(static_cast<std::size_t>(cols_), '-') + "+ cursor at (" +
                     std::to_string(CursorCol()) + "," + std::to_string(CursorRow()) + ")\n";
  // Rows keep their full width, so the right border lines up and trailing blanks can be seen.
  for (int row = 1; row <= rows_; ++row) dump += "|" + Row(row) + "|\n";
  dump += "+" + std::string(static_cast<std::size_t>(cols_), '-') + "+";
  return dump;
}

bool TermSession::Contains(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    // Each row is padded with blanks to full width, so blanks at the end of text can match there.
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

int TermSession::Fg(int col, int row) const {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  // Columns come first here, rows first in libvterm, and it counts from 0: Fg(5, 2) reads {1, 4}.
  // A position off the screen gives -1, like the default colour.
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell) == 0) return -1;
  return PaletteIndex(cell.fg, true);
}

int TermSession::Bg(int col, int row) const {
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  if (vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell) == 0) return -1;
  return PaletteIndex(cell.bg, false);
}

int TermSession::PenFg() const {
  VTermValue value;
  // The pen belongs to the emulator's state layer, not to a cell, so it can be checked before
  // anything is drawn with it.
  vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_FOREGROUND, &value);
  return PaletteIndex(value.color, true);
}

int TermSession::PenBg() const {
  VTermValue value;
  vterm_state_get_penattr(vterm_obtain_state(vt_), VTERM_ATTR_BACKGROUND, &value);
  return PaletteIndex(value.color, false);
}

int TermSession::CursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int TermSession::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

struct termios TermSession::Modes() const {
  struct termios modes;
  std::memset(&modes, 0, sizeof modes);
  // On Linux the master side reports the modes of the program's side. Without a terminal the
  // result is all zeros.
  if (master_ >= 0) ::tcgetattr(master_, &modes);
  return modes;
}

void TermSession::SetModes(const struct termios& modes) {
  if (master_ >= 0) ::tcsetattr(master_, TCSANOW, &modes);
}

// Also -1 while the program runs or when a signal ended it. For a job, status_ is the shell's,
// which ends the way its job did, so the value is the program's either way.
int TermSession::ExitCode() const { return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

// 0 also stands for a program that has not been reaped yet, so check Ended() to tell the two
// apart.
int TermSession::EndSignal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

}  // namespace orlax::testing
