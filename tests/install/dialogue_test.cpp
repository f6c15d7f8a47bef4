// The installer's start and directory dialogue on the detached screen, over
// a drive table in a temporary directory: drive A: the floppy the installer
// was started from, drive C: an empty hard disk. Checks what is shown, what
// is made on the host, and which drive and directory are current after.
#include "install/dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "install/dos/dos.h"
#include "install/screen/screen.h"
#include "install_fixture.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

// A key wait the test's keys did not answer ends the program (the detached
// screen's rule); this says why first.
void OutOfKeys() { std::fprintf(stderr, "the dialogue waited for a key the test did not give\n"); }

class DialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static_cast<void>(IoResult());
    SetIoChecking(true);
    drives.Make("orlax-dialogue");
    ASSERT_FALSE(HasFatalFailure());
    // The floppy in drive A: holds the program.
    drives.MakeDisk("floppy", "", {{"INSTALL.EXE", "program"}});
    drives.Insert("floppy");
    ASSERT_EQ(dos::StartDrives(drives.Table().c_str(), (Floppy() / "INSTALL.EXE").c_str()), dos::DrivesStart::kOk);
    // Tall enough that three rounds of the dialogue never scroll.
    screen::StartDetached(80, 60);
    screen::SetKeysExhaustedHook(OutOfKeys);
  }

  void TearDown() override {
    screen::SetKeysExhaustedHook(nullptr);
    SetIoChecking(true);
    drives.Remove();
  }

  fs::path HardDisk() const { return drives.HardDisk(); }
  fs::path Floppy() const { return drives.Disk("floppy"); }

  // The rows from first on, up to the cursor's row, trailing blanks cut.
  static std::vector<std::string> RowsFrom(int first) {
    std::vector<std::string> rows;
    for (int row = first; row <= screen::WhereY(); ++row) rows.push_back(screen::RowText(row));
    return rows;
  }

  static int Count(const std::string& line) {
    int n = 0;
    for (int row = 1; row <= screen::WindowRows(); ++row) n += screen::RowText(row) == line ? 1 : 0;
    return n;
  }

  TempDriveTable drives;
};

// The start: the whole screen light grey on blue, the greeting from row 1,
// an empty line, the cursor at the start of row 5; SourceDrive the drive
// the program was started from.
TEST_F(DialogueTest, StartPaintsScreenAndGreets) {
  StartInstaller();
  EXPECT_EQ(screen::RowText(1), "ORLAX installation...");
  EXPECT_EQ(screen::RowText(2), "Press <enter> to accept directory names,");
  EXPECT_EQ(screen::RowText(3), "or modify then press <enter>.");
  EXPECT_EQ(screen::RowText(4), "");
  EXPECT_EQ(screen::RowText(5), "");
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(screen::WhereY(), 5);
  EXPECT_EQ(screen::TextAttr(), 0x17);
  int wrong = 0;
  for (int row = 1; row <= screen::WindowRows(); ++row) {
    for (int col = 1; col <= screen::WindowCols(); ++col) wrong += screen::CellAttr(col, row) != 0x17 ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0) << "cells not in light grey on blue";
  EXPECT_EQ(SourceDrive.view(), "A:");
}

// SourceDrive follows the program's own path, whichever drive holds it.
TEST_F(DialogueTest, SourceDriveIsTheProgramsDrive) {
  fs::create_directories(HardDisk() / "TOOLS");
  std::ofstream(HardDisk() / "TOOLS" / "SETUP.EXE") << "program";
  ASSERT_EQ(dos::StartDrives(drives.Table().c_str(), (HardDisk() / "TOOLS" / "SETUP.EXE").c_str()),
            dos::DrivesStart::kOk);
  ASSERT_EQ(dos::ProgramPath().view(), "C:\\TOOLS\\SETUP.EXE");
  StartInstaller();
  EXPECT_EQ(SourceDrive.view(), "C:");
}

struct EnsureCase {
  const char* name;
  std::vector<std::string> existing;  // directories made on the hard disk beforehand
  const char* path;
  bool result;
  std::vector<std::string> messages;     // the lines written
  char drive;                            // the current drive afterwards
  const char* c_dir;                     // drive C:'s current directory afterwards
  std::vector<std::string> dirs;         // the hard disk's directories afterwards
  std::vector<std::string> a_dirs = {};  // the floppy's directories afterwards
};

