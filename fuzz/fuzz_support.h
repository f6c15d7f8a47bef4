// What several fuzz targets share: the check that stops a run, memory
// files, command lines cut from the fuzzer's bytes, host names made safe
// for a temporary folder, the sections of an input that makes disks and
// the files they become, the descriptors a run leaves open, and the test
// that text a front end shows holds nothing a terminal would act on.
#pragma once

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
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

// An input that makes disks is sections, each "@<word> <name>", a line
// end and its body; at most kMaxSections of them are made.
constexpr int kMaxSections = 64;
struct Section {
  std::string_view word;
  std::string_view name;
  std::string_view body;
};

// The section sections starts with (just after its "@"); sections then
// starts just after the next one's "@", or is empty.
inline Section TakeSection(std::string_view& sections) {
  const std::size_t end = sections.find("\n@");
  const std::string_view section = sections.substr(0, end);
  sections = end == std::string_view::npos ? std::string_view() : sections.substr(end + 2);
  const std::size_t line_end = section.find('\n');
  const std::string_view header = section.substr(0, line_end);
  const std::size_t blank = header.find(' ');
  return {header.substr(0, blank), blank == std::string_view::npos ? std::string_view() : header.substr(blank + 1),
          line_end == std::string_view::npos ? std::string_view() : section.substr(line_end + 1)};
}

inline std::string_view FirstLine(std::string_view body) { return body.substr(0, body.find('\n')); }

// A file made from the fuzzer's bytes, its folders with it: at most
// kMaxFileBytes of them.
constexpr std::size_t kMaxFileBytes = 1 << 18;
inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(std::min(bytes.size(), kMaxFileBytes)));
}

// A stack's list that stays inside the folder it is read in: each line
// a name there, its slashes dropped, a line ".." (the folder itself) left
// out.
inline std::string ConfinedStack(std::string_view body) {
  std::string list;
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string line;
    for (char c : body.substr(0, end)) {
      if (c != '/') line += c;
    }
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos && line.substr(first, last - first + 1) == "..") continue;
    list += line + "\n";
  }
  return list;
}

// Where an open descriptor leads ("" when it cannot be read).
inline std::string LinkOf(int fd) {
  char target[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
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
