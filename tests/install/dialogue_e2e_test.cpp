// The real install program in a pseudo-terminal, over a drive table in a
// temporary directory (drive C: an empty hard disk, drive A: the floppy):
// the start, the directory dialogue as the user sees and types it, what is
// made on the host, how the program ends and the terminal it leaves.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install_e2e_fixture.h"
#include "tests/harness/term_harness.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

// The palette indexes light grey on blue arrives as.
constexpr int kLightGrey = 7;
constexpr int kBlue = 4;

class InstallDialogue : public ::testing::Test {
 protected:
  // An empty floppy without a label in drive A:.
  void SetUp() override {
    drives.Make("orlax-dialogue-e2e");
    ASSERT_FALSE(HasFatalFailure());
    drives.MakeDisk("floppy", "", {});
    drives.Insert("floppy");
  }
  void TearDown() override { drives.Remove(); }

  fs::path HardDisk() const { return drives.HardDisk(); }
  fs::path Floppy() const { return drives.Disk("floppy"); }

  // Puts a copy of the program at dir/INSTALL.EXE, so that it runs from
  // that drive (the copy's real path is what names its drive).
  static std::string ProgramCopyIn(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path copy = dir / "INSTALL.EXE";
    fs::copy_file(ORLAX_INSTALL_BIN, copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy.string();
  }

  ::testing::AssertionResult Start(TermSession& term, const std::string& program = ORLAX_INSTALL_BIN) {
    return StartInstallerIn(term, drives, program);
  }

  // Until the editor's cursor stands at (col, row).
  static ::testing::AssertionResult WaitForCursor(TermSession& term, int col, int row) {
    return term.WaitFor([&] { return term.CursorCol() == col && term.CursorRow() == row; },
                        "the cursor at column " + std::to_string(col) + ", row " + std::to_string(row));
  }

  // The rows from first to last, trailing blanks cut.
  static std::vector<std::string> Rows(const TermSession& term, int first, int last) {
    std::vector<std::string> rows;
    for (int row = first; row <= last; ++row) rows.push_back(term.RowTrimmed(row));
    return rows;
  }

  static int Count(const TermSession& term, const std::string& line) {
    int n = 0;
    for (int row = 1; row <= term.rows(); ++row) n += term.RowTrimmed(row) == line ? 1 : 0;
    return n;
  }

  // The terminal as it was before the program: line input with echo, the
  // cursor shown, the colours reset.
  static void ExpectTerminalRestored(const TermSession& term) {
    const struct termios modes = term.Modes();
    EXPECT_NE(modes.c_lflag & ICANON, 0u);
    EXPECT_NE(modes.c_lflag & ECHO, 0u);
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.PenFg(), -1);
    EXPECT_EQ(term.PenBg(), -1);
  }

  TempDriveTable drives;
};