// Each path from the start state (drive A: current, every drive at its
// root), with the check on around it: a failure must not end the program.
TEST_F(DialogueTest, EnsureDirectoryCases) {
  const std::vector<EnsureCase> cases = {
      {"MissingIsMadeNotEntered", {}, "c:\\orlax", true, {"Making directory c:\\orlax"}, 'C', "C:\\", {"ORLAX"}},
      {"ExistingIsEnteredSilently", {"ORLAX"}, "c:\\orlax", true, {}, 'C', "C:\\ORLAX", {"ORLAX"}},
      {"OneLevelBelowExisting",
       {"ORLAX"},
       "c:\\orlax\\objects",
       true,
       {"Making directory c:\\orlax\\objects"},
       'C',
       "C:\\",
       {"ORLAX", "ORLAX/OBJECTS"}},
      {"MissingParentFails",
       {},
       "c:\\orlax\\objects",
       false,
       {"Making directory c:\\orlax\\objects", "Could not make directory c:\\orlax\\objects"},
       'C',
       "C:\\",
       {}},
      {"NoSuchDriveFails",
       {},
       "q:\\orlax",
       false,
       {"Making directory q:\\orlax", "Could not make directory q:\\orlax"},
       'A',
       "C:\\",
       {}},
      {"EmptyChangesNothing", {}, "", true, {}, 'A', "C:\\", {}},
      {"DriveAloneSelectsIt", {}, "c:", true, {}, 'C', "C:\\", {}},
      {"NoSuchDriveAloneFails",
       {},
       "q:",
       false,
       {"Making directory q:", "Could not make directory q:"},
       'A',
       "C:\\",
       {}},
      // Without a drive letter the path is on the current drive, A:.
      {"NoDriveLetterUsesCurrentDrive",
       {},
       "\\objects",
       true,
       {"Making directory \\objects"},
       'A',
       "C:\\",
       {},
       {"OBJECTS"}},
  };
  for (const EnsureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const std::string& dir : c.existing) fs::create_directories(HardDisk() / dir);
    screen::GotoXY(1, 10);
    EXPECT_EQ(EnsureDirectory(c.path), c.result);
    EXPECT_EQ(RowsFrom(10), [&] {
      std::vector<std::string> rows = c.messages;
      rows.emplace_back();  // the cursor's line, still empty
      return rows;
    }());
    EXPECT_EQ(screen::WhereX(), 1);
    EXPECT_EQ(dos::CurrentDrive(), c.drive);
    EXPECT_EQ(dos::CurrentDir('C').view(), c.c_dir);
    EXPECT_EQ(DirsBelow(HardDisk()), c.dirs);
    EXPECT_EQ(DirsBelow(Floppy()), c.a_dirs);
    EXPECT_TRUE(IoChecking()) << "the check is left off after the call";
    EXPECT_EQ(IoResult(), 0) << "a code left pending";
  }
}

// The check that was off before stays off after.
TEST_F(DialogueTest, EnsureDirectoryRestoresTheCheckAsItWas) {
  SetIoChecking(false);
  EXPECT_FALSE(EnsureDirectory("q:\\x"));
  EXPECT_FALSE(IoChecking());
  EXPECT_EQ(IoResult(), 0);
}

// Enter, Enter, Y on an empty hard disk: the exact screen, both directories
// made and announced, drive C: current at its root.
TEST_F(DialogueTest, AcceptDefaultsOnEmptyDisk) {
  StartInstaller();
  screen::FeedKeys(std::string(kEnter) + kEnter + "Y");
  RunDirectoryDialogue();
  const std::vector<std::string> expected = {
      "ORLAX installation...",
      "Press <enter> to accept directory names,",
      "or modify then press <enter>.",
      "",
      kProgramQuestion,
      "c:\\orlax",
      kObjectsQuestion,
      "c:\\orlax\\objects",
      "",
      kConfirm,
      "?",
      "Making directory c:\\orlax",
      "Making directory c:\\orlax\\objects",
      "",
  };
  EXPECT_EQ(RowsFrom(1), expected);
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(ProgramDir.view(), "c:\\orlax");
  EXPECT_EQ(ObjectsDir.view(), "c:\\orlax\\objects");
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX", "ORLAX/OBJECTS"}));
  EXPECT_EQ(dos::CurrentDrive(), 'C');
  EXPECT_EQ(dos::CurrentDir('C').view(), "C:\\");
}

// Directories that exist already are entered without a word; the objects
// directory, tried last, ends as the current directory of C:.
TEST_F(DialogueTest, ExistingDirectoriesSayNothing) {
  fs::create_directories(HardDisk() / "ORLAX" / "OBJECTS");
  StartInstaller();
  screen::FeedKeys(std::string(kEnter) + kEnter + "y");
  RunDirectoryDialogue();
  EXPECT_EQ(screen::RowText(11), "?");
  EXPECT_EQ(screen::WhereY(), 12);
  EXPECT_EQ(screen::RowText(12), "");
  EXPECT_EQ(dos::CurrentDrive(), 'C');
  EXPECT_EQ(dos::CurrentDir('C').view(), "C:\\ORLAX\\OBJECTS");
}

// The objects default follows the program directory as accepted; a key
// other than Y at the confirmation asks both questions again from the
// defaults, below the first round.
TEST_F(DialogueTest, ObjectsDefaultFollowsAndOtherKeyAsksAgain) {
  StartInstaller();
  screen::FeedKeys(std::string("\x7f\x7f\x7f\x7f\x7f") + "prog" + kEnter + kEnter + "n");
  screen::FeedKeys(std::string(kEnter) + kEnter + "y");
  RunDirectoryDialogue();
  EXPECT_EQ(screen::RowText(6), "c:\\prog");
  EXPECT_EQ(screen::RowText(8), "c:\\prog\\objects");
  EXPECT_EQ(screen::RowText(12), kProgramQuestion);
  EXPECT_EQ(screen::RowText(13), "c:\\orlax");
  EXPECT_EQ(screen::RowText(15), "c:\\orlax\\objects");
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX", "ORLAX/OBJECTS"}));
}

