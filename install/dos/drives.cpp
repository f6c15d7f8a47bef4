// Drives, current directories and DOS paths over the drive table.
//
// The drive table is a host directory whose one-letter entries are the
// drives. Only the table's directory is held open; each drive's entry, its
// link and its disk are looked up again at every operation, because a user
// changes the disk in a drive by pointing the entry elsewhere while the
// installer waits. A drive that holds a stack of disks is the exception in
// one thing only: which of the stack's disks is in it (with, for a stack
// that turns by itself, what moves that place on).
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/checked_io.h"
#include "install/dos/disk.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"
#include "install/dos/listing.h"

namespace orlax::dos {
namespace {

using detail::DosPath;

constexpr int kDrives = 26;
constexpr std::string_view kDefaultProgramPath = "A:\\INSTALL.EXE";

// What a drive holding a stack that turns by itself knows of the disk
// questions (see NoteLabelSearch in disk.h): the stack moves on once at each
// label search but the first, unless the disk change turned it since the
// last one (the user has changed the disk himself, and it is never changed
// twice); once it has moved on by itself as many times as the stack lists
// disks with no disk copied from in between, every disk has been shown and
// none was needed, so it moves on by itself no more until one is copied from
// (a wrong or missing disk must not make it go round for ever).
struct StackTurns {
  bool label_read = false;   // the label has been read since the start
  bool turned = false;       // the disk change moved the stack since then
  bool copied_from = false;  // files were searched for since then
  int idle_turns = 0;        // turns by itself since a disk was copied from
};

// The drive table and what is kept of each drive between operations.
struct DrivesState {
  int table_fd = -1;
  std::string table_path;  // the table directory as given, for the root paths
  std::string looked_for;  // where the last start looked, for the report
  char current_drive = 'A';
  // Each drive's current directory below its root: DOS names joined by "\",
  // no leading "\", empty for the root.
  ShortString<127> current_dirs[kDrives];
  ShortString<127> program_path = kDefaultProgramPath;
  // Each drive's place in its stack of disks, counted from 0: the one thing
  // about a drive that is kept between operations, since the stack itself
  // cannot show which of its disks is in the drive.
  int stack_places[kDrives] = {};
  StackTurns stack_turns[kDrives];
};

DrivesState drives;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
int DriveIndex(char drive) { return UpCase(drive) - 'A'; }

// The place after place in a stack of count disks, the last followed by the
// first.
int NextStackPlace(int place, int count) { return (place % count + 1) % count; }

// The table entry's two spellings, upper case first: where both exist, the
// first in byte order wins, as for every other name.
void EntryNames(char drive, char upper[2], char lower[2]) {
  upper[0] = UpCase(drive);
  lower[0] = static_cast<char>(upper[0] - 'A' + 'a');
  upper[1] = lower[1] = '\0';
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return std::string();
  return std::string(buffer);
}

// The drive table's entry for drive, with or without a disk in it: its
// name in name, or false when the table has none.
bool FindEntry(char drive, char name[2]) {
  if (drives.table_fd < 0 || !IsLetter(drive)) return false;
  char upper[2];
  char lower[2];
  EntryNames(drive, upper, lower);
  struct stat st {};
  for (const char* candidate : {upper, lower}) {
    if (host::StatAt(drives.table_fd, candidate, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      name[0] = candidate[0];
      name[1] = '\0';
      return true;
    }
  }
  return false;
}

// The real path that drive's table entry leads to, by the table's path: a
// directory disk's directory, an image's file or a stack's directory.
std::string RootRealPath(char drive) {
  char upper[2];
  char lower[2];
  EntryNames(drive, upper, lower);
  for (const char* name : {upper, lower}) {
    std::string root = RealPath(drives.table_path + "/" + name);
    if (!root.empty()) return root;
  }
  return std::string();
}

// The program's path through the drive whose root holds the executable,
// the longest such root first. A host component becomes a DOS name as a
// typed one does; one that cannot (a refused character, a leading dot)
// means that drive cannot name the program, and the next is tried.
ShortString<127> ProgramPathFor(const std::string& exe) {
  bool tried[kDrives] = {};
  for (;;) {
    int best = -1;
    std::size_t best_length = 0;
    std::string best_root;
    for (int d = 0; d < kDrives; ++d) {
      if (tried[d]) continue;
      std::string root = RootRealPath(static_cast<char>('A' + d));
      if (root.empty()) continue;
      bool holds = root == "/" ? exe.size() > 1
                               : exe.size() > root.size() + 1 && exe.compare(0, root.size(), root) == 0 &&
                                     exe[root.size()] == '/';
      if (holds && (best < 0 || root.size() > best_length)) {
        best = d;
        best_length = root.size();
        best_root = root;
      }
    }
    if (best < 0) return kDefaultProgramPath;
    tried[best] = true;
    std::string dos = std::string(1, static_cast<char>('A' + best)) + ":";
    std::string_view rest = std::string_view(exe).substr(best_root == "/" ? 1 : best_root.size() + 1);
    bool expressible = true;
    while (!rest.empty() && expressible) {
      std::size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      DosName name;
      expressible = MakeDosName(part, name);
      dos += "\\";
      dos += name.view();
    }
    if (expressible) return ShortString<127>(dos);
  }
}

void SplitCurrentDir(const ShortString<127>& dir, DosPath& out) {
  std::string_view rest = dir.view();
  while (!rest.empty() && out.depth < detail::kMaxDepth) {
    std::size_t sep = rest.find('\\');
    out.parts[out.depth++] = rest.substr(0, sep);
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
}

// The components joined by "\", or false when that is longer than a
// current directory can hold.
bool JoinDir(const DosPath& path, ShortString<127>& out) {
  std::string joined;
  for (int i = 0; i < path.depth; ++i) {
    if (i > 0) joined += '\\';
    joined += path.parts[i].view();
  }
  if (joined.size() > static_cast<std::size_t>(ShortString<127>::kCapacity) - 3) return false;
  out = joined;
  return true;
}

}  // namespace

namespace detail {

int ParsePath(std::string_view path, DosPath& out, std::string_view* pattern) {
  out = DosPath();
  out.drive = drives.current_drive;
  if (path.size() >= 2 && path[1] == ':') {
    if (!IsLetter(path[0])) return kPathNotFound;
    out.drive = UpCase(path[0]);
    path.remove_prefix(2);
  }
  bool absolute = !path.empty() && IsSeparator(path[0]);
  if (absolute) {
    path.remove_prefix(1);
  } else {
    SplitCurrentDir(drives.current_dirs[DriveIndex(out.drive)], out);
  }
  out.names_no_file = path.empty() || IsSeparator(path.back());
  if (pattern != nullptr) {
    std::size_t last_sep = path.find_last_of("\\/");
    *pattern = last_sep == std::string_view::npos ? path : path.substr(last_sep + 1);
    path = last_sep == std::string_view::npos ? std::string_view() : path.substr(0, last_sep + 1);
  }
  while (!path.empty()) {
    std::size_t sep = path.find_first_of("\\/");
    std::string_view part = path.substr(0, sep);
    path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
    if (part.empty()) return kPathNotFound;  // "\\" inside a path
    if (part == ".") continue;
    if (part == "..") {
      if (out.depth == 0) return kPathNotFound;
      --out.depth;
      continue;
    }
    if (out.depth == kMaxDepth || !MakeDosName(part, out.parts[out.depth])) return kPathNotFound;
    ++out.depth;
  }
  return 0;
}

bool DriveExists(char drive) {
  char name[2];
  return FindEntry(drive, name);
}

namespace {

// The disk of what was opened as path_fd (O_PATH): a directory disk, or an
// image (a file, or a block device such as a floppy drive), which is opened
// again by the same name (relative to parent_fd) for reading and checked to
// be the same file. path_fd is taken over. A device with no medium, or one
// the user may not read (not in the group that owns it), is a drive with no
// disk in it: 152.
int TakeDisk(int path_fd, int parent_fd, const char* name, Disk& disk) {
  struct stat st {};
  if (host::Fstat(path_fd, &st) != 0) return CloseAfterFailure(path_fd, During::kPath);
  if (S_ISDIR(st.st_mode)) {
    disk.kind = DiskKind::kDirectory;
    disk.root_fd = path_fd;
    return 0;
  }
  host::Close(path_fd);
  const bool device = S_ISBLK(st.st_mode);
  if (!S_ISREG(st.st_mode) && !device) return kGeneralFailure;
  // Not blocking, so that a pipe swapped in between is refused, not waited on.
  int fd = host::OpenAt(parent_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DosCode(errno, device ? During::kDeviceEntry : During::kDiskEntry);
  struct stat again {};
  if (host::Fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
    // The entry was pointed elsewhere in between: the disk is being changed.
    host::Close(fd);
    return kDriveNotReady;
  }
  disk.kind = DiskKind::kImage;
  disk.root_fd = fd;
  return 0;
}

// The disk that the stack open as stack_fd holds at the drive's place. The
// list is the user's configuration, as the drive table is: a listed path
// may be absolute, and relative ones are taken from the stack's directory;
// either may lead anywhere on the host, through links too. 152 when the
// stack lists no disk or the listed path leads nowhere.
int TakeStackedDisk(int stack_fd, const detail::StackRead& stack, Disk& disk) {
  if (stack.count == 0) return kDriveNotReady;
  int fd = host::OpenAt(stack_fd, stack.path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return DosCode(errno, During::kDiskEntry);
  return TakeDisk(fd, stack_fd, stack.path.c_str(), disk);
}

}  // namespace

int OpenDisk(char drive, Disk& disk, bool answer) {
  disk = Disk();
  char name[2];
  if (!FindEntry(drive, name)) return kInvalidDrive;
  // The entry's own link may lead anywhere on the host: it is the drive.
  int fd = host::OpenAt(drives.table_fd, name, O_PATH | O_CLOEXEC);
  if (fd < 0) return DosCode(errno, During::kDiskEntry);
  struct stat st {};
  if (host::Fstat(fd, &st) != 0) return CloseAfterFailure(fd, During::kPath);
  if (!S_ISDIR(st.st_mode)) return TakeDisk(fd, drives.table_fd, name, disk);
  StackRead stack;
  const int d = DriveIndex(drive);
  int code = ReadStack(fd, drives.stack_places[d], stack);
  if (code == 0 && answer && stack.turns_by_itself && stack.count > 0 &&
      drives.stack_turns[d].idle_turns < stack.count) {
    // The answer to a disk question: the next disk goes in by itself.
    drives.stack_places[d] = NextStackPlace(drives.stack_places[d], stack.count);
    ++drives.stack_turns[d].idle_turns;
    ForgetListings();  // a disk is never known across a change
    code = ReadStack(fd, drives.stack_places[d], stack);
  }
  if (code == 0 && !stack.is_stack) {
    disk.kind = DiskKind::kDirectory;
    disk.root_fd = fd;
    return 0;
  }
  if (code == 0) code = TakeStackedDisk(fd, stack, disk);
  host::Close(fd);
  return code;
}

void CloseDisk(Disk& disk) {
  if (disk.root_fd >= 0) host::Close(disk.root_fd);
  disk.root_fd = -1;
}

const DiskOps& OpsFor(DiskKind kind) {
  switch (kind) {
    case DiskKind::kImage:
      return kImageDiskOps;
    case DiskKind::kDirectory:
      break;
  }
  return kDirectoryDiskOps;
}

}  // namespace detail

DrivesStart StartDrives(const char* table_dir, const char* exe_path) {
  drives.looked_for = table_dir;
  if (!drives.looked_for.empty() && drives.looked_for[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) drives.looked_for = std::string(cwd) + "/" + drives.looked_for;
  }
  int fd = host::OpenAt(AT_FDCWD, table_dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DrivesStart::kNoTable;
  if (drives.table_fd >= 0) host::Close(drives.table_fd);
  drives.table_fd = fd;
  drives.table_path = drives.looked_for;
  detail::ForgetListings();
  for (ShortString<127>& dir : drives.current_dirs) dir = std::string_view();
  for (int& place : drives.stack_places) place = 0;
  for (StackTurns& turns : drives.stack_turns) turns = StackTurns();
  detail::ForgetWrittenDisks();
  std::string exe = exe_path != nullptr ? RealPath(exe_path) : std::string();
  drives.program_path = exe.empty() ? ShortString<127>(kDefaultProgramPath) : ProgramPathFor(exe);
  drives.current_drive = drives.program_path.at(1);
  return DrivesStart::kOk;
}

DrivesStart StartDrivesFromEnvironment() {
  const char* table = getenv("ORLAX_DRIVES");
  if (table == nullptr || table[0] == '\0') table = "drives";
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 0] = '\0';
  return StartDrives(table, n > 0 ? exe : nullptr);
}

void ReportNoDriveTable() {
  std::fprintf(stderr,
               "ORLAX installer: no drive table at %s: make that directory with one entry per drive letter, "
               "each a link to the directory or the FAT disk image that is the disk "
               "(mkdir -p %s; ln -s /path/to/disk-or-image %s/a), or set ORLAX_DRIVES to such a directory\n",
               drives.looked_for.c_str(), drives.looked_for.c_str(), drives.looked_for.c_str());
}

ShortString<127> ProgramPath() { return drives.program_path; }

char CurrentDrive() { return drives.current_drive; }

ShortString<127> CurrentDir(char drive) {
  char letter = UpCase(drive);
  if (letter < 'A' || letter > 'Z') return {};
  char head[3] = {letter, ':', '\\'};
  return ShortString<127>(Concat(std::string_view(head, 3), drives.current_dirs[letter - 'A'].view()).view());
}

void ChangeDir(std::string_view path) {
  if (IoPending() || path.empty()) return;
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    if (!detail::DriveExists(path[0])) {
      SetIoFailure(detail::kInvalidDrive);
      return;
    }
    drives.current_drive = UpCase(path[0]);
    if (path.size() == 2) return;
  }
  DosPath target;
  int code = detail::ParsePath(path, target, nullptr);
  detail::Disk disk;
  if (code == 0) code = detail::OpenDisk(target.drive, disk);
  if (code == 0) code = detail::OpsFor(disk.kind).enter_dir(disk, target);
  detail::CloseDisk(disk);
  ShortString<127> joined;
  if (code == 0 && !JoinDir(target, joined)) code = detail::kPathNotFound;
  if (code != 0) {
    SetIoFailure(code);
    return;
  }
  drives.current_dirs[DriveIndex(target.drive)] = joined;
}

void MakeDir(std::string_view path) {
  if (IoPending()) return;
  DosPath target;
  int code = path.empty() ? detail::kPathNotFound : detail::ParsePath(path, target, nullptr);
  detail::Disk disk;
  if (code == 0) code = detail::OpenDisk(target.drive, disk);
  // A path that comes down to a root, or to the current directory, names a
  // directory that exists already.
  if (code == 0 && target.depth == 0) code = detail::kAccessDenied;
  if (code == 0) code = detail::OpsFor(disk.kind).make_dir(disk, target);
  detail::CloseDisk(disk);
  if (code != 0) SetIoFailure(code);
}

void NextStackedDisk() {
  detail::ForgetListings();  // a disk is never known across a change
  for (int d = 0; d < kDrives; ++d) {
    char name[2];
    if (!FindEntry(static_cast<char>('A' + d), name)) continue;
    int fd = host::OpenAt(drives.table_fd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // no disk, or a disk that is no stack
    detail::StackRead stack;
    int code = detail::ReadStack(fd, drives.stack_places[d], stack);
    host::Close(fd);
    // A stack that cannot be read now keeps its place.
    if (code == 0 && stack.is_stack && stack.count > 0) {
      drives.stack_places[d] = NextStackPlace(drives.stack_places[d], stack.count);
      drives.stack_turns[d].turned = true;
    }
  }
}

namespace detail {

bool NoteLabelSearch(char drive) {
  if (!IsLetter(drive)) return false;
  StackTurns& turns = drives.stack_turns[DriveIndex(drive)];
  const bool answer = turns.label_read && !turns.turned;
  if (turns.copied_from) turns.idle_turns = 0;
  turns.label_read = true;
  turns.turned = false;
  turns.copied_from = false;
  return answer;
}

void NoteFileSearch(char drive) {
  if (IsLetter(drive)) drives.stack_turns[DriveIndex(drive)].copied_from = true;
}

}  // namespace detail

std::string DriveRootHostPath(char drive) {
  if (drives.table_fd < 0 || !IsLetter(drive)) return std::string();
  return RootRealPath(drive);
}

}  // namespace orlax::dos