// Enter, Enter, Y on an empty hard disk, step by step: the exact screen of
// the dialogue with each field below its question and the cursor where the
// user types, both directories made and announced, light grey on blue on
// every cell, a normal end.
TEST_F(InstallDialogue, AcceptDefaultsOnEmptyDisk) {
  TermSession term(80, 25);
  ASSERT_TRUE(Start(term));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  EXPECT_EQ(Rows(term, 1, 7),
            (std::vector<std::string>{"ORLAX installation...", "Press <enter> to accept directory names,",
                                      "or modify then press <enter>.", "", kProgramQuestion, "c:\\orlax", ""}));
  term.Type(kEnter);
  ASSERT_TRUE(WaitForCursor(term, 17, 8));
  EXPECT_EQ(Rows(term, 7, 9), (std::vector<std::string>{kObjectsQuestion, "c:\\orlax\\objects", ""}));
  term.Type(kEnter);
  ASSERT_TRUE(WaitForCursor(term, 2, 11));
  EXPECT_EQ(Rows(term, 9, 12), (std::vector<std::string>{"", kConfirm, "?", ""}));
  term.Type("Y");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  // The run goes on to the disks; the floppy here has no label, so the
  // installer's report of an unrecognised disk follows the dialogue at once.
  EXPECT_EQ(Rows(term, 11, 14),
            (std::vector<std::string>{"?", "Making directory c:\\orlax", "Making directory c:\\orlax\\objects",
                                      "Install error: Can't recognize disk."}));
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX", "ORLAX/OBJECTS"}));
  EXPECT_EQ(DirsBelow(Floppy()), std::vector<std::string>{});

  int wrong = 0;
  std::string first_wrong;
  for (int row = 1; row <= term.rows(); ++row) {
    for (int col = 1; col <= term.cols(); ++col) {
      if (term.Fg(col, row) == kLightGrey && term.Bg(col, row) == kBlue) continue;
      if (wrong++ == 0) first_wrong = "(" + std::to_string(col) + "," + std::to_string(row) + ")";
    }
  }
  EXPECT_EQ(wrong, 0) << "cells not light grey on blue, the first at " << first_wrong;
  ExpectTerminalRestored(term);
}

// Directories that exist already: nothing is written for them.
TEST_F(InstallDialogue, ExistingDirectoriesSayNothing) {
  fs::create_directories(HardDisk() / "ORLAX" / "OBJECTS");
  TermSession term(80, 25);
  ASSERT_TRUE(Start(term));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  term.Type(std::string(kEnter) + kEnter + "y");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(Rows(term, 11, 12), (std::vector<std::string>{"?", "Install error: Can't recognize disk."}));
  EXPECT_EQ(term.Output().find("Making directory"), std::string::npos);
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX", "ORLAX/OBJECTS"}));
}

// A directory that can be neither entered nor made: its messages, then the
// questions again with the defaults restored; accepting them then finishes.
TEST_F(InstallDialogue, FailedRoundAsksAgainWithDefaults) {
  struct FailCase {
    const char* name;
    std::string program_keys;           // typed into the program field
    std::string objects_keys;           // typed into the objects field
    std::vector<std::string> messages;  // rows 12 on, after the first "?"
    std::vector<std::string> made;      // the hard disk's directories at the end
  };
  const std::vector<FailCase> cases = {
      // Only one level is made, so an objects directory whose parent is
      // missing fails (after the program directory was made).
      {"ObjectsParentMissing",
       kEnter,
       kEmptyField + "c:\\none\\objects" + kEnter,
       {"Making directory c:\\orlax", "Making directory c:\\none\\objects",
        "Could not make directory c:\\none\\objects"},
       {"ORLAX", "ORLAX/OBJECTS"}},
      // A drive letter that names no drive: the change fails, so the
      // directory is announced, and making it fails too. The objects
      // directory is not tried.
      {"NoSuchDrive",
       kEmptyField + "q:\\orlax" + kEnter,
       kEnter,
       {"Making directory q:\\orlax", "Could not make directory q:\\orlax"},
       {"ORLAX", "ORLAX/OBJECTS"}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TermSession term(80, 30);
    ASSERT_TRUE(Start(term));
    ASSERT_TRUE(WaitForCursor(term, 9, 6));
    term.Type(c.program_keys);
    ASSERT_TRUE(term.WaitFor([&] { return term.CursorRow() == 8; }, "the objects field"));
    term.Type(c.objects_keys);
    ASSERT_TRUE(WaitForCursor(term, 2, 11));
    term.Type("Y");
    // The second round starts below the messages, from the defaults.
    const int question = 12 + static_cast<int>(c.messages.size());
    ASSERT_TRUE(WaitForCursor(term, 9, question + 1));
    std::vector<std::string> expected = c.messages;
    expected.insert(expected.end(), {kProgramQuestion, "c:\\orlax"});
    EXPECT_EQ(Rows(term, 12, question + 1), expected);
    term.Type(kEnter);
    ASSERT_TRUE(WaitForCursor(term, 17, question + 3));
    EXPECT_EQ(term.RowTrimmed(question + 3), "c:\\orlax\\objects");
    term.Type(std::string(kEnter) + "Y");
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitCode(), 0);
    EXPECT_EQ(DirsBelow(HardDisk()), c.made);
  }
}

