// The temporary drive table of one run, and where the hard disk and the
// installer are.
//
//   ROOT/drives/a  -> ROOT/stack      drive A:, a stack of the disks
//   ROOT/drives/c  -> the hard disk   drive C:
//   ROOT/drives/L  -> PATH            each --drive L=PATH
//   ROOT/stack/.stack                 "1", "2", ... one a line, in order,
//                                     after "#!turns-by-itself"
//   ROOT/stack/1   -> the first disk, and so on
//
// Every entry is a link, so removing the table removes links only and
// never touches a disk or the hard disk. The stack turns by itself: at each
// "Please insert another disk" the next disk goes into drive A: with any
// key, so a terminal that cannot send Ctrl+F4 installs the set too.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "install_cli/install_cli.h"

#ifndef ORLAX_INSTALLER_FROM_BINDIR
#error "ORLAX_INSTALLER_FROM_BINDIR must be defined by the build"
#endif

namespace orlax::install_cli {
namespace {

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  // A drive that leads nowhere (yet) is still a drive with no disk in it.
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + path : path;
}

bool Link(const std::string& target, const std::string& at, std::string& error) {
  if (::symlink(target.c_str(), at.c_str()) == 0) return true;
  error = "cannot make the link " + at + ": " + std::strerror(errno);
  return false;
}

bool IsExecutable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// path as a real path: links resolved, "." and ".." gone. A path that does
// not exist (yet) is its nearest existing parent's real path with the rest
// appended, which no link can change since none of it exists.
std::string RealPath(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path whole = path;
  if (whole.is_relative()) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    whole = fs::path(cwd) / whole;
  }
  fs::path rest;
  for (fs::path at = whole;; at = at.parent_path()) {
    char resolved[PATH_MAX];
    if (::realpath(at.c_str(), resolved) != nullptr) {
      fs::path real = fs::path(resolved) / rest;
      std::string text = real.lexically_normal().string();
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      return text;
    }
    if (!at.has_relative_path()) return whole.lexically_normal().string();
    rest = at.filename() / rest;
  }
}

// True when real path inner is outer or lies below it.
bool Within(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  return inner == outer || inner.rfind(outer + "/", 0) == 0;
}

struct Place {
  std::string name;  // "the hard disk", "drive D:"
  std::string path;  // as given
  std::string real;
};

struct GivenDisk {
  std::string path;  // as given, or as the stack lists it
  std::string real;
  bool directory = false;
};

// The disks given, with those of any stack among them (a directory with a
// ".stack" in its top, one entry a line, relative to the stack).
std::vector<GivenDisk> DisksOf(const std::vector<std::string>& disks) {
  std::vector<GivenDisk> out;
  auto add = [&out](const std::string& path) {
    GivenDisk disk{path, RealPath(path), false};
    struct stat st {};
    disk.directory = ::stat(disk.real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back(disk);
    return disk;
  };
  for (const std::string& path : disks) {
    GivenDisk disk = add(path);
    if (!disk.directory) continue;
    std::ifstream listing(disk.real + "/.stack");
    if (!listing) continue;
    out.back().directory = false;  // a stack is no disk itself
    std::string line;
    while (std::getline(listing, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      add(line[0] == '/' ? line : disk.real + "/" + line);
    }
  }
  return out;
}

}  // namespace

std::string OverlapProblem(const std::vector<std::string>& disks, const std::string& hd,
                           const std::vector<ExtraDrive>& drives) {
  std::vector<Place> places;
  if (!hd.empty()) places.push_back({"the hard disk", hd, RealPath(hd)});
  for (const ExtraDrive& drive : drives) {
    places.push_back(
        {std::string("drive ") + static_cast<char>(drive.letter - 'a' + 'A') + ":", drive.path, RealPath(drive.path)});
  }
  const std::string fix = ": choose a hard disk and drives apart from every disk";
  for (const GivenDisk& disk : DisksOf(disks)) {
    const std::string kind = disk.directory ? "the directory disk '" : "the disk '";
    for (const Place& place : places) {
      if (disk.real == place.real) {
        return place.name + " '" + place.path + "' is " + kind + disk.path + "'" + fix;
      }
      if (disk.directory && Within(place.real, disk.real)) {
        return place.name + " '" + place.path + "' lies inside " + kind + disk.path + "'" + fix;
      }
    }
    if (disk.directory && !hd.empty() && Within(disk.real, places.front().real)) {
      return "the directory disk '" + disk.path + "' lies inside the hard disk '" + hd + "'" + fix;
    }
  }
  return "";
}

std::string DefaultHardDisk() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/orlax/c";
  // Without HOME (as under some service managers) the home directory is the
  // one the user database gives, never the root directory.
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const struct passwd* user = ::getpwuid(::getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return "";
  return std::string(home) + "/.local/share/orlax/c";
}

bool MakeDriveTable(const std::vector<std::string>& disks, const std::string& hd, const std::vector<ExtraDrive>& extra,
                    const std::string& tmp_dir, DriveTable& table, std::string& error) {
  table = DriveTable();
  std::string pattern = tmp_dir + "/orlax-install.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a temporary directory in " + tmp_dir + ": " + std::strerror(errno);
    return false;
  }
  table.root = pattern;
  table.drives = table.root + "/drives";
  table.lock = LockTemporaryDir(table.root);
  if (table.lock < 0) {
    error = "cannot write the lock file in " + table.root + ": " + std::strerror(errno);
    return false;
  }
  const std::string stack = table.root + "/stack";
  if (::mkdir(table.drives.c_str(), 0700) != 0 || ::mkdir(stack.c_str(), 0700) != 0) {
    error = "cannot make the drive table in " + table.root + ": " + std::strerror(errno);
    return false;
  }
  std::string listing = "#!turns-by-itself\n";
  for (std::size_t i = 0; i < disks.size(); ++i) {
    std::string name = std::to_string(i + 1);
    if (!Link(Absolute(disks[i]), stack + "/" + name, error)) return false;
    listing += name + "\n";
  }
  int fd = ::open((stack + "/.stack").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool written = fd >= 0 && ::write(fd, listing.data(), listing.size()) == static_cast<ssize_t>(listing.size());
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    error = "cannot write " + stack + "/.stack: " + std::strerror(errno);
    return false;
  }
  if (!Link(stack, table.drives + "/a", error) || !Link(Absolute(hd), table.drives + "/c", error)) return false;
  for (const ExtraDrive& drive : extra) {
    if (!Link(Absolute(drive.path), table.drives + "/" + std::string(1, drive.letter), error)) return false;
  }
  return true;
}

