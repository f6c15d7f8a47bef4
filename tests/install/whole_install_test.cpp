// A whole installation in the test's own process, from the greeting to
// "Install complete.", over a drive table in a temporary directory and the
// detached screen: the same steps the install program takes, with the file
// services' failure seam, which only a test in the same process can reach:
// the hard disk full in the middle of the copying, a flush that fails, a
// signal interrupting any one call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "install/config_record.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"
#include "install/media.h"
#include "install/screen/screen.h"
#include "install_fixture.h"
#include "tests/fat/made_images.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

void OutOfKeys() { std::fprintf(stderr, "the installer waited for a key the test did not give\n"); }

// Each file's name and length, for messages that stay short.
std::vector<std::string> NamesAndSizes(const FileList& files) {
  std::vector<std::string> shown;
  for (const auto& [name, bytes] : files) shown.push_back(name + " " + std::to_string(bytes.size()));
  return shown;
}

// The high-density disk with files of one, three and two transfers. The
// writes in order: ORLAX.CFG 1; STARS.I 2, 3, 4; STARS.II 5; MAIN.AST 6, 7;
// the configuration record 8.
class WholeInstallWithSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInstallerState();
    screen::SetKeysExhaustedHook(OutOfKeys);
    drives.Make("orlax-whole-seam");
    drives.MakeDisk("disk7", "7ORLAX",
                    {{"ORLAX.CFG", cfg}, {"STARS.I", stars_i}, {"STARS.II", stars_ii}, {"MAIN.AST", main_ast}});
    drives.Insert("disk7");
  }
  void TearDown() override {
    dos::host::ResetSeam();
    screen::SetKeysExhaustedHook(nullptr);
    SetCloseStandardIo(nullptr);
  }

  // The whole run on the detached screen, from the start of the drives;
  // arrange() runs first, so that it can reach every call of the run.
  template <typename Arrange>
  void Run(Arrange arrange) {
    arrange();
    // The test program lies on no drive, so the program's drive is A:.
    ASSERT_EQ(dos::StartDrives(drives.Table().c_str(), "/proc/self/exe"), dos::DrivesStart::kOk);
    screen::FeedKeys(std::string(kEnter) + kEnter + "Y");
    StartInstaller();
    RunDirectoryDialogue();
    ASSERT_TRUE(CopyDiskSet());
    WriteConfigAndFinish();
  }

  // For a run that ends through the run-time error report: the report
  // first writes the screen's last line to standard error, for the death
  // test to match.
  static void ShowLastLineOnError() {
    SetCloseStandardIo([] {
      const std::string text = ScreenText();
      const std::string last = "last line: " + text.substr(text.find_last_of('\n') + 1) + "\n";
      ssize_t ignored = ::write(STDERR_FILENO, last.data(), last.size());
      (void)ignored;
    });
  }

  // The whole set installed, and the record written.
  FileList Installed() const {
    std::string cfg_after = cfg;
    cfg_after.replace(10, 33, StoredRecord("c:\\orlax\\objects\\"));
    return {{"ORLAX/OBJECTS/MAIN.AST", main_ast},
            {"ORLAX/ORLAX.CFG", cfg_after},
            {"ORLAX/STARS.I", stars_i},
            {"ORLAX/STARS.II", stars_ii}};
  }

  void ExpectOnTheHardDisk(const FileList& expected) {
    const FileList found = FilesBelow(drives.HardDisk());
    EXPECT_EQ(NamesAndSizes(found), NamesAndSizes(expected));
    EXPECT_TRUE(found == expected) << "not the bytes of the disk's files";
  }

  const std::string cfg = PatternBytes(64, 21);
  const std::string stars_i = PatternBytes(40000, 22);
  const std::string stars_ii = PatternBytes(3000, 23);
  const std::string main_ast = PatternBytes(20000, 24);
  TempDriveTable drives;
};

using WholeInstallWithSeamDeathTest = WholeInstallWithSeam;

