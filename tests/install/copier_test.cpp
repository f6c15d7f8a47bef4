// The file copier against directory disks in a temporary drive table: the
// bytes of files at the edges of the 16384-byte transfer and of the system's
// copy pieces, by either transfer, the names it announces, a file copied onto itself, and what a full disk, a failing
// write and an entry that is no file do (each ends the run through the
// run-time error report, so they run as death tests and the files are
// looked at afterwards).
#include "install/copier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/units.h"
#include "install_fixture.h"
#include "tests/common/source_place.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

// The two ways the bytes of a copy between host files go: moved by the
// system (copy_file_range), or in blocks of 16384 bytes read and written (as
// on a kernel without the call, or where it refuses).
enum class Transfer { kSystemCopy, kBlocks };
constexpr Transfer kTransfers[] = {Transfer::kSystemCopy, Transfer::kBlocks};

const char* NameOf(Transfer t) { return t == Transfer::kSystemCopy ? "system copy" : "blocks"; }

// After ResetInstallerState, which gives back the system copy.
void Choose(Transfer t) { dos::host::UseCopyRange(t == Transfer::kSystemCopy); }

class CopierTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetInstallerState(); }

  void StartWith(const std::string& label, const std::vector<DiskFile>& files) {
    drives.MakeDisk("floppy", label, files);
    drives.Insert("floppy");
    drives.Start();
  }

  fs::path Target(const std::string& name) { return drives.HardDisk() / "ORLAX" / name; }

  // A row of a table of A.DAT copies: a clean seam, the transfer, no A.DAT
  // from the row before.
  void StartCase(Transfer t) {
    testing::ResetInstallerState();
    Choose(t);
    std::error_code ignored;
    fs::remove(Target("A.DAT"), ignored);
  }

  TempDrives drives;
};

constexpr std::size_t kPiece = dos::kCopyPieceBytes;

// CopyMatching with standard output, where the run-time error report goes,
// sent to standard error for the death test's pattern.
void CopyAndReport(const char* mask) {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  CopyMatching(mask, "c:\\orlax");
}

// The report of a failure at the copier's statement that holds `statement`.
std::string CopierReport(int code, const char* statement) {
  return orlax::testing::ReportPatternAfter(code, units::kInstallCopier, "install/copier.cpp", statement);
}

// The bytes of a file read in one piece (for files of many MiB).
std::string WholeFile(const fs::path& path) {
  std::error_code error;
  std::string bytes(fs::file_size(path, error), '\0');
  if (error) return "(missing)";
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST_F(CopierTest, FilesAroundTheTransferSizesArriveByteForByte) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {{"EMPTY.DAT", 0},
                        {"ONE.DAT", 1},
                        {"LESS.DAT", 16383},
                        {"BLOCK.DAT", 16384},
                        {"MORE.DAT", 16385},
                        {"THREE.DAT", 3 * 16384 + 5},
                        {"PIECE.DAT", kPiece},
                        {"PIECES.DAT", 2 * kPiece + 1},
                        {"BIG.DAT", std::size_t{50} << 20}};
  std::vector<DiskFile> files;
  unsigned seed = 0;
  for (const Case& c : cases) files.push_back({c.name, PatternBytes(c.size, ++seed)});
  StartWith("", files);

  for (Transfer t : kTransfers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(NameOf(t)) + ", " + c.name);
      testing::ResetInstallerState();
      Choose(t);
      fs::remove(Target(c.name));
      CopyMatching(std::string("A:") + c.name, "c:\\orlax");
      EXPECT_EQ(ScreenText(), std::string("Copying A:") + c.name);
      EXPECT_TRUE(WholeFile(Target(c.name)) == WholeFile(drives.Disk("floppy") / c.name))
          << "not the bytes of the disk's file";
      EXPECT_EQ(IoResult(), 0);
      if (t == Transfer::kBlocks) {
        // One write per non-empty block of at most 16384 bytes.
        EXPECT_EQ(dos::host::CallCount(dos::host::Call::kWrite), (c.size + 16383) / 16384);
      } else {
        // A call per piece and one that finds the end; nothing through the buffer.
        EXPECT_EQ(dos::host::CallCount(dos::host::Call::kWrite), 0u);
        EXPECT_EQ(dos::host::CallCount(dos::host::Call::kCopy), (c.size + kPiece - 1) / kPiece + 1);
      }
    }
  }
}

// A large file is copied piece by piece, and the program gets a turn
// between every two (to repaint its screen after a resize, say): by either
// transfer the hook is called after each piece, with the copy's bytes so far
// on the disk, and not only once the file is done.
std::vector<std::uintmax_t> sizes_at_hook;
fs::path hooked_target;
void NoteCopiedSoFar() { sizes_at_hook.push_back(fs::file_size(hooked_target)); }

