// The thin seam between the file services and Linux.
//
// Owns: every Linux call the file services make, and the confined open that
// resolves a host path beneath a disk's root. Leaves the DOS meaning of the
// results (names, codes) to the drive layer above it.
//
// The calls behave as their Linux namesakes: -1 (or a negative count) with
// errno set on failure. Every call but Close is retried when a signal
// interrupts it (EINTR), so no caller ever sees EINTR from them; Close is
// never retried, since Linux has given the descriptor back whatever it
// returns. Tests run as root, where permission bits refuse
// nothing, so the test-facing part lets a test make a chosen call fail with a
// chosen errno, give a disk a fixed amount of room, and count the calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace orlax::dos::host {

// The kinds of call, for failures and counts.
enum class Call : int {
  kOpen,     // OpenBeneath and OpenAt
  kStat,     // StatAt and Fstat
  kReadDir,  // ReadDir
  kRead,     // Read and ReadAt
  kWrite,    // Write
  kSeek,     // Seek and SeekEnd
  kClose,    // Close
  kMakeDir,  // MakeDirAt
  kFcntl,    // Fcntl
  kSync,     // SyncFs
  kCopy,     // CopyRange
  kCount
};

// ---- Test-facing --------------------------------------------------------

// The call of this kind that comes after skip more successful ones fails
// with error, once, without reaching Linux. Several failures may wait at a
// time; each kind takes its own in the order they were arranged.
void FailNext(Call call, int error, int skip = 0);

// From now on writes store at most bytes more in total, then fail with
// ENOSPC, as a disk with that much room left would. A negative value takes
// the limit away.
void LimitWriteRoom(std::int64_t bytes);

// Resolves beneath a root by walking the path one component at a time
// (O_NOFOLLOW, links read and followed by hand) in place of openat2, as on a
// kernel without it. Also chosen on its own when openat2 is missing.
void UseComponentWalk(bool on);

// With off, CopyRange fails with ENOSYS without reaching Linux, as on a
// kernel without copy_file_range, so that copies go by reads and writes.
// Also the state a kernel without it leaves.
void UseCopyRange(bool on);

// From now on the clock reads seconds after the epoch, standing still but
// for read_dir_ns more at every ReadDir after this call (a slow disk's
// directory reads take that long); a negative value gives back the system's
// clock. With the clock far ahead of every timestamp, no directory listing
// is taken to be racy, so the calls an operation makes no longer depend on
// how recently its directories changed.
void FixClock(std::int64_t seconds, std::int64_t read_dir_ns = 0);

// Calls made of this kind since the last ResetSeam, failed ones included.
std::uint64_t CallCount(Call call);

// Takes away arranged failures, the write limit, the component walk, a
// refused copy_file_range and a fixed clock, and sets the counts to 0.
void ResetSeam();

// ---- Calls --------------------------------------------------------------

// Opens path (relative, components separated by "/") beneath the directory
// root_fd. Neither "..", an absolute link nor a link that climbs out may
// leave root_fd (EXDEV); links inside it are followed, /proc-style magic
// links are not. An empty path or "." is root_fd itself.
int OpenBeneath(int root_fd, const char* path, int flags, mode_t mode = 0);

int OpenAt(int dir_fd, const char* name, int flags, mode_t mode = 0);
int StatAt(int dir_fd, const char* name, struct stat* st, int flags);
int Fstat(int fd, struct stat* st);
// getdents64: fills buffer with linux_dirent64 records; 0 at the end.
long ReadDir(int dir_fd, void* buffer, std::size_t size);
long Read(int fd, void* buffer, std::size_t count);
// pread: count bytes at offset, the file's position left as it is (a kind
// of Read).
long ReadAt(int fd, void* buffer, std::size_t count, long long offset);
long Write(int fd, const void* buffer, std::size_t count);
// lseek from the start of the file.
long long Seek(int fd, long long pos);
// lseek to the end: the length of a file or a block device (a kind of Seek).
long long SeekEnd(int fd);
int Close(int fd);
int MakeDirAt(int dir_fd, const char* name, mode_t mode);
// copy_file_range from the position of in_fd to the position of out_fd,
// both moved on: the count moved, 0 at the end of in_fd. The write room
// applies as to Write; ENOSYS once means ENOSYS from then on, without a
// call.
long CopyRange(int in_fd, int out_fd, std::size_t count);
// The time of day (CLOCK_REALTIME), the clock file timestamps are taken from.
timespec Now();
// fcntl with an integer argument (F_GETFL, F_SETFL, F_DUPFD_CLOEXEC).
int Fcntl(int fd, int command, int argument = 0);
// Writes back everything cached for the file system that holds fd.
int SyncFs(int fd);

// The errno of the last Read or ReadAt that failed since the last call of
// this (0 when none), which it clears: the system's own word for a read
// that the file services report only as a DOS code.
int LastReadError();

}  // namespace orlax::dos::host
