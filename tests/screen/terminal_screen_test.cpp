// The screen layer in a real pseudo-terminal: screen_probe takes the
// terminal as the installer does and runs the operations named on its
// command line; the harness types at it and reads its screen.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/term_harness.h"

namespace {

using orlax::testing::TermSession;
using namespace std::chrono_literals;

constexpr const char* kProbe = ORLAX_SCREEN_PROBE_BIN;

// The terminal's modes as the program found them: the line discipline's
// own (a pseudo-terminal starts cooked, echoing, with Ctrl-\ and Ctrl-Z).
::testing::AssertionResult ModesGivenBack(const TermSession& term) {
  const struct termios m = term.Modes();
  if ((m.c_lflag & ICANON) == 0 || (m.c_lflag & ECHO) == 0 || (m.c_lflag & ISIG) == 0 || (m.c_iflag & ICRNL) == 0 ||
      (m.c_oflag & OPOST) == 0 || m.c_cc[VQUIT] == _POSIX_VDISABLE || m.c_cc[VSUSP] == _POSIX_VDISABLE) {
    return ::testing::AssertionFailure() << "the terminal's modes are not given back: lflag " << std::hex << m.c_lflag
                                         << " iflag " << m.c_iflag << " oflag " << m.c_oflag;
  }
  return ::testing::AssertionSuccess();
}

// The colour reset, the cursor shown and the modes back, with the screen
// and the cursor as the program left them.
void ExpectTerminalGivenBack(const TermSession& term) {
  EXPECT_TRUE(ModesGivenBack(term));
  EXPECT_EQ(term.PenFg(), -1) << "colour reset";
  EXPECT_EQ(term.PenBg(), -1) << "colour reset";
  EXPECT_TRUE(term.CursorVisible());
  EXPECT_FALSE(term.AltScreenSeen());
}

int ExpectedBlueScreenCells(const TermSession& term) {
  int blue = 0;
  for (int row = 1; row <= term.rows(); ++row) {
    for (int col = 1; col <= term.cols(); ++col) blue += term.Bg(col, row) == 4 && term.Fg(col, row) == 7;
  }
  return blue;
}

TEST(TerminalScreen, ClearIn17hPaintsEveryCellBlueAndTheScreenStaysAfterTheEnd) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "wl=ORLAX installation...", "w=last words"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(ExpectedBlueScreenCells(term), 80 * 25) << term.ScreenDump();
  EXPECT_EQ(term.RowTrimmed(1), "ORLAX installation...");
  EXPECT_EQ(term.RowTrimmed(2), "last words");
  EXPECT_EQ(term.CursorCol(), 11) << "the cursor stays after the last words";
  EXPECT_EQ(term.CursorRow(), 2);
  ExpectTerminalGivenBack(term);
}

TEST(TerminalScreen, WrapAndScrollInTheCurrentAttribute) {
  TermSession term;
  const std::string long_text(85, 'w');
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "wl=top row", "goto=1,25", "attr=4E", "w=" + long_text}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(1), "") << "the top row scrolled away";
  EXPECT_EQ(term.RowTrimmed(24), std::string(80, 'w'));
  EXPECT_EQ(term.RowTrimmed(25), "wwwww");
  for (int col = 1; col <= 80; ++col) {
    ASSERT_EQ(term.Bg(col, 25), 1) << "column " << col << ": the new row is red, as the attribute was";
    ASSERT_EQ(term.Fg(col, 25), 11) << "column " << col;
    ASSERT_EQ(term.Bg(col, 23), 4) << "column " << col << ": the rows above stay blue";
  }
  EXPECT_EQ(term.CursorCol(), 6);
  EXPECT_EQ(term.CursorRow(), 25);
}

TEST(TerminalScreen, ALineOfEightyCharactersThenALineEndLeavesAnEmptyLine) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "wl=" + std::string(80, '8'), "wl=next", "where"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(1), std::string(80, '8'));
  EXPECT_EQ(term.RowTrimmed(2), "");
  EXPECT_EQ(term.RowTrimmed(3), "next");
  EXPECT_EQ(term.RowTrimmed(4), "at 1,4");
}

