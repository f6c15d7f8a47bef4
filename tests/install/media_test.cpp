// The disk sequencing against directory disks in a temporary drive table and
// the detached screen: which disk is recognised, which set it starts, which
// files each disk gives to which directory in which order, and what the user
// is told when the disk in the drive is not wanted. The disk is changed the
// way a user does it, by re-pointing drive A:'s link, from the detached
// screen's hook that runs whenever the installer waits for a key.
#include "install/media.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "install_fixture.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

// The user at the insert-disk prompt: each time the installer waits for a
// key and none is waiting, the next disk of the list goes into the drive
// and a key is pressed. Running out of disks is a fault of the test; the
// detached screen then ends the program (exit code 255).
struct User {
  TempDrives* drives = nullptr;
  std::vector<std::string> disks;
  std::size_t next = 0;
  int waits = 0;
};
User user;

void ChangeDiskAndPressKey() {
  ++user.waits;
  if (user.next == user.disks.size()) {
    std::fprintf(stderr, "the installer waited for a disk the test did not plan\n");
    return;
  }
  user.drives->Insert(user.disks[user.next++]);
  screen::FeedKeys(" ");
}

class MediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetInstallerState();
    user = User{&drives, {}, 0, 0};
  }

  // The disks of the four-disk and two-disk sets, each with a file that no
  // row of its disk names (so a row applied to the wrong disk shows).
  void MakeSetDisks() {
    drives.MakeDisk("d1", "1ORLAX", {{"ORLAX.CFG", PatternBytes(64, 1)}, {"ORLAX.TXT", "four 1"}, {"NOTE.DSO", "x"}});
    drives.MakeDisk("d2", "2ORLAX",
                    {{"S.I", PatternBytes(10, 2)},
                     {"S.II", PatternBytes(20, 3)},
                     {"S.III", PatternBytes(30, 4)},
                     {"X.DSO", "dso"},
                     {"X.RSM", "rsm"},
                     {"X.OLX", "olx"},
                     {"ORLAX.BAK", "no row on disk 2"}});
    drives.MakeDisk("d3", "3ORLAX", {{"M.AST", "ast 3"}, {"T3.EXE", "no exe row on disk 3"}});
    drives.MakeDisk("d4", "4ORLAX", {{"C.CMT", "cmt"}, {"N.AST", "ast 4"}, {"T.EXE", PatternBytes(5000, 5)}});
    drives.MakeDisk("d5", "5ORLAX",
                    {{"ORLAX.CFG", PatternBytes(64, 6)},
                     {"S.I", "i"},
                     {"S.II", "ii"},
                     {"S.III", "iii"},
                     {"Y.DSO", "dso"},
                     {"Y.RSM", "rsm"},
                     {"Y.OLX", "olx"},
                     {"Y.CMT", "no cmt row on disk 5"}});
    drives.MakeDisk("d6", "6ORLAX", {{"Y.CMT", "cmt"}, {"Y.AST", "ast"}, {"Y.EXE", "exe"}});
  }

  // Runs the sequencing with disk first in the drive and the user putting
  // in the listed disks, one at each wait.
  bool RunWith(const std::string& first, std::vector<std::string> then) {
    drives.Insert(first);
    drives.Start();
    user.disks = std::move(then);
    screen::SetKeysExhaustedHook(&ChangeDiskAndPressKey);
    return CopyDiskSet();
  }

  std::string Installed(const std::string& relative) { return testing::ReadFile(drives.HardDisk() / relative); }

  TempDrives drives;
};

