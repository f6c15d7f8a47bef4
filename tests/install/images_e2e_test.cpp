// Whole installations from disk images: the real install program in a
// pseudo-terminal, its drive A: a FAT image made here from a sample disk
// (mkfs.fat with the disk's label, the files put on with mcopy), or a stack
// of such images changed with Ctrl+F4. Each test looks at the screen, the
// files on the hard disk and the exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install_e2e_fixture.h"
#include "tests/fat/loop_device.h"
#include "tests/fat/made_images.h"
#include "tests/harness/term_harness.h"

namespace orlax::install {
namespace {

namespace fs = std::filesystem;
using namespace testing;  // the installer tests' shared helpers

constexpr const char* kCtrlF4 = "\x1b[1;5S";

fs::path Sample(const std::string& disk, const std::string& set = "four-disk") { return SampleDisk(set, disk); }

// The sample disk's files (not its ".label"), in reverse name order: the
// order they are put on the image, so that the image's own order is not the
// order of the names a directory disk would show.
std::vector<fs::path> SampleFiles(const std::string& disk, const std::string& set) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Sample(disk, set))) {
    if (entry.path().filename() != ".label") files.push_back(entry.path());
  }
  std::sort(files.rbegin(), files.rend());
  return files;
}

// Every file of the four sample disks where the default answers put it,
// with the objects path written into the configuration file.
FileList ExpectedInstall() { return SampleInstall("four-disk", {"disk1", "disk2", "disk3", "disk4"}); }

// The screen from "Copying from Disk 1" on, for the disks in the order 1,
// 3, 2, 4; the files of disk 1 in the order the image holds them.
const std::vector<std::string> kFourDiskTail = {"Copying from Disk 1",
                                                "Copying A:ORLAX.TXT",
                                                "Copying A:ORLAX.CFG",
                                                "Disk 1 currently in A: drive.",
                                                kInsertPrompt,
                                                "Copying from Disk 3",
                                                "Copying A:MAIN.AST",
                                                "Disk 3 currently in A: drive.",
                                                kInsertPrompt,
                                                "Copying from Disk 2",
                                                "Copying A:STARS.III",
                                                "Copying A:STARS.II",
                                                "Copying A:STARS.I",
                                                "Copying A:MESSIER.DSO",
                                                "Copying A:SATURN.RSM",
                                                "Copying A:LOCAL.OLX",
                                                "Disk 2 currently in A: drive.",
                                                kInsertPrompt,
                                                "Copying from Disk 4",
                                                "Copying A:HALLEY.CMT",
                                                "Copying A:MINOR.AST",
                                                "Copying A:TOOLS.EXE",
                                                "",
                                                "Install complete."};

class ImagesInstallTest : public InstallRunTest {
 protected:
  ImagesInstallTest() : InstallRunTest("orlax-images") {}

  void SetUp() override {
    ORLAX_REQUIRE_FAT_TOOLS();
    InstallRunTest::SetUp();
    if (!HasFatalFailure()) fs::create_directories(drives.Root() / "images");
  }

  fs::path Image(const std::string& name) const { return drives.Root() / "images" / name; }

  // A 1.44 MB image of the sample disk, labelled as the disk is.
  void MakeImage(const std::string& disk, const std::string& set = "four-disk") {
    std::string label = ReadFile(Sample(disk, set) / ".label");
    label = label.substr(0, label.find_first_of("\r\n"));
    std::string image = Image(disk + ".img").string();
    std::string log = (drives.Root() / "tools.log").string();
    ASSERT_TRUE(orlax::fat::made::RunTool({"mkfs.fat", "-n", label, "-C", image, "1440"}, log)) << ReadFile(log);
    for (const fs::path& file : SampleFiles(disk, set)) {
      ASSERT_TRUE(
          orlax::fat::made::RunTool({"mcopy", "-i", image, file.string(), "::" + file.filename().string()}, log))
          << ReadFile(log);
    }
  }

  void MakeSampleImages() {
    for (const char* disk : {"disk1", "disk2", "disk3", "disk4"}) {
      MakeImage(disk);
      if (HasFatalFailure()) return;
    }
  }

  // Puts what is at path into drive A:.
  void Insert(const fs::path& path) { drives.InsertPath(path); }
};

TEST_F(ImagesInstallTest, FourImagesChangedByRepointingTheDrive) {
  ASSERT_NO_FATAL_FAILURE(MakeSampleImages());
  Insert(Image("disk1.img"));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  int prompt = 0;
  for (const char* next : {"disk3.img", "disk2.img", "disk4.img"}) {
    ASSERT_TRUE(WaitForPrompt(++prompt));
    Insert(Image(next));
    term().Type(" ");
  }
  ExpectEndedWith(0);
  EXPECT_EQ(LinesFrom("Copying from Disk 1"), kFourDiskTail);
  EXPECT_EQ(FilesBelow(HardDisk()), ExpectedInstall());
}

