// Whole installations from disk images: the real install program in a
// pseudo-terminal, its drive A: a FAT image made here from a sample disk
// (mkfs.fat with the disk's label, the files put on with mcopy), or a stack
// of such images changed with Ctrl+F4. Each test looks at the screen, the
// files on the hard disk and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/fat/made_images.h"
#include "tests/harness/term_harness.h"

#ifdef ORLAX_INSTALL_BIN

namespace {

namespace fs = std::filesystem;
using orlax::testing::TermSession;

constexpr const char* kInsertPrompt = "Please insert another disk.  Then press any key.";
constexpr const char* kCtrlF4 = "\x1b[1;5S";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using FileList = std::vector<std::pair<std::string, std::string>>;  // relative path, bytes

FileList FilesBelow(const fs::path& dir) {
  FileList files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.emplace_back(fs::relative(entry.path(), dir).string(), ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

fs::path Sample(const std::string& disk) { return fs::path(ORLAX_SOURCE_DIR) / "samples" / "four-disk" / disk; }

// The sample disk's files (not its ".label"), in reverse name order: the
// order they are put on the image, so that the image's own order is not the
// order of the names a directory disk would show.
std::vector<fs::path> SampleFiles(const std::string& disk) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Sample(disk))) {
    if (entry.path().filename() != ".label") files.push_back(entry.path());
  }
  std::sort(files.rbegin(), files.rend());
  return files;
}

// Every file of the four sample disks where the default answers put it,
// with the objects path written into the configuration file.
FileList ExpectedInstall() {
  FileList expected;
  for (const char* disk : {"disk1", "disk2", "disk3", "disk4"}) {
    for (const fs::path& file : SampleFiles(disk)) {
      std::string name = file.filename().string();
      std::string bytes = ReadFile(file);
      std::string ext = name.substr(name.find('.') + 1);
      bool program = name.rfind("ORLAX.", 0) == 0 || ext == "I" || ext == "II" || ext == "III";
      if (name == "ORLAX.CFG") {
        std::string record(33, '\0');
        std::string path = "c:\\orlax\\objects\\";
        record[0] = static_cast<char>(path.size());
        record.replace(1, path.size(), path);
        bytes.replace(10, 33, record);
      }
      expected.emplace_back(program ? "ORLAX/" + name : "ORLAX/OBJECTS/" + name, bytes);
    }
  }
  std::sort(expected.begin(), expected.end());
  return expected;
}

// The screen from "Copying from Disk 1" on, for the disks in the order 1,
// 3, 2, 4; the files of disk 1 in the order the image holds them.
const std::vector<std::string> kFourDiskTail = {
    "Copying from Disk 1", "Copying A:ORLAX.TXT", "Copying A:ORLAX.CFG", "Disk 1 currently in A: drive.",
    kInsertPrompt, "Copying from Disk 3", "Copying A:MAIN.AST", "Disk 3 currently in A: drive.", kInsertPrompt,
    "Copying from Disk 2", "Copying A:STARS.III", "Copying A:STARS.II", "Copying A:STARS.I",
    "Copying A:MESSIER.DSO", "Copying A:SATURN.RSM", "Copying A:LOCAL.OLX", "Disk 2 currently in A: drive.",
    kInsertPrompt, "Copying from Disk 4", "Copying A:HALLEY.CMT", "Copying A:MINOR.AST", "Copying A:TOOLS.EXE", "",
    "Install complete."};

class ImagesInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORLAX_REQUIRE_FAT_TOOLS();
    std::string pattern = (fs::temp_directory_path() / "orlax-images-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "drives");
    fs::create_directories(root_ / "images");
    fs::create_directories(HardDisk());
    fs::create_directory_symlink(HardDisk(), root_ / "drives" / "c");
    session_ = std::make_unique<TermSession>(80, 70);
  }
  void TearDown() override {
    session_.reset();  // ends a program still running before its disks go
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  fs::path HardDisk() const { return root_ / "hd"; }
  fs::path Image(const std::string& name) const { return root_ / "images" / name; }

  // A 1.44 MB image of the sample disk, labelled as the disk is.
  void MakeImage(const std::string& disk) {
    std::string label = ReadFile(Sample(disk) / ".label");
    label = label.substr(0, label.find_first_of("\r\n"));
    std::string image = Image(disk + ".img").string();
    std::string log = (root_ / "tools.log").string();
    ASSERT_TRUE(orlax::fat::made::RunTool({"mkfs.fat", "-n", label, "-C", image, "1440"}, log)) << ReadFile(log);
    for (const fs::path& file : SampleFiles(disk)) {
      ASSERT_TRUE(orlax::fat::made::RunTool({"mcopy", "-i", image, file.string(), "::" + file.filename().string()},
                                            log))
          << ReadFile(log);
    }
  }

  void MakeSampleImages() {
    for (const char* disk : {"disk1", "disk2", "disk3", "disk4"}) MakeImage(disk);
  }

  // Puts what is at path into drive A: as `ln -sfn` does.
  void Insert(const fs::path& path) {
    fs::path temporary = root_ / "drives" / "a.new";
    fs::create_symlink(path, temporary);
    fs::rename(temporary, root_ / "drives" / "a");
  }

  // Starts the installer and accepts the default directories.
  void StartAndAnswer() {
    std::vector<std::string> env = TermSession::DefaultEnvironment();
    env.push_back("ORLAX_DRIVES=" + (root_ / "drives").string());
    ASSERT_TRUE(term().Start(ORLAX_INSTALL_BIN, {}, env, root_.string()));
    ASSERT_TRUE(term().WaitForText("Directory name for ORLAX programs?"));
    term().Type("\r");
    ASSERT_TRUE(term().WaitForText("Subdirectory for object files (optional)?"));
    term().Type("\r");
    ASSERT_TRUE(term().WaitForText("If OK, press Y."));
    term().Type("y");
  }

  int RowsWith(const std::string& text) const {
    int n = 0;
    for (int row = 1; row <= term().rows(); ++row) n += term().Row(row).find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  ::testing::AssertionResult WaitForPrompt(int count) {
    return term().WaitFor([&] { return RowsWith(kInsertPrompt) >= count; }, "insert prompt " + std::to_string(count));
  }

  std::vector<std::string> LinesFrom(const std::string& first) const {
    std::vector<std::string> lines;
    int last = term().rows();
    while (last > 0 && term().RowTrimmed(last).empty()) --last;
    bool on = false;
    for (int row = 1; row <= last; ++row) {
      std::string line = term().RowTrimmed(row);
      if (!on && line.rfind(first, 0) == 0) on = true;
      if (on) lines.push_back(line);
    }
    return lines;
  }

  TermSession& term() const { return *session_; }

  fs::path root_;
  std::unique_ptr<TermSession> session_;
};

TEST_F(ImagesInstallTest, FourImagesChangedByRepointingTheDrive) {
  MakeSampleImages();
  Insert(Image("disk1.img"));
  StartAndAnswer();
  int prompt = 0;
  for (const char* next : {"disk3.img", "disk2.img", "disk4.img"}) {
    ASSERT_TRUE(WaitForPrompt(++prompt));
    Insert(Image(next));
    term().Type(" ");
  }
  ASSERT_TRUE(term().WaitForExit());
  EXPECT_EQ(term().ExitCode(), 0) << term().ScreenDump();
  EXPECT_EQ(LinesFrom("Copying from Disk 1"), kFourDiskTail);
  EXPECT_EQ(FilesBelow(HardDisk()), ExpectedInstall());
}

TEST_F(ImagesInstallTest, AStackOfFourImagesChangedWithCtrlF4) {
  MakeSampleImages();
  fs::path stack = root_ / "stack";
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
  StartAndAnswer();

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
  ASSERT_TRUE(term().WaitForExit());
  EXPECT_EQ(term().ExitCode(), 0) << term().ScreenDump();
  EXPECT_EQ(LinesFrom("Copying from Disk 1"), kFourDiskTail);
  EXPECT_EQ(FilesBelow(HardDisk()), ExpectedInstall());
}

// An image that is no FAT volume, and one cut short, are unreadable disks:
// the installer shows them as Disk 0 and asks for another.
TEST_F(ImagesInstallTest, AnImageThatIsNotFatIsDiskZero) {
  MakeImage("disk1");
  MakeImage("disk2");
  std::ofstream(Image("notes.img")) << "These are notes, not a disk.\n";
  std::string whole = ReadFile(Image("disk2.img"));
  std::ofstream(Image("cut.img"), std::ios::binary) << whole.substr(0, whole.size() / 3);
  Insert(Image("disk1.img"));
  StartAndAnswer();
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

#endif  // ORLAX_INSTALL_BIN
