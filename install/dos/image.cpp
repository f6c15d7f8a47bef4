// The disk that is a FAT disk image: read through the image reader, with
// DOS's own rules on top (wildcards, attribute masks, handles, positions).
//
// Every operation opens the volume afresh from the image the drive holds
// now, so that a changed image is seen at once. A file open for reading
// keeps a descriptor of its own and its place in the cluster chain, and
// goes on reading the image it was opened on.
//
// The image is write-protected: every operation that would change it is
// 150, after the image has been found to be a FAT volume at all (one that is
// not is 162, as for every access).
//
// An image may be a block device (a floppy drive, a loop device): it is
// read exactly like an image file and, being opened afresh for every
// operation, a changed medium is a changed disk.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "install/dos/disk.h"
#include "install/dos/fat/fat_image.h"
#include "install/dos/host.h"

namespace orlax::dos::detail {
namespace {

// A file's identity sets this bit in its device number, which no host
// device number has, so a file in an image is never the same as a host file.
constexpr std::uint64_t kImageDeviceMark = std::uint64_t{1} << 63;

// The image is read through the host seam, as every other disk is.
const fat::HostCalls kSeamCalls = {
    [](int fd, void* buffer, std::size_t count, std::uint64_t offset) {
      return host::ReadAt(fd, buffer, count, static_cast<long long>(offset));
    },
    host::Fstat,
    host::SeekEnd,
    host::Close,
};

// The volume in the image that disk holds, for one operation.
struct OpenVolume {
  fat::Volume volume;
  OpenVolume() = default;
  OpenVolume(const OpenVolume&) = delete;
  OpenVolume& operator=(const OpenVolume&) = delete;
  ~OpenVolume() { fat::Close(volume); }  // the descriptor stays the disk's
};

// The DOS code of a reader's failure: the read the host could not make as
// DOS reports it for a floppy, anything else an unreadable disk.
int CodeOf(fat::Status status) {
  switch (status) {
    case fat::Status::kNoSector:
      return kSectorNotFound;
    case fat::Status::kReadFault:
      return kDataError;
    case fat::Status::kNoMedium:
      return kDriveNotReady;
    default:
      return kGeneralFailure;
  }
}

// 0, or the code of the failure: 162 when the image is no FAT volume that
// adds up.
int Mount(const Disk& disk, OpenVolume& out) {
  fat::Status status = fat::Open(disk.root_fd, out.volume, &kSeamCalls);
  return status == fat::Status::kOk ? 0 : CodeOf(status);
}

// The path of the first depth components as the reader looks it up.
std::string ReaderPath(const DosPath& path, int depth) {
  std::string joined;
  for (int i = 0; i < depth; ++i) {
    if (i > 0) joined += '\\';
    joined += path.parts[i].view();
  }
  return joined;
}

bool IsDirectory(const fat::Entry& e) {
  return (e.attr & fat::kAttrDirectory) != 0 && (e.attr & fat::kAttrVolumeLabel) == 0;
}
bool IsLabel(const fat::Entry& e) { return (e.attr & fat::kAttrVolumeLabel) != 0; }

// Looks up the directory of the first depth components: 0, 3 when it is
// missing or not a directory, 162 for a damaged image.
int FindDir(const fat::Volume& volume, const DosPath& path, int depth, fat::Entry& dir) {
  fat::Status status = fat::Lookup(volume, ReaderPath(path, depth), dir);
  if (fat::IsFailure(status)) return CodeOf(status);
  if (status != fat::Status::kOk || !IsDirectory(dir)) return kPathNotFound;
  return 0;
}

int EnterDir(const Disk& disk, const DosPath& dir) {
  OpenVolume v;
  int code = Mount(disk, v);
  fat::Entry entry;
  if (code == 0) code = FindDir(v.volume, dir, dir.depth, entry);
  return code;
}

int WriteProtected(const Disk& disk, const DosPath&) {
  OpenVolume v;
  int code = Mount(disk, v);
  return code != 0 ? code : kWriteProtected;
}

// The DOS rule for which entries a search with mask attr returns: hidden,
// system and directory entries only when the mask names their kind (the
// read-only and archive bits select nothing), the label only when the mask
// names it, and only in the root.
bool Selected(const fat::Entry& e, std::uint8_t attr, bool root) {
  if (IsLabel(e)) return root && (attr & kAttrVolumeLabel) != 0;
  constexpr std::uint8_t kSelecting = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (e.attr & kSelecting & ~attr) == 0;
}

int List(const Disk& disk, const DosPath& dir, const NameField& pattern, std::uint8_t attr, std::vector<Entry>& out) {
  out.clear();
  OpenVolume v;
  int code = Mount(disk, v);
  fat::Entry directory;
  if (code == 0) code = FindDir(v.volume, dir, dir.depth, directory);
  if (code != 0) return code;
  const bool root = dir.depth == 0;
  // The mask of the label alone asks for the label of the disk: the first
  // label entry of the root, and nothing in a subdirectory.
  const bool label_only = attr == kAttrVolumeLabel;
  if (label_only && !root) return 0;

  fat::DirCursor cursor;
  fat::Status status = fat::OpenDir(v.volume, directory, cursor);
  fat::Entry e;
  while (status == fat::Status::kOk) {
    status = fat::NextEntry(v.volume, cursor, e);
    if (status != fat::Status::kOk) break;
    if (label_only && !IsLabel(e)) continue;
    if (!Selected(e, attr, root)) continue;
    NameField field;
    std::memcpy(field.c, e.raw, sizeof field.c);
    if (!Matches(pattern, field)) {
      if (label_only) break;  // only the first label counts
      continue;
    }
    out.push_back(Entry{e.name, e.attr, IsLabel(e) || IsDirectory(e) ? 0 : e.size});
    if (label_only) break;
  }
  if (fat::IsFailure(status)) {
    out.clear();
    return CodeOf(status);
  }
  return 0;
}

// ---- Files ------------------------------------------------------------------

ImageFile* FileOf(int handle) {
  if (handle < kImageHandleBase || handle >= kImageHandleBase + kMaxImageFiles) return nullptr;
  ImageFile& f = Opened().image_files[handle - kImageHandleBase];
  return f.open ? &f : nullptr;
}

int OpenFile(const Disk& disk, const DosPath& path, OpenMode mode, int* handle) {
  OpenVolume v;
  int code = Mount(disk, v);
  if (code != 0) return code;
  if (mode != OpenMode::kRead) return kWriteProtected;
  if (path.names_no_file || path.depth == 0) return kPathNotFound;
  fat::Entry entry;
  fat::Status status = fat::Lookup(v.volume, ReaderPath(path, path.depth), entry);
  switch (status) {
    case fat::Status::kOk:
      break;
    case fat::Status::kNoFile:
      return kFileNotFound;
    case fat::Status::kNoPath:
    case fat::Status::kNotDirectory:
      return kPathNotFound;
    default:
      return CodeOf(status);
  }
  if (IsDirectory(entry) || IsLabel(entry)) return kAccessDenied;
  fat::FileCursor cursor;
  if (fat::Status opened = fat::OpenFile(v.volume, entry, cursor); opened != fat::Status::kOk) return CodeOf(opened);

  ImageFile* files = Opened().image_files;
  int slot = 0;
  while (slot < kMaxImageFiles && files[slot].open) ++slot;
  if (slot == kMaxImageFiles) return kTooManyOpenFiles;
  int fd = host::Fcntl(disk.root_fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return DosCode(errno, During::kFile);
  ImageFile& f = files[slot];
  f.volume = v.volume;
  f.volume.fd = fd;
  f.volume.owns_fd = true;
  f.cursor = cursor;
  f.position = 0;
  f.open = true;
  *handle = kImageHandleBase + slot;
  return 0;
}

// FNV-1a, to fold a path into a number.
std::uint64_t Fold(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  return hash;
}

// A file of an image is known by the image and its path in it: a FAT
// volume has no links, and the path is canonical (DOS names, "." and ".."
// applied), so one path is one file.
int Identify(const Disk& disk, const DosPath& path, std::uint64_t* device, std::uint64_t* inode) {
  OpenVolume v;
  int code = Mount(disk, v);
  if (code != 0) return code;
  const std::string in_image = ReaderPath(path, path.depth);
  fat::Entry entry;
  fat::Status status = fat::Lookup(v.volume, in_image, entry);
  if (fat::IsFailure(status)) return CodeOf(status);
  if (status != fat::Status::kOk) return status == fat::Status::kNoFile ? kFileNotFound : kPathNotFound;
  struct stat st {};
  if (host::Fstat(disk.root_fd, &st) != 0) return DosCode(errno, During::kFile);
  std::uint64_t hash = Fold(0xCBF29CE484222325ull, &st.st_ino, sizeof st.st_ino);
  *device = kImageDeviceMark | static_cast<std::uint64_t>(st.st_dev);
  *inode = Fold(hash, in_image.data(), in_image.size());
  return 0;
}

}  // namespace

// Every entry of an image's listing comes described: nothing is pending.
void Describe(const Disk&, const DosPath&, Entry&) {}

const DiskOps kImageDiskOps = {EnterDir, WriteProtected, List, Describe, OpenFile, Identify};

bool IsImageHandle(int handle) { return handle >= kImageHandleBase; }

int ImageFileRead(int handle, void* buffer, std::uint16_t count, std::uint16_t* moved) {
  *moved = 0;
  ImageFile* f = FileOf(handle);
  if (f == nullptr) return kFileNotOpen;
  std::uint32_t got = 0;
  fat::Status status = fat::ReadFile(f->volume, f->cursor, f->position, buffer, count, got);
  f->position += got;
  *moved = static_cast<std::uint16_t>(got);
  return status == fat::Status::kOk ? 0 : CodeOf(status);
}

int ImageFileSeek(int handle, std::uint32_t pos) {
  ImageFile* f = FileOf(handle);
  if (f == nullptr) return kFileNotOpen;
  f->position = pos;
  return 0;
}

int ImageFileClose(int handle) {
  ImageFile* f = FileOf(handle);
  if (f == nullptr) return kFileNotOpen;
  fat::Close(f->volume);
  *f = ImageFile();
  return 0;
}

}  // namespace orlax::dos::detail
