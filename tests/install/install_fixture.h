// What the installer's tests share: files read and written whole, a drive
// table in a temporary directory (drive C: an empty hard disk, drive A: a
// link re-pointed to change the disk), the sample disk sets and what a run
// with the default answers makes of them, the keys as the terminal sends
// them and the texts the installer shows; for the tests of its logic the
// detached screen read back as text and the state each starts from. What
// the tests of the real program add is in install_e2e_fixture.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/checked_io.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"
#include "install/screen/screen.h"

namespace orlax::install::testing {

namespace fs = std::filesystem;

// ---- Files ----

// Relative path and bytes of each file, in name order.
using FileList = std::vector<std::pair<std::string, std::string>>;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from one file to the next and hold every byte value,
// so that a copy that drops, reorders or translates bytes shows.
inline std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131u + seed * 7u + i / 251u) & 0xFFu);
  return bytes;
}

// The regular files below dir, by path relative to it, with their bytes.
inline FileList FilesBelow(const fs::path& dir) {
  FileList files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.emplace_back(fs::relative(entry.path(), dir).string(), ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every directory below dir, relative to it, in order.
inline std::vector<std::string> DirsBelow(const fs::path& dir) {
  std::vector<std::string> dirs;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) dirs.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// ---- The drive table ----

struct DiskFile {
  std::string name;
  std::string bytes;
};

// A drive table in a temporary directory: drives/c a link to the empty
// hard disk hd/, drives/a (once a disk is inserted) a link to a disk.
// Directory disks made with MakeDisk live in disks/. Everything goes when
// it is removed or ends.
class TempDriveTable {
 public:
  TempDriveTable() = default;
  ~TempDriveTable() { Remove(); }
  TempDriveTable(const TempDriveTable&) = delete;
  TempDriveTable& operator=(const TempDriveTable&) = delete;

  // A new table below "<temp>/<prefix>-XXXXXX"; one made before goes first.
  void Make(const std::string& prefix) {
    Remove();
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) FAIL() << "mkdtemp failed for " << pattern;
    root_ = pattern;
    fs::create_directories(Table());
    fs::create_directories(root_ / "disks");
    fs::create_directories(HardDisk());
    fs::create_directory_symlink(HardDisk(), Table() / "c");
  }

  void Remove() {
    if (root_.empty()) return;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    root_.clear();
  }

  fs::path Root() const { return root_; }
  fs::path Table() const { return root_ / "drives"; }
  fs::path HardDisk() const { return root_ / "hd"; }
  fs::path Disk(const std::string& name) const { return root_ / "disks" / name; }

  // A directory disk with the given label (none when empty) and files.
  fs::path MakeDisk(const std::string& name, const std::string& label, const std::vector<DiskFile>& files) {
    const fs::path dir = Disk(name);
    fs::create_directories(dir);
    if (!label.empty()) WriteFile(dir / ".label", label + "\n");
    for (const DiskFile& file : files) WriteFile(dir / file.name, file.bytes);
    return dir;
  }

  // Puts the disk called name into drive A:; an empty name leaves the
  // drive without a disk (a link to nothing).
  void Insert(const std::string& name) { InsertPath(name.empty() ? root_ / "no-disk" : Disk(name)); }

  // Puts what is at path (a directory disk, an image, a stack) into drive
  // A: as `ln -sfn` does: the link is replaced in one step, so a program
  // looking at the drive meanwhile sees the old disk or the new one.
  void InsertPath(const fs::path& path) {
    const fs::path temporary = Table() / "a.new";
    fs::create_symlink(path, temporary);
    fs::rename(temporary, Table() / "a");
  }

 private:
  fs::path root_;
};

// ---- The sample disk sets ----

inline fs::path SampleDisk(const std::string& set, const std::string& disk) {
  return fs::path(ORLAX_SOURCE_DIR) / "samples" / set / disk;
}

// The record written at offset 10 of the configuration file: the length
// byte, the path, zeros up to 33 bytes.
inline std::string StoredRecord(const std::string& path) {
  std::string stored(33, '\0');
  stored[0] = static_cast<char>(path.size());
  stored.replace(1, path.size(), path);
  return stored;
}

// Where a sample file goes with the default answers: the program files
// (orlax.*, *.i, *.ii, *.iii) to c:\orlax, everything else to its objects
// directory.
inline std::string SampleDestination(const std::string& name) {
  const std::string ext = name.substr(name.find('.') + 1);
  const bool program = name.rfind("ORLAX.", 0) == 0 || ext == "I" || ext == "II" || ext == "III";
  return program ? "ORLAX/" + name : "ORLAX/OBJECTS/" + name;
}

// The hard disk after a run with the default answers over the given disks
// of a sample set: every file (not the ".label") where it goes, byte for
// byte, with the objects path written into the configuration file.
inline FileList SampleInstall(const std::string& set, const std::vector<std::string>& disks) {
  FileList expected;
  for (const std::string& disk : disks) {
    for (const auto& entry : fs::directory_iterator(SampleDisk(set, disk))) {
      const std::string name = entry.path().filename().string();
      if (name == ".label") continue;
      std::string bytes = ReadFile(entry.path());
      if (name == "ORLAX.CFG") bytes.replace(10, 33, StoredRecord("c:\\orlax\\objects\\"));
      expected.emplace_back(SampleDestination(name), bytes);
    }
  }
  std::sort(expected.begin(), expected.end());
  return expected;
}

// ---- Keys as the terminal sends them, and what the installer shows ----

inline constexpr const char* kEnter = "\r";
inline constexpr const char* kCtrlLeft = "\x1b[1;5D";
inline constexpr const char* kCtrlEnd = "\x1b[1;5F";
inline constexpr const char* kF1 = "\x1bOP";
// Empties the field being edited: cursor to its first column, cut there.
inline const std::string kEmptyField = std::string(kCtrlLeft) + kCtrlEnd;

inline constexpr const char* kProgramQuestion = "Directory name for ORLAX programs?";
inline constexpr const char* kObjectsQuestion = "Subdirectory for object files (optional)?";
inline constexpr const char* kConfirm = "If OK, press Y.  If NOT ok, press any other key.";
inline constexpr const char* kInsertPrompt = "Please insert another disk.  Then press any key.";

// ---- The installer's logic on the detached screen ----

// The detached screen's rows as text, trailing blanks cut, trailing empty
// rows dropped, joined by "\n".
inline std::string ScreenText() {
  std::string text;
  std::string pending_rows;
  for (int row = 1; row <= screen::WindowRows(); ++row) {
    std::string line;
    for (int col = 1; col <= screen::WindowCols(); ++col) line += screen::CellChar(col, row);
    line.erase(line.find_last_not_of(' ') + 1);
    pending_rows += line;
    if (!line.empty()) {
      text += pending_rows;
      pending_rows.clear();
    }
    pending_rows += '\n';
  }
  return text;
}

// The drive table the tests of the disk sequencing, the copier and the
// closing use, made when the test starts.
class TempDrives : public TempDriveTable {
 public:
  TempDrives() { Make("orlax-media"); }

  // Reads the table afresh (the test program lies on no drive, so the
  // program's drive, and the current one, is A:) and sets the dialogue's
  // answers to their defaults on C:, with both directories made.
  void Start() {
    ASSERT_EQ(dos::StartDrives(Table().c_str(), "/proc/self/exe"), dos::DrivesStart::kOk);
    SourceDrive = "A:";
    ProgramDir = "c:\\orlax";
    ObjectsDir = "c:\\orlax\\objects";
    fs::create_directories(HardDisk() / "ORLAX" / "OBJECTS");
  }
};

// The state every test of the installer's logic starts from: no pending
// code, checking on, no arranged host failures, a detached screen tall
// enough that no line of a whole set scrolls away, no key hook.
inline void ResetInstallerState() {
  static_cast<void>(IoResult());
  SetIoChecking(true);
  dos::host::ResetSeam();
  screen::StartDetached(80, 120);
  screen::SetKeysExhaustedHook(nullptr);
}

}  // namespace orlax::install::testing
