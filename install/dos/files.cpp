// Files of single bytes: open, create, block transfers, seek and close, and
// the test of two names for one file.
#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "common/checked_io.h"
#include "install/dos/disk.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"

namespace orlax::dos {
namespace {

using detail::OpenMode;
using detail::WrittenDisk;

detail::OpenState open_state;

void AfterPiece() {
  if (open_state.between_pieces != nullptr) open_state.between_pieces();
}

// Notes the file system of a file just opened for writing, so that it is
// flushed at the end. 0, or the DOS code of the failure, which fails the
// open: a disk that could not be flushed would be reported done unchecked.
int NoteWrittenDisk(int fd) {
  struct stat st {};
  if (host::Fstat(fd, &st) != 0) return detail::DosCode(errno, detail::During::kFile);
  for (const WrittenDisk& d : open_state.written_disks) {
    if (d.device == st.st_dev) return 0;
  }
  int copy = host::Fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return detail::DosCode(errno, detail::During::kFile);
  open_state.written_disks.push_back(WrittenDisk{st.st_dev, copy});
  return 0;
}

void OpenAs(File& f, std::string_view name, OpenMode mode) {
  if (IoPending()) return;
  // Opening a file that is still open closes it first, as DOS programs
  // expect of reopening the same file variable.
  if (detail::IsImageHandle(f.handle)) {
    detail::ImageFileClose(f.handle);
  } else if (f.handle >= 0) {
    host::Close(f.handle);
  }
  f.handle = -1;
  detail::DosPath path;
  int code = detail::ParsePath(name, path, nullptr);
  detail::Disk disk;
  if (code == 0) code = detail::OpenDisk(path.drive, disk);
  int handle = -1;
  if (code == 0) code = detail::OpsFor(disk.kind).open_file(disk, path, mode, &handle);
  detail::CloseDisk(disk);
  if (code != 0) {
    SetIoFailure(code);
    return;
  }
  if (mode != OpenMode::kRead && !detail::IsImageHandle(handle)) code = NoteWrittenDisk(handle);
  if (code != 0) {
    host::Close(handle);
    SetIoFailure(code);
    return;
  }
  f.handle = handle;
}

// Checks that may stop a transfer before it starts: a pending code, a
// closed file.
bool Usable(const File& f) {
  if (IoPending()) return false;
  if (f.handle < 0) {
    SetIoFailure(detail::kFileNotOpen);
    return false;
  }
  return true;
}

// A file inside a disk image: read through the image, never written (it
// was opened for reading only, so a write is refused as on any disk).
void ImageRead(File& f, void* buffer, std::uint16_t count, std::uint16_t* moved) {
  std::uint16_t total = 0;
  int code = detail::ImageFileRead(f.handle, buffer, count, &total);
  if (moved != nullptr) *moved = total;
  if (code == 0 && moved == nullptr && total < count) code = detail::kShortRead;
  if (code != 0) SetIoFailure(code);
}

}  // namespace

void OpenRead(File& f, std::string_view name) { OpenAs(f, name, OpenMode::kRead); }
void OpenReadWrite(File& f, std::string_view name) { OpenAs(f, name, OpenMode::kReadWrite); }
void Create(File& f, std::string_view name) { OpenAs(f, name, OpenMode::kCreate); }

void BlockRead(File& f, void* buffer, std::uint16_t count, std::uint16_t* moved) {
  if (moved != nullptr) *moved = 0;
  if (!Usable(f) || count == 0) return;
  if (detail::IsImageHandle(f.handle)) {
    ImageRead(f, buffer, count, moved);
    return;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint16_t total = 0;
  int code = 0;
  while (total < count) {
    long n = host::Read(f.handle, bytes + total, count - total);
    if (n < 0) {
      code = detail::DosCode(errno, detail::During::kRead);
      break;
    }
    if (n == 0) break;  // the end of the file
    total = static_cast<std::uint16_t>(total + n);
  }
  if (moved != nullptr) *moved = total;
  if (code == 0 && moved == nullptr && total < count) code = detail::kShortRead;
  if (code != 0) SetIoFailure(code);
}

void BlockWrite(File& f, const void* buffer, std::uint16_t count, std::uint16_t* moved) {
  if (moved != nullptr) *moved = 0;
  if (!Usable(f) || count == 0) return;
  if (detail::IsImageHandle(f.handle)) {
    SetIoFailure(detail::kAccessDenied);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::uint16_t total = 0;
  int code = 0;
  while (total < count) {
    long n = host::Write(f.handle, bytes + total, count - total);
    // A full disk, a full quota or the file-size limit stores what fits:
    // the short count tells the caller.
    if (n < 0 && detail::DiskFull(errno)) break;
    if (n < 0) {
      code = detail::DosCode(errno, detail::During::kWrite);
      break;
    }
    if (n == 0) break;
    total = static_cast<std::uint16_t>(total + n);
  }
  if (moved != nullptr) *moved = total;
  if (code == 0 && moved == nullptr && total < count) code = detail::kShortWrite;
  if (code != 0) SetIoFailure(code);
}

void CopyRest(File& from, File& to, void* buffer, std::uint16_t size) {
  if (!Usable(from) || !Usable(to)) return;
  if (!detail::IsImageHandle(from.handle) && !detail::IsImageHandle(to.handle)) {
    // Two host files: the system copies, with no pass through the buffer.
    bool moved = false;
    for (;;) {
      long n = host::CopyRange(from.handle, to.handle, kCopyPieceBytes);
      if (n > 0) {
        moved = true;
        AfterPiece();
        continue;
      }
      if (n == 0 && moved) return;  // the end of the file
      if (n < 0 && detail::DiskFull(errno)) {
        SetIoFailure(detail::kShortWrite);  // the full disk, as a block write finds it
        return;
      }
      // Refused or failed; or nothing at all to move, which a read then
      // confirms (some file systems report no length for what they hold).
      break;
    }
  }
  std::uint16_t read = 0;
  do {
    BlockRead(from, buffer, size, &read);
    BlockWrite(to, buffer, read, nullptr);
    if (read != 0) AfterPiece();
  } while (read != 0 && !IoPending());
}

void SetBetweenPieces(BetweenPieces hook) { open_state.between_pieces = hook; }

void Seek(File& f, std::uint32_t pos) {
  if (!Usable(f)) return;
  if (detail::IsImageHandle(f.handle)) {
    if (int code = detail::ImageFileSeek(f.handle, pos); code != 0) SetIoFailure(code);
    return;
  }
  if (host::Seek(f.handle, pos) < 0) SetIoFailure(detail::DosCode(errno, detail::During::kFile));
}

void Close(File& f) {
  // The descriptor is given back whatever happens, also while an earlier
  // code is pending, so that a failed run leaks no open files.
  if (f.handle < 0) {
    if (!IoPending()) SetIoFailure(detail::kFileNotOpen);
    return;
  }
  int handle = f.handle;
  f.handle = -1;
  if (detail::IsImageHandle(handle)) {
    if (int code = detail::ImageFileClose(handle); code != 0 && !IoPending()) SetIoFailure(code);
    return;
  }
  // An interrupted close has closed the file all the same; any other
  // failure is a write the system had deferred and could not make.
  if (host::Close(handle) != 0 && errno != EINTR) SetIoFailure(detail::DosCode(errno, detail::During::kClose));
}

void FlushWrittenDisks() {
  int code = 0;
  for (const WrittenDisk& d : open_state.written_disks) {
    if (code == 0 && !IoPending() && host::SyncFs(d.fd) != 0) code = detail::DosCode(errno, detail::During::kFlush);
    host::Close(d.fd);
  }
  open_state.written_disks.clear();
  if (code != 0) SetIoFailure(code);
}

namespace detail {

OpenState& Opened() { return open_state; }

void ForgetWrittenDisks() {
  for (const WrittenDisk& d : open_state.written_disks) host::Close(d.fd);
  open_state.written_disks.clear();
}

}  // namespace detail

bool SameFile(std::string_view a, std::string_view b) {
  std::uint64_t device[2] = {};
  std::uint64_t inode[2] = {};
  std::string_view names[2] = {a, b};
  // The second name first: a copy's destination mostly does not exist yet,
  // and a name that does not resolve settles it.
  for (int i = 1; i >= 0; --i) {
    detail::DosPath path;
    if (detail::ParsePath(names[i], path, nullptr) != 0) return false;
    detail::Disk disk;
    int code = detail::OpenDisk(path.drive, disk);
    if (code == 0) code = detail::OpsFor(disk.kind).identify(disk, path, &device[i], &inode[i]);
    detail::CloseDisk(disk);
    if (code != 0) return false;
  }
  return device[0] == device[1] && inode[0] == inode[1];
}

}  // namespace orlax::dos
