// Runs the whole installer on the fuzzer's bytes: a drive table made in a
// temporary folder (directory disks with their labels and files, disk
// images, a stack of disks, links, what the hard disk holds already), the
// keys typed on the detached screen, and the greeting, the directory
// dialogue, the copying of a disk set and the closing, as the program
// takes them. Ctrl-Break when the keys run out ends a run that waits for a
// disk; it and the run-time error report end through the end-of-process
// seam, which comes back here. The folder goes after each input, and so
// does every file the run left open.
//
// The input is sections, each starting at a line "@<word> <name>"; the
// bytes before the first are the keys. A key section may be split by a
// 0xFF byte into pieces, each fed only when the installer has read every
// key before it, so that Ctrl+F4 (the next disk of the stack) comes while
// it waits:
//   @disk NAME    a directory disk disks/NAME, its ".label" the body
//                 (none when the body is empty); later files go onto it
//   @file PATH    a file of the last disk, its bytes the body
//   @dir PATH     a directory of the last disk
//   @link PATH    a link on the last disk to the body's first line (made
//                 relative, never above the folder)
//   @image NAME   a disk image disks/NAME, its bytes the body
//   @stack        ".stack" of the stack disks/ itself, the body its lines
//                 (each a name in disks/: slashes and ".." dropped)
//   @drive X      drive X of the table leads to disks/<body's first line>
//   @hd PATH      a file already on the hard disk (an empty body a
//                 directory)
// Drive A: holds the stack when there is one, else the first disk made;
// drive C: is the hard disk.
//
// Checked besides the sanitizers: the run ends normally, by Ctrl-Break
// (255) or by a run-time error report with one of the file codes; nothing
// appears in the folder beside the table, the disks and the hard disk
// (nothing of a disk leads out of it).

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/temp_folder.h"
#include "install/config_record.h"
#include "install/dialogue.h"
#include "install/dos/disk.h"
#include "install/dos/dos.h"
#include "install/media.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"

namespace {

namespace fs = std::filesystem;
using namespace orlax;
using fuzz_support::Check;
using fuzz_support::ConfinedStack;
using fuzz_support::FirstLine;
using fuzz_support::HostName;
using fuzz_support::HostPath;
using fuzz_support::kMaxSections;
using fuzz_support::LinkOf;
using fuzz_support::OpenDescriptors;
using fuzz_support::TakeSection;
using fuzz_support::WriteBytes;

struct ProcessEnded {
  int code;
};

void BackToTheFuzzer(int exit_code) { throw ProcessEnded{exit_code}; }

constexpr std::size_t kMaxKeyBytes = 2048;    // the detached screen holds 4096 keys

fs::path idle_table;  // an empty table, held while no input runs

// A link's target as the body gives it, but relative and with no more ".."
// than lead back to the folder: what a disk holds must not lead out of it,
// and a fault of that rule shows as an entry in the folder, not as a write
// anywhere on the host.
std::string ConfinedTarget(std::string_view target, int depth_below_folder) {
  std::string out;
  int ups = 0;
  while (!target.empty()) {
    const std::size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (part.empty()) continue;
    if (part == ".." && ++ups > depth_below_folder) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out.empty() ? std::string(".") : out;
}

// The keys, in pieces fed one at a time as the installer runs out.
std::vector<std::string_view> key_pieces;
std::size_t next_piece = 0;

void FeedNextPiece() {
  if (next_piece < key_pieces.size()) screen::FeedKeys(key_pieces[next_piece++]);
}

// Ctrl+F4 changes the disk of every stacked drive, as the program's own
// key filter does.
bool PlatformKey(screen::Keystroke key) {
  if (key.ch != 0 || key.scan != screen::keys::scan::kCtrlF4) return false;
  dos::NextStackedDisk();
  return true;
}

struct Layout {
  fs::path root;
  std::string first_disk;
  bool stack = false;
};

void MakeDisks(const Layout& layout, std::string_view sections) {
  const fs::path disks = layout.root / "disks";
  fs::path disk;  // the last disk made
  std::error_code ignored;
  int count = 0;
  while (!sections.empty() && count < kMaxSections) {
    ++count;
    const auto [word, name, body] = TakeSection(sections);
    if (word == "disk") {
      disk = disks / HostName(name, count);
      fs::create_directories(disk, ignored);
      if (!body.empty()) WriteBytes(disk / ".label", body);
    } else if (word == "file" && !disk.empty()) {
      WriteBytes(disk / HostPath(name, count), body);
    } else if (word == "dir" && !disk.empty()) {
      fs::create_directories(disk / HostPath(name, count), ignored);
    } else if (word == "link" && !disk.empty()) {
      const fs::path link = disk / HostPath(name, count);
      fs::create_directories(link.parent_path(), ignored);
      const int depth = static_cast<int>(std::distance(layout.root.begin(), layout.root.end()));
      const int link_depth = static_cast<int>(std::distance(link.parent_path().begin(), link.parent_path().end()));
      fs::create_symlink(ConfinedTarget(FirstLine(body), link_depth - depth), link, ignored);
    } else if (word == "image") {
      WriteBytes(disks / HostName(name, count), body);
    } else if (word == "stack") {
      WriteBytes(disks / ".stack", ConfinedStack(body));
    } else if (word == "drive" && name.size() == 1 && name[0] != '/' && name[0] != '\0' && name[0] != '.') {
      fs::create_symlink(disks / HostName(FirstLine(body), count), layout.root / "drives" / std::string(name), ignored);
    } else if (word == "hd") {
      const fs::path at = layout.root / "hd" / HostPath(name, count);
      if (body.empty()) {
        fs::create_directories(at, ignored);
      } else {
        WriteBytes(at, body);
      }
    }
  }
}

std::set<std::string> TopLevel(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root)) names.insert(entry.path().filename().string());
  return names;
}