TEST(TerminalScreen, GoToOutsideTheWindowIsIgnored) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "goto=5,6", "goto=0,3", "goto=81,1", "goto=3,26", "goto=3,0", "w=X",
                                  "goto=80,25", "w=", "goto=1,10", "where"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(6), "    X");
  EXPECT_EQ(term.RowTrimmed(10), "at 1,10");
}

TEST(TerminalScreen, AWindowOfAnotherSize) {
  TermSession term(100, 30);
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "size", "goto=100,28", "w=Z", "where"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(1), "size 100x30");
  EXPECT_EQ(term.Row(28).back(), 'Z');
  EXPECT_EQ(term.RowTrimmed(29), "at 1,29") << "the last column moved on at once";
  EXPECT_EQ(ExpectedBlueScreenCells(term), 100 * 30);
}

TEST(TerminalScreen, ATerminalReportingNoSizeIs80By25) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"zerosize", "size"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(1), "size 80x25");
}

// The terminal's bytes for every key of the decoder's table, typed one key
// at a time; the probe shows each keystroke as the BIOS read gives it.
TEST(TerminalScreen, EveryKeyFromItsTerminalBytes) {
  const struct {
    const char* bytes;
    const char* shown;
  } keys[] = {
      {"a", "61/1E"},
      {"Y", "59/15"},
      {"\r", "0D/1C"},
      {"\x7f", "08/0E"},
      {"\x08", "08/0E"},
      {"\t", "09/0F"},
      {"\x01", "01/1E"},
      {"\x1b", "1B/01"},
      {"\x1b[D", "00/4B"},
      {"\x1bOD", "00/73"},  // PuTTY's Ctrl+Left with normal cursor keys
      {"\x1b[C", "00/4D"},
      {"\x1bOC", "00/74"},
      {"\x1b[A", "00/48"},
      {"\x1bOA", "00/48"},
      {"\x1b[B", "00/50"},
      {"\x1bOB", "00/50"},
      {"\x1b[H", "00/47"},
      {"\x1b[1~", "00/47"},
      {"\x1b[7~", "00/47"},
      {"\x1bOH", "00/47"},
      {"\x1b[F", "00/4F"},
      {"\x1b[4~", "00/4F"},
      {"\x1b[8~", "00/4F"},
      {"\x1bOF", "00/4F"},
      {"\x1b[5~", "00/49"},
      {"\x1b[6~", "00/51"},
      {"\x1b[2~", "00/52"},
      {"\x1b[3~", "00/53"},
      {"\x1b[1;5D", "00/73"},
      {"\x1bOd", "00/73"},
      {"\x1b[1;5C", "00/74"},
      {"\x1bOc", "00/74"},
      {"\x1b[1;5F", "00/75"},
      {"\x1b[8^", "00/75"},
      {"\x1b[4;5~", "00/75"},
      {"\x1bOP", "00/3B"},
      {"\x1b[11~", "00/3B"},
      {"\x1b[[A", "00/3B"},
      {"\x1bOQ", "00/3C"},
      {"\x1bOR", "00/3D"},
      {"\x1bOS", "00/3E"},
      {"\x1b[15~", "00/3F"},
      {"\x1b[17~", "00/40"},
      {"\x1b[18~", "00/41"},
      {"\x1b[19~", "00/42"},
      {"\x1b[20~", "00/43"},
      {"\x1b[21~", "00/44"},
      {"\x1b[23~", "00/85"},
      {"\x1b[24~", "00/86"},
      // With flow control on, the line discipline would keep these two.
      {"\x13", "13/1F"},
      {"\x11", "11/10"},
  };
  constexpr int kCount = sizeof keys / sizeof keys[0];
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"wl=ready", "keys=" + std::to_string(kCount + 1), "wl=done"}));
  ASSERT_TRUE(term.WaitForText("ready"));
  int i = 0;
  for (const auto& key : keys) {
    ++i;
    term.Type(key.bytes);
    ASSERT_TRUE(term.WaitForText("k" + std::to_string(i) + " " + key.shown)) << "key " << i;
  }
  // An unknown sequence is swallowed whole: the next key is the next shown.
  term.Type("\x1b[99~");
  term.Type("q");
  ASSERT_TRUE(term.WaitForText("k" + std::to_string(kCount + 1) + " 71/10"));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
}