// The disk fills up at the write the case names: that file stays as long as
// the room allowed, the run ends with 101 right after its "Copying " line,
// no later file is made and the configuration record is not written.
TEST_F(WholeInstallWithSeamDeathTest, AFullHardDiskEndsTheRunWithAShortWrite) {
  struct Case {
    const char* what;
    int successful_writes_before;  // file writes that go through before the one that finds the disk full
    const char* last_line;         // the screen's last line when the run ends
    FileList kept;                 // the hard disk afterwards
  };
  const std::string cfg_copy = cfg;  // copied, but the record never written
  const Case cases[] = {
      {"the configuration file's only block", 0, "Copying A:ORLAX.CFG", {{"ORLAX/ORLAX.CFG", ""}}},
      {"the second block of a file",
       2,
       "Copying A:STARS.I",
       {{"ORLAX/ORLAX.CFG", cfg_copy}, {"ORLAX/STARS.I", stars_i.substr(0, 16384)}}},
      {"the last, short block of a file",
       3,
       "Copying A:STARS.I",
       {{"ORLAX/ORLAX.CFG", cfg_copy}, {"ORLAX/STARS.I", stars_i.substr(0, 32768)}}},
      {"the first block of the last file",
       5,
       "Copying A:MAIN.AST",
       {{"ORLAX/OBJECTS/MAIN.AST", ""},
        {"ORLAX/ORLAX.CFG", cfg_copy},
        {"ORLAX/STARS.I", stars_i},
        {"ORLAX/STARS.II", stars_ii}}},
      {"the configuration record",
       7,
       "Copying A:MAIN.AST",  // then the empty line, which the screen's text drops
       {{"ORLAX/OBJECTS/MAIN.AST", main_ast},
        {"ORLAX/ORLAX.CFG", cfg_copy},
        {"ORLAX/STARS.I", stars_i},
        {"ORLAX/STARS.II", stars_ii}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drives.HardDisk() / "ORLAX");
    ShowLastLineOnError();
    // Block by block, so that the writes counted are the blocks' writes (the
    // system's copy meets a full disk in the copier's tests and end to end).
    EXPECT_EXIT(Run([&] {
                  dos::host::UseCopyRange(false);
                  dos::host::FailNext(dos::host::Call::kWrite, ENOSPC, c.successful_writes_before);
                }),
                ::testing::ExitedWithCode(101), std::string("last line: ") + c.last_line + "\n");
    ExpectOnTheHardDisk(c.kept);
  }
}

// What the hook between two pieces of a copy does to drive A:: takes the
// disk away, once, while the first file is copied.
void (*take_disk_away)() = nullptr;
void TakeDiskAwayOnce() {
  if (take_disk_away == nullptr) return;
  void (*now)() = take_disk_away;
  take_disk_away = nullptr;
  now();
}

// The disk goes from the drive while the first mask's file is copied: that
// file is finished from the descriptor already open, and the next mask's
// search finds the drive not ready. That is a failed statement like any
// other: the run ends through the run-time error report with its code, no
// later file is made and the record is not written, rather than the later
// masks passing for ones that matched nothing and the run saying
// "Install complete.".
TEST_F(WholeInstallWithSeamDeathTest, ADiskTakenOutBetweenTwoMasksEndsTheRunWithItsCode) {
  ORLAX_REQUIRE_FAT_TOOLS();
  const fs::path image = drives.Root() / "disk7.img";
  const std::string log = (drives.Root() / "tools.log").string();
  ASSERT_TRUE(orlax::fat::made::RunTool({"mkfs.fat", "-n", "7ORLAX", "-C", image.string(), "1440"}, log)) << log;
  for (const char* name : {"ORLAX.CFG", "STARS.I", "STARS.II", "MAIN.AST"}) {
    ASSERT_TRUE(orlax::fat::made::RunTool(
        {"mcopy", "-i", image.string(), (drives.Disk("disk7") / name).string(), std::string("::") + name}, log));
  }
  static TempDriveTable* table = nullptr;
  table = &drives;
  struct Case {
    const char* what;
    fs::path disk;       // what drive A: holds
    void (*take)();      // how it goes
    void (*put_back)();  // and comes back for the next case
  };
  const Case cases[] = {
      {"the directory disk renamed", drives.Disk("disk7"),
       [] { fs::rename(table->Disk("disk7"), table->Disk("disk7.gone")); },
       [] { fs::rename(table->Disk("disk7.gone"), table->Disk("disk7")); }},
      {"the drive's link pointed at nothing", drives.Disk("disk7"), [] { table->Insert(""); }, [] {}},
      {"the image renamed", image, [] { fs::rename(table->Root() / "disk7.img", table->Root() / "disk7.gone"); },
       [] { fs::rename(table->Root() / "disk7.gone", table->Root() / "disk7.img"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drives.HardDisk() / "ORLAX");
    drives.InsertPath(c.disk);
    ShowLastLineOnError();
    EXPECT_EXIT(Run([&] {
                  take_disk_away = c.take;
                  dos::SetBetweenPieces(TakeDiskAwayOnce);
                }),
                ::testing::ExitedWithCode(152), "last line: Copying A:ORLAX.CFG\n");
    c.put_back();
    // The configuration file as it came from the disk: copied, the record
    // never written into it.
    ExpectOnTheHardDisk({{"ORLAX/ORLAX.CFG", cfg}});
  }
  dos::SetBetweenPieces(nullptr);
}

// The record is written and closed, but the hard disk cannot flush what it
// holds: a write fault, and nothing more is said.
TEST_F(WholeInstallWithSeamDeathTest, AFailedFlushOfTheHardDiskIsAWriteFault) {
  for (int error : {EIO, ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error);
    ShowLastLineOnError();
    EXPECT_EXIT(Run([&] { dos::host::FailNext(dos::host::Call::kSync, error); }), ::testing::ExitedWithCode(160),
                "last line: Copying A:MAIN.AST\n");
  }
  // Without the failure the same run flushes the one hard disk once.
  Run([] {});
  EXPECT_EQ(IoResult(), 0);
  EXPECT_EQ(dos::host::CallCount(dos::host::Call::kSync), 1u);
  EXPECT_NE(ScreenText().find("Install complete."), std::string::npos);
  ExpectOnTheHardDisk(Installed());
}

// The flags of the configuration file cannot be read, or not set: its open
// fails with a code, and the record is never written into a file whose
// flags are unknown.
TEST_F(WholeInstallWithSeamDeathTest, AFailedFlagChangeFailsTheOpenAndNothingIsWritten) {
  Run([] {});
  ASSERT_EQ(IoResult(), 0);
  // The configuration file's open is the last to read and set flags.
  const auto made = static_cast<int>(dos::host::CallCount(dos::host::Call::kFcntl));
  struct Case {
    const char* what;
    int skip;
    int error;
    int code;
  };
  const Case cases[] = {{"reading the flags", made - 2, EBADF, 5}, {"setting them", made - 1, EINVAL, 162}};
  FileList copied = Installed();
  copied[1].second = cfg;  // ORLAX/ORLAX.CFG as it came from the disk
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetInstallerState();
    screen::SetKeysExhaustedHook(OutOfKeys);
    fs::remove_all(drives.HardDisk() / "ORLAX");
    ShowLastLineOnError();
    EXPECT_EXIT(Run([&] { dos::host::FailNext(dos::host::Call::kFcntl, c.error, c.skip); }),
                ::testing::ExitedWithCode(c.code), "last line: Copying A:MAIN.AST\n");
    ExpectOnTheHardDisk(copied);
  }
}

// A signal that interrupts any one call of the run, at any point of it,
// changes nothing: the screen, the hard disk and the result are those of
// the run without it.
TEST_F(WholeInstallWithSeam, AnInterruptedCallIsMadeAgainAndChangesNothing) {
  // A clock far ahead of the directories' timestamps, so that every run
  // keeps the same directory listings and makes the same calls.
  constexpr std::int64_t kFarAhead = 4'000'000'000;
  Run([] { dos::host::FixClock(kFarAhead); });
  ASSERT_EQ(IoResult(), 0);
  const std::string screen_text = ScreenText();
  ASSERT_NE(screen_text.find("Install complete."), std::string::npos);
  const FileList installed = FilesBelow(drives.HardDisk());
  ASSERT_EQ(installed, Installed());
  std::uint64_t calls[static_cast<int>(dos::host::Call::kCount)] = {};
  for (int k = 0; k < static_cast<int>(dos::host::Call::kCount); ++k)
    calls[k] = dos::host::CallCount(static_cast<dos::host::Call>(k));

  struct Kind {
    const char* what;
    dos::host::Call call;
  };
  const Kind kinds[] = {
      {"open", dos::host::Call::kOpen},
      {"stat", dos::host::Call::kStat},
      {"directory read", dos::host::Call::kReadDir},
      {"read (the label's too)", dos::host::Call::kRead},
      {"write", dos::host::Call::kWrite},
      {"seek", dos::host::Call::kSeek},
      {"mkdir", dos::host::Call::kMakeDir},
      {"fcntl", dos::host::Call::kFcntl},
      {"flush", dos::host::Call::kSync},
      {"system copy", dos::host::Call::kCopy},
  };
  for (const Kind& k : kinds) {
    const std::uint64_t made = calls[static_cast<int>(k.call)];
    ASSERT_GT(made, 0u) << k.what << ": the run makes no such call";
    // The first call of the kind, one in the middle and the last.
    for (std::uint64_t skip : {std::uint64_t{0}, made / 2, made - 1}) {
      SCOPED_TRACE(std::string(k.what) + ", after " + std::to_string(skip) + " calls");
      ResetInstallerState();
      screen::SetKeysExhaustedHook(OutOfKeys);
      fs::remove_all(drives.HardDisk() / "ORLAX");
      Run([&] {
        dos::host::FixClock(kFarAhead);
        dos::host::FailNext(k.call, EINTR, static_cast<int>(skip));
      });
      EXPECT_EQ(IoResult(), 0);
      EXPECT_EQ(ScreenText(), screen_text);
      EXPECT_EQ(FilesBelow(drives.HardDisk()), installed);
      EXPECT_EQ(dos::host::CallCount(k.call), made + 1) << "the interrupted call was made again";
    }
  }
}

}  // namespace
}  // namespace orlax::install