// Everything the run may have left: files of images and of the host still
// open (a run ended by a report in the middle of a copy), the table held.
void CloseWhatTheRunLeft(const std::set<int>& open_before) {
  for (int slot = 0; slot < 64; ++slot) {
    dos::File leftover{orlax::dos::detail::kImageHandleBase + slot};
    dos::Close(leftover);
  }
  IoResult();
  if (dos::StartDrives(idle_table.c_str(), nullptr) != dos::DrivesStart::kOk) std::abort();
  const std::string idle = fs::canonical(idle_table).string();
  for (int fd : OpenDescriptors()) {
    // Only files and folders: a pipe may be the sanitizers' symbolizer.
    const std::string link = LinkOf(fd);
    if (open_before.count(fd) == 0 && link.substr(0, 1) == "/" && link != idle) ::close(fd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The report line goes straight to standard output; keep it out of the
  // fuzzer's log.
  const int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, STDOUT_FILENO);
  SetEndProcess(BackToTheFuzzer);
  // Held to the end of the process, removed at its exit.
  static const fuzz_support::TempFolder idle_folder("install-run-fuzz-idle");
  idle_table = idle_folder.path();
  if (dos::StartDrives(idle_table.c_str(), nullptr) != dos::DrivesStart::kOk) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view keys = bytes;
  std::string_view sections;
  if (bytes.substr(0, 1) == "@") {
    keys = {};
    sections = bytes.substr(1);
  } else if (const std::size_t at = bytes.find("\n@"); at != std::string_view::npos) {
    keys = bytes.substr(0, at);
    sections = bytes.substr(at + 2);
  }
  keys = keys.substr(0, kMaxKeyBytes);
  key_pieces.clear();
  next_piece = 0;
  while (!keys.empty()) {
    const std::size_t cut = keys.find('\xFF');
    key_pieces.push_back(keys.substr(0, cut));
    keys = cut == std::string_view::npos ? std::string_view() : keys.substr(cut + 1);
  }

  // What is open before the run (the fuzzer's own files among them) stays.
  const std::set<int> open_before = OpenDescriptors();
  const fuzz_support::TempFolder folder("install-run-fuzz");
  Layout layout;
  layout.root = folder.path();
  fs::create_directories(layout.root / "drives");
  fs::create_directories(layout.root / "disks");
  fs::create_directories(layout.root / "hd");
  fs::create_directory_symlink(layout.root / "hd", layout.root / "drives" / "c");
  MakeDisks(layout, sections);
  std::error_code ignored;
  if (!fs::exists(layout.root / "drives" / "a", ignored) && !fs::is_symlink(layout.root / "drives" / "a", ignored)) {
    fs::path a = layout.root / "disks";
    if (!fs::exists(a / ".stack")) {
      a = layout.root / "no-disk";
      for (const auto& entry : fs::directory_iterator(layout.root / "disks")) {
        if (a.filename() == "no-disk" || entry.path() < a) a = entry.path();
      }
    }
    fs::create_symlink(a, layout.root / "drives" / "a", ignored);
  }
  const std::set<std::string> top_before = TopLevel(layout.root);

  IoResult();
  SetIoChecking(true);
  screen::StartDetached(80, 25);
  screen::SetKeyFilter(PlatformKey);
  screen::SetKeysExhaustedHook(FeedNextPiece);
  int code = 0;
  try {
    if (dos::StartDrives((layout.root / "drives").c_str(), nullptr) != dos::DrivesStart::kOk) std::abort();
    FeedNextPiece();
    install::StartInstaller();
    install::RunDirectoryDialogue();
    if (install::CopyDiskSet()) install::WriteConfigAndFinish();
  } catch (const ProcessEnded& ended) {
    code = ended.code;
  }
  // 255 is the Ctrl-Break; the others are the file services' codes the
  // run-time error report carries.
  Check(code == 0 || code == 255 || (code >= 1 && code <= 162));
  Check(TopLevel(layout.root) == top_before);

  CloseWhatTheRunLeft(open_before);
  SetIoChecking(true);
  screen::SetKeysExhaustedHook(nullptr);
  return 0;
}
