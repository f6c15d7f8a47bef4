// What the tests of the disk sequencing, the copier and the configuration
// record share: a drive table in a temporary directory with directory disks
// for drive A: (changed by re-pointing its link) and an empty hard disk C:,
// the detached screen read back as text, and files read and written whole.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/checked_io.h"
#include "install/dialogue.h"
#include "install/dos.h"
#include "install/dos_host.h"
#include "install/screen.h"

namespace orlax::install::testing {

namespace fs = std::filesystem;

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
inline std::vector<std::pair<std::string, std::string>> FilesBelow(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.emplace_back(fs::relative(entry.path(), dir).string(), ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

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

struct DiskFile {
  std::string name;
  std::string bytes;
};

// A temporary drive table: drive A: is a link to one of the disks made with
// MakeDisk, drive C: an empty hard disk. Everything goes when it ends.
class TempDrives {
 public:
  TempDrives() {
    std::string pattern = (fs::temp_directory_path() / "orlax-media-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
    fs::create_directories(root_ / "drives");
    fs::create_directories(root_ / "disks");
    fs::create_directories(HardDisk());
    fs::create_directory_symlink(HardDisk(), root_ / "drives" / "c");
  }
  ~TempDrives() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;

  fs::path Root() const { return root_; }
  fs::path Table() const { return root_ / "drives"; }
  fs::path HardDisk() const { return root_ / "hd"; }
  fs::path Disk(const std::string& name) const { return root_ / "disks" / name; }

  // A directory disk with the given label (none when empty) and files.
  fs::path MakeDisk(const std::string& name, const std::string& label, const std::vector<DiskFile>& files) {
    fs::path dir = Disk(name);
    fs::create_directories(dir);
    if (!label.empty()) WriteFile(dir / ".label", label + "\n");
    for (const DiskFile& file : files) WriteFile(dir / file.name, file.bytes);
    return dir;
  }

  // Puts the disk called name into drive A:, as `ln -sfn` would; an empty
  // name leaves the drive without a disk (a link to nothing).
  void Insert(const std::string& name) {
    fs::path link = root_ / "drives" / "a";
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_directory_symlink(name.empty() ? root_ / "no-disk" : Disk(name), link);
  }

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

 private:
  fs::path root_;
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