// While the program runs the terminal is its own: keys one at a time, no
// echo, no flow control, no CR/NL translation, bytes sent as written, the
// interrupt key kept and the quit and suspend keys gone.
TEST(TerminalScreen, TheTerminalsModesWhileTheProgramRuns) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"wl=ready", "rk"}));
  ASSERT_TRUE(term.WaitForText("ready"));
  const struct termios m = term.Modes();
  EXPECT_EQ(m.c_lflag & (ICANON | ECHO | ECHONL), 0u) << std::hex << m.c_lflag;
  EXPECT_NE(m.c_lflag & ISIG, 0u);
  EXPECT_EQ(m.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u) << std::hex << m.c_iflag;
  EXPECT_EQ(m.c_oflag & OPOST, 0u);
  EXPECT_EQ(m.c_cc[VINTR], 0x03);
  EXPECT_EQ(m.c_cc[VQUIT], _POSIX_VDISABLE);
  EXPECT_EQ(m.c_cc[VSUSP], _POSIX_VDISABLE);
  term.Type("a");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(2), "rk 61");
  EXPECT_EQ(term.Contains("aready"), false) << "the key was not echoed";
  ExpectTerminalGivenBack(term);
}

// What the terminal showed before the program started is no part of its
// picture: the first clear paints every cell, in the start-up attribute
// (light grey on black) as in any other.
TEST(TerminalScreen, TheFirstClearPaintsOverWhatTheTerminalShowedBefore) {
  for (const char* attr : {"", "attr=17"}) {
    SCOPED_TRACE(*attr == '\0' ? "the start-up attribute" : attr);
    TermSession term;
    std::string junk =
        "printf '\\033[1;33;41m'; i=0; while [ $i -lt 30 ]; do "
        "printf 'junk %02d ........................................................................\\n' $i; "
        "i=$((i+1)); done; printf '\\033[5;9H'; exec ";
    junk += kProbe;
    if (*attr != '\0') junk += std::string(" ") + attr;
    junk += " clr w=x";
    ASSERT_TRUE(term.Start("/bin/sh", {"-c", junk}));
    ASSERT_TRUE(term.WaitForExit());
    ASSERT_EQ(term.ExitCode(), 0) << term.ScreenDump();
    ASSERT_NE(term.Output().find("junk 29"), std::string::npos) << "the terminal showed something before";
    EXPECT_EQ(term.RowTrimmed(1), "x");
    const int fg = 7;
    const int bg = *attr == '\0' ? 0 : 4;
    int wrong = 0;
    std::string first_wrong;
    for (int row = 1; row <= term.rows(); ++row) {
      const std::string text = term.Row(row);
      for (int col = 1; col <= term.cols(); ++col) {
        const bool blank = row == 1 && col == 1 ? text[0] == 'x' : text[static_cast<std::size_t>(col - 1)] == ' ';
        if (blank && term.Fg(col, row) == fg && term.Bg(col, row) == bg) continue;
        if (wrong++ == 0) first_wrong = "(" + std::to_string(col) + "," + std::to_string(row) + ")";
      }
    }
    EXPECT_EQ(wrong, 0) << "cells not cleared, the first at " << first_wrong << "\n" << term.ScreenDump();
    EXPECT_EQ(term.CursorCol(), 2);
    EXPECT_EQ(term.CursorRow(), 1);
  }
}

TEST(TerminalScreen, ThePendingScanCodeAndTheBiosReadSideBySide) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"wl=ready", "rk", "pressed", "bk", "pressed", "rk", "pressed"}));
  ASSERT_TRUE(term.WaitForText("ready"));
  term.Type("\x1bOP");  // F1: read key gives 0 and keeps 3Bh pending
  ASSERT_TRUE(term.WaitForText("pressed 1"));
  term.Type("a");  // the BIOS read takes a, passing the pending code by
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(2), "rk 00");
  EXPECT_EQ(term.RowTrimmed(3), "pressed 1");
  EXPECT_EQ(term.RowTrimmed(4), "bk 61/1E");
  EXPECT_EQ(term.RowTrimmed(5), "pressed 1");
  EXPECT_EQ(term.RowTrimmed(6), "rk 3B");
  EXPECT_EQ(term.RowTrimmed(7), "pressed 0");
}

