// The temporary drive table of one run, and where the hard disk and the
// installer are.
//
//   ROOT/drives/a  -> ROOT/stack      drive A:, a stack of the disks
//   ROOT/drives/c  -> the hard disk   drive C:
//   ROOT/drives/L  -> PATH            each --drive L=PATH
//   ROOT/stack/.stack                 "1", "2", ... one a line, in order
//   ROOT/stack/1   -> the first disk, and so on
//
// Every entry is a link, so removing the table removes links only and
// never touches a disk or the hard disk.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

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

}  // namespace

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
  const std::string stack = table.root + "/stack";
  if (::mkdir(table.drives.c_str(), 0700) != 0 || ::mkdir(stack.c_str(), 0700) != 0) {
    error = "cannot make the drive table in " + table.root + ": " + std::strerror(errno);
    return false;
  }
  std::string listing;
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
  // Only the names the table is made of: the links and the listing.
  for (char letter = 'a'; letter <= 'z'; ++letter) ::unlink((table.drives + "/" + std::string(1, letter)).c_str());
  ::rmdir(table.drives.c_str());
  ::unlink((stack + "/.stack").c_str());
  for (int i = 1;; ++i) {
    if (::unlink((stack + "/" + std::to_string(i)).c_str()) != 0) break;
  }
  ::rmdir(stack.c_str());
  bool gone = ::rmdir(table.root.c_str()) == 0 || errno == ENOENT;
  if (gone) table = DriveTable();
  return gone;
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
