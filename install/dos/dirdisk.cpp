// The disk that is a host directory: DOS names found without regard to case,
// every path resolved beneath the disk's root, the label read from ".label".
//
// Where DOS and Linux differ:
// - Case: of the host names that differ only in case, the first in byte
//   order that DOS can see stands for the DOS name (the upper-case spelling,
//   when it is there and seen, is always that first). Opening, entering and
//   making go by the one rule the search lists by, so a name always names
//   the entry the search showed for it.
// - Long names: a host entry whose name is no 8.3 name as it stands is not
//   seen at all, so ".label" and other dot names stay out of DOS's sight.
// - Links: followed only while they stay on the disk; one that climbs out, or
//   an absolute one, leads nowhere (not found).
// - Kinds: only directories and regular files are entries; a device, a pipe
//   or a socket is not seen, and cannot be opened.
// - Listings: the names of a directory come from the listing kept for it
//   while it is unchanged (listing.h), so that a look-up costs no read of
//   the whole directory; an entry's kind comes from that listing, and only
//   a link, or an entry the listing could not tell, is looked at.
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "install/dos/disk.h"
#include "install/dos/host.h"
#include "install/dos/listing.h"

namespace orlax::dos::detail {
namespace {

constexpr std::string_view kLabelFile = ".label";
constexpr int kLabelLength = 11;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr mode_t kNewFileMode = 0666;  // the umask takes its share
constexpr mode_t kNewDirMode = 0777;

// A directory of the disk, open for reading, with its host path beneath the
// root ("" for the root itself, else "A/B").
struct HostDir {
  int fd = -1;
  std::string path;
  HostDir() = default;
  HostDir(const HostDir&) = delete;
  HostDir& operator=(const HostDir&) = delete;
  ~HostDir() {
    if (fd >= 0) host::Close(fd);
  }
};

std::string Child(const std::string& dir, const char* name) { return dir.empty() ? name : dir + "/" + name; }

// Defined below, with the rule of which host entry a DOS name is.
int ResolveDosName(const Disk& disk, const HostDir& dir, const DosName& dos, CName& host_name);

// Opens the directory of the first depth components of path. 0 or the DOS
// code: every missing component is a missing directory, 3.
int OpenDir(const Disk& disk, const DosPath& path, int depth, HostDir& out) {
  out.fd = host::OpenBeneath(disk.root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.fd < 0) return DosCode(errno, During::kPath);
  for (int i = 0; i < depth; ++i) {
    CName host_name("");
    int error = ResolveDosName(disk, out, path.parts[i], host_name);
    if (error != 0) return DosCode(error, During::kPath);
    std::string child = Child(out.path, host_name.c);
    int fd = host::OpenBeneath(disk.root_fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosCode(errno, During::kPath);
    host::Close(out.fd);
    out.fd = fd;
    out.path = std::move(child);
  }
  return 0;
}

// The disk's label: the first line of ".label" in its root, cut to 11
// characters, upper case. 0 with an empty label when the disk has none.
int ReadLabel(const Disk& disk, ShortString<kLabelLength>& label) {
  label = std::string_view();
  int fd = host::OpenBeneath(disk.root_fd, std::string(kLabelFile).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LeadsNowhere(errno) ? 0 : DosCode(errno, During::kFile);
  char text[64];
  long n = host::Read(fd, text, sizeof text);
  int error = errno;
  host::Close(fd);
  if (n < 0) return error == EISDIR ? 0 : DosCode(error, During::kRead);
  std::string_view line(text, static_cast<std::size_t>(n));
  // The byte-order mark that some editors write at the start of a UTF-8
  // file is no part of the label.
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) line.remove_prefix(kByteOrderMark.size());
  line = line.substr(0, line.find_first_of("\r\n"));
  line = line.substr(0, kLabelLength);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  label = line;
  for (int i = 1; i <= label.size(); ++i) label.at(i) = UpCase(label.at(i));
  return 0;
}

// The volume label takes its name in the root: a file of that name cannot be
// opened or made there.
int LabelHolds(const Disk& disk, const DosPath& path, bool& holds) {
  holds = false;
  if (path.depth != 1) return 0;
  ShortString<kLabelLength> label;
  int code = ReadLabel(disk, label);
  if (code != 0 || label.empty()) return code;
  NameField name = ToField(path.parts[0].view());
  holds = std::memcmp(LabelField(label.view()).c, name.c, sizeof name.c) == 0;
  return 0;
}

int EnterDir(const Disk& disk, const DosPath& dir) {
  HostDir host_dir;
  return OpenDir(disk, dir, dir.depth, host_dir);
}

// Opens the directory that holds the last component of path, as parent, and
// looks the component up in it: 0 with lookup the errno of that look-up (0
// with its host_name when it is there, ENOENT when the name is free), or the
// DOS code that comes first: the directory's, or label_code when the volume
// label holds the name.
int FindLast(const Disk& disk, const DosPath& path, int label_code, HostDir& parent, CName& host_name, int& lookup) {
  int code = OpenDir(disk, path, path.depth - 1, parent);
  if (code != 0) return code;
  bool label = false;
  code = LabelHolds(disk, path, label);
  if (code != 0) return code;
  if (label) return label_code;
  lookup = ResolveDosName(disk, parent, path.parts[path.depth - 1], host_name);
  return 0;
}

int MakeDirectory(const Disk& disk, const DosPath& path) {
  HostDir parent;
  CName host_name("");
  int error = 0;
  if (int code = FindLast(disk, path, kAccessDenied, parent, host_name, error); code != 0) return code;
  if (error == 0) return kAccessDenied;  // the name is taken, by whatever kind of entry
  if (error != ENOENT) return DosCode(error, During::kFile);
  CName new_name(path.parts[path.depth - 1].view());
  if (host::MakeDirAt(parent.fd, new_name.c, kNewDirMode) != 0) return DosCode(errno, During::kPath);
  NoteMade(parent.fd, new_name.c, DT_DIR);
  return 0;
}

// The attributes and size of a regular file: read only when nobody may
// write it; a size past 4 GiB is cut to the largest DOS holds.
void FileAttributes(const struct stat& st, std::uint8_t& attr, std::uint32_t& size) {
  attr = kAttrArchive;
  if ((st.st_mode & 0222) == 0) attr |= kAttrReadOnly;
  size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.st_size);
}

// What DOS sees of the host entry name in dir, given what a look at it
// without following a link found (st): its attributes and size, or attr 0
// for an entry DOS does not see (a link that leads nowhere or off the disk,
// a device, a pipe, a socket). 0, or the errno of a failure.
int DescribeSeen(const Disk& disk, const HostDir& dir, const char* name, struct stat& st, std::uint8_t& attr,
                 std::uint32_t& size) {
  attr = 0;
  size = 0;
  if (S_ISLNK(st.st_mode)) {
    // A link is what it leads to on the disk.
    int fd = host::OpenBeneath(disk.root_fd, Child(dir.path, name).c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return 0;
    bool known = host::Fstat(fd, &st) == 0;
    host::Close(fd);
    if (!known) return 0;
  }
  if (S_ISDIR(st.st_mode)) {
    attr = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    FileAttributes(st, attr, size);
  }
  return 0;
}

// DescribeSeen for the host entry name in dir, as a directory listing met
// it (type its d_type): 0 with attr 0 for an entry that is gone or unseen.
int Describe(const Disk& disk, const HostDir& dir, const char* name, unsigned char type, std::uint8_t& attr,
             std::uint32_t& size) {
  if (type == DT_DIR) {
    attr = kAttrDirectory;
    size = 0;
    return 0;
  }
  struct stat st {};
  attr = 0;
  if (host::StatAt(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  return DescribeSeen(disk, dir, name, st, attr, size);
}

// The host entry that a search of dir lists for the DOS name dos: of its
// host spellings that DOS sees, the first in byte order. 0 and its name,
// ENOENT when DOS sees none, or the errno of a failure. The spellings come
// from the directory's kept listing; a file or a directory is seen as the
// listing gives its kind, and only a link (or an entry of unknown kind) is
// looked at.
int ResolveDosName(const Disk& disk, const HostDir& dir, const DosName& dos, CName& host_name) {
  const std::vector<Spelling>* listing = nullptr;
  if (int error = ListingOf(dir.fd, &listing); error != 0) return error;
  SpellingRange spellings = SpellingsOf(*listing, dos);
  for (const Spelling* s = spellings.first; s != spellings.last; ++s) {
    CName name = s->HostName();
    bool seen = s->type == DT_REG || s->type == DT_DIR;
    if (s->type == DT_LNK || s->type == DT_UNKNOWN) {
      std::uint8_t attr = 0;
      std::uint32_t size = 0;
      if (int failure = Describe(disk, dir, name.c, s->type, attr, size); failure != 0) return failure;
      seen = attr != 0;
    }
    if (seen) {
      host_name = name;
      return 0;
    }
  }
  return ENOENT;
}

// The read-only bit and size of a pending entry, from the directory open as
// dir_fd that its listing came from.
void DescribeFile(int dir_fd, Entry& entry) {
  if (!entry.pending) return;
  entry.pending = false;
  Spelling spelling(entry.name, "", DT_REG);
  spelling.lower = entry.lower;
  CName host_name = spelling.HostName();
  struct stat st {};
  if (host::StatAt(dir_fd, host_name.c, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  FileAttributes(st, entry.attr, entry.size);
}

// Adds to out the entries of the directory that pattern matches, those DOS
// sees: the directories ahead of the files (none with want_dirs false), each
// group in name order. 0, or the DOS code of a failure.
//
// The directory's spellings come sorted by DOS name, the first in byte
// order first: each DOS name takes the first one that DOS sees (the rule
// ResolveDosName keeps), whatever the mask asks for. A file or directory is
// known from its kind alone; only a link, or an entry of unknown kind, is
// looked at now.
int ListHostEntries(const Disk& disk, const HostDir& host_dir, const NameField& pattern, bool want_dirs,
                    std::vector<Entry>& out) {
  const std::vector<Spelling>* listing = nullptr;
  if (int error = ListingOf(host_dir.fd, &listing); error != 0) return DosCode(error, During::kPath);
  const auto first_listed = static_cast<std::ptrdiff_t>(out.size());
  const Spelling* last_listed = nullptr;  // the spelling of the last entry listed
  for (const Spelling& s : *listing) {
    if (last_listed != nullptr && last_listed->name_key == s.name_key) continue;
    const DosName dos(s.name_key.Name().c);
    if (!Matches(pattern, ToField(dos.view()))) continue;
    std::uint8_t attr = 0;  // 0 for an entry not seen
    std::uint32_t size = 0;
    bool pending = false;  // a regular file whose read-only bit and size are read later
    if (s.type == DT_REG) {
      attr = kAttrArchive;
      pending = true;
    } else if (s.type == DT_DIR || s.type == DT_LNK || s.type == DT_UNKNOWN) {
      CName host_name = s.HostName();
      if (int error = Describe(disk, host_dir, host_name.c, s.type, attr, size); error != 0) {
        return DosCode(error, During::kPath);
      }
    }  // a device, a pipe or a socket is not seen
    if (attr == 0) continue;
    out.push_back(Entry{dos, attr, size, pending, s.lower});
    last_listed = &s;
  }
  // The mask's choice, the directories ahead of the files, each group
  // staying in name order.
  auto is_dir = [](const Entry& e) { return (e.attr & kAttrDirectory) != 0; };
  if (!want_dirs) out.erase(std::remove_if(out.begin() + first_listed, out.end(), is_dir), out.end());
  std::stable_partition(out.begin() + first_listed, out.end(), is_dir);
  return 0;
}

int List(const Disk& disk, const DosPath& dir, const NameField& pattern, std::uint8_t attr, std::vector<Entry>& out) {
  out.clear();
  HostDir host_dir;
  int code = OpenDir(disk, dir, dir.depth, host_dir);
  if (code != 0) return code;
  if (dir.depth == 0 && (attr & kAttrVolumeLabel) != 0) {
    ShortString<kLabelLength> label;
    code = ReadLabel(disk, label);
    if (code != 0) return code;
    if (!label.empty() && Matches(pattern, LabelField(label.view()))) {
      out.push_back(Entry{LabelToDosName(label.view()), kAttrVolumeLabel, 0});
    }
  }
  if (attr == kAttrVolumeLabel) return 0;  // the label alone was asked for
  bool want_dirs = (attr & kAttrDirectory) != 0;
  if (dir.depth > 0 && want_dirs) {
    for (std::string_view dots : {".", ".."}) {
      if (Matches(pattern, ToField(dots))) out.push_back(Entry{DosName(dots), kAttrDirectory, 0});
    }
  }

  code = ListHostEntries(disk, host_dir, pattern, want_dirs, out);
  if (code != 0) return code;
  // The last entry is described now: once it is returned the search holds
  // nothing that could describe it later.
  if (!out.empty()) DescribeFile(host_dir.fd, out.back());
  return 0;
}

void DescribeListed(const Disk& disk, const DosPath& dir, Entry& entry) {
  if (!entry.pending) return;
  HostDir host_dir;
  if (OpenDir(disk, dir, dir.depth, host_dir) != 0) {
    entry.pending = false;
    return;
  }
  DescribeFile(host_dir.fd, entry);
}

int OpenFile(const Disk& disk, const DosPath& path, OpenMode mode, int* handle) {
  if (path.names_no_file || path.depth == 0) return kPathNotFound;
  HostDir parent;
  CName host_name("");
  int error = 0;
  if (int code = FindLast(disk, path, kFileNotFound, parent, host_name, error); code != 0) return code;
  int fd = -1;
  if (error == 0) {
    int flags = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kReadWrite ? O_RDWR : O_RDWR | O_CREAT | O_TRUNC;
    // Not blocking on the open, so that a pipe in the disk is refused rather
    // than waited on.
    fd = host::OpenBeneath(disk.root_fd, Child(parent.path, host_name.c).c_str(), flags | O_NONBLOCK | O_CLOEXEC,
                           kNewFileMode);
    if (fd < 0) return DosCode(errno, During::kFile);
    struct stat st {};
    if (host::Fstat(fd, &st) != 0) return CloseAfterFailure(fd, During::kFile);
    if (!S_ISREG(st.st_mode)) {
      // Linux lets a directory be opened for reading; DOS refuses it.
      host::Close(fd);
      return kAccessDenied;
    }
    // Blocking again for the transfers. A flag change that fails fails the
    // open: the flags it read would be no flags of this file.
    int file_flags = host::Fcntl(fd, F_GETFL);
    if (file_flags < 0 || host::Fcntl(fd, F_SETFL, file_flags & ~O_NONBLOCK) < 0) {
      return CloseAfterFailure(fd, During::kFile);
    }
  } else if (error == ENOENT && mode == OpenMode::kCreate) {
    CName new_name(path.parts[path.depth - 1].view());
    fd = host::OpenAt(parent.fd, new_name.c, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return DosCode(errno, During::kFile);
    NoteMade(parent.fd, new_name.c, DT_REG);
  } else {
    return DosCode(error, During::kFile);
  }
  *handle = fd;
  return 0;
}

int Identify(const Disk& disk, const DosPath& path, std::uint64_t* device, std::uint64_t* inode) {
  struct stat st {};
  if (path.depth == 0) {
    if (host::Fstat(disk.root_fd, &st) != 0) return DosCode(errno, During::kFile);
  } else {
    HostDir parent;
    int code = OpenDir(disk, path, path.depth - 1, parent);
    if (code != 0) return code;
    CName host_name("");
    int error = ResolveDosName(disk, parent, path.parts[path.depth - 1], host_name);
    if (error != 0) return DosCode(error, During::kFile);
    int fd = host::OpenBeneath(disk.root_fd, Child(parent.path, host_name.c).c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return DosCode(errno, During::kFile);
    if (host::Fstat(fd, &st) != 0) return CloseAfterFailure(fd, During::kFile);
    host::Close(fd);
  }
  *device = st.st_dev;
  *inode = st.st_ino;
  return 0;
}

}  // namespace

const DiskOps kDirectoryDiskOps = {EnterDir, MakeDirectory, List, DescribeListed, OpenFile, Identify};

}  // namespace orlax::dos::detail