// A failure runs the whole dialogue again from the defaults; the objects
// directory is tried only once the program directory exists.
TEST_F(DialogueTest, FailureAsksAgainFromDefaults) {
  StartInstaller();
  // Round 1: a drive that does not exist; the objects default on it is not tried.
  screen::FeedKeys(kEmptyField + "q:\\orlax" + kEnter + kEnter + "Y");
  // Round 2: an objects directory whose parent is missing.
  screen::FeedKeys(std::string(kEnter) + kEmptyField + "c:\\none\\objects" + kEnter + "Y");
  // Round 3: the defaults.
  screen::FeedKeys(std::string(kEnter) + kEnter + "Y");
  RunDirectoryDialogue();
  const std::vector<std::string> expected = {
      // Round 1.
      kProgramQuestion, "q:\\orlax", kObjectsQuestion, "q:\\orlax\\objects", "", kConfirm, "?",
      "Making directory q:\\orlax", "Could not make directory q:\\orlax",
      // Round 2.
      kProgramQuestion, "c:\\orlax", kObjectsQuestion, "c:\\none\\objects", "", kConfirm, "?",
      "Making directory c:\\orlax", "Making directory c:\\none\\objects", "Could not make directory c:\\none\\objects",
      // Round 3: c:\orlax now exists and is entered silently.
      kProgramQuestion, "c:\\orlax", kObjectsQuestion, "c:\\orlax\\objects", "", kConfirm, "?",
      "Making directory c:\\orlax\\objects", ""};
  EXPECT_EQ(RowsFrom(5), expected);
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX", "ORLAX/OBJECTS"}));
  EXPECT_EQ(dos::CurrentDrive(), 'C');
  EXPECT_EQ(dos::CurrentDir('C').view(), "C:\\ORLAX");
}

// An emptied objects field counts as existing: nothing is made for it and
// drive C:, selected by the program directory, stays current.
TEST_F(DialogueTest, EmptiedObjectsField) {
  StartInstaller();
  screen::FeedKeys(std::string(kEnter) + kEmptyField + kEnter + "Y");
  RunDirectoryDialogue();
  EXPECT_EQ(ObjectsDir.view(), "");
  EXPECT_EQ(screen::RowText(8), "");
  EXPECT_EQ(screen::RowText(12), "Making directory c:\\orlax");
  EXPECT_EQ(screen::RowText(13), "");
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"ORLAX"}));
  EXPECT_EQ(dos::CurrentDrive(), 'C');
}

// An emptied program field changes no drive: the objects default becomes
// "\objects", made in the root of the drive that is current, which at the
// start is the program's own drive A: and after a failed round on C: is C:.
TEST_F(DialogueTest, EmptiedProgramField) {
  StartInstaller();
  screen::FeedKeys(kEmptyField + kEnter + kEnter + "Y");
  RunDirectoryDialogue();
  EXPECT_EQ(ProgramDir.view(), "");
  EXPECT_EQ(ObjectsDir.view(), "\\objects");
  EXPECT_EQ(screen::RowText(12), "Making directory \\objects");
  EXPECT_EQ(dos::CurrentDrive(), 'A');
  EXPECT_TRUE(fs::is_directory(Floppy() / "OBJECTS"));
  EXPECT_EQ(DirsBelow(HardDisk()), std::vector<std::string>{});

  // After a round that selected C: and failed there, the same answers make
  // \objects on C:.
  TearDown();
  SetUp();
  StartInstaller();
  screen::FeedKeys(std::string(kEnter) + kEmptyField + "c:\\none\\objects" + kEnter + "Y");
  screen::FeedKeys(kEmptyField + kEnter + kEnter + "Y");
  RunDirectoryDialogue();
  EXPECT_EQ(dos::CurrentDrive(), 'C');
  EXPECT_EQ(DirsBelow(HardDisk()), (std::vector<std::string>{"OBJECTS", "ORLAX"}));
  EXPECT_FALSE(fs::exists(Floppy() / "OBJECTS"));
}

// An extended key at the confirmation reads as 0, not Y; its scan code
// stays pending (the fields read the keyboard past it) and answers the next
// confirmation at once, so the questions come a third time.
TEST_F(DialogueTest, ExtendedKeyAtConfirmationAnswersTheNextOne) {
  StartInstaller();
  screen::FeedKeys(std::string(kEnter) + kEnter + kF1);
  screen::FeedKeys(std::string(kEnter) + kEnter);
  screen::FeedKeys(std::string(kEnter) + kEnter + "Y");
  RunDirectoryDialogue();
  EXPECT_EQ(Count(kProgramQuestion), 3);
  EXPECT_EQ(Count("Making directory c:\\orlax"), 1);
  EXPECT_FALSE(screen::KeyPressed()) << "a key left over";
}

}  // namespace
}  // namespace orlax::install