TEST(TerminalScreen, ALoneEscComesAfterTheKeyboardIsQuietAndASequenceDoesNotSplit) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"wl=ready", "keys=3"}));
  ASSERT_TRUE(term.WaitForText("ready"));
  const auto typed = std::chrono::steady_clock::now();
  term.Type("\x1b");
  ASSERT_TRUE(term.WaitForText("k1 1B/01"));
  const auto latency = std::chrono::steady_clock::now() - typed;
  EXPECT_GE(latency, 45ms) << "an Esc waits for the quiet";
  EXPECT_LT(latency, 1000ms) << "and no longer than that (with slack for a loaded machine)";
  term.Type("\x1b[A");  // a whole sequence at once is Up, never Esc and letters
  ASSERT_TRUE(term.WaitForText("k2 00/48"));
  term.Type("\x1b\x1b[B");  // Esc then Down
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(4), "k3 1B/01");
}

// The quiet that makes a lone Esc the Esc key is 50 ms. Each Esc is timed
// from the moment it is typed to the moment its key shows; the fastest of a
// few is the one least disturbed by the machine's load, and it must come
// after the quiet and well before any longer wait would let it.
TEST(TerminalScreen, ALoneEscComesWithinFiftyMillisecondsOfQuiet) {
  constexpr int kTries = 5;
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"wl=ready", "keys=" + std::to_string(2 * kTries)}));
  ASSERT_TRUE(term.WaitForText("ready"));
  auto fastest_esc = std::chrono::steady_clock::duration::max();
  auto fastest_letter = std::chrono::steady_clock::duration::max();
  for (int i = 1; i <= 2 * kTries; ++i) {
    const bool esc = i % 2 == 1;
    const auto typed = std::chrono::steady_clock::now();
    term.Type(esc ? "\x1b" : "e");
    ASSERT_TRUE(term.WaitForText("k" + std::to_string(i) + (esc ? " 1B/01" : " 65/12")));
    const auto latency = std::chrono::steady_clock::now() - typed;
    if (esc) {
      EXPECT_GE(latency, 45ms) << "Esc " << i << " came before the quiet";
      fastest_esc = std::min(fastest_esc, latency);
    } else {
      fastest_letter = std::min(fastest_letter, latency);
    }
  }
  ASSERT_TRUE(term.WaitForExit());
  // The quiet and what any key costs (the letter's way through the
  // terminal and back), with slack for a loaded machine.
  EXPECT_LT(fastest_esc, 50ms + fastest_letter + 60ms)
      << "fastest Esc " << std::chrono::duration_cast<std::chrono::milliseconds>(fastest_esc).count()
      << " ms, fastest letter " << std::chrono::duration_cast<std::chrono::milliseconds>(fastest_letter).count()
      << " ms";
}

TEST(TerminalScreen, CtrlCDuringAKeyWaitEndsAtOnceWith255) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "w=Press a key: ", "rk", "wl=not reached"}));
  ASSERT_TRUE(term.WaitForText("Press a key:"));
  term.Type("\x03");
  ASSERT_TRUE(term.WaitForExit(5s));
  EXPECT_EQ(term.ExitCode(), 255);
  EXPECT_EQ(term.RowTrimmed(1), "Press a key: ^C");
  EXPECT_EQ(term.CursorRow(), 2) << "a line end follows";
  EXPECT_EQ(term.CursorCol(), 1);
  EXPECT_FALSE(term.Contains("not reached"));
  ExpectTerminalGivenBack(term);
}

// Whether a line of the flood ("line N") numbered above n stands on the
// screen.
bool FloodShownPast(const TermSession& term, long n) {
  for (int row = 1; row <= term.rows(); ++row) {
    const std::string text = term.RowTrimmed(row);
    if (text.rfind("line ", 0) == 0 && std::strtol(text.c_str() + 5, nullptr, 10) > n) return true;
  }
  return false;
}

TEST(TerminalScreen, CtrlCDuringOutputEndsAtTheNextWrite) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "flood"}));
  // The flood scrolls by faster than any one line can be waited for: the
  // wait is for any line numbered past 200 on the screen.
  ASSERT_TRUE(term.WaitFor([&] { return FloodShownPast(term, 200); }, "the flood past line 200"));
  term.Type("\x03");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 255);
  EXPECT_EQ(term.RowTrimmed(term.CursorRow() - 1), "^C") << term.ScreenDump();
  EXPECT_EQ(term.CursorCol(), 1);
  EXPECT_EQ(term.Bg(1, term.CursorRow() - 1), 4) << "in the current attribute";
  ExpectTerminalGivenBack(term);
}

