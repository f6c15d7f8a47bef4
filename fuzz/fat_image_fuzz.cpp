// Feeds arbitrary bytes to the FAT image reader as a disk image: open, label,
// every directory eight levels deep, and reads of every file found, through
// the same host-file path the installer uses. Its seeds are whole images of
// every floppy format, so the fuzz runs take inputs of up to 2.88 MB
// (-max_len=2949120). Each input is tried twice: as it
// is, and followed by zeros up to 4 MiB, so that a seed of a few KiB can
// stand for the first sectors of a large floppy or a FAT16 volume whose
// remaining sectors are empty.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "install/dos/fat/fat_image.h"

namespace {

namespace fat = orlax::fat;

constexpr off_t kPaddedBytes = 4 << 20;
constexpr int kMaxEntriesPerDirectory = 128;
constexpr int kMaxDepth = 8;
constexpr std::uint32_t kMaxBytesPerFile = 64 * 1024;
constexpr int kMaxFilesPerImage = 32;  // keeps one input well under a second
constexpr int kMaxDirectoriesPerImage = 32;

int g_files_left = 0;
int g_directories_left = 0;

std::uint8_t g_buffer[8192];

void ReadWholeFile(const fat::Volume& volume, const fat::Entry& entry) {
  if (g_files_left-- <= 0) return;
  fat::FileCursor file;
  if (fat::OpenFile(volume, entry, file) != fat::Status::kOk) return;
  // First a seek into the middle, which walks the chain from its start;
  // then forward in uneven blocks, as the copier's block reads go; then a
  // read at the last byte and one back at the start, which must start the
  // chain walk afresh rather than follow the remembered place.
  std::uint32_t moved = 0;
  fat::FileCursor middle = file;
  if (fat::ReadFile(volume, middle, file.size / 2, g_buffer, 512, moved) == fat::Status::kOk && moved > 512) {
    std::abort();
  }
  std::uint32_t offset = 0;
  while (offset < kMaxBytesPerFile) {
    if (fat::ReadFile(volume, file, offset, g_buffer, 3000, moved) != fat::Status::kOk || moved == 0) break;
    if (moved > 3000) std::abort();  // never more than asked
    offset += moved;
  }
  if (file.size > 0) {
    if (fat::ReadFile(volume, file, file.size - 1, g_buffer, sizeof g_buffer, moved) == fat::Status::kOk &&
        moved != 1) {
      std::abort();  // the last byte, and nothing past the end
    }
  }
  (void)fat::ReadFile(volume, file, 0, g_buffer, 100, moved);
}

void Walk(const fat::Volume& volume, const fat::Entry& directory, int depth) {
  if (g_directories_left-- <= 0) return;
  fat::DirCursor cursor;
  if (fat::OpenDir(volume, directory, cursor) != fat::Status::kOk) return;
  fat::Entry entry;
  for (int n = 0; n < kMaxEntriesPerDirectory; ++n) {
    if (fat::NextEntry(volume, cursor, entry) != fat::Status::kOk) break;
    if (entry.name.size() > 12) std::abort();
    const bool is_dot = entry.name.view() == "." || entry.name.view() == "..";
    if ((entry.attr & fat::kAttrDirectory) != 0) {
      if (depth < kMaxDepth && !is_dot) Walk(volume, entry, depth + 1);
    } else {
      ReadWholeFile(volume, entry);
    }
  }
}

void TryImage(int fd) {
  fat::Volume volume;
  if (fat::Open(fd, volume) != fat::Status::kOk) return;
  g_files_left = kMaxFilesPerImage;
  g_directories_left = kMaxDirectoriesPerImage;
  orlax::ShortString<11> label;
  (void)fat::ReadLabel(volume, label);
  (void)fat::LabelDosName(label);
  fat::Entry root;
  if (fat::Lookup(volume, "", root) != fat::Status::kOk) std::abort();  // the root is always there
  Walk(volume, root, 0);
  fat::Entry found;
  (void)fat::Lookup(volume, "SUB\\..\\SUB\\B.BIN", found);
  fat::Close(volume);
}

int ImageFile() {
  static int fd = memfd_create("fat_image_fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ImageFile();
  if (ftruncate(fd, 0) != 0) std::abort();
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = pwrite(fd, data + written, size - written, static_cast<off_t>(written));
    if (n <= 0) std::abort();
    written += static_cast<std::size_t>(n);
  }
  TryImage(fd);
  if (static_cast<off_t>(size) < kPaddedBytes) {
    if (ftruncate(fd, kPaddedBytes) != 0) std::abort();
    TryImage(fd);
  }
  return 0;
}
