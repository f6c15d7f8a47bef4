// The configuration record and the closing: the 33 stored bytes of the
// objects path, where they land in "orlax.cfg" and what stays of the rest of
// the file, the closing lines, and the run-time error report when the file
// or the program directory is missing.
#include "install/config_record.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/units.h"
#include "install/media.h"
#include "install_fixture.h"
#include "tests/common/source_place.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

std::string StoredForm(const ShortString<32>& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

TEST(ConfigRecordTest, ObjectsPathWithABackslashCutToThirtyTwo) {
  const std::string p31 = "c:\\orlax\\objects\\abcdefghijklmn";          // 31 characters
  const std::string p40 = "c:\\a-longer-objects-directory\\of-40-char";  // 40 characters
  ASSERT_EQ(p31.size(), 31u);
  ASSERT_EQ(p40.size(), 40u);
  struct Case {
    std::string objects_dir;
    std::string stored_path;
  };
  const Case cases[] = {
      {"c:\\orlax\\objects", "c:\\orlax\\objects\\"},  // length 17
      {p31, p31 + "\\"},                               // fills the record exactly
      {p40, p40.substr(0, 32)},                        // cut: the backslash is lost
      {"", "\\"},                                      // an emptied objects field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objects_dir);
    BuildConfigRecord(std::string(64, 'x'));  // a long path first: its characters must not linger
    BuildConfigRecord(c.objects_dir);
    EXPECT_EQ(StoredForm(ConfigRecord), StoredRecord(c.stored_path));
  }
}

class ClosingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetInstallerState();
    drives.MakeDisk("floppy", "1ORLAX", {});
    drives.Insert("floppy");
    drives.Start();
    CurrentDisk = 1;
  }

  fs::path Config() { return drives.HardDisk() / "ORLAX" / "ORLAX.CFG"; }

  TempDrives drives;
};

TEST_F(ClosingTest, TheRecordReplacesBytesTenToFortyTwoAndNothingElse) {
  struct Case {
    const char* what;
    std::size_t size_before;
    std::size_t size_after;
  };
  const Case cases[] = {
      {"64 bytes keep their length", 64, 64},
      {"43 bytes stay 43", 43, 43},
      {"20 bytes grow to 43", 20, 43},
      {"5 bytes grow to 43, zeros up to offset 10", 5, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ResetInstallerState();
    const std::string before = PatternBytes(c.size_before, 4);
    testing::WriteFile(Config(), before);
    dos::ChangeDir("A:\\");  // the closing must enter the program directory itself
    WriteConfigAndFinish();
    EXPECT_EQ(IoResult(), 0);

    std::string expected = before;
    expected.resize(c.size_after, '\0');
    expected.replace(10, 33, StoredRecord("c:\\orlax\\objects\\"));
    EXPECT_EQ(testing::ReadFile(Config()), expected);
  }
}

TEST_F(ClosingTest, ClosingLinesFollowAnEmptyLine) {
  struct Case {
    int current_disk;
    const char* lines;
  };
  const Case cases[] = {
      {4, "Copying A:T.EXE\n\nInstall complete."},
      {6, "Copying A:T.EXE\n\nInstall complete."},
      {7, "Copying A:T.EXE\n\nHigh density disk: only 1 disk needed.\nInstall complete."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current_disk);
    testing::ResetInstallerState();
    testing::WriteFile(Config(), PatternBytes(64, 5));
    screen::WriteLn("Copying A:T.EXE");
    CurrentDisk = static_cast<std::int16_t>(c.current_disk);
    WriteConfigAndFinish();
    EXPECT_EQ(ScreenText(), c.lines);
    EXPECT_EQ(screen::WhereX(), 1);
  }
}

TEST_F(ClosingTest, AnEmptiedProgramFieldUsesTheCurrentDirectory) {
  ProgramDir = "";
  ObjectsDir = "\\objects";
  testing::WriteFile(drives.Disk("floppy") / "ORLAX.CFG", PatternBytes(64, 6));
  WriteConfigAndFinish();
  EXPECT_EQ(testing::ReadFile(drives.Disk("floppy") / "ORLAX.CFG").substr(10, 33), StoredRecord("\\objects\\"));
}

using ClosingDeathTest = ClosingTest;

// The closing with standard output, where the report goes, sent to
// standard error for the death test's pattern.
void FinishAndReport() {
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  WriteConfigAndFinish();
}

std::string ClosingReport(int code, const char* statement) {
  return orlax::testing::ReportPatternAfter(code, units::kInstallConfig, "install/config_record.cpp", statement);
}

TEST_F(ClosingDeathTest, AMissingFileOrDirectoryEndsTheRun) {
  // No orlax.cfg: file not found.
  EXPECT_EXIT(FinishAndReport(), ::testing::ExitedWithCode(2), ClosingReport(2, "dos::OpenReadWrite(config"));
  EXPECT_FALSE(fs::exists(Config())) << "the file is not made";
  // A program directory that is gone: path not found.
  ProgramDir = "c:\\gone";
  EXPECT_EXIT(FinishAndReport(), ::testing::ExitedWithCode(3), ClosingReport(3, "dos::ChangeDir(ProgramDir"));
}

}  // namespace
}  // namespace orlax::install
