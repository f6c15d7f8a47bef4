// The file copier against directory disks in a temporary drive table: the
// bytes of files at the edges of the 16384-byte transfer, the names it
// announces, a file copied onto itself, and what a full disk, a failing
// write and an entry that is no file do (each ends the run through the
// run-time error report, so they run as death tests and the files are
// looked at afterwards).
#include "install/copier.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "install_fixture.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

class CopierTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetInstallerState(); }

  void StartWith(const std::string& label, const std::vector<DiskFile>& files) {
    drives.MakeDisk("floppy", label, files);
    drives.Insert("floppy");
    drives.Start();
  }

  fs::path Target(const std::string& name) { return drives.HardDisk() / "ORLAX" / name; }

  TempDrives drives;
};

TEST_F(CopierTest, FilesAroundTheTransferSizeArriveByteForByte) {
  struct Case {
    const char* name;
    std::size_t size;
    std::uint64_t writes;  // one per non-empty transfer of at most 16384 bytes
  };
  const Case cases[] = {{"EMPTY.DAT", 0, 0},     {"ONE.DAT", 1, 1},      {"LESS.DAT", 16383, 1},
                        {"BLOCK.DAT", 16384, 1}, {"MORE.DAT", 16385, 2}, {"THREE.DAT", 3 * 16384 + 5, 4}};
  std::vector<DiskFile> files;
  unsigned seed = 0;
  for (const Case& c : cases) files.push_back({c.name, PatternBytes(c.size, ++seed)});
  StartWith("", files);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ResetInstallerState();
    CopyMatching(std::string("A:") + c.name, "c:\\orlax");
    EXPECT_EQ(ScreenText(), std::string("Copying A:") + c.name);
    EXPECT_EQ(testing::ReadFile(Target(c.name)), testing::ReadFile(drives.Disk("floppy") / c.name));
    EXPECT_EQ(dos::host::CallCount(dos::host::Call::kWrite), c.writes);
    EXPECT_EQ(IoResult(), 0);
  }
}

TEST_F(CopierTest, EveryMatchIsAnnouncedWithItsSourceNameAndReplacesAnOlderCopy) {
  StartWith("1ORLAX", {{"B.DSO", "bee"}, {"A.DSO", "a"}, {"A.DS", "not matched"}, {"A.DSOX", "not DOS-visible"}});
  fs::create_directories(drives.Disk("floppy") / "SUB");
  testing::WriteFile(drives.Disk("floppy") / "SUB" / "C.DSO", "sea");
  testing::WriteFile(Target("A.DSO"), "an older and longer copy");

  CopyMatching("A:*.dso", "c:\\orlax");
  CopyMatching("A:\\SUB\\*.DSO", "c:\\orlax");
  CopyMatching("A:*.zzz", "c:\\orlax");  // nothing matches: nothing said, nothing made
  EXPECT_EQ(ScreenText(),
            "Copying A:A.DSO\n"
            "Copying A:B.DSO\n"
            "Copying A:\\SUB\\C.DSO");
  EXPECT_EQ(FilesBelow(drives.HardDisk() / "ORLAX"), (FileList{{"A.DSO", "a"}, {"B.DSO", "bee"}, {"C.DSO", "sea"}}));
}

TEST_F(CopierTest, ACopyOntoTheFileItReadsLeavesTheFileAsItIs) {
  // The emptied program field: the program files go to the root of the
  // current drive, and the current drive is the disk itself.
  const std::string cfg = PatternBytes(64, 9);
  const std::string big = PatternBytes(40000, 10);
  StartWith("1ORLAX", {{"ORLAX.CFG", cfg}, {"ORLAX.TXT", big}});
  fs::create_directories(drives.Disk("floppy") / "SUB");
  testing::WriteFile(drives.Disk("floppy") / "SUB" / "X.DAT", "in a subdirectory");
  const auto before = FilesBelow(drives.Disk("floppy"));

  ASSERT_EQ(dos::CurrentDrive(), 'A');
  CopyMatching("A:orlax.*", "");
  CopyMatching("A:\\SUB\\*.DAT", "a:\\sub");
  EXPECT_EQ(ScreenText(),
            "Copying A:ORLAX.CFG\n"
            "Copying A:ORLAX.TXT\n"
            "Copying A:\\SUB\\X.DAT");
  EXPECT_EQ(FilesBelow(drives.Disk("floppy")), before);
  EXPECT_EQ(IoResult(), 0);

  // The same call with C: current puts the files in C:'s root.
  dos::ChangeDir("C:");
  ASSERT_EQ(IoResult(), 0);
  CopyMatching("A:orlax.*", "");
  EXPECT_EQ(testing::ReadFile(drives.HardDisk() / "ORLAX.CFG"), cfg);
  EXPECT_EQ(testing::ReadFile(drives.HardDisk() / "ORLAX.TXT"), big);
}