// An empty field counts as existing and changes no drive: what is made
// where shows which drive is current.
TEST_F(InstallDialogue, EmptiedFields) {
  struct EmptyCase {
    const char* name;
    const char* program_in;             // where below the test's directory a copy of the program runs from;
                                        // the build's own when empty
    std::vector<std::string> rounds;    // the keys of each round, Y ending the last
    std::vector<std::string> messages;  // every "Making ..." and "Could not ..." line
    std::vector<std::string> hd;        // the hard disk's directories at the end
    std::vector<std::string> floppy;    // the floppy's directories at the end
  };
  const std::vector<EmptyCase> cases = {
      // The program directory selects C:; the objects directory is nothing
      // more (the object files go to C:'s current directory).
      {"ObjectsEmptied",
       "",
       {std::string(kEnter) + kEmptyField + kEnter + "Y"},
       {"Making directory c:\\orlax"},
       {"ORLAX"},
       {}},
      // No drive is selected: "\objects" goes to the root of the drive
      // current at the start, the program's own.
      {"ProgramEmptiedStartedFromFloppy",
       "disks/floppy",
       {kEmptyField + kEnter + kEnter + "Y"},
       {"Making directory \\objects"},
       {},
       {"OBJECTS"}},
      {"ProgramEmptiedStartedFromHardDisk",
       "hd/SETUP",
       {kEmptyField + kEnter + kEnter + "Y"},
       {"Making directory \\objects"},
       {"OBJECTS", "SETUP"},
       {}},
      // After a round that selected C: and failed there, C: stays current.
      {"ProgramEmptiedAfterRoundOnC",
       "disks/floppy",
       {std::string(kEnter) + kEmptyField + "c:\\none\\x" + kEnter + "Y", kEmptyField + kEnter + kEnter + "Y"},
       {"Making directory c:\\orlax", "Making directory c:\\none\\x", "Could not make directory c:\\none\\x",
        "Making directory \\objects"},
       {"OBJECTS", "ORLAX"},
       {}},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string program =
        *c.program_in == '\0' ? std::string(ORLAX_INSTALL_BIN) : ProgramCopyIn(drives.Root() / c.program_in);
    TermSession term(80, 40);
    ASSERT_TRUE(Start(term, program));
    int round_count = 0;
    for (const std::string& keys : c.rounds) {
      ++round_count;
      ASSERT_TRUE(term.WaitFor([&] { return Count(term, kProgramQuestion) == round_count; }, "the next round"));
      term.Type(keys);
    }
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitCode(), 0);
    std::vector<std::string> messages;
    for (int row = 1; row <= term.rows(); ++row) {
      const std::string line = term.RowTrimmed(row);
      if (line.rfind("Making ", 0) == 0 || line.rfind("Could not ", 0) == 0) messages.push_back(line);
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(DirsBelow(HardDisk()), c.hd);
    EXPECT_EQ(DirsBelow(Floppy()), c.floppy);
  }
}

// F1 at the confirmation is not Y; its scan code stays pending while the
// fields read the keyboard past it, and answers the next confirmation at
// once, so the questions come a third time with no key pressed for it.
TEST_F(InstallDialogue, ExtendedKeyAtConfirmationAnswersTheNextOne) {
  TermSession term(80, 40);
  ASSERT_TRUE(Start(term));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  term.Type(std::string(kEnter) + kEnter);
  ASSERT_TRUE(WaitForCursor(term, 2, 11));
  term.Type(kF1);
  ASSERT_TRUE(WaitForCursor(term, 9, 13));
  term.Type(std::string(kEnter) + kEnter);
  // The third round's program field, reached with no key at the second "?".
  ASSERT_TRUE(WaitForCursor(term, 9, 20));
  EXPECT_EQ(Count(term, kProgramQuestion), 3);
  EXPECT_EQ(term.RowTrimmed(18), "?");
  EXPECT_FALSE(term.Contains("Making directory"));
  term.Type(std::string(kEnter) + kEnter + "Y");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 0);
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX", "ORLAX/OBJECTS"}));
}

