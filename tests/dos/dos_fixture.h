// A drive table in a fresh temporary directory, for the file-services tests:
// disks are real directories, drives are links to them, and the seam's
// arranged failures, the pending code and the drive state start clean.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/checked_io.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"

namespace orlax::dos::testing {

namespace fs = std::filesystem;

using List = std::vector<std::string>;

// All names a search returns, in order; "!code" when search first fails.
inline List Names(std::string_view path, std::uint8_t attr) {
  List names;
  SearchRec rec;
  int code = FindFirst(path, attr, rec);
  if (code != 0) return {"!" + std::to_string(code)};
  while (code == 0) {
    names.emplace_back(rec.name.view());
    code = FindNext(rec);
  }
  EXPECT_EQ(code, kNoMoreFiles);
  EXPECT_EQ(FindNext(rec), kNoMoreFiles);  // stays at the end
  return names;
}

// The code OpenRead leaves for name, and the contents (read in one block of
// up to 256 bytes) when it opened.
inline std::string ContentsOf(std::string_view name, int& code) {
  File f;
  OpenRead(f, name);
  code = IoResult();
  if (code != 0) return "";
  char buffer[256];
  std::uint16_t got = 0;
  BlockRead(f, buffer, sizeof buffer, &got);
  Close(f);
  EXPECT_EQ(IoResult(), 0);
  return std::string(buffer, got);
}

// One host entry to make on a disk: a file with its contents, or a
// directory when contents is nullptr. Parent directories are made as needed.
struct HostEntry {
  const char* path;
  const char* contents;
};

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orlax_dos_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    table_ = base_ / "drives";
    fs::create_directories(table_);
    host::ResetSeam();
    IoResult();
  }

  void TearDown() override {
    host::ResetSeam();
    IoResult();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // Makes the disk directory base/name and points drive letter at it.
  fs::path AddDisk(char letter, const std::string& name, const std::string& label = "") {
    fs::path disk = base_ / name;
    fs::create_directories(disk);
    if (!label.empty()) Write(disk / ".label", label + "\n");
    Point(letter, name);
    return disk;
  }

  // Points drive letter at base/name (which need not exist), as a user would
  // with `ln -sfn`.
  void Point(char letter, const std::string& name) {
    fs::path entry = table_ / std::string(1, letter);
    std::error_code ignored;
    fs::remove(entry, ignored);
    fs::create_symlink(base_ / name, entry);
  }

  void Start(const std::string& exe = "") {
    ASSERT_EQ(StartDrives(table_.c_str(), exe.empty() ? nullptr : exe.c_str()), DrivesStart::kOk);
  }

  // Makes each entry beneath the host directory disk.
  static void Make(const fs::path& disk, std::initializer_list<HostEntry> entries) {
    for (const HostEntry& e : entries) {
      if (e.contents == nullptr) {
        fs::create_directories(disk / e.path);
      } else {
        Write(disk / e.path, e.contents);
      }
    }
  }

  static void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path base_;
  fs::path table_;
};

}  // namespace orlax::dos::testing