using CopierDeathTest = CopierTest;

// A write that stores fewer bytes than were read ends the run with 101: the
// shortened file stays as long as the room allowed, and no later file is
// made.
TEST_F(CopierDeathTest, AFullDiskEndsTheRunWithAShortWrite) {
  struct Case {
    const char* what;
    int error;       // the error of the write that finds no room; 0: a limited room instead
    int skip;        // writes that go through before it
    std::size_t kept;  // A.DAT's length afterwards
  };
  const Case cases[] = {
      {"the disk full at the second block", ENOSPC, 1, 16384},
      {"the quota full at the first block", EDQUOT, 0, 0},
      {"the file-size limit at the third block", EFBIG, 2, 32768},
      {"room for part of the second block", 0, 20000, 20000},
  };
  const std::string first = PatternBytes(40000, 1);
  StartWith("", {{"A.DAT", first}, {"B.DAT", "never reached"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ResetInstallerState();
    std::error_code ignored;
    fs::remove(Target("A.DAT"), ignored);
    if (c.error != 0) {
      dos::host::FailNext(dos::host::Call::kWrite, c.error, c.skip);
    } else {
      dos::host::LimitWriteRoom(c.skip);
    }
    EXPECT_EXIT(CopyMatching("A:*.DAT", "c:\\orlax"), ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(testing::ReadFile(Target("A.DAT")), first.substr(0, c.kept));
    EXPECT_FALSE(fs::exists(Target("B.DAT")));
  }
}

TEST_F(CopierDeathTest, AFailedWriteEndsTheRunAndKeepsWhatWasWritten) {
  const std::string bytes = PatternBytes(40000, 3);
  StartWith("", {{"A.DAT", bytes}, {"B.DAT", "never reached"}});
  dos::host::FailNext(dos::host::Call::kWrite, EIO, 1);
  EXPECT_EXIT(CopyMatching("A:*.DAT", "c:\\orlax"), ::testing::ExitedWithCode(160), "");
  EXPECT_EQ(testing::ReadFile(Target("A.DAT")), bytes.substr(0, 16384));
  EXPECT_FALSE(fs::exists(Target("B.DAT")));
}

TEST_F(CopierDeathTest, AMatchingEntryThatIsNoFileEndsTheRun) {
  struct Case {
    const char* what;
    const char* label;
    const char* directory;  // made on the floppy when not empty
    int code;
  };
  const Case cases[] = {
      {"a directory", "1ORLAX", "ORLAX.OLD", 5},  // opening a directory as a file is refused
      {"the volume label", "ORLAX", "", 2},       // the label is no file at all
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "disk" + std::to_string(n++);
    drives.MakeDisk(name, c.label, {{"ORLAX.CFG", "cfg"}});
    if (*c.directory != '\0') fs::create_directories(drives.Disk(name) / c.directory);
    drives.Insert(name);
    drives.Start();
    // Directories and the label come first in the listing, so the run ends
    // before any file is copied.
    EXPECT_EXIT(CopyMatching("A:orlax.*", "c:\\orlax"), ::testing::ExitedWithCode(c.code), "");
    EXPECT_FALSE(fs::exists(Target("ORLAX.CFG")));
  }
}

}  // namespace
}  // namespace orlax::install