TEST_F(MediaTest, IdentifyDiskReadsTheFirstCharacterOfTheLabel) {
  struct Case {
    const char* label;  // "" for a disk without a label
    bool in_drive;      // false: the drive holds no disk
    int expected;
    const char* file = "FILE.DAT";  // the one file on the disk
  };
  const Case cases[] = {
      {"1ORLAX", true, 1}, {"2", true, 2},           {"4ORLAX", true, 4},
      {"7ORLAX", true, 7}, {"12345678ABC", true, 1},  // eleven characters: the DOS form has a dot after the eighth
      {"0ORLAX", true, 0}, {"8ORLAX", true, 0},      {"ORLAX1", true, 0},
      {"", true, 0},       {"1ORLAX", false, 0},
      {"", true, 0, "1STARS.DAT"},  // a file named like a disk is no label
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("label \"") + c.label + "\"" + (c.in_drive ? "" : " (empty drive)"));
    std::string name = "id" + std::to_string(n++);
    drives.MakeDisk(name, c.label, {{c.file, "x"}});
    drives.Insert(c.in_drive ? name : "");
    drives.Start();
    EXPECT_EQ(IdentifyDisk(), c.expected);
    EXPECT_EQ(IoResult(), 0) << "a failed label search leaves nothing pending";
  }
}

TEST_F(MediaTest, FourDiskSetInTheOrderOneThreeTwoFour) {
  MakeSetDisks();
  ASSERT_TRUE(RunWith("d1", {"d3", "d2", "d4"}));

  EXPECT_EQ(ScreenText(),
            "Copying from Disk 1\n"
            "Copying A:ORLAX.CFG\n"
            "Copying A:ORLAX.TXT\n"
            "Disk 1 currently in A: drive.\n"
            "Please insert another disk.  Then press any key.\n"
            "Copying from Disk 3\n"
            "Copying A:M.AST\n"
            "Disk 3 currently in A: drive.\n"
            "Please insert another disk.  Then press any key.\n"
            "Copying from Disk 2\n"
            "Copying A:S.III\n"  // disk 2 takes *.iii, *.ii, *.i in this order
            "Copying A:S.II\n"
            "Copying A:S.I\n"
            "Copying A:X.DSO\n"
            "Copying A:X.RSM\n"
            "Copying A:X.OLX\n"
            "Disk 2 currently in A: drive.\n"
            "Please insert another disk.  Then press any key.\n"
            "Copying from Disk 4\n"
            "Copying A:C.CMT\n"
            "Copying A:N.AST\n"
            "Copying A:T.EXE");
  EXPECT_EQ(user.waits, 3);
  EXPECT_EQ(CurrentDisk, 4);
  EXPECT_TRUE(DiskSet.Empty());

  // Program files to c:\orlax, the rest to its objects directory, each byte
  // for byte; the files no row names stay behind.
  EXPECT_EQ(FilesBelow(drives.HardDisk()), (FileList{{"ORLAX/OBJECTS/C.CMT", "cmt"},
                                                     {"ORLAX/OBJECTS/M.AST", "ast 3"},
                                                     {"ORLAX/OBJECTS/N.AST", "ast 4"},
                                                     {"ORLAX/OBJECTS/T.EXE", PatternBytes(5000, 5)},
                                                     {"ORLAX/OBJECTS/X.DSO", "dso"},
                                                     {"ORLAX/OBJECTS/X.OLX", "olx"},
                                                     {"ORLAX/OBJECTS/X.RSM", "rsm"},
                                                     {"ORLAX/ORLAX.CFG", PatternBytes(64, 1)},
                                                     {"ORLAX/ORLAX.TXT", "four 1"},
                                                     {"ORLAX/S.I", PatternBytes(10, 2)},
                                                     {"ORLAX/S.II", PatternBytes(20, 3)},
                                                     {"ORLAX/S.III", PatternBytes(30, 4)}}));
}

