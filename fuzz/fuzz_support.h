// What several fuzz targets share: the check that stops a run, memory
// files, command lines cut from the fuzzer's bytes, host names made safe
// for a temporary folder, and the test that text a front end shows holds
// nothing a terminal would act on.
#pragma once

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_support {

// Stops the run, naming the line of the check that failed.
inline void Check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at %s:%d\n", file, line);
  std::abort();
}

inline int MemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  Check(fd >= 0);
  return fd;
}

// Puts bytes at the start of fd, cuts it there and rewinds it.
inline void Replace(int fd, std::string_view bytes) {
  Check(::ftruncate(fd, 0) == 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  Check(::lseek(fd, 0, SEEK_SET) == 0);
}

inline std::string Contents(int fd) {
  std::string text;
  char block[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    Check(n >= 0);
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// The arguments: the bytes cut at every NUL, at most most of them.
inline std::vector<std::string> Arguments(std::string_view bytes, std::size_t most) {
  std::vector<std::string> args;
  while (!bytes.empty() && args.size() < most) {
    const std::size_t nul = bytes.find('\0');
    args.emplace_back(bytes.substr(0, nul));
    bytes = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
  }
  return args;
}

// A host name from the fuzzer's bytes: no "/", no NUL, not "." or "..",
// not empty, at most 40 bytes.
inline std::string HostName(std::string_view raw, int fallback) {
  std::string name;
  for (char c : raw.substr(0, 40)) {
    if (c != '/' && c != '\0') name += c;
  }
  if (name.empty() || name == "." || name == "..") name = "n" + std::to_string(fallback);
  return name;
}

// A relative path of host names, so that it stays below the folder it is
// put under.
inline std::string HostPath(std::string_view raw, int fallback) {
  std::string path;
  int part = 0;
  while (!raw.empty() && part < 6) {
    const std::size_t slash = raw.find('/');
    const std::string_view component = raw.substr(0, slash);
    if (!component.empty()) {
      if (!path.empty()) path += '/';
      path += HostName(component, fallback * 8 + part++);
    }
    raw = slash == std::string_view::npos ? std::string_view() : raw.substr(slash + 1);
  }
  return path.empty() ? HostName({}, fallback) : path;
}

inline std::set<int> OpenDescriptors() {
  std::set<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  Check(dir != nullptr);
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  ::closedir(dir);
  return fds;
}

// True when text, as a front end writes it, holds nothing a terminal acts
// on: valid UTF-8 with no control byte but the line end, no DEL and no C1
// control.
inline bool ShownCleanly(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      if ((lead < 0x20 && lead != '\n') || lead == 0x7F) return false;
      ++pos;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      if (lead == 0xC2) low = 0xA0;  // U+0080..U+009F, the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (pos + length > text.size()) return false;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[pos + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    pos += length;
  }
  return true;
}

}  // namespace fuzz_support
