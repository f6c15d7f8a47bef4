// The DOS codes of Linux errors: the table in dos.h, whole. Every errno the
// file services report goes through DosCode, told what the failed call was
// doing; the few errors that are no failure there (a name that leads
// nowhere, a full disk on a write) are told apart here too.
#include <cerrno>

#include "install/dos/disk.h"
#include "install/dos/host.h"

namespace orlax::dos::detail {
namespace {

// The codes that do not depend on what was being done, but for the one
// thing a path's errors do: whether the missing name was its last.
int GeneralCode(int error, bool last) {
  switch (error) {
    case ENOENT:
    case EXDEV:  // a link that leads out of the disk leads nowhere on it
    case ELOOP:
      return last ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ETXTBSY:
    case EBADF:   // writing a file opened for reading only
    case ENOSPC:  // no room for another directory entry
    case EDQUOT:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDriveNotReady;
    default:
      return kGeneralFailure;
  }
}

}  // namespace

int DosCode(int error, During during) {
  switch (during) {
    case During::kFile:
      return GeneralCode(error, true);
    case During::kPath:
      return GeneralCode(error, false);
    case During::kDeviceEntry:
      if (error == EACCES || error == EPERM) return kDriveNotReady;  // not in the device's group
      [[fallthrough]];
    case During::kDiskEntry:
      // The user's own link leads nowhere: a drive with no disk in it.
      if (error == ENOENT || error == ENOTDIR || error == ELOOP) return kDriveNotReady;
      return GeneralCode(error, false);
    case During::kRead:
      return error == EIO ? kDataError : GeneralCode(error, true);
    case During::kWrite:
      return error == EIO ? kWriteFault : GeneralCode(error, true);
    case During::kClose:
      return error == EIO || error == ENOSPC || error == EDQUOT ? kWriteFault : GeneralCode(error, true);
    case During::kFlush:
      return kWriteFault;
  }
  return kGeneralFailure;
}

bool LeadsNowhere(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EXDEV; }

bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

int CloseAfterFailure(int fd, During during) {
  const int error = errno;
  host::Close(fd);
  return DosCode(error, during);
}

}  // namespace orlax::dos::detail