TEST_F(MediaTest, UnwantedDisksAreReportedByTheirDisplayNumberAndNotCopied) {
  MakeSetDisks();
  drives.MakeDisk("plain", "", {{"ORLAX.CFG", "from a disk without a label"}});
  // After disk 1: disk 1 again, disk 5 of the other set, an empty drive, a
  // disk without a label, disk 6 of the other set, then the rest in order.
  ASSERT_TRUE(RunWith("d1", {"d1", "d5", "", "plain", "d6", "d2", "d3", "d4"}));

  std::string screen = ScreenText();
  std::string asked = "Please insert another disk.  Then press any key.\n";
  std::string expected_start =
      "Copying from Disk 1\n"
      "Copying A:ORLAX.CFG\n"
      "Copying A:ORLAX.TXT\n"
      "Disk 1 currently in A: drive.\n" +
      asked +                                      // the disk just copied
      "Disk 1 currently in A: drive.\n" + asked +  // disk 1 put in again
      "Disk 1 currently in A: drive.\n" + asked +  // disk 5 shows as Disk 1
      "Disk 0 currently in A: drive.\n" + asked +  // the empty drive
      "Disk 0 currently in A: drive.\n" + asked +  // no label
      "Disk 2 currently in A: drive.\n" + asked +  // disk 6 shows as Disk 2
      "Copying from Disk 2\n";
  EXPECT_EQ(screen.substr(0, expected_start.size()), expected_start);
  EXPECT_EQ(user.waits, 8);
  EXPECT_EQ(Installed("ORLAX/ORLAX.CFG"), PatternBytes(64, 1)) << "disk 1's file, not disk 5's or the unlabelled one";
  EXPECT_FALSE(fs::exists(drives.HardDisk() / "ORLAX" / "OBJECTS" / "Y.DSO"));
  EXPECT_FALSE(fs::exists(drives.HardDisk() / "ORLAX" / "OBJECTS" / "Y.CMT"));
  for (const char* line : {"Copying from Disk 1\n", "Copying from Disk 3\n", "Copying from Disk 4\n"}) {
    EXPECT_EQ(screen.find(line), screen.rfind(line)) << line << "appears more than once";
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  }
}

TEST_F(MediaTest, TwoDiskSetCountsFromOneAndTakesTheOtherOrderOfMasks) {
  MakeSetDisks();
  ASSERT_TRUE(RunWith("d5", {"d6"}));
  EXPECT_EQ(ScreenText(),
            "Copying from Disk 1\n"
            "Copying A:ORLAX.CFG\n"
            "Copying A:S.I\n"  // disk 5 takes *.i, *.ii, *.iii in this order
            "Copying A:S.II\n"
            "Copying A:S.III\n"
            "Copying A:Y.DSO\n"
            "Copying A:Y.RSM\n"
            "Copying A:Y.OLX\n"
            "Disk 1 currently in A: drive.\n"
            "Please insert another disk.  Then press any key.\n"
            "Copying from Disk 2\n"
            "Copying A:Y.CMT\n"
            "Copying A:Y.AST\n"
            "Copying A:Y.EXE");
  EXPECT_EQ(CurrentDisk, 6);
  EXPECT_EQ(Installed("ORLAX/OBJECTS/Y.CMT"), "cmt") << "disk 6's, not disk 5's file of that name";
  EXPECT_EQ(Installed("ORLAX/S.III"), "iii");
}

