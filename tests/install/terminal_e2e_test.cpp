// The installer keeps its terminal whatever happens to it while it runs:
// job control, the signals that end it, resizing, modes an earlier program
// left set, keys typed ahead, terminals that cannot show it or are larger
// than its screen. The real install program in a pseudo-terminal, each test
// looking at the screen, the cursor, the terminal's modes and the end.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "install_e2e_fixture.h"
#include "tests/harness/term_harness.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers
using namespace std::chrono_literals;

// The palette indexes light grey on blue arrives as.
constexpr int kLightGrey = 7;
constexpr int kBlue = 4;

// The installer's own modes: keys one at a time, no echo, CR kept.
bool Raw(const struct termios& m) { return (m.c_lflag & (ICANON | ECHO)) == 0 && (m.c_iflag & ICRNL) == 0; }

// A shell's modes: line input, echo, CR to LF, output processed.
bool Cooked(const struct termios& m) {
  return (m.c_lflag & ICANON) != 0 && (m.c_lflag & ECHO) != 0 && (m.c_iflag & ICRNL) != 0 && (m.c_oflag & OPOST) != 0;
}

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The terminal given back: the shell's modes, the colours reset, the
// cursor shown.
void ExpectGivenBack(const TermSession& term) {
  EXPECT_TRUE(Cooked(term.Modes()));
  EXPECT_EQ(term.PenFg(), -1);
  EXPECT_EQ(term.PenBg(), -1);
  EXPECT_TRUE(term.CursorVisible());
}

// Until the installer is stopped with the terminal given back and all it
// sent before the stop read.
::testing::AssertionResult WaitForStopGivenBack(TermSession& term) {
  return term.WaitFor(
      [&] {
        return term.Stopped() && Cooked(term.Modes()) && term.PenFg() == -1 && term.PenBg() == -1 &&
               term.CursorVisible();
      },
      "the installer stopped, the terminal given back");
}

// What a terminal of the picture's own size shows: the picture, every
// cell's character and colours, and the cursor.
struct Picture {
  int cols = 0;
  int rows = 0;
  std::vector<std::string> text;
  std::vector<std::vector<std::pair<int, int>>> colours;
  int x = 0;
  int y = 0;
};

Picture Capture(const TermSession& term) {
  Picture p;
  p.cols = term.cols();
  p.rows = term.rows();
  for (int row = 1; row <= p.rows; ++row) {
    p.text.push_back(term.Row(row));
    std::vector<std::pair<int, int>> colours;
    for (int col = 1; col <= p.cols; ++col) colours.emplace_back(term.Fg(col, row), term.Bg(col, row));
    p.colours.push_back(colours);
  }
  p.x = term.CursorCol();
  p.y = term.CursorRow();
  return p;
}

