// The real-terminal harness: runs a program in a pseudo-terminal of a fixed
// size, types into it as the terminal's bytes, and reads its screen through
// a terminal emulator (libvterm): every cell's text and colour by palette
// index, the cursor, the modes the program leaves the terminal in, and how
// the program ended.
//
// Every wait is for a condition of the screen or for the program's end, up
// to a deadline; a wait that fails says what it waited for and shows the
// screen, so EXPECT_TRUE(term.WaitForText("...")) reads well in a test.
//
//   TermSession term(80, 25);
//   ASSERT_TRUE(term.Start(ORLAX_INSTALL_BIN, {}, TermSession::DefaultEnvironment(), dir));
//   ASSERT_TRUE(term.WaitForText("Directory name for ORLAX programs?"));
//   term.Type("\r");
//   ASSERT_TRUE(term.WaitFor([&] { return term.CursorRow() == 8; }, "the cursor on row 8"));
//   term.Type("\x03");  // Ctrl-C
//   ASSERT_TRUE(term.WaitForExit());
//   EXPECT_EQ(term.ExitCode(), 255);
//   EXPECT_EQ(term.Bg(1, 1), 4);  // blue
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

struct VTerm;
struct VTermScreen;

namespace orlax::testing {

class TermSession {
 public:
  // The deadline of a wait unless the test gives its own. Generous: it
  // only matters when something is wrong, and sanitized builds are slow.
  static constexpr std::chrono::milliseconds kDeadline{15000};

  // A terminal of cols by rows; nothing runs in it yet.
  explicit TermSession(int cols = 80, int rows = 25);
  // Ends a program still running (SIGKILL) and reaps it.
  ~TermSession();
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  // The environment a program gets unless the test gives its own: TERM
  // (xterm-256color), LANG=C.UTF-8, and PATH, HOME and the sanitizers'
  // options from the test's own environment.
  static std::vector<std::string> DefaultEnvironment();

  // Starts program (args after its name; env the whole environment, as
  // "NAME=value"; cwd its working directory, the test's own when empty)
  // with the pseudo-terminal as its standard input, output and error and
  // controlling terminal, default signal dispositions and an empty signal
  // mask. Once per session.
  ::testing::AssertionResult Start(const std::string& program, const std::vector<std::string>& args = {},
                                   const std::vector<std::string>& env = DefaultEnvironment(),
                                   const std::string& cwd = {});

  // The same, with the program run as a job of a small stand-in for a
  // shell (job_shell) that leads the terminal's session: the program is
  // in a process group of its own, the terminal's foreground, so the stop
  // signals stop it as they stop a shell's job. Signal(), pid() and the end
  // are the program's own.
  ::testing::AssertionResult StartJob(const std::string& program, const std::vector<std::string>& args = {},
                                      const std::vector<std::string>& env = DefaultEnvironment(),
                                      const std::string& cwd = {});
  // A job's terminal foreground: the program's (true, as `fg` gives it) or
  // the stand-in shell's (false, as after a stop or `bg`). Returns once it
  // is done.
  ::testing::AssertionResult SetForeground(bool program);
  // Whether the program is stopped now.
  bool Stopped() const;

  // A new window size for the terminal and its emulator together, as a
  // terminal window resized by its user: the program gets SIGWINCH. What
  // the emulator showed is kept where it fits.
  void Resize(int cols, int rows);

  // Sends bytes as typed at the terminal (the terminal's line discipline
  // still acts on them: Ctrl-C raises SIGINT when the program keeps ISIG).
  // Wait for something the program shows first: until the program has
  // set its terminal modes, the line discipline still echoes and edits
  // lines, and Ctrl-\ still ends the program.
  void Type(std::string_view bytes);

  // Sends a signal to the program.
  void Signal(int sig);

  // Gives bytes to the emulator as if a program had sent them: for tests
  // of terminal output that need no program at all.
  void FeedOutput(std::string_view bytes);

  // Reads the program's output until condition() holds (true), the program
  // has ended and sent everything without it holding, or the deadline
  // passes (false, saying what was awaited and showing the screen).
  ::testing::AssertionResult WaitFor(const std::function<bool()>& condition, std::string_view what,
                                     std::chrono::milliseconds deadline = kDeadline);
  // Until text stands somewhere on the screen (within one row).
  ::testing::AssertionResult WaitForText(std::string_view text, std::chrono::milliseconds deadline = kDeadline);
  // Until the program has ended and all its output is read.
  ::testing::AssertionResult WaitForExit(std::chrono::milliseconds deadline = kDeadline);

  // ---- The screen (1-based positions) ----
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // The row's text, full width, UTF-8; a cell never written is a blank.
  std::string Row(int row) const;
  // The same with the trailing blanks removed.
  std::string RowTrimmed(int row) const;
  // Every row trimmed, joined by newlines, with a frame for messages.
  std::string ScreenDump() const;
  bool Contains(std::string_view text) const;
  // The cell's colours as palette indexes (0 to 255); -1 for the
  // terminal's default colour (a cell never written in a colour).
  int Fg(int col, int row) const;
  int Bg(int col, int row) const;
  // The terminal's pen for what comes next: -1 when reset to the default.
  int PenFg() const;
  int PenBg() const;
  int CursorCol() const;
  int CursorRow() const;
  bool CursorVisible() const { return cursor_visible_; }
  // Whether the program ever switched to the alternate screen.
  bool AltScreenSeen() const { return alt_screen_seen_; }
  // Rows the terminal scrolled off its top.
  int RowsScrolledOff() const { return rows_scrolled_off_; }

  // ---- The terminal and the program ----
  // The pseudo-terminal's modes now (as the program set or restored them).
  struct termios Modes() const;
  // Sets the pseudo-terminal's modes, as a shell does while it has the
  // terminal.
  void SetModes(const struct termios& modes);
  // Every byte the program sent, in order.
  const std::string& Output() const { return output_; }
  bool Ended() const { return reaped_; }
  // The exit code after a normal end, -1 otherwise.
  int ExitCode() const;
  // The signal that ended the program, 0 when it exited.
  int EndSignal() const;
  pid_t pid() const { return job_ > 0 ? job_ : pid_; }

 private:
  // Reads what the program sent, waiting up to timeout for the first bytes.
  void Pump(std::chrono::milliseconds timeout);
  void Reap(bool wait);
  ::testing::AssertionResult Launch(const std::string& program, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env, const std::string& cwd, bool as_job);

  int cols_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  pid_t job_ = -1;        // the program when it runs as a job; pid_ is then the stand-in shell
  int job_control_ = -1;  // words to the stand-in shell
  int job_report_ = -1;   // its answers
  bool eof_ = false;
  bool reaped_ = false;
  int status_ = 0;
  bool cursor_visible_ = true;
  bool alt_screen_seen_ = false;
  int rows_scrolled_off_ = 0;
  std::string output_;

  friend struct TermCallbacks;
};

// The process ids of a process's children (for a program that a shell in
// the terminal runs); a process's state as the system shows it ('R'
// running, 'S' waiting, 'T' stopped, ...; 0 when there is none) and whether
// it is stopped now.
std::vector<pid_t> ChildrenOf(pid_t parent);
char ProcessState(pid_t pid);
bool ProcessStopped(pid_t pid);

}  // namespace orlax::testing