bool RemoveDriveTable(DriveTable& table) {
  if (table.root.empty()) return true;
  const std::string stack = table.root + "/stack";
  // Only the names the table is made of: the links, the listing and the lock.
  for (char letter = 'a'; letter <= 'z'; ++letter) ::unlink((table.drives + "/" + std::string(1, letter)).c_str());
  ::rmdir(table.drives.c_str());
  ::unlink((stack + "/.stack").c_str());
  for (int i = 1;; ++i) {
    if (::unlink((stack + "/" + std::to_string(i)).c_str()) != 0) break;
  }
  ::rmdir(stack.c_str());
  ::unlink((table.root + "/.lock").c_str());
  bool gone = ::rmdir(table.root.c_str()) == 0 || errno == ENOENT;
  if (gone) {
    if (table.lock >= 0) ::close(table.lock);
    table = DriveTable();
  }
  return gone;
}

int LockTemporaryDir(const std::string& dir) {
  const std::string fresh = dir + "/.lock.new";
  int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.c_str(), (dir + "/.lock").c_str()) != 0) {
    int error = errno;
    ::unlink(fresh.c_str());
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

namespace {

// Removes from the directory dir_fd the links in it, and the regular files
// among names, never following a link; then the subdirectories in subdirs
// the same way, and each of them if it is then empty.
void RemoveLinksIn(int dir_fd, std::initializer_list<const char*> files, std::initializer_list<const char*> subdirs) {
  for (const char* sub : subdirs) {
    int fd = ::openat(dir_fd, sub, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    RemoveLinksIn(fd, {".stack"}, {});
    ::close(fd);
    ::unlinkat(dir_fd, sub, AT_REMOVEDIR);
  }
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> doomed;
  while (const struct dirent* entry = ::readdir(listing)) {
    struct stat st {};
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool own_file = false;
    for (const char* name : files) own_file = own_file || std::strcmp(entry->d_name, name) == 0;
    if (S_ISLNK(st.st_mode) || (own_file && S_ISREG(st.st_mode))) doomed.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : doomed) ::unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

int RemoveStaleTables(const std::string& tmp_dir) {
  DIR* listing = ::opendir(tmp_dir.c_str());
  if (listing == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const struct dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name.rfind("orlax-install.", 0) == 0 || name.rfind("orlax-install-check.", 0) == 0) {
      candidates.push_back(name);
    }
  }
  ::closedir(listing);
  int removed = 0;
  for (const std::string& name : candidates) {
    const std::string root = tmp_dir + "/" + name;
    int dir_fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir_fd < 0) continue;
    struct stat st {};
    // This user's, made as a table is (with its drives/ directory), and its
    // lock held by no process: no front end uses it. Without a lock (one
    // being made, or made by an older front end) it is not provably stale
    // and stays.
    int lock = -1;
    struct stat drives_st {};
    if (::fstat(dir_fd, &st) == 0 && st.st_uid == ::getuid() &&
        ::fstatat(dir_fd, "drives", &drives_st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(drives_st.st_mode)) {
      lock = ::openat(dir_fd, ".lock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    struct stat lock_st {};
    if (lock >= 0 && ::fstat(lock, &lock_st) == 0 && S_ISREG(lock_st.st_mode) && lock_st.st_uid == ::getuid() &&
        ::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      RemoveLinksIn(dir_fd, {".lock"}, {"drives", "stack"});
      if (::rmdir(root.c_str()) == 0) ++removed;
    }
    if (lock >= 0) ::close(lock);
    ::close(dir_fd);
  }
  return removed;
}

std::string FindInstaller() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string dir(self);
  dir.erase(dir.rfind('/'));
  // Never a program named install in the front end's own directory: in
  // /usr/bin that is the system's install command.
  for (const std::string& candidate :
       {dir + "/" + ORLAX_INSTALLER_FROM_BINDIR, dir + "/" + ORLAX_INSTALLER_IN_BUILD_TREE}) {
    if (IsExecutable(candidate)) return candidate;
  }
  return "";
}

}  // namespace orlax::install_cli
