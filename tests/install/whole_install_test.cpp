// A whole installation in the test's own process, from the greeting to
// "Install complete.", over a drive table in a temporary directory and the
// detached screen: the same steps the install program takes, with the file
// services' failure seam, which only a test in the same process can reach,
// making the hard disk full in the middle of the copying.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "install/config_record.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"
#include "install/media.h"
#include "install/screen/screen.h"
#include "install_fixture.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

void OutOfKeys() { std::fprintf(stderr, "the installer waited for a key the test did not give\n"); }

// The screen from the line that starts with first, as ScreenText shows it.
std::string ScreenFrom(const std::string& first) {
  const std::string text = ScreenText();
  const std::size_t at = text.find(first);
  return at == std::string::npos ? text : text.substr(at);
}

// Each file's name and length, for messages that stay short.
std::vector<std::string> NamesAndSizes(const FileList& files) {
  std::vector<std::string> shown;
  for (const auto& [name, bytes] : files) shown.push_back(name + " " + std::to_string(bytes.size()));
  return shown;
}

// The high-density disk with files of one, three and two transfers: the
// disk fills up at the write the case names, which shortens that file and
// no other; every later file still arrives whole and the configuration
// record is still written.
TEST(WholeInstallWithSeam, AFullHardDiskShortensOneFileAndTheNextFollows) {
  struct Case {
    const char* what;
    int successful_writes_before;  // file writes that go through before the one that finds the disk full
    std::size_t stars_i;           // STARS.I's length afterwards (40000 bytes on the disk)
    std::size_t main_ast;          // MAIN.AST's length afterwards (20000 bytes on the disk)
    std::uint64_t writes;          // write calls in all, the failed one and the record's included
  };
  // The writes in order: ORLAX.CFG 1; STARS.I 2, 3, 4; STARS.II 5; MAIN.AST 6, 7.
  const Case cases[] = {
      // STARS.I's third block is never tried.
      {"the second block of a file", 2, 16384, 20000, 7},
      {"the last, short block of a file", 3, 32768, 20000, 8},
      // MAIN.AST is created and announced, and stays empty.
      {"the first block of the last file", 5, 40000, 0, 7},
  };
  const std::string cfg = PatternBytes(64, 21);
  const std::string stars_i = PatternBytes(40000, 22);
  const std::string stars_ii = PatternBytes(3000, 23);
  const std::string main_ast = PatternBytes(20000, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetInstallerState();
    screen::SetKeysExhaustedHook(OutOfKeys);
    TempDriveTable drives;
    drives.Make("orlax-whole-seam");
    drives.MakeDisk("disk7", "7ORLAX",
                    {{"ORLAX.CFG", cfg}, {"STARS.I", stars_i}, {"STARS.II", stars_ii}, {"MAIN.AST", main_ast}});
    drives.Insert("disk7");
    // The test program lies on no drive, so the program's drive is A:.
    ASSERT_EQ(dos::StartDrives(drives.Table().c_str(), "/proc/self/exe"), dos::DrivesStart::kOk);

    screen::FeedKeys(std::string(kEnter) + kEnter + "Y");
    StartInstaller();
    RunDirectoryDialogue();
    dos::host::FailNext(dos::host::Call::kWrite, ENOSPC, c.successful_writes_before);
    ASSERT_TRUE(CopyDiskSet());
    WriteConfigAndFinish();
    EXPECT_EQ(IoResult(), 0) << "a full disk is no error";
    EXPECT_EQ(dos::host::CallCount(dos::host::Call::kWrite), c.writes);

    EXPECT_EQ(ScreenFrom("Copying from Disk 1"),
              "Copying from Disk 1\n"
              "Copying A:ORLAX.CFG\n"
              "Copying A:STARS.I\n"
              "Copying A:STARS.II\n"
              "Copying A:MAIN.AST\n"
              "\n"
              "High density disk: only 1 disk needed.\n"
              "Install complete.");
    std::string cfg_after = cfg;
    cfg_after.replace(10, 33, StoredRecord("c:\\orlax\\objects\\"));
    const FileList expected = {{"ORLAX/OBJECTS/MAIN.AST", main_ast.substr(0, c.main_ast)},
                               {"ORLAX/ORLAX.CFG", cfg_after},
                               {"ORLAX/STARS.I", stars_i.substr(0, c.stars_i)},
                               {"ORLAX/STARS.II", stars_ii}};
    EXPECT_EQ(NamesAndSizes(FilesBelow(drives.HardDisk())), NamesAndSizes(expected));
    for (const auto& [name, bytes] : expected) {
      EXPECT_TRUE(ReadFile(drives.HardDisk() / name) == bytes) << name << ": not the bytes of the disk's file";
    }
    dos::host::ResetSeam();
  }
  screen::SetKeysExhaustedHook(nullptr);
}

}  // namespace
}  // namespace orlax::install
