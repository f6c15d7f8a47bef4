// Disk images made at test time by dosfstools and mtools in a temporary
// directory, and the byte-level helpers the tests inspect and damage them
// with. The helpers decode the image themselves, apart from the reader, so a
// test can check what the tools wrote before it checks what the reader says.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace orlax::fat::made {

using Bytes = std::vector<std::uint8_t>;

// The full path of a tool, searched on PATH and in the system directories
// where dosfstools puts mkfs.fat; empty when it is not installed.
inline std::string FindTool(const std::string& name) {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Empty when mkfs.fat, fsck.fat, mcopy, mmd and mdel are all there; otherwise the
// message a test skips with.
inline std::string MissingTools() {
  std::string missing;
  for (const char* tool : {"mkfs.fat", "fsck.fat", "mcopy", "mmd", "mdel"}) {
    if (FindTool(tool).empty()) missing += std::string(" ") + tool;
  }
  if (missing.empty()) return "";
  return "FAT image tests need dosfstools and mtools; not found:" + missing;
}

#define ORLAX_REQUIRE_FAT_TOOLS()                                         \
  do {                                                                    \
    const std::string missing_tools = ::orlax::fat::made::MissingTools(); \
    if (!missing_tools.empty()) GTEST_SKIP() << missing_tools;            \
  } while (false)

// Runs a tool with its output kept in log; MTOOLS_NO_VFAT=1 unless the
// caller wants long names written. True when it exits with status 0.
inline bool RunTool(const std::vector<std::string>& args, const std::string& log, bool long_names = false) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("MTOOLS_NO_VFAT=", 0) != 0) env_text.emplace_back(*e);
  }
  if (!long_names) env_text.emplace_back("MTOOLS_NO_VFAT=1");
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = args;
  argv_text[0] = FindTool(args[0]);
  if (argv_text[0].empty()) return false;
  std::vector<char*> argv;
  for (std::string& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Bytes that differ from file to file and from offset to offset, so a read
// from the wrong cluster or at the wrong offset cannot match by chance.
inline Bytes PatternBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(generator());
  return out;
}

// The file's bytes, or its first max_bytes.
inline Bytes ReadHostFile(const std::string& path, std::size_t max_bytes = static_cast<std::size_t>(-1)) {
  std::error_code error;
  std::size_t size = static_cast<std::size_t>(std::filesystem::file_size(path, error));
  if (error) return {};
  if (size > max_bytes) size = max_bytes;
  Bytes out(size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

inline void WriteHostFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A temporary directory for one test's images, removed with everything in it.
class ImageDir {
 public:
  ImageDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlax_fat_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~ImageDir() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  ImageDir(const ImageDir&) = delete;
  ImageDir& operator=(const ImageDir&) = delete;

  bool ok() const { return !root_.empty(); }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::string Log() const { return Path("tools.log"); }

  // The tools' output so far, for a failure message.
  std::string LogText() const {
    Bytes text = ReadHostFile(Log());
    return std::string(text.begin(), text.end());
  }

 private:
  std::string root_;
};

// Little-endian fields and FAT12/FAT16 links, read and written straight in
// the image's bytes.
inline std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
inline std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }
inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// The layout of the image's own boot sector, found without the reader.
struct Layout {
  std::size_t bytes_per_sector = 0;
  std::size_t bytes_per_cluster = 0;
  std::size_t fat = 0;         // offset of the first FAT
  std::size_t root = 0;        // offset of the root directory
  std::size_t data = 0;        // offset of cluster 2
  std::uint32_t clusters = 0;  // data clusters, 2..clusters+1
  bool fat12 = true;
};

inline Layout LayoutOf(const Bytes& b) {
  Layout l;
  l.bytes_per_sector = Get16(b, 11);
  l.bytes_per_cluster = l.bytes_per_sector * b[13];
  std::size_t reserved = Get16(b, 14);
  std::size_t fats = b[16];
  std::size_t root_entries = Get16(b, 17);
  std::size_t per_fat = Get16(b, 22);
  std::size_t total = Get16(b, 19) != 0 ? Get16(b, 19) : Get32(b, 32);
  l.fat = reserved * l.bytes_per_sector;
  l.root = l.fat + fats * per_fat * l.bytes_per_sector;
  std::size_t root_sectors = (root_entries * 32 + l.bytes_per_sector - 1) / l.bytes_per_sector;
  l.data = l.root + root_sectors * l.bytes_per_sector;
  l.clusters = static_cast<std::uint32_t>((total - reserved - fats * per_fat - root_sectors) / b[13]);
  l.fat12 = l.clusters < 4085;
  return l;
}

inline std::uint32_t GetLink(const Bytes& b, const Layout& l, std::uint32_t cluster) {
  if (!l.fat12) return Get16(b, l.fat + 2 * cluster);
  std::uint32_t pair = Get16(b, l.fat + cluster + cluster / 2);
  return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

inline bool IsEndLink(const Layout& l, std::uint32_t link) { return link >= (l.fat12 ? 0xFF8u : 0xFFF8u); }

inline void SetLink(Bytes& b, const Layout& l, std::uint32_t cluster, std::uint32_t value) {
  if (!l.fat12) {
    Put16(b, l.fat + 2 * cluster, value);
    return;
  }
  std::size_t at = l.fat + cluster + cluster / 2;
  std::uint32_t pair = Get16(b, at);
  pair = (cluster & 1) ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
  Put16(b, at, pair);
}

// The offset of the root entry whose stored 8.3 field is raw (11 bytes).
inline std::size_t RootEntryAt(const Bytes& b, const Layout& l, const char* raw) {
  for (std::size_t at = l.root; at < l.data; at += 32) {
    if (std::equal(raw, raw + 11, b.begin() + static_cast<std::ptrdiff_t>(at))) return at;
  }
  return 0;
}

}  // namespace orlax::fat::made