// Ctrl-C in a field ends the program without another key: the field's key
// read returns the break's keystroke, and the redraw after it is the write
// that ends the run, so "^C" stands at the field's first column; exit code
// 255, the terminal given back, nothing made.
TEST_F(InstallDialogue, CtrlCInFieldEndsTheRun) {
  TermSession term(80, 25);
  ASSERT_TRUE(Start(term));
  ASSERT_TRUE(WaitForCursor(term, 9, 6));
  term.Type("\x03");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.EndSignal(), 0);
  EXPECT_EQ(term.ExitCode(), 255);
  EXPECT_EQ(term.RowTrimmed(6), "^C\\orlax");
  EXPECT_EQ(term.CursorCol(), 1);
  EXPECT_EQ(term.CursorRow(), 7);
  EXPECT_EQ(DirsBelow(HardDisk()), std::vector<std::string>{});
  ExpectTerminalRestored(term);
}

// Without a drive table the program says so and ends before it touches the
// terminal: no colour painted, no dialogue.
TEST_F(InstallDialogue, NoDriveTable) {
  TermSession term(80, 25);
  ASSERT_TRUE(
      term.Start(ORLAX_INSTALL_BIN, {}, InstallerEnvironment(drives.Root() / "missing"), drives.Root().string()));
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(term.ExitCode(), 1);
  EXPECT_TRUE(term.Contains("ORLAX installer: no drive table at "));
  EXPECT_FALSE(term.Contains(kProgramQuestion));
  EXPECT_EQ(term.Bg(1, 1), -1);
  EXPECT_EQ(term.Output().find("\x1b["), std::string::npos) << "the terminal was driven";
}

// Standard input or output not a terminal: one line on standard error,
// nothing on standard output, exit code 1, nothing made. The other end and
// standard error stay on the pseudo-terminal; a shell sets up the one
// redirection and hands over to the program. The terminal is checked
// first, so without a drive table as well the line is still about the
// terminal.
TEST_F(InstallDialogue, NotATerminal) {
  struct Redirect {
    const char* name;
    const char* redirection;
    bool output_on_terminal;  // else standard output goes to the file out
    const char* drives;       // the drive table's directory below the test's
  };
  const Redirect cases[] = {
      {"InputFromFile", "</dev/null 2>err", true, "drives"},
      {"OutputToFile", ">out 2>err", false, "drives"},
      {"OutputToFileNoDriveTable", ">out 2>err", false, "missing"},
  };
  for (const Redirect& r : cases) {
    SCOPED_TRACE(r.name);
    std::error_code ignored;
    fs::remove(drives.Root() / "out", ignored);
    fs::remove(drives.Root() / "err", ignored);
    TermSession term(80, 25);
    ASSERT_TRUE(term.Start("/bin/sh", {"-c", std::string("exec ") + ORLAX_INSTALL_BIN + " " + r.redirection},
                           InstallerEnvironment(drives.Root() / r.drives), drives.Root().string()));
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(term.ExitCode(), 1);
    const std::string out = r.output_on_terminal ? term.Output() : ReadFile(drives.Root() / "out");
    EXPECT_EQ(out, "");
    const std::string err = ReadFile(drives.Root() / "err");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("terminal"), std::string::npos) << err;
    EXPECT_EQ(err.find("drive table"), std::string::npos) << err;
    EXPECT_EQ(DirsBelow(HardDisk()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace orlax::install