TEST_F(ImagesInstallTest, AStackOfFourImagesChangedWithCtrlF4) {
  ASSERT_NO_FATAL_FAILURE(MakeSampleImages());
  fs::path stack = drives.Root() / "stack";
  fs::create_directories(stack / "set");
  for (const char* disk : {"disk1", "disk2", "disk3", "disk4"}) {
    fs::rename(Image(std::string(disk) + ".img"), stack / "set" / (std::string(disk) + ".img"));
  }
  std::ofstream(stack / ".stack") << "# the four-disk set, in the order they go in\n"
                                     "set/disk1.img\n"
                                     "\n"
                                     "set/disk3.img\n"
                                     "set/disk2.img\n"
                                     "set/disk4.img\n";
  Insert(stack);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));

  // The key changes the disk and is not a key of the installer's: the
  // prompt still waits for one.
  ASSERT_TRUE(WaitForPrompt(1));
  term().Type(kCtrlF4);
  EXPECT_FALSE(term().WaitFor([&] { return RowsWith(kInsertPrompt) > 1 || term().Contains("Copying from Disk 3"); },
                              "the installer taking Ctrl+F4 as its key", std::chrono::milliseconds(700)))
      << "Ctrl+F4 reached the installer";
  term().Type(" ");
  for (int prompt = 2; prompt <= 3; ++prompt) {
    ASSERT_TRUE(WaitForPrompt(prompt));
    term().Type(kCtrlF4);
    term().Type("x");
  }
  ExpectEndedWith(0);
  EXPECT_EQ(LinesFrom("Copying from Disk 1"), kFourDiskTail);
  EXPECT_EQ(FilesBelow(HardDisk()), ExpectedInstall());
}

// A floppy drive is a block device; a loop device over an image of the
// high-density disk stands for it, in the drive table and in a stack.
TEST_F(ImagesInstallTest, ALoopDeviceInstallsAsADriveAndAsAStackEntry) {
  ASSERT_NO_FATAL_FAILURE(MakeImage("disk1", "one-disk"));
  // The log outlives the temporary directories of both runs, so that the
  // device is always detached.
  const fs::path log = fs::temp_directory_path() / ("orlax-loop-" + std::to_string(::getpid()) + ".log");
  orlax::fat::made::LoopDevice loop(log.string());
  std::string why;
  if (!loop.Attach(Image("disk1.img").string(), why)) GTEST_SKIP() << "no loop device on this machine (" << why << ")";
  for (bool stacked : {false, true}) {
    SCOPED_TRACE(stacked ? "a stack entry" : "a drive");
    if (stacked) {
      Fresh();  // the device keeps its image open
      fs::create_directories(drives.Root() / "stack");
      std::ofstream(drives.Root() / "stack" / ".stack") << loop.path() << "\n";
      Insert(drives.Root() / "stack");
    } else {
      Insert(loop.path());
    }
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Answer("", ""));
    ExpectEndedWith(0);
    const std::vector<std::string> lines = LinesFrom("Copying from Disk 1");
    ASSERT_GE(lines.size(), 2u) << term().ScreenDump();
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"High density disk: only 1 disk needed.", "Install complete."}));
    EXPECT_EQ(FilesBelow(HardDisk()), SampleInstall("one-disk", {"disk1"}));
  }
  std::error_code ignored;
  fs::remove(log, ignored);
}

// An image that is no FAT volume, and one cut short, are unreadable disks:
// the installer shows them as Disk 0 and asks for another.
TEST_F(ImagesInstallTest, AnImageThatIsNotFatIsDiskZero) {
  ASSERT_NO_FATAL_FAILURE(MakeImage("disk1"));
  ASSERT_NO_FATAL_FAILURE(MakeImage("disk2"));
  std::ofstream(Image("notes.img")) << "These are notes, not a disk.\n";
  std::string whole = ReadFile(Image("disk2.img"));
  // Cut inside its first FAT: no volume at all (one cut later is read).
  std::ofstream(Image("cut.img"), std::ios::binary) << whole.substr(0, 1024);
  Insert(Image("disk1.img"));
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Answer("", ""));
  ASSERT_TRUE(WaitForPrompt(1));
  Insert(Image("notes.img"));
  term().Type(" ");
  ASSERT_TRUE(WaitForPrompt(2));
  Insert(Image("cut.img"));
  term().Type(" ");
  ASSERT_TRUE(WaitForPrompt(3));
  Insert(Image("disk2.img"));
  term().Type(" ");
  ASSERT_TRUE(term().WaitForText("Copying A:LOCAL.OLX"));
  ASSERT_TRUE(WaitForPrompt(4));
  term().Type("\x03");  // Ctrl-C: the rest of the set is not needed here
  ASSERT_TRUE(term().WaitForExit());
  EXPECT_EQ(term().ExitCode(), 255);
  EXPECT_EQ(LinesFrom("Disk 1 currently in A: drive."),
            (std::vector<std::string>{"Disk 1 currently in A: drive.", kInsertPrompt, "Disk 0 currently in A: drive.",
                                      kInsertPrompt, "Disk 0 currently in A: drive.", kInsertPrompt,
                                      "Copying from Disk 2", "Copying A:STARS.III", "Copying A:STARS.II",
                                      "Copying A:STARS.I", "Copying A:MESSIER.DSO", "Copying A:SATURN.RSM",
                                      "Copying A:LOCAL.OLX", "Disk 2 currently in A: drive.", kInsertPrompt, "^C"}));
}

}  // namespace
}  // namespace orlax::install