TEST(TerminalScreen, CtrlBackslashAndCtrlZAreKeysNotSignals) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"wl=ready", "keys=2"}));
  ASSERT_TRUE(term.WaitForText("ready"));  // the terminal is the program's now
  term.Type("\x1c");
  ASSERT_TRUE(term.WaitForText("k1 1C/2B"));
  term.Type("\x1a");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(term.RowTrimmed(3), "k2 1A/2C");
}

// A signal that ends the program: the terminal is given back, the screen
// and the cursor stay, and the program ends with the signal's own status.
TEST(TerminalScreen, EndingSignalsGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGVTALRM, SIGPROF,
                  SIGIO, SIGPWR, SIGSTKFLT, SIGTRAP, SIGSYS, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(sig));
    TermSession term;
    ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "w=waiting", "rk"}));
    ASSERT_TRUE(term.WaitForText("waiting"));
    term.Signal(sig);
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.EndSignal(), sig);
    EXPECT_EQ(term.RowTrimmed(1), "waiting") << "nothing cleared";
    EXPECT_EQ(term.CursorCol(), 8) << "the cursor not moved";
    EXPECT_EQ(term.CursorRow(), 1);
    EXPECT_EQ(term.Bg(1, 25), 4);
    ExpectTerminalGivenBack(term);
  }
}

// A write past a file-size limit must come back short, not end the
// program: the probe lives through SIGXFSZ and goes on.
TEST(TerminalScreen, SigxfszIsIgnored) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "w=waiting", "rk", "wl=", "wl=went on"}));
  ASSERT_TRUE(term.WaitForText("waiting"));
  term.Signal(SIGXFSZ);
  term.Type("a");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(term.RowTrimmed(3), "went on");
}

// A signal that whoever started the program set to be ignored (nohup, a
// shell's trap '') ends nothing: the program keeps its terminal and goes on.
TEST(TerminalScreen, SignalsIgnoredAtStartStayIgnored) {
  for (int sig : {SIGUSR1, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TermSession term;
    const std::string script =
        "trap '' " + std::to_string(sig) + "; exec " + kProbe + " attr=17 clr w=waiting rk wl= 'wl=went on'";
    ASSERT_TRUE(term.Start("/bin/sh", {"-c", script}));
    ASSERT_TRUE(term.WaitForText("waiting"));
    term.Signal(sig);
    term.Type("a");
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitCode(), 0);
    EXPECT_EQ(term.RowTrimmed(1), "waitingrk 61");
    EXPECT_EQ(term.RowTrimmed(3), "went on");
    ExpectTerminalGivenBack(term);
  }
}

// A stop (SIGTSTP, as job control sends it) that comes while a write
// statement is still going out waits for the statement's last byte: the
// terminal given back never gets half a sequence, and the shell's prompt
// never the rest of one. The statement here is far larger than the
// terminal's buffer, so its write waits for the terminal to read.
TEST(TerminalScreen, AStopWaitsForTheLastByteOfTheStatement) {
  TermSession term;
  ASSERT_TRUE(term.StartJob(kProbe, {"attr=17", "clr", "big=1000000", "rk"}));
  // Nothing is read yet: the first wait the probe meets is the one for the
  // terminal to take more of the statement.
  const auto deadline = std::chrono::steady_clock::now() + TermSession::kDeadline;
  const std::string exe = "/proc/" + std::to_string(term.pid()) + "/exe";
  const auto waiting_probe = [&] {
    char path[4096];
    const ssize_t n = ::readlink(exe.c_str(), path, sizeof path);
    return n > 0 && std::string(path, static_cast<std::size_t>(n)) == kProbe &&
           orlax::testing::ProcessState(term.pid()) == 'S';
  };
  while (!waiting_probe()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe never waited for the terminal";
    std::this_thread::yield();
  }
  term.Signal(SIGTSTP);
  // The colour reset is the last thing the probe sends before it stops.
  ASSERT_TRUE(term.WaitFor([&] { return term.Stopped() && term.PenFg() == -1 && term.PenBg() == -1; },
                           "the probe stopped, the terminal given back"));
  EXPECT_EQ(term.RowTrimmed(25), "END") << "the whole statement came before the stop";
  EXPECT_EQ(term.CursorCol(), 4);
  EXPECT_EQ(term.CursorRow(), 25);
  EXPECT_TRUE(ModesGivenBack(term));
  term.Signal(SIGCONT);
  ASSERT_TRUE(
      term.WaitFor([&] { return (term.Modes().c_lflag & ICANON) == 0 && !term.Stopped(); }, "the terminal taken back"));
  term.Type("a");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(term.RowTrimmed(24), "ENDrk 61");
}

