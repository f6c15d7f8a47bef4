#include "install/dos/host.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace orlax::dos::host {
namespace {

constexpr int kKinds = static_cast<int>(Call::kCount);
constexpr int kMaxFailures = 16;
// As many links as the kernel follows in one path before ELOOP.
constexpr int kMaxLinks = 40;

struct Failure {
  Call call;
  int error;
  int skip;
};

// Everything the test-facing calls arrange, and what the seam learns of the
// kernel on the way (no openat2, no copy_file_range), in one place.
struct Seam {
  Failure failures[kMaxFailures];
  int failure_count = 0;
  std::int64_t write_room = -1;  // bytes writes may still store; -1 no limit
  bool component_walk = false;
  bool copy_range_missing = false;
  std::int64_t fixed_clock = -1;
  std::int64_t clock_step_ns = 0;      // a fixed clock's move at each directory read
  std::uint64_t clock_reads_base = 0;  // the directory reads before it was fixed
  std::uint64_t counts[kKinds] = {};
  int last_read_error = 0;
};

Seam seam;

// Notes the errno of a read that failed, for LastReadError.
long NoteRead(long result) {
  if (result < 0) seam.last_read_error = errno;
  return result;
}

// Counts the call and, when a failure is arranged for it, sets errno and
// returns true so that the wrapper fails without reaching Linux.
bool Intercept(Call call) {
  ++seam.counts[static_cast<int>(call)];
  for (int i = 0; i < seam.failure_count; ++i) {
    if (seam.failures[i].call != call) continue;
    if (seam.failures[i].skip > 0) {
      --seam.failures[i].skip;
      return false;
    }
    errno = seam.failures[i].error;
    for (int j = i + 1; j < seam.failure_count; ++j) seam.failures[j - 1] = seam.failures[j];
    --seam.failure_count;
    return true;
  }
  return false;
}

// Cuts a write of count bytes to the room left, when the room is limited:
// false with ENOSPC when none is left.
bool RoomFor(std::size_t& count) {
  if (seam.write_room < 0) return true;
  if (seam.write_room == 0) {
    errno = ENOSPC;
    return false;
  }
  if (static_cast<std::uint64_t>(seam.write_room) < count) count = static_cast<std::size_t>(seam.write_room);
  return true;
}

void UseRoom(long stored) {
  if (stored > 0 && seam.write_room >= 0) seam.write_room -= stored;
}

// Makes a Linux call again while it fails with EINTR (a signal arrived
// before it got anywhere), so that an interruption is never an answer. The
// one retry loop of the seam: every call but Close goes through it.
template <typename Linux>
auto Uninterrupted(Linux linux_call) -> decltype(linux_call()) {
  for (;;) {
    decltype(linux_call()) result = linux_call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// One call of the given kind: an arranged failure in its place, else the
// Linux call, retried as above (an arranged EINTR too).
template <typename Linux>
auto Retried(Call call, Linux linux_call) -> decltype(linux_call()) {
  return Uninterrupted([&]() -> decltype(linux_call()) { return Intercept(call) ? -1 : linux_call(); });
}

// For the component walk: puts the text of the link name in dir_fd in front
// of rest, what remains of the path, the links followed so far counted in
// links. False with errno set when the link is not followed: one too many
// (ELOOP), unreadable, empty (ENOENT) or too long (ENAMETOOLONG), or
// absolute, which leaves the root (EXDEV).
bool FollowLink(int dir_fd, const std::string& name, int& links, std::string& rest) {
  if (++links > kMaxLinks) {
    errno = ELOOP;
    return false;
  }
  char target[4096];
  ssize_t n = Uninterrupted([&] { return readlinkat(dir_fd, name.c_str(), target, sizeof target); });
  if (n < 0) return false;
  if (n == 0 || static_cast<std::size_t>(n) == sizeof target) {
    errno = n == 0 ? ENOENT : ENAMETOOLONG;
    return false;
  }
  if (target[0] == '/') {
    errno = EXDEV;
    return false;
  }
  rest = std::string(target, static_cast<std::size_t>(n)) + "/" + rest;
  return true;
}

// The component walk: the same confinement as RESOLVE_BENEATH, by hand.
// Every directory is opened with O_NOFOLLOW, so a link swapped in between
// the look and the open fails rather than leads out; a link's text is put in
// front of what remains of the path; ".." pops an open directory and may not
// pop the root.
int WalkBeneath(int root_fd, const char* path, int flags, mode_t mode) {
  std::vector<int> dirs;  // directories below the root, deepest last
  auto current = [&] { return dirs.empty() ? root_fd : dirs.back(); };
  auto finish = [&](int result) {
    int saved = errno;
    for (int fd : dirs) close(fd);
    errno = saved;
    return result;
  };
  std::string rest(path);
  int links = 0;
  for (;;) {
    std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return finish(Uninterrupted([&] { return openat(current(), ".", flags, mode); }));
    std::size_t end = rest.find('/', start);
    std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    bool last = rest.find_first_not_of('/') == std::string::npos;
    if (name == ".") continue;
    if (name == "..") {
      if (dirs.empty()) {
        errno = EXDEV;
        return finish(-1);
      }
      close(dirs.back());
      dirs.pop_back();
      continue;
    }
    struct stat st {};
    if (Uninterrupted([&] { return fstatat(current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        S_ISLNK(st.st_mode)) {
      if (!FollowLink(current(), name, links, rest)) return finish(-1);
      continue;
    }
    if (last) return finish(Uninterrupted([&] { return openat(current(), name.c_str(), flags | O_NOFOLLOW, mode); }));
    int fd =
        Uninterrupted([&] { return openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return finish(-1);
    dirs.push_back(fd);
  }
}

int Openat2Beneath(int root_fd, const char* path, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // The kernel answers EAGAIN when a rename races a ".." in the walk.
  for (int attempt = 0; attempt < 8; ++attempt) {
    long fd = Uninterrupted([&] { return syscall(SYS_openat2, root_fd, path, &how, sizeof how); });
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
  return -1;
}

}  // namespace

void FailNext(Call call, int error, int skip) {
  if (seam.failure_count < kMaxFailures) seam.failures[seam.failure_count++] = Failure{call, error, skip};
}

void LimitWriteRoom(std::int64_t bytes) { seam.write_room = bytes < 0 ? -1 : bytes; }

void UseComponentWalk(bool on) { seam.component_walk = on; }

void UseCopyRange(bool on) { seam.copy_range_missing = !on; }

std::uint64_t CallCount(Call call) { return seam.counts[static_cast<int>(call)]; }

void FixClock(std::int64_t seconds, std::int64_t read_dir_ns) {
  seam.fixed_clock = seconds < 0 ? -1 : seconds;
  seam.clock_step_ns = read_dir_ns;
  seam.clock_reads_base = seam.counts[static_cast<int>(Call::kReadDir)];
}

void ResetSeam() {
  seam.fixed_clock = -1;
  seam.clock_step_ns = 0;
  seam.clock_reads_base = 0;
  seam.failure_count = 0;
  seam.write_room = -1;
  seam.component_walk = false;
  seam.copy_range_missing = false;
  for (std::uint64_t& c : seam.counts) c = 0;
}

int OpenBeneath(int root_fd, const char* path, int flags, mode_t mode) {
  if (path[0] == '\0') path = ".";
  return Retried(Call::kOpen, [&] {
    if (!seam.component_walk) {
      int fd = Openat2Beneath(root_fd, path, flags, mode);
      if (fd >= 0 || errno != ENOSYS) return fd;
      seam.component_walk = true;  // an older kernel: walk from now on
    }
    return WalkBeneath(root_fd, path, flags, mode);
  });
}

int OpenAt(int dir_fd, const char* name, int flags, mode_t mode) {
  return Retried(Call::kOpen, [&] { return openat(dir_fd, name, flags, mode); });
}

int StatAt(int dir_fd, const char* name, struct stat* st, int flags) {
  return Retried(Call::kStat, [&] { return fstatat(dir_fd, name, st, flags); });
}

int Fstat(int fd, struct stat* st) {
  return Retried(Call::kStat, [&] { return fstat(fd, st); });
}

long ReadDir(int dir_fd, void* buffer, std::size_t size) {
  return Retried(Call::kReadDir, [&] { return syscall(SYS_getdents64, dir_fd, buffer, size); });
}

long Read(int fd, void* buffer, std::size_t count) {
  return NoteRead(Retried(Call::kRead, [&] { return static_cast<long>(read(fd, buffer, count)); }));
}

long ReadAt(int fd, void* buffer, std::size_t count, long long offset) {
  return NoteRead(
      Retried(Call::kRead, [&] { return static_cast<long>(pread(fd, buffer, count, static_cast<off_t>(offset))); }));
}

int LastReadError() {
  int error = seam.last_read_error;
  seam.last_read_error = 0;
  return error;
}

long Write(int fd, const void* buffer, std::size_t count) {
  return Retried(Call::kWrite, [&]() -> long {
    std::size_t allowed = count;
    if (!RoomFor(allowed)) return -1;
    long n = write(fd, buffer, allowed);
    UseRoom(n);
    return n;
  });
}

long long Seek(int fd, long long pos) {
  return Retried(Call::kSeek, [&] { return static_cast<long long>(lseek(fd, static_cast<off_t>(pos), SEEK_SET)); });
}

long long SeekEnd(int fd) {
  return Retried(Call::kSeek, [&] { return static_cast<long long>(lseek(fd, 0, SEEK_END)); });
}

int Close(int fd) {
  if (Intercept(Call::kClose)) {
    close(fd);  // an arranged failure still closes, as Linux does after EIO
    return -1;
  }
  return close(fd);
}

int MakeDirAt(int dir_fd, const char* name, mode_t mode) {
  return Retried(Call::kMakeDir, [&] { return mkdirat(dir_fd, name, mode); });
}

int Fcntl(int fd, int command, int argument) {
  return Retried(Call::kFcntl, [&] { return fcntl(fd, command, argument); });
}

int SyncFs(int fd) {
  return Retried(Call::kSync, [&] { return syncfs(fd); });
}

long CopyRange(int in_fd, int out_fd, std::size_t count) {
  return Retried(Call::kCopy, [&]() -> long {
    if (seam.copy_range_missing) {
      errno = ENOSYS;
      return -1;
    }
    std::size_t allowed = count;
    if (!RoomFor(allowed)) {
      // A full disk refuses only bytes there are to store: at the end of
      // in_fd the call answers 0, as Linux does.
      char byte = 0;
      const off_t at = lseek(in_fd, 0, SEEK_CUR);
      if (at >= 0 && pread(in_fd, &byte, 1, at) == 0) return 0;
      errno = ENOSPC;
      return -1;
    }
    auto n = static_cast<long>(copy_file_range(in_fd, nullptr, out_fd, nullptr, allowed, 0));
    if (n < 0 && errno == ENOSYS) seam.copy_range_missing = true;
    UseRoom(n);
    return n;
  });
}

timespec Now() {
  timespec now{};
  if (seam.fixed_clock >= 0) {
    const std::int64_t moved =
        seam.clock_step_ns *
        static_cast<std::int64_t>(seam.counts[static_cast<int>(Call::kReadDir)] - seam.clock_reads_base);
    now.tv_sec = static_cast<time_t>(seam.fixed_clock + moved / 1'000'000'000);
    now.tv_nsec = static_cast<long>(moved % 1'000'000'000);
  } else {
    clock_gettime(CLOCK_REALTIME, &now);
  }
  return now;
}

}  // namespace orlax::dos::host