TEST_F(CopierTest, ALongCopyGivesTheProgramATurnBetweenItsPieces) {
  const std::size_t size = 2 * kPiece + 5;
  StartWith("", {{"A.DAT", PatternBytes(size, 9)}});
  hooked_target = Target("A.DAT");
  for (Transfer t : kTransfers) {
    SCOPED_TRACE(NameOf(t));
    StartCase(t);
    sizes_at_hook.clear();
    dos::SetBetweenPieces(NoteCopiedSoFar);
    CopyMatching("A:A.DAT", "c:\\orlax");
    dos::SetBetweenPieces(nullptr);
    EXPECT_EQ(IoResult(), 0);
    const std::size_t step = t == Transfer::kSystemCopy ? kPiece : 16384;
    std::vector<std::uintmax_t> want;
    for (std::size_t done = step; done < size + step; done += step) want.push_back(std::min(done, size));
    EXPECT_EQ(sizes_at_hook, want);
  }
}

TEST_F(CopierTest, WhereTheSystemRefusesOrFailsTheCopyTheBlocksCarryTheRest) {
  const std::string bytes = PatternBytes(2 * kPiece + 5, 4);
  StartWith("", {{"A.DAT", bytes}, {"B.DAT", "bee"}});
  struct Case {
    const char* what;
    int error;
  };
  const Case cases[] = {{"another file system", EXDEV},
                        {"files the call does not take", EINVAL},
                        {"a file system without it", EOPNOTSUPP},
                        {"a kernel without it", ENOSYS},
                        {"a fault the blocks do not meet again", EIO}};
  for (const Case& c : cases) {
    for (int skip : {0, 1}) {  // before the first piece, and after it
      SCOPED_TRACE(std::string(c.what) + ", after " + std::to_string(skip) + " pieces");
      testing::ResetInstallerState();
      dos::host::FailNext(dos::host::Call::kCopy, c.error, skip);
      CopyMatching("A:*.DAT", "c:\\orlax");
      EXPECT_EQ(IoResult(), 0);
      EXPECT_EQ(ScreenText(), "Copying A:A.DAT\nCopying A:B.DAT");
      EXPECT_TRUE(WholeFile(Target("A.DAT")) == bytes) << "not the bytes of the disk's file";
      EXPECT_EQ(testing::ReadFile(Target("B.DAT")), "bee");
      EXPECT_GT(dos::host::CallCount(dos::host::Call::kWrite), 0u) << "the blocks did not take over";
    }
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

TEST_F(CopierTest, AnEmptyFileNeedsNoRoom) {
  StartWith("", {{"EMPTY.DAT", ""}});
  for (Transfer t : kTransfers) {
    SCOPED_TRACE(NameOf(t));
    testing::ResetInstallerState();
    Choose(t);
    dos::host::LimitWriteRoom(0);
    CopyMatching("A:EMPTY.DAT", "c:\\orlax");
    EXPECT_EQ(IoResult(), 0);
    EXPECT_EQ(ScreenText(), "Copying A:EMPTY.DAT");
    EXPECT_TRUE(fs::exists(Target("EMPTY.DAT")));
    EXPECT_EQ(fs::file_size(Target("EMPTY.DAT")), 0u);
  }
}

using CopierDeathTest = CopierTest;

// A write that stores fewer bytes than were read ends the run with 101: the
// shortened file stays as long as the room allowed, and no later file is
// made. By blocks the full disk comes at a block's write; by the system's
// copy at one of its calls.
TEST_F(CopierDeathTest, AFullDiskEndsTheRunWithAShortWrite) {
  struct Case {
    const char* what;
    Transfer transfer;
    dos::host::Call call;  // the call that finds no room
    int error;             // its error; 0: a limited room instead
    int skip;              // calls of the kind that go through before it; or the room
    std::size_t kept;      // A.DAT's length afterwards
  };
  constexpr auto kWrite = dos::host::Call::kWrite;
  constexpr auto kCopy = dos::host::Call::kCopy;
  const Case cases[] = {
      {"the disk full at the second block", Transfer::kBlocks, kWrite, ENOSPC, 1, 16384},
      {"the quota full at the first block", Transfer::kBlocks, kWrite, EDQUOT, 0, 0},
      {"the file-size limit at the third block", Transfer::kBlocks, kWrite, EFBIG, 2, 32768},
      {"room for part of the second block", Transfer::kBlocks, kWrite, 0, 20000, 20000},
      {"the disk full at the system's copy", Transfer::kSystemCopy, kCopy, ENOSPC, 0, 0},
      {"the quota full at the system's copy", Transfer::kSystemCopy, kCopy, EDQUOT, 0, 0},
      {"the file-size limit at the system's copy", Transfer::kSystemCopy, kCopy, EFBIG, 0, 0},
      {"room for part of the file, by the system's copy", Transfer::kSystemCopy, kCopy, 0, 20000, 20000},
      {"no room at all, by the system's copy", Transfer::kSystemCopy, kCopy, 0, 0, 0},
  };
  const std::string first = PatternBytes(40000, 1);
  StartWith("", {{"A.DAT", first}, {"B.DAT", "never reached"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCase(c.transfer);
    if (c.error != 0) {
      dos::host::FailNext(c.call, c.error, c.skip);
    } else {
      dos::host::LimitWriteRoom(c.skip);
    }
    EXPECT_EXIT(CopyAndReport("A:*.DAT"), ::testing::ExitedWithCode(101),
                CopierReport(101, "dos::CopyRest(source, destination"));
    EXPECT_EQ(testing::ReadFile(Target("A.DAT")), first.substr(0, c.kept));
    EXPECT_FALSE(fs::exists(Target("B.DAT")));
  }
}

// A failing read or write ends the run with its code and keeps what was
// written. After the system's copy fails, the blocks meet the fault again:
// a read's is 154, a write's 160.
TEST_F(CopierDeathTest, AFailedTransferEndsTheRunAndKeepsWhatWasWritten) {
  struct Case {
    const char* what;
    Transfer transfer;
    dos::host::Call call;  // the block call that fails with EIO
    int skip;              // block calls of the kind that go through before it
    int code;
    std::size_t kept;  // A.DAT's length afterwards
  };
  const Case cases[] = {
      {"the second block's write", Transfer::kBlocks, dos::host::Call::kWrite, 1, 160, 16384},
      {"the second block's read", Transfer::kBlocks, dos::host::Call::kRead, 1, 154, 16384},
      {"a write after the first piece", Transfer::kSystemCopy, dos::host::Call::kWrite, 0, 160, kPiece},
      {"a read after the first piece", Transfer::kSystemCopy, dos::host::Call::kRead, 0, 154, kPiece},
  };
  const std::string bytes = PatternBytes(2 * kPiece + 5, 3);
  StartWith("", {{"A.DAT", bytes}, {"B.DAT", "never reached"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartCase(c.transfer);
    // The system's copy fails at its second piece; the blocks take over.
    if (c.transfer == Transfer::kSystemCopy) dos::host::FailNext(dos::host::Call::kCopy, EIO, 1);
    dos::host::FailNext(c.call, EIO, c.skip);
    EXPECT_EXIT(CopyAndReport("A:*.DAT"), ::testing::ExitedWithCode(c.code),
                CopierReport(c.code, "dos::CopyRest(source, destination"));
    EXPECT_TRUE(WholeFile(Target("A.DAT")) == bytes.substr(0, c.kept)) << "not what was written";
    EXPECT_FALSE(fs::exists(Target("B.DAT")));
  }
}

// The close of the copy is where a write the system kept back can fail
// (EIO): a write fault, reported at that close, the bytes written kept.
TEST_F(CopierDeathTest, AFailedCloseOfTheCopyIsAWriteFault) {
  const std::string bytes = PatternBytes(3000, 5);
  StartWith("", {{"A.DAT", bytes}});
  for (Transfer t : kTransfers) {
    SCOPED_TRACE(NameOf(t));
    // The copy's close is the last close of a one-file copy: counted on a
    // run that succeeds, then made to fail on the next.
    StartCase(t);
    dos::host::FixClock(4000000000);
    CopyMatching("A:*.DAT", "c:\\orlax");
    ASSERT_EQ(IoResult(), 0);
    const auto closes = static_cast<int>(dos::host::CallCount(dos::host::Call::kClose));
    ASSERT_GT(closes, 0);
    StartCase(t);
    dos::host::FixClock(4000000000);
    dos::host::FailNext(dos::host::Call::kClose, EIO, closes - 1);
    EXPECT_EXIT(CopyAndReport("A:*.DAT"), ::testing::ExitedWithCode(160), CopierReport(160, "dos::Close(destination)"));
    EXPECT_TRUE(WholeFile(Target("A.DAT")) == bytes) << "not what was written";
  }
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
    EXPECT_EXIT(CopyAndReport("A:orlax.*"), ::testing::ExitedWithCode(c.code),
                CopierReport(c.code, "dos::OpenRead(source, source_name"));
    EXPECT_FALSE(fs::exists(Target("ORLAX.CFG")));
  }
}

}  // namespace
}  // namespace orlax::install