// Long work that writes nothing (a copy of a large file) keeps the screen
// shown: a resize, and a stop and continue over a shell that wrote on the
// screen, are repainted while the work goes on, not at the next write.
TEST(TerminalScreen, LongWorkBetweenWritesRepaintsAtOnce) {
  const std::string done = ::testing::TempDir() + "orlax-screen-busy-done";
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped and continued" : "resized");
    std::remove(done.c_str());
    TermSession term;
    ASSERT_TRUE(term.StartJob(kProbe, {"attr=17", "clr", "wl=working", "busy=" + done, "wl=done"}));
    ASSERT_TRUE(term.WaitForText("working"));
    ASSERT_TRUE(term.WaitFor([&] { return term.CursorRow() == 2; }, "the cursor below the line"));
    if (stop) {
      term.Signal(SIGTSTP);
      ASSERT_TRUE(term.WaitFor([&] { return term.Stopped() && ModesGivenBack(term); }, "the probe stopped"));
      ASSERT_TRUE(term.SetForeground(false));
      term.FeedOutput("\x1b[0m\x1b[2J\x1b[H$ fg\r\n");
      ASSERT_TRUE(term.SetForeground(true));
      term.Signal(SIGCONT);
    } else {
      term.Resize(100, 30);
    }
    const int cols = term.cols();
    const int rows = term.rows();
    ASSERT_TRUE(term.WaitFor(
        [&] {
          return term.RowTrimmed(1) == "working" && term.CursorCol() == 1 && term.CursorRow() == 2 &&
                 ExpectedBlueScreenCells(term) == cols * rows;
        },
        "the picture repainted during the work"))
        << term.ScreenDump();
    EXPECT_FALSE(term.Contains("done")) << "the work was over";
    std::FILE* mark = std::fopen(done.c_str(), "w");
    ASSERT_NE(mark, nullptr);
    std::fclose(mark);
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitCode(), 0);
    EXPECT_EQ(term.RowTrimmed(2), "done");
    ExpectTerminalGivenBack(term);
  }
  std::remove(done.c_str());
}

// Keys typed while the program is busy (here: held stopped) and never
// read: at every end, none of them reaches the next reader of the terminal,
// the shell that started the program.
TEST(TerminalScreen, KeysTypedAheadNeverReachTheShellAtAnyEnd) {
  const struct {
    const char* end;
    std::string commands;  // after the stop
    int sig;               // sent while stopped, 0 for none
    int status;
  } cases[] = {
      {"normal end", "", 0, 0},
      {"run-time error report", "runerror=152", 0, 152},
      {"Ctrl-Break", "break", 0, 255},
      {"SIGTERM", "rk", SIGTERM, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    TermSession term;
    const std::string script = std::string(kProbe) + " attr=17 clr w=waiting stop " + c.commands +
                               "; s=$?; stty -icanon min 0 time 5; x=$(head -c 200); echo \"status $s after [$x]\"";
    ASSERT_TRUE(term.Start("/bin/sh", {"-c", script}));
    ASSERT_TRUE(term.WaitForText("waiting"));
    pid_t probe = 0;
    ASSERT_TRUE(term.WaitFor(
        [&] {
          const std::vector<pid_t> children = orlax::testing::ChildrenOf(term.pid());
          probe = children.size() == 1 ? children[0] : 0;
          return probe != 0 && orlax::testing::ProcessStopped(probe);
        },
        "the probe stopped"));
    term.Type("echo TYPED-AHEAD\r");
    if (c.sig != 0) ::kill(probe, c.sig);
    ::kill(probe, SIGCONT);
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_TRUE(term.Contains("status " + std::to_string(c.status) + " after []")) << term.ScreenDump();
    EXPECT_FALSE(term.Contains("TYPED-AHEAD")) << term.ScreenDump();
  }
}

// Wider and taller than the PC's 255 by 255: the picture is 255 by 255 and
// every other cell is blank in the attribute of the last clear.
TEST(TerminalScreen, ATerminalOfMoreThan255ColumnsIsBlueToItsEdge) {
  TermSession term(300, 260);
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "goto=1,2", "size", "goto=255,254", "w=Z", "where"}));
  ASSERT_TRUE(term.WaitForExit());
  // The line end after "at 1,255" on the picture's last row scrolled the
  // picture's rows, and only them, up one.
  EXPECT_EQ(term.RowTrimmed(1), "size 255x255");
  EXPECT_EQ(term.RowTrimmed(2), "");
  EXPECT_EQ(term.RowTrimmed(253), std::string(254, ' ') + "Z") << "the picture's last column";
  EXPECT_EQ(term.RowTrimmed(254), "at 1,255");
  for (int row = 255; row <= 260; ++row) EXPECT_EQ(term.RowTrimmed(row), "") << "row " << row;
  EXPECT_EQ(term.CursorRow(), 255);
  EXPECT_EQ(ExpectedBlueScreenCells(term), 300 * 260);
}