TEST_F(MediaTest, HighDensityDiskIsOnePassWithoutAWait) {
  drives.MakeDisk("d7", "7ORLAX",
                  {{"ORLAX.CFG", "cfg"},
                   {"ORLAX", "no extension"},
                   {"A.I", "i"},
                   {"A.II", "ii"},
                   {"A.III", "iii"},
                   {"A.DSO", "dso"},
                   {"A.RSM", "rsm"},
                   {"A.OLX", "olx"},
                   {"A.CMT", "cmt"},
                   {"A.AST", "ast"},
                   {"EPOCH.DAT", "epoch"},
                   {"EPOCHS", "epochs"},
                   {"A.EXE", "no exe row on disk 7"}});
  drives.Insert("d7");
  drives.Start();
  // No key hook: a wait for a key would end the program here.
  ASSERT_TRUE(CopyDiskSet());
  EXPECT_EQ(ScreenText(),
            "Copying from Disk 1\n"
            "Copying A:ORLAX\n"
            "Copying A:ORLAX.CFG\n"
            "Copying A:A.I\n"
            "Copying A:A.II\n"
            "Copying A:A.III\n"
            "Copying A:A.DSO\n"
            "Copying A:A.RSM\n"
            "Copying A:A.OLX\n"
            "Copying A:A.CMT\n"
            "Copying A:A.AST\n"
            "Copying A:EPOCH.DAT\n"
            "Copying A:EPOCHS");
  EXPECT_EQ(CurrentDisk, 7);
  EXPECT_EQ(Installed("ORLAX/ORLAX"), "no extension");
  EXPECT_EQ(Installed("ORLAX/OBJECTS/EPOCH.DAT"), "epoch");
  EXPECT_EQ(Installed("ORLAX/OBJECTS/EPOCHS"), "epochs");
  EXPECT_FALSE(fs::exists(drives.HardDisk() / "ORLAX" / "OBJECTS" / "A.EXE"));
}

TEST_F(MediaTest, AFirstDiskThatStartsNoSetEndsWithTheInstallErrorLines) {
  struct Case {
    const char* label;
    bool in_drive;
  };
  const Case cases[] = {{"2ORLAX", true}, {"3ORLAX", true}, {"4ORLAX", true}, {"6ORLAX", true},
                        {"9ORLAX", true}, {"", true},       {"1ORLAX", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("label \"") + c.label + "\"" + (c.in_drive ? "" : " (empty drive)"));
    testing::ResetInstallerState();
    fs::remove_all(drives.HardDisk() / "ORLAX");
    std::string name = "first" + std::to_string(n++);
    // Files every row of the four-disk set would take.
    drives.MakeDisk(name, c.label, {{"ORLAX.CFG", "cfg"}, {"S.I", "i"}, {"M.AST", "ast"}, {"C.CMT", "cmt"}});
    drives.Insert(c.in_drive ? name : "");
    drives.Start();
    ProgramDir = "c:\\orlax";
    // No key hook: the error ends the sequencing without a wait.
    EXPECT_FALSE(CopyDiskSet());
    EXPECT_EQ(ScreenText(),
              "Install error: Can't recognize disk.\n"
              "Please copy all files from all floppy disks\n"
              "to c:\\orlax by hand.");
    EXPECT_EQ(FilesBelow(drives.HardDisk()).size(), 0u);
  }
}

TEST_F(MediaTest, AnExtendedKeyAtTheInsertPromptAnswersTheNextWaitToo) {
  MakeSetDisks();
  drives.Insert("d5");
  drives.Start();
  user.disks = {"d6"};
  screen::SetKeysExhaustedHook(&ChangeDiskAndPressKey);
  screen::FeedKeys("\x1bOP");  // F1: no character, scan code 3Bh
  ASSERT_TRUE(CopyDiskSet());

  // F1 answers the first prompt with character 0; its pending scan code
  // answers the second at once; only the third waits for the user.
  std::string screen = ScreenText();
  std::string still_there = "Disk 1 currently in A: drive.\nPlease insert another disk.  Then press any key.\n";
  std::string expected = still_there + still_there + still_there + "Copying from Disk 2\n";
  std::size_t start = screen.find("Disk 1 currently");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(screen.substr(start, expected.size()), expected);
  EXPECT_EQ(user.waits, 1);
}

TEST_F(MediaTest, WaitForKeyWritesItsLineAndTakesOneKey) {
  drives.Insert("");
  drives.Start();
  screen::FeedKeys("xy");
  WaitForKey("Insert the disk.");
  EXPECT_EQ(ScreenText(), "Insert the disk.");
  EXPECT_EQ(screen::WhereX(), 1);
  EXPECT_EQ(screen::WhereY(), 2);
  EXPECT_EQ(screen::ReadKey(), 'y') << "only one key is taken";
}

}  // namespace
}  // namespace orlax::install
