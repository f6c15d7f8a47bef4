// Feeds the fuzzer's bytes to the readers of a directory disk's ".label"
// and a stack's ".stack": the bytes up to the first 0xFF are the label
// file of drive A:'s disk, the rest the list of the stack in drive B:,
// whose folder holds the disks d0 to d3, each labelled with its digit.
// The search for the label, the stack's disks one after another (as
// Ctrl+F4 changes them) and the list's lines by number are read.
// Checked besides the sanitizers: a label prints as at most 12 characters
// without a line end; a stack's listed path is one whole line, trimmed,
// neither empty nor a comment.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "common/checked_io.h"
#include "install/dos/disk.h"
#include "install/dos/dos.h"

namespace {

namespace fs = std::filesystem;
namespace dos = orlax::dos;

void Check(bool condition) {
  if (!condition) std::abort();
}

fs::path root;
int stack_fd = -1;

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The label drive shows: 0 with its printed name, or the search's code.
int LabelOf(char drive, std::string& name) {
  const char path[] = {drive, ':', '\\', '*', '.', '*', '\0'};
  dos::SearchRec rec;
  const int code = dos::FindFirst(path, dos::kAttrVolumeLabel, rec);
  name = std::string(rec.name.view());
  if (code == 0) {
    Check(!rec.name.empty() && rec.name.size() <= 12);
    Check(rec.name.view().find_first_of("\r\n") == std::string_view::npos);
  }
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "dos-label-stack-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root = pattern;
  fs::create_directories(root / "drives");
  fs::create_directories(root / "disk");
  for (int d = 0; d < 4; ++d) {
    const fs::path disk = root / "stack" / ("d" + std::to_string(d));
    fs::create_directories(disk);
    WriteBytes(disk / ".label", std::to_string(d) + "\n");
  }
  fs::create_directory_symlink(root / "disk", root / "drives" / "a");
  fs::create_directory_symlink(root / "stack", root / "drives" / "b");
  stack_fd = ::open((root / "stack").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (stack_fd < 0) std::abort();
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\xFF');
  const std::string_view label = bytes.substr(0, cut);
  const std::string_view stack = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  WriteBytes(root / "disk" / ".label", label);
  WriteBytes(root / "stack" / ".stack", stack);
  if (dos::StartDrives((root / "drives").c_str(), nullptr) != dos::DrivesStart::kOk) std::abort();

  std::string name;
  const int code = LabelOf('A', name);
  Check(code == 0 || code == dos::kNoMoreFiles);
  // No byte of the label's line can be lost before the first line end, up
  // to the eleven it keeps: an empty print comes only from an empty line.
  if (code != 0) {
    std::string_view line = label.substr(0, 64);
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = line.substr(0, line.find_first_of("\r\n")).substr(0, 11);
    Check(line.find_first_not_of(' ') == std::string_view::npos);
  }

  dos::detail::StackRead read;
  Check(dos::detail::ReadStack(stack_fd, 0, read) == 0 && read.is_stack);
  const int count = read.count;
  for (int index = 0; index < count && index < 8; ++index) {
    Check(dos::detail::ReadStack(stack_fd, index, read) == 0 && read.count == count);
    const std::string& path = read.path;
    Check(!path.empty() && path[0] != '#');
    Check(path.find('\n') == std::string::npos);
    Check(path.front() != ' ' && path.back() != ' ' && path.back() != '\r' && path.front() != '\t');
  }
  for (int turn = 0; turn < (count < 5 ? count + 1 : 5); ++turn) {
    (void)LabelOf('B', name);
    dos::NextStackedDisk();
  }
  static_cast<void>(orlax::IoResult());
  return 0;
}