TEST(TerminalScreen, AMemoryFaultGivesTheTerminalBack) {
  TermSession term;
  std::vector<std::string> env = TermSession::DefaultEnvironment();
  env.push_back("ASAN_OPTIONS=handle_segv=0");  // the fault itself, not the sanitizer's report
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "w=faulting", "fault"}, env));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.EndSignal(), SIGSEGV);
  EXPECT_EQ(term.RowTrimmed(1), "faulting");
  ExpectTerminalGivenBack(term);
}

TEST(TerminalScreen, TheRunTimeErrorReportFollowsTheRestoredTerminal) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "wl=copying", "runerror=152"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 152);
  EXPECT_EQ(term.RowTrimmed(2), "Runtime error 152 at 0999:0012.");
  const std::string& out = term.Output();
  // (Its CR LF reaches the terminal as CR CR LF: the modes given back
  // turn LF into CR LF again.)
  EXPECT_NE(out.find("\x1b[0m\x1b[?25hRuntime error 152 at 0999:0012.\r"), std::string::npos)
      << "the report comes straight after the colour reset";
  EXPECT_EQ(term.Fg(1, 2), -1) << "the report is in the terminal's own colours";
  ExpectTerminalGivenBack(term);
}

TEST(TerminalScreen, NeverTheAlternateScreenAndOneWritePerStatement) {
  TermSession term;
  ASSERT_TRUE(term.Start(kProbe, {"attr=17", "clr", "wl=one", "wl=two"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.Output().find("\x1b[?1049"), std::string::npos);
  EXPECT_EQ(term.Output().find("\x1b[?47"), std::string::npos);
  EXPECT_FALSE(term.AltScreenSeen());
}

// The refusal when standard input or output is not a terminal: one line on
// standard error, nothing on standard output, status 1.
struct Refusal {
  std::string out;
  std::string err;
  int status = -1;
};

Refusal RunWithoutTerminal() {
  int out_pipe[2];
  int err_pipe[2];
  Refusal result;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  char* argv[] = {const_cast<char*>(kProbe), const_cast<char*>("wl=should not show"), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kProbe, &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned == 0) {
    char buffer[512];
    ssize_t n;
    while ((n = read(out_pipe[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
    while ((n = read(err_pipe[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  return result;
}

TEST(TerminalScreen, RefusesWhenStandardInputOrOutputIsNotATerminal) {
  // Neither is a terminal: input from /dev/null, output a pipe.
  const Refusal r = RunWithoutTerminal();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ORLAX installer: standard input and output must be a terminal\n");

  // Output not a terminal while input is one, in the harness's terminal:
  // nothing is changed there either.
  TermSession term;
  ASSERT_TRUE(term.Start("/bin/sh", {"-c", std::string(kProbe) + " wl=hidden > /dev/null; echo status $?"}));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.RowTrimmed(1), "ORLAX installer: standard input and output must be a terminal");
  EXPECT_EQ(term.RowTrimmed(2), "status 1");
  EXPECT_TRUE(ModesGivenBack(term));
}

}  // namespace