// Whether the terminal, of whatever size it has now, shows the picture as
// the installer lays it out: the picture's columns from the first, its rows
// ending at the cursor's row when fewer rows fit, every cell outside it a
// blank in light grey on blue, the cursor on the picture's (on the last
// column when the picture's is beyond it).
::testing::AssertionResult ShowsPicture(const TermSession& term, const Picture& p) {
  const int top = std::max(0, p.y - term.rows());
  for (int row = 1; row <= term.rows(); ++row) {
    const std::string shown = term.Row(row);
    for (int col = 1; col <= term.cols(); ++col) {
      const bool inside = col <= p.cols && row + top <= p.rows;
      const char want =
          inside ? p.text[static_cast<std::size_t>(row + top - 1)][static_cast<std::size_t>(col - 1)] : ' ';
      const std::pair<int, int> want_colours =
          inside ? p.colours[static_cast<std::size_t>(row + top - 1)][static_cast<std::size_t>(col - 1)]
                 : std::pair<int, int>{kLightGrey, kBlue};
      const std::pair<int, int> colours{term.Fg(col, row), term.Bg(col, row)};
      if (shown.size() != static_cast<std::size_t>(term.cols()) || shown[static_cast<std::size_t>(col - 1)] != want ||
          colours != want_colours) {
        return ::testing::AssertionFailure()
               << "cell (" << col << "," << row << ") of " << term.cols() << "x" << term.rows()
               << " differs from the picture's (" << col << "," << row + top << ")";
      }
    }
  }
  if (term.CursorCol() != std::min(p.x, term.cols()) || term.CursorRow() != p.y - top) {
    return ::testing::AssertionFailure() << "the cursor at (" << term.CursorCol() << "," << term.CursorRow()
                                         << "), the picture's at (" << p.x << "," << p.y << ")";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult WaitForPicture(TermSession& term, const Picture& p) {
  ::testing::AssertionResult result = term.WaitFor([&] { return bool(ShowsPicture(term, p)); }, "the picture");
  if (!result) return result << "\n" << ShowsPicture(term, p).message();
  return result;
}

::testing::AssertionResult WaitForCursor(TermSession& term, int col, int row) {
  return term.WaitFor([&] { return term.CursorCol() == col && term.CursorRow() == row; },
                      "the cursor at column " + std::to_string(col) + ", row " + std::to_string(row));
}

// Every cell light grey on blue.
::testing::AssertionResult AllLightGreyOnBlue(const TermSession& term) {
  for (int row = 1; row <= term.rows(); ++row) {
    for (int col = 1; col <= term.cols(); ++col) {
      if (term.Fg(col, row) != kLightGrey || term.Bg(col, row) != kBlue) {
        return ::testing::AssertionFailure()
               << "cell (" << col << "," << row << ") is " << term.Fg(col, row) << "/" << term.Bg(col, row) << "\n"
               << term.ScreenDump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class TerminalKept : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { drives.Remove(); }

  // A new drive table (the one before goes) with an empty floppy without a label in drive A:,
  // so that a run ends after the dialogue with "Can't recognize disk.".
  void Fresh() {
    drives.Make("orlax-terminal-e2e");
    drives.MakeDisk("floppy", "", {});
    drives.Insert("floppy");
  }

  // The one-disk sample set in drive A:, for a whole installation.
  void InsertOneDiskSet() {
    fs::copy(SampleDisk("one-disk", "disk1"), drives.Disk("one"), fs::copy_options::recursive);
    drives.Insert("one");
  }

  // Starts the installer over the drive table in term and waits for the
  // program field.
  ::testing::AssertionResult StartAtTheField(TermSession& term) {
    if (::testing::AssertionResult started = StartInstallerIn(term, drives); !started) return started;
    return WaitForCursor(term, 9, 6);
  }

  std::vector<std::string> Environment() const { return InstallerEnvironment(drives.Table()); }
  std::string Root() const { return drives.Root().string(); }

  // Enter, Enter, Y from the program field on.
  static ::testing::AssertionResult FinishDialogue(TermSession& term) {
    term.Type(kEnter);
    if (::testing::AssertionResult at = WaitForCursor(term, 17, 8); !at) return at;
    term.Type(kEnter);
    if (::testing::AssertionResult shown = term.WaitForText(kConfirm); !shown) return shown;
    term.Type("y");
    return ::testing::AssertionSuccess();
  }

  TempDriveTable drives;
};

// kill -TSTP at the program field, as job control sends it: the terminal is
// the shell's while the installer is stopped; at fg it is the installer's
// again, the picture painted over whatever the shell wrote, and Enter ends
// the field. A SIGSTOP (which cannot be caught) and SIGCONT do the same
// retake over the shell's modes. The run then goes on to a whole
// installation.
TEST_F(TerminalKept, StoppedAtTheFieldAndContinuedTheRunGoesOn) {
  InsertOneDiskSet();
  TermSession term(80, 25);
  ASSERT_TRUE(term.StartJob(ORLAX_INSTALL_BIN, {}, Environment(), Root()));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  const Picture at_field = Capture(term);
  const std::string scribble = "\x1b[0m\x1b[2J\x1b[H$ jobs\r\n[1]+  Stopped  install\r\n$ fg\r\n";

  term.Signal(SIGTSTP);
  ASSERT_TRUE(WaitForStopGivenBack(term));
  ASSERT_TRUE(term.SetForeground(false));
  term.FeedOutput(scribble);
  ASSERT_TRUE(term.SetForeground(true));
  term.Signal(SIGCONT);
  ASSERT_TRUE(WaitForPicture(term, at_field));
  EXPECT_TRUE(Raw(term.Modes()));

  term.Signal(SIGSTOP);
  ASSERT_TRUE(term.WaitFor([&] { return term.Stopped(); }, "the installer stopped"));
  struct termios shell = term.Modes();
  shell.c_lflag |= ICANON | ECHO;
  shell.c_iflag |= ICRNL;
  shell.c_oflag |= OPOST;
  term.SetModes(shell);
  term.FeedOutput(scribble);
  term.Signal(SIGCONT);
  ASSERT_TRUE(WaitForPicture(term, at_field));
  EXPECT_TRUE(Raw(term.Modes()));

  ASSERT_TRUE(FinishDialogue(term));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0) << term.ScreenDump();
  EXPECT_TRUE(term.Contains("Install complete.")) << term.ScreenDump();
  EXPECT_EQ(FilesBelow(drives.HardDisk()), SampleInstall("one-disk", {"disk1"}));
  ExpectGivenBack(term);
}

// Continued in the background (bg), the installer sends nothing and leaves
// the shell's modes alone; SIGTTIN and SIGTTOU, which reach only a process
// in the background, stop it and touch nothing either. Once fg gives it the
// terminal, the picture is back and the dialogue goes on.
TEST_F(TerminalKept, InTheBackgroundTheShellsTerminalIsLeftAlone) {
  TermSession term(80, 25);
  ASSERT_TRUE(term.StartJob(ORLAX_INSTALL_BIN, {}, Environment(), Root()));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  const Picture at_field = Capture(term);
  term.Signal(SIGTSTP);
  ASSERT_TRUE(WaitForStopGivenBack(term));
  ASSERT_TRUE(term.SetForeground(false));
  // The shell's own modes (one flag changed, to see that nobody resets
  // it) and its prompt over the screen.
  struct termios shell = term.Modes();
  shell.c_lflag |= ICANON | ECHO;
  shell.c_iflag |= ICRNL;
  shell.c_oflag |= OPOST;
  shell.c_lflag ^= ECHOK;
  term.SetModes(shell);
  term.FeedOutput("\x1b[0m\x1b[2J\x1b[H$ bg\r\n");

  for (int sig : {0, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(sig == 0 ? "bg" : strsignal(sig));
    if (sig != 0) {
      term.Signal(sig);
      ASSERT_TRUE(term.WaitFor([&] { return term.Stopped(); }, "the installer stopped"));
      EXPECT_TRUE(SameModes(term.Modes(), shell));
    }
    const std::size_t sent = term.Output().size();
    term.Signal(SIGCONT);
    ASSERT_TRUE(term.WaitFor([&] { return !term.Stopped(); }, "the installer running"));
    EXPECT_FALSE(term.WaitFor([&] { return term.Output().size() != sent; }, "output in the background", 300ms));
    EXPECT_TRUE(SameModes(term.Modes(), shell));
  }

  ASSERT_TRUE(term.SetForeground(true));
  term.Signal(SIGCONT);
  ASSERT_TRUE(WaitForPicture(term, at_field));
  EXPECT_TRUE(Raw(term.Modes()));
  ASSERT_TRUE(FinishDialogue(term));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_TRUE(term.Contains("Install error: Can't recognize disk."));
  ExpectGivenBack(term);
}

// A SIGSTOP, which cannot be caught, gives nothing back; continued in the
// background after it (bg), the installer must still leave the shell's
// terminal alone until fg gives it the terminal again, whatever it would
// show meanwhile (here a repaint that a SIGWINCH asks for; the lines of a
// copy going on in the background are no different).
TEST_F(TerminalKept, ContinuedInTheBackgroundAfterSigstopItSendsNothing) {
  TermSession term(80, 25);
  ASSERT_TRUE(term.StartJob(ORLAX_INSTALL_BIN, {}, Environment(), Root()));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  const Picture at_field = Capture(term);
  term.Signal(SIGSTOP);
  ASSERT_TRUE(term.WaitFor([&] { return term.Stopped(); }, "the installer stopped"));
  ASSERT_TRUE(term.SetForeground(false));
  struct termios shell = term.Modes();
  shell.c_lflag |= ICANON | ECHO;
  shell.c_iflag |= ICRNL;
  shell.c_oflag |= OPOST;
  term.SetModes(shell);
  term.FeedOutput("\x1b[0m\x1b[2J\x1b[H$ bg\r\n");
  const std::size_t sent = term.Output().size();
  term.Signal(SIGCONT);
  ASSERT_TRUE(term.WaitFor([&] { return !term.Stopped(); }, "the installer running"));
  term.Signal(SIGWINCH);
  EXPECT_FALSE(term.WaitFor([&] { return term.Output().size() != sent; }, "output in the background", 300ms));
  EXPECT_TRUE(SameModes(term.Modes(), shell));

  ASSERT_TRUE(term.SetForeground(true));
  term.Signal(SIGCONT);
  ASSERT_TRUE(WaitForPicture(term, at_field));
  EXPECT_TRUE(Raw(term.Modes()));
  term.Type("\x03");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 255);
  ExpectGivenBack(term);
}

// Every signal whose default action ends the program ends it so, with the
// terminal given back first and the screen left as it was; SIGXFSZ is
// ignored and the run goes on.
TEST_F(TerminalKept, EndingSignalsGiveTheTerminalBackAndSigxfszIsIgnored) {
  const int signals[] = {SIGUSR1, SIGUSR2,   SIGALRM, SIGPIPE, SIGTERM,
                         SIGHUP,  SIGVTALRM, SIGPROF, SIGXCPU, SIGRTMIN + 2};
  for (int sig : signals) {
    SCOPED_TRACE(strsignal(sig));
    Fresh();
    TermSession term(80, 25);
    ASSERT_TRUE(StartAtTheField(term));
    term.Signal(sig);
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.EndSignal(), sig);
    EXPECT_EQ(term.RowTrimmed(5), kProgramQuestion) << "the screen stays";
    EXPECT_EQ(term.CursorCol(), 9);
    EXPECT_EQ(term.CursorRow(), 6);
    ExpectGivenBack(term);
  }

  Fresh();
  TermSession term(80, 25);
  ASSERT_TRUE(StartAtTheField(term));
  term.Signal(SIGXFSZ);
  ASSERT_TRUE(FinishDialogue(term));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_TRUE(term.Contains("Install error: Can't recognize disk."));
}

// A copy past the file-size limit (ulimit -f) ends as a full disk does:
// SIGXFSZ ignored, the short write is run-time error 101 after that file's
// "Copying " line, nothing after it copied, the terminal given back.
TEST_F(TerminalKept, AFileSizeLimitEndsTheRunAsAFullDiskDoes) {
  drives.MakeDisk("disk7", "7ORLAX",
                  {{"ORLAX.CFG", "cfg"},
                   {"A.DSO", std::string(8000, 'a')},
                   {"B.DSO", std::string(200000, 'b')},
                   {"C.DSO", "never copied"}});
  drives.Insert("disk7");
  TermSession term(80, 25);
  const std::string script = std::string("ulimit -f 64; exec ") + ORLAX_INSTALL_BIN;
  ASSERT_TRUE(term.Start("/bin/sh", {"-c", script}, Environment(), Root()));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  ASSERT_TRUE(FinishDialogue(term));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.EndSignal(), 0);
  EXPECT_EQ(term.ExitCode(), 101) << term.ScreenDump();
  EXPECT_TRUE(term.Contains("Copying A:B.DSO")) << term.ScreenDump();
  EXPECT_TRUE(term.Contains("Runtime error 101 at ")) << term.ScreenDump();
  EXPECT_FALSE(term.Contains("Copying A:C.DSO"));
  EXPECT_EQ(fs::file_size(drives.HardDisk() / "ORLAX" / "OBJECTS" / "A.DSO"), 8000u);
  EXPECT_TRUE(Cooked(term.Modes()));
  EXPECT_TRUE(term.CursorVisible());
}

// The window resized under the dialogue: the picture keeps its 80 by 25,
// each size shows it as laid out (a smaller one the rows ending at the
// cursor's), the cursor where the installer has it, and the dialogue goes
// on to its end on the last size.
TEST_F(TerminalKept, ResizedWhileAskingTheDialogueGoesOn) {
  TermSession term(80, 25);
  ASSERT_TRUE(StartAtTheField(term));
  const Picture at_field = Capture(term);
  for (const auto& [cols, rows] : {std::pair{40, 12}, std::pair{80, 25}, std::pair{7, 3}, std::pair{100, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    term.Resize(cols, rows);
    ASSERT_TRUE(WaitForPicture(term, at_field));
  }
  term.Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(term, at_field));
  term.Type(kEnter);
  ASSERT_TRUE(WaitForCursor(term, 17, 8));
  const Picture at_objects = Capture(term);
  for (const auto& [cols, rows] : {std::pair{30, 5}, std::pair{100, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    term.Resize(cols, rows);
    ASSERT_TRUE(WaitForPicture(term, at_objects));
  }
  term.Type(kEnter);
  ASSERT_TRUE(term.WaitForText(kConfirm));
  term.Type("y");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(term.RowTrimmed(14), "Install error: Can't recognize disk.") << term.ScreenDump();
  // The picture stays 80 by 25 on the larger terminal: the rest is blank.
  for (int row = 1; row <= 40; ++row) {
    EXPECT_EQ(term.Row(row).substr(row <= 25 ? 80 : 0), std::string(row <= 25 ? 20 : 100, ' ')) << "row " << row;
  }
  EXPECT_TRUE(AllLightGreyOnBlue(term));
}

// An earlier program left a scroll region, origin mode, insert mode,
// autowrap off, application cursor keys and keypad, the line-drawing set in
// G0, mouse reports and bracketed paste: the greeting and the whole run use
// the whole screen as on a fresh terminal.
TEST_F(TerminalKept, ModesLeftByAnEarlierProgramAreReset) {
  TermSession term(80, 25);
  const std::string script = std::string(
                                 "printf '\\033[5;10r\\033[?6h\\033[4h\\033[?7l\\033[?1h\\033=\\033(0"
                                 "\\033[?1000h\\033[?2004h'; exec ") +
                             ORLAX_INSTALL_BIN;
  ASSERT_TRUE(term.Start("/bin/sh", {"-c", script}, Environment(), Root()));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  EXPECT_EQ(term.RowTrimmed(1), "ORLAX installation...");
  EXPECT_EQ(term.RowTrimmed(5), kProgramQuestion);
  EXPECT_EQ(term.RowTrimmed(6), "c:\\orlax");
  ASSERT_TRUE(FinishDialogue(term));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  std::vector<std::string> rows;
  for (int row = 11; row <= 14; ++row) rows.push_back(term.RowTrimmed(row));
  EXPECT_EQ(rows, (std::vector<std::string>{"?", "Making directory c:\\orlax", "Making directory c:\\orlax\\objects",
                                            "Install error: Can't recognize disk."}))
      << term.ScreenDump();
  EXPECT_TRUE(AllLightGreyOnBlue(term));
  for (const char* reset : {"\x1b[?1l", "\x1b>", "\x1b[?1000l", "\x1b[?2004l"}) {
    EXPECT_NE(term.Output().find(reset), std::string::npos) << "no reset " << reset + 1;
  }
}

// Keys typed while a large file is copied wait in the terminal's input;
// after the normal end none of them reaches the next reader of the
// terminal (here the shell that started the installer). The installer is
// held still (SIGSTOP) while they are typed, so that they come during the
// copy however fast the machine.
TEST_F(TerminalKept, KeysTypedDuringTheCopyNeverReachTheShell) {
  fs::copy(SampleDisk("one-disk", "disk1"), drives.Disk("one"), fs::copy_options::recursive);
  {
    std::ofstream big(drives.Disk("one") / "BIG.DSO", std::ios::binary);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 96; ++i) big << block;
  }
  drives.Insert("one");
  TermSession term(80, 40);
  const std::string script = std::string(ORLAX_INSTALL_BIN) +
                             "; s=$?; stty -icanon min 0 time 5; x=$(head -c 200); echo \"status $s after [$x]\"";
  ASSERT_TRUE(term.Start("/bin/sh", {"-c", script}, Environment(), Root()));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  const std::vector<pid_t> children = orlax::testing::ChildrenOf(term.pid());
  ASSERT_EQ(children.size(), 1u);
  const pid_t installer = children[0];
  ASSERT_TRUE(FinishDialogue(term));
  ASSERT_TRUE(term.WaitForText("Copying A:BIG.DSO"));
  ::kill(installer, SIGSTOP);
  ASSERT_TRUE(term.WaitFor([&] { return orlax::testing::ProcessStopped(installer); }, "the installer held still"));
  term.Type("echo TYPED-DURING-COPY\r");
  ::kill(installer, SIGCONT);
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_TRUE(term.Contains("Install complete.")) << term.ScreenDump();
  EXPECT_TRUE(term.Contains("status 0 after []")) << term.ScreenDump();
  EXPECT_FALSE(term.Contains("TYPED-DURING-COPY")) << term.ScreenDump();
}

// TERM unset, empty or "dumb": a terminal that shows neither colour nor a
// moved cursor. One line on standard error, nothing else sent, the
// terminal's modes untouched, status 1.
TEST_F(TerminalKept, ATerminalThatCannotShowTheScreenIsRefused) {
  const std::string line =
      "ORLAX installer: the terminal type (TERM) is unset or \"dumb\", which cannot show the installer's screen; "
      "run it in a full-screen terminal with TERM set to its type (for example TERM=xterm)";
  for (const char* type : {"TERM=dumb", "", "TERM="}) {
    SCOPED_TRACE(*type == '\0' ? "no TERM" : type);
    std::vector<std::string> env;
    for (const std::string& e : Environment()) {
      if (e.rfind("TERM=", 0) != 0) env.push_back(e);
    }
    if (*type != '\0') env.push_back(type);
    TermSession term(200, 25);
    ASSERT_TRUE(term.Start(ORLAX_INSTALL_BIN, {}, env, Root()));
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitCode(), 1);
    EXPECT_EQ(term.Output(), line + "\r\n");
    EXPECT_TRUE(Cooked(term.Modes()));
    EXPECT_EQ(DirsBelow(drives.HardDisk()), std::vector<std::string>{});
  }
}

// A terminal of 270 rows: the picture is 255 rows; forty rounds of the
// dialogue (each answered "not OK") scroll it well past its end. The rows
// follow each other as the dialogue writes them, no line twice, and the
// rows below the picture stay blank in light grey on blue.
TEST_F(TerminalKept, ATerminalOfMoreThan255RowsScrollsOnlyThePicture) {
  TermSession term(80, 270);
  ASSERT_TRUE(StartAtTheField(term));
  std::string keys;
  for (int round = 0; round < 40; ++round) keys += std::string(kEnter) + kEnter + "n";
  term.Type(keys + kEnter + kEnter + "y");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  // One round as it stands on the screen, and the end.
  const std::vector<std::string> round = {kProgramQuestion, "c:\\orlax", kObjectsQuestion, "c:\\orlax\\objects", "",
                                          kConfirm,         "?"};
  const std::vector<std::string> end = {"Making directory c:\\orlax",
                                        "Making directory c:\\orlax\\objects",
                                        "Install error: Can't recognize disk.",
                                        "Please copy all files from all floppy disks",
                                        "to c:\\orlax by hand.",
                                        ""};
  // From the bottom of the picture upwards: the end, then rounds.
  const int first_of_end = 256 - static_cast<int>(end.size());
  for (int i = 0; i < static_cast<int>(end.size()); ++i) {
    ASSERT_EQ(term.RowTrimmed(first_of_end + i), end[static_cast<std::size_t>(i)]) << term.ScreenDump();
  }
  for (int row = first_of_end - 1, i = 6; row >= 1; --row, i = (i + 6) % 7) {
    ASSERT_EQ(term.RowTrimmed(row), round[static_cast<std::size_t>(i)]) << "row " << row << "\n" << term.ScreenDump();
  }
  for (int row = 256; row <= 270; ++row) EXPECT_EQ(term.RowTrimmed(row), "") << "row " << row;
  EXPECT_TRUE(AllLightGreyOnBlue(term));
  EXPECT_EQ(term.CursorRow(), 255);
  EXPECT_EQ(term.CursorCol(), 1);
  // The end resets the scroll region the painter used, keeping the cursor.
  const std::string last_bytes =
      "\x1b[0m\x1b[?25h\x1b"
      "7\x1b[r\x1b"
      "8";
  ASSERT_GE(term.Output().size(), last_bytes.size());
  EXPECT_EQ(term.Output().substr(term.Output().size() - last_bytes.size()), last_bytes);
}

// ESC O D, PuTTY's Ctrl+Left with normal cursor keys, takes the editor to
// the field's first column (a plain Left would go one back), so Ctrl+End
// then cuts the whole field.
TEST_F(TerminalKept, EscODAtTheFieldIsCtrlLeft) {
  TermSession term(80, 25);
  ASSERT_TRUE(StartAtTheField(term));
  term.Type("\x1bOD");
  ASSERT_TRUE(WaitForCursor(term, 1, 6));
  term.Type(kCtrlEnd);
  ASSERT_TRUE(term.WaitFor([&] { return term.RowTrimmed(6).empty(); }, "the field emptied"));
  term.Type("\x03");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 255);
}

}  // namespace
}  // namespace orlax::install
