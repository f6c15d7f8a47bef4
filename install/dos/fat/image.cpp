// The FAT image reader: the boot sector checks, the FAT, directory listing,
// path lookup and file reads of install/dos/fat/fat_image.h.
//
// Every read of the image goes through ReadAt, which refuses anything outside
// the volume; every cluster number read from the FAT or a directory goes
// through NextCluster or ValidCluster before it is used to form an offset.

#include "install/dos/fat/fat_image.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlax::fat {
namespace {

constexpr std::uint32_t kBootBytes = 512;   // the fields read from the boot sector
constexpr std::uint32_t kEntryBytes = 32;   // one directory entry
constexpr std::uint32_t kBlockBytes = 512;  // a directory block, the smallest sector
constexpr std::uint32_t kEntriesPerBlock = kBlockBytes / kEntryBytes;

// Cluster counts that decide the FAT type: fewer than 4085 clusters is a
// FAT12 volume, fewer than 65525 a FAT16 one; more would be FAT32.
constexpr std::uint32_t kFat12MaxClusters = 4084;
constexpr std::uint32_t kFat16MaxClusters = 65524;

constexpr std::uint8_t kEndMarker = 0x00;     // first name byte: no entries follow
constexpr std::uint8_t kDeleted = 0xE5;       // first name byte: a deleted entry
constexpr std::uint8_t kEscapedE5 = 0x05;     // first name byte standing for E5h
constexpr std::uint8_t kLongNamePart = 0x0F;  // attributes of a long-name part

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool PowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// A failed step's status as it is passed on: a read the host could not make
// keeps its kind; anything else that is not an answer is damage.
Status AsFailure(Status status) {
  return status == Status::kNoSector || status == Status::kReadFault || status == Status::kNoMedium ? status
                                                                                                    : Status::kDamaged;
}

// The reader's own Linux calls, for a caller that brings none: every one
// but close made again while a signal interrupts it.
template <typename Linux>
auto Uninterrupted(Linux linux_call) -> decltype(linux_call()) {
  for (;;) {
    decltype(linux_call()) result = linux_call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

const HostCalls kLinuxCalls = {
    [](int fd, void* buffer, std::size_t count, std::uint64_t offset) -> long {
      return Uninterrupted([&] { return static_cast<long>(::pread(fd, buffer, count, static_cast<off_t>(offset))); });
    },
    [](int fd, struct stat* st) { return Uninterrupted([&] { return ::fstat(fd, st); }); },
    [](int fd) -> long long { return Uninterrupted([&] { return static_cast<long long>(::lseek(fd, 0, SEEK_END)); }); },
    [](int fd) { return ::close(fd); },
};

// Reads length bytes at offset, all inside the volume (limit) and the file
// (present), or fails. A read that reaches past the file's end, or comes
// short because the file shrank, needs a sector that is not there.
Status ReadRaw(const HostCalls& calls, int fd, std::uint64_t limit, std::uint64_t present, std::uint64_t offset,
               std::uint32_t length, void* out) {
  if (offset > limit || length > limit - offset) return Status::kDamaged;
  if (offset > present || length > present - offset) return Status::kNoSector;
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::uint32_t done = 0;
  while (done < length) {
    long got = calls.read_at(fd, bytes + done, length - done, offset + done);
    if (got == 0) return Status::kNoSector;
    if (got < 0) {
      if (errno == EIO) return Status::kReadFault;
      if (errno == ENOMEDIUM || errno == ENXIO) return Status::kNoMedium;
      return Status::kDamaged;
    }
    done += static_cast<std::uint32_t>(got);
  }
  return Status::kOk;
}

Status ReadAt(const Volume& volume, std::uint64_t offset, std::uint32_t length, void* out) {
  return ReadRaw(*volume.calls, volume.fd, volume.volume_bytes, volume.file_bytes, offset, length, out);
}

std::uint32_t MaxCluster(const Volume& volume) { return volume.cluster_count + 1; }

bool ValidCluster(const Volume& volume, std::uint32_t cluster) { return cluster >= 2 && cluster <= MaxCluster(volume); }

std::uint64_t ClusterOffset(const Volume& volume, std::uint16_t cluster) {
  return volume.data_offset + static_cast<std::uint64_t>(cluster - 2) * volume.bytes_per_cluster;
}

// The link after cluster (which must be valid): kOk with next, a valid
// cluster; kEnd at the chain's end mark; kDamaged for a free, reserved or
// bad cluster mark, or a number past the volume.
Status NextCluster(const Volume& volume, FatWindow& window, std::uint16_t cluster, std::uint16_t& next) {
  std::uint32_t offset = volume.type == FatType::kFat12 ? cluster + cluster / 2u : 2u * cluster;
  if (offset + 2 > volume.fat_bytes) return Status::kDamaged;  // Open keeps the FAT large enough
  if (window.length == 0 || offset < window.start || offset + 2 > window.start + window.length) {
    std::uint32_t start = offset - offset % kBlockBytes;
    std::uint32_t length = volume.fat_bytes - start;
    if (length > sizeof window.bytes) length = sizeof window.bytes;
    window.length = 0;
    if (Status read = ReadAt(volume, volume.fat_offset + start, length, window.bytes); read != Status::kOk) {
      return AsFailure(read);
    }
    window.start = start;
    window.length = length;
  }
  std::uint32_t pair = Le16(window.bytes + (offset - window.start));
  std::uint32_t value = 0;
  std::uint32_t end_marks = 0;
  if (volume.type == FatType::kFat12) {
    value = (cluster & 1u) ? pair >> 4 : pair & 0x0FFFu;
    end_marks = 0x0FF8;
  } else {
    value = pair;
    end_marks = 0xFFF8;
  }
  if (value >= end_marks) return Status::kEnd;
  if (!ValidCluster(volume, value)) return Status::kDamaged;
  next = static_cast<std::uint16_t>(value);
  return Status::kOk;
}

// Catches a chain that runs into itself (Brent's cycle finding): a mark is
// left on the chain at steps 1, 2, 4, 8 ... and coming back to it is a loop.
// Once the span passes the length of a loop the mark sits inside it, so a
// loop is caught within a few times its length. The walk count is the plain
// bound besides: no chain has more links than the volume has clusters.
struct LoopGuard {
  std::uint16_t& mark;
  std::uint32_t& span;
  std::uint32_t& steps;
  std::uint32_t& walked;

  // True when the chain, having just moved to cluster, has looped.
  bool Looped(const Volume& volume, std::uint16_t cluster) {
    if (cluster == mark) return true;
    if (++walked > volume.cluster_count) return true;
    if (++steps == span) {
      mark = cluster;
      span = span < 0x80000000u ? span * 2 : span;
      steps = 0;
    }
    return false;
  }
};

// The 8.3 field trimmed as DOS shows a name: "NAME.EXT", or "NAME" when the
// extension is blank. "." and ".." come out as themselves.
ShortString<12> FileDosName(const char* raw) {
  int name_end = 8;
  while (name_end > 0 && raw[name_end - 1] == ' ') --name_end;
  int ext_end = 11;
  while (ext_end > 8 && raw[ext_end - 1] == ' ') --ext_end;
  char out[12] = {};
  int n = 0;
  for (int i = 0; i < name_end; ++i) out[n++] = raw[i];
  if (ext_end > 8) {
    out[n++] = '.';
    for (int i = 8; i < ext_end; ++i) out[n++] = raw[i];
  }
  return ShortString<12>(std::string_view(out, static_cast<std::size_t>(n)));
}

std::string_view TrimmedLabel(const char* raw) {
  std::size_t n = 11;
  while (n > 0 && raw[n - 1] == ' ') --n;
  return std::string_view(raw, n);
}

bool IsLongNamePart(std::uint8_t attr) { return (attr & 0x3F) == kLongNamePart; }

bool IsLabel(std::uint8_t attr) { return (attr & kAttrVolumeLabel) != 0 && !IsLongNamePart(attr); }

bool IsDirectory(std::uint8_t attr) { return (attr & kAttrDirectory) != 0 && (attr & kAttrVolumeLabel) == 0; }

void DecodeEntry(const std::uint8_t* e, Entry& entry) {
  std::memcpy(entry.raw, e, sizeof entry.raw);
  if (e[0] == kEscapedE5) entry.raw[0] = static_cast<char>(kDeleted);
  entry.attr = e[11];
  entry.time = Le16(e + 22);
  entry.date = Le16(e + 24);
  entry.first_cluster = Le16(e + 26);
  entry.size = Le32(e + 28);
  entry.name = IsLabel(entry.attr) ? LabelDosName(TrimmedLabel(entry.raw)) : FileDosName(entry.raw);
}

Entry RootEntry() {
  Entry root;
  std::memset(root.raw, ' ', sizeof root.raw);
  root.attr = kAttrDirectory;
  return root;
}

// The length of the image in fd: a regular file's size, or a block
// device's, which only seeking to its end tells (device says which). False
// when neither.
bool ImageLength(const HostCalls& calls, int fd, std::uint64_t& bytes, bool& device) {
  struct stat info {};
  if (fd < 0 || calls.fstat(fd, &info) != 0) return false;
  device = S_ISBLK(info.st_mode);
  if (S_ISREG(info.st_mode) && info.st_size >= 0) {
    bytes = static_cast<std::uint64_t>(info.st_size);
    return true;
  }
  if (!S_ISBLK(info.st_mode)) return false;
  const long long end = calls.seek_end(fd);
  if (end < 0) return false;
  bytes = static_cast<std::uint64_t>(end);
  return true;
}

// ---- Opening ----------------------------------------------------------------

// Open without the clean-up: every check of the image and its boot sector.
Status OpenChecked(const HostCalls& calls, int fd, Volume& volume) {
  std::uint64_t file_bytes = 0;
  bool device = false;
  if (!ImageLength(calls, fd, file_bytes, device)) return Status::kDamaged;
  if (file_bytes == 0 && device) return Status::kNoMedium;

  std::uint8_t boot[kBootBytes];
  if (Status read = ReadRaw(calls, fd, file_bytes, file_bytes, 0, kBootBytes, boot); read != Status::kOk) {
    // Too short for a boot sector is no FAT volume; an unreadable one is
    // a read that failed.
    return read == Status::kNoSector ? Status::kDamaged : AsFailure(read);
  }

  // A boot sector starts with a jump over the parameter block and ends with
  // the signature 55h AAh; a file without them is not a FAT volume.
  if ((boot[0] != 0xEB && boot[0] != 0xE9) || boot[510] != 0x55 || boot[511] != 0xAA) return Status::kDamaged;

  const std::uint32_t bytes_per_sector = Le16(boot + 11);
  const std::uint32_t sectors_per_cluster = boot[13];
  const std::uint32_t reserved_sectors = Le16(boot + 14);
  const std::uint32_t fat_count = boot[16];
  const std::uint32_t root_entries = Le16(boot + 17);
  const std::uint32_t total_small = Le16(boot + 19);
  const std::uint32_t media = boot[21];
  const std::uint32_t sectors_per_fat = Le16(boot + 22);
  const std::uint32_t total_sectors = total_small != 0 ? total_small : Le32(boot + 32);

  // Sector sizes 512 to 4096, clusters a power of two of sectors, at least
  // the boot sector reserved, a FAT and a root area (a zero count of either
  // would mean FAT32), and a media byte of F0h or F8h..FFh.
  if (!PowerOfTwo(bytes_per_sector) || bytes_per_sector < 512 || bytes_per_sector > 4096) return Status::kDamaged;
  if (!PowerOfTwo(sectors_per_cluster)) return Status::kDamaged;
  if (reserved_sectors < 1 || fat_count < 1 || root_entries < 1 || sectors_per_fat < 1) return Status::kDamaged;
  if (total_sectors == 0) return Status::kDamaged;
  if (media != 0xF0 && media < 0xF8) return Status::kDamaged;

  const std::uint64_t root_bytes = static_cast<std::uint64_t>(root_entries) * kEntryBytes;
  const std::uint64_t root_sectors = (root_bytes + bytes_per_sector - 1) / bytes_per_sector;
  const std::uint64_t fat_start = reserved_sectors;
  const std::uint64_t root_start = fat_start + static_cast<std::uint64_t>(fat_count) * sectors_per_fat;
  const std::uint64_t data_start = root_start + root_sectors;
  if (data_start >= total_sectors) return Status::kDamaged;

  const std::uint64_t cluster_count = (total_sectors - data_start) / sectors_per_cluster;
  if (cluster_count < 1 || cluster_count > kFat16MaxClusters) return Status::kDamaged;
  const FatType type = cluster_count <= kFat12MaxClusters ? FatType::kFat12 : FatType::kFat16;

  // The FAT must have an entry for every cluster, the two reserved ones too.
  const std::uint64_t fat_bytes = static_cast<std::uint64_t>(sectors_per_fat) * bytes_per_sector;
  const std::uint64_t entries = cluster_count + 2;
  const std::uint64_t fat_needed = type == FatType::kFat12 ? (3 * entries + 1) / 2 : 2 * entries;
  if (fat_bytes < fat_needed) return Status::kDamaged;

  // The boot sector, the reserved sectors and the first FAT lie in the
  // file; what follows may be trimmed off its end, and a read that needs a
  // missing sector fails then (kNoSector).
  const std::uint64_t volume_bytes = static_cast<std::uint64_t>(total_sectors) * bytes_per_sector;
  if (fat_start * bytes_per_sector + fat_bytes > file_bytes) return Status::kDamaged;

  volume.fd = fd;
  volume.calls = &calls;
  volume.device = device;
  volume.file_bytes = file_bytes < volume_bytes ? file_bytes : volume_bytes;
  volume.type = type;
  volume.bytes_per_sector = bytes_per_sector;
  volume.bytes_per_cluster = bytes_per_sector * sectors_per_cluster;
  volume.volume_bytes = volume_bytes;
  volume.fat_offset = fat_start * bytes_per_sector;
  volume.fat_bytes = static_cast<std::uint32_t>(fat_bytes);
  volume.root_offset = root_start * bytes_per_sector;
  volume.root_entries = root_entries;
  volume.data_offset = data_start * bytes_per_sector;
  volume.cluster_count = static_cast<std::uint32_t>(cluster_count);
  return Status::kOk;
}

}  // namespace

bool IsFailure(Status status) { return status == Status::kDamaged || AsFailure(status) != Status::kDamaged; }

Status Open(int fd, Volume& volume, const HostCalls* calls) {
  volume = Volume{};
  Status status = OpenChecked(calls != nullptr ? *calls : kLinuxCalls, fd, volume);
  if (status != Status::kOk) volume = Volume{};
  return status;
}

Status OpenPath(const char* path, Volume& volume) {
  volume = Volume{};
  int fd = Uninterrupted([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return Status::kDamaged;
  Status status = Open(fd, volume);
  if (status != Status::kOk) {
    ::close(fd);
    return status;
  }
  volume.owns_fd = true;
  return Status::kOk;
}

void Close(Volume& volume) {
  if (volume.owns_fd && volume.fd >= 0) (volume.calls != nullptr ? volume.calls : &kLinuxCalls)->close(volume.fd);
  volume = Volume{};
}

// ---- Names --------------------------------------------------------------------

ShortString<12> LabelDosName(std::string_view label) {
  if (label.size() > 11) label = label.substr(0, 11);
  // Each part loses the blanks that pad it, as the parts of a file's name do.
  auto trimmed = [](std::string_view part) {
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    return part;
  };
  const std::string_view name = trimmed(label.substr(0, 8));
  const std::string_view rest = label.size() > 8 ? trimmed(label.substr(8)) : std::string_view();
  // An empty label may come with no storage behind it at all, so the parts
  // are copied by length, never by a pointer that may be null.
  char out[12] = {};
  std::size_t n = 0;
  for (char c : name) out[n++] = c;
  if (!rest.empty()) {
    out[n++] = '.';
    for (char c : rest) out[n++] = c;
  }
  return ShortString<12>(std::string_view(out, n));
}

// ---- Directories -------------------------------------------------------------

Status OpenDir(const Volume& volume, const Entry& directory, DirCursor& cursor) {
  cursor = DirCursor{};
  if (!IsDirectory(directory.attr)) return Status::kNotDirectory;
  if (directory.first_cluster != 0 && !ValidCluster(volume, directory.first_cluster)) {
    cursor.ended = true;
    return Status::kDamaged;
  }
  cursor.first_cluster = directory.first_cluster;
  cursor.cluster = directory.first_cluster;
  cursor.loop_mark = directory.first_cluster;
  return Status::kOk;
}

namespace {

// Loads the block of a directory area (the root area, or the cluster being
// read) of area_entries entries at area_offset, from the 512-byte block of
// the cursor's index on: as much of kDirBlockBytes as the area holds from
// there in one read, but only whole 512-byte blocks that lie in the file,
// and when that read fails, the one 512-byte block alone, so that a missing
// or unreadable sector stops a listing at the entry where reading 512 bytes
// at a time would stop it.
Status LoadEntries(const Volume& volume, std::uint64_t area_offset, std::uint32_t area_entries, DirCursor& cursor) {
  cursor.block_count = 0;
  const std::uint32_t first = cursor.index - cursor.index % kEntriesPerBlock;
  const std::uint64_t offset = area_offset + static_cast<std::uint64_t>(first) * kEntryBytes;
  const std::uint32_t area_left = (area_entries - first) * kEntryBytes;
  const std::uint32_t single = area_left < kBlockBytes ? area_left : kBlockBytes;
  std::uint32_t length = area_left < kDirBlockBytes ? area_left : kDirBlockBytes;
  if (offset + length > volume.file_bytes) {
    const std::uint64_t present = volume.file_bytes > offset ? volume.file_bytes - offset : 0;
    length = static_cast<std::uint32_t>(present - present % kBlockBytes);
  }
  Status read = Status::kDamaged;
  if (length > single) read = ReadAt(volume, offset, length, cursor.block);
  if (read != Status::kOk) {
    length = single;
    read = ReadAt(volume, offset, length, cursor.block);
  }
  if (read != Status::kOk) return read;
  cursor.block_first = first;
  cursor.block_count = length / kEntryBytes;
  return Status::kOk;
}

}  // namespace

Status NextEntry(const Volume& volume, DirCursor& cursor, Entry& entry) {
  const bool root = cursor.first_cluster == 0;
  const std::uint32_t per_cluster = volume.bytes_per_cluster / kEntryBytes;
  LoopGuard guard{cursor.loop_mark, cursor.loop_span, cursor.loop_steps, cursor.clusters_walked};
  while (!cursor.ended) {
    std::uint64_t area_offset = volume.root_offset;
    std::uint32_t area_entries = volume.root_entries;
    if (root) {
      if (cursor.index >= volume.root_entries) break;
    } else {
      if (cursor.index >= per_cluster) {
        // A directory cluster read to its end: on to the next one of the chain.
        FatWindow window;
        std::uint16_t next = 0;
        Status link =
            ValidCluster(volume, cursor.cluster) ? NextCluster(volume, window, cursor.cluster, next) : Status::kDamaged;
        if (link == Status::kEnd) break;
        if (link != Status::kOk || guard.Looped(volume, next)) {
          cursor.ended = true;
          return link != Status::kOk ? AsFailure(link) : Status::kDamaged;
        }
        cursor.cluster = next;
        cursor.index = 0;
        cursor.block_count = 0;
      }
      if (!ValidCluster(volume, cursor.cluster)) {
        cursor.ended = true;
        return Status::kDamaged;
      }
      area_offset = ClusterOffset(volume, cursor.cluster);
      area_entries = per_cluster;
    }
    if (cursor.index < cursor.block_first || cursor.index - cursor.block_first >= cursor.block_count) {
      if (Status read = LoadEntries(volume, area_offset, area_entries, cursor); read != Status::kOk) {
        cursor.ended = true;
        return AsFailure(read);
      }
    }
    const std::uint8_t* e = cursor.block + (cursor.index - cursor.block_first) * kEntryBytes;
    ++cursor.index;
    if (e[0] == kEndMarker) break;
    if (e[0] == kDeleted || IsLongNamePart(e[11])) continue;
    DecodeEntry(e, entry);
    return Status::kOk;
  }
  cursor.ended = true;
  return Status::kEnd;
}

Status ReadLabel(const Volume& volume, ShortString<11>& label) {
  DirCursor cursor;
  Status status = OpenDir(volume, RootEntry(), cursor);
  Entry entry;
  while (status == Status::kOk) {
    status = NextEntry(volume, cursor, entry);
    if (status == Status::kOk && IsLabel(entry.attr)) {
      label = TrimmedLabel(entry.raw);
      return Status::kOk;
    }
  }
  return status == Status::kEnd ? Status::kNoFile : status;
}

Status Lookup(const Volume& volume, std::string_view path, Entry& entry) {
  Entry current = RootEntry();
  std::size_t pos = 0;
  while (pos < path.size()) {
    if (path[pos] == '\\' || path[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t end = path.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(pos, end - pos);
    const bool last = path.find_first_not_of("\\/", end) == std::string_view::npos;
    pos = end;

    DirCursor cursor;
    Status status = OpenDir(volume, current, cursor);
    if (status == Status::kNotDirectory) return Status::kNoPath;
    Entry found;
    bool matched = false;
    while (status == Status::kOk && !matched) {
      status = NextEntry(volume, cursor, found);
      matched = status == Status::kOk && !IsLabel(found.attr) && found.name.view() == component;
    }
    if (IsFailure(status)) return status;
    if (!matched) return last ? Status::kNoFile : Status::kNoPath;
    current = found;
  }
  entry = current;
  return Status::kOk;
}

// ---- Files ----------------------------------------------------------------------

Status OpenFile(const Volume& volume, const Entry& entry, FileCursor& file) {
  file = FileCursor{};
  if ((entry.attr & (kAttrDirectory | kAttrVolumeLabel)) != 0) return Status::kNotFile;
  file.first_cluster = entry.first_cluster;
  file.size = entry.size;
  if (entry.size == 0) return Status::kOk;  // no cluster is read, whatever the entry says

  const std::uint64_t needed =
      (static_cast<std::uint64_t>(entry.size) + volume.bytes_per_cluster - 1) / volume.bytes_per_cluster;
  if (!ValidCluster(volume, entry.first_cluster) || needed > volume.cluster_count) return Status::kDamaged;

  // Walk the whole chain once: a chain longer than the size needs is read
  // only as far as the size, as DOS does, but it must still end properly.
  FatWindow window;
  std::uint16_t mark = entry.first_cluster;
  std::uint32_t span = 1;
  std::uint32_t steps = 0;
  std::uint32_t walked = 1;
  LoopGuard guard{mark, span, steps, walked};
  std::uint16_t cluster = entry.first_cluster;
  for (;;) {
    std::uint16_t next = 0;
    Status link = NextCluster(volume, window, cluster, next);
    if (link == Status::kEnd) break;
    if (link != Status::kOk) return AsFailure(link);
    if (guard.Looped(volume, next)) return Status::kDamaged;
    cluster = next;
  }
  if (walked < needed) return Status::kDamaged;
  return Status::kOk;
}

namespace {

// Of a run of length bytes at offset, whose first cluster holds first bytes
// of it and every later one cluster bytes: the length of the pieces from the
// start that lie whole in the file (all of it unless the image is trimmed).
std::uint32_t PresentPart(const Volume& volume, std::uint64_t offset, std::uint32_t length, std::uint32_t first,
                          std::uint32_t cluster) {
  if (offset + length <= volume.file_bytes) return length;
  std::uint32_t present = 0;
  std::uint32_t piece = first < length ? first : length;
  while (piece > 0 && offset + present + piece <= volume.file_bytes) {
    present += piece;
    piece = length - present < cluster ? length - present : cluster;
  }
  return present;
}

}  // namespace

Status ReadFile(const Volume& volume, FileCursor& file, std::uint32_t offset, void* buffer, std::uint32_t count,
                std::uint32_t& moved) {
  moved = 0;
  if (volume.bytes_per_cluster == 0) return Status::kDamaged;  // not an open volume
  if (offset >= file.size || count == 0) return Status::kOk;
  if (count > file.size - offset) count = file.size - offset;

  const std::uint32_t cluster_bytes = volume.bytes_per_cluster;
  const std::uint32_t wanted_index = offset / cluster_bytes;
  std::uint32_t index = 0;
  std::uint16_t cluster = file.first_cluster;
  if (file.hint_cluster != 0 && file.hint_index <= wanted_index && ValidCluster(volume, file.hint_cluster)) {
    index = file.hint_index;
    cluster = file.hint_cluster;
  }
  if (!ValidCluster(volume, cluster)) return Status::kDamaged;

  // Follow the chain to the cluster holding offset. The end mark before it
  // means the chain is shorter than the size.
  FatWindow& window = file.fat;
  if (volume.device) window.length = 0;  // the medium may have been changed since
  while (index < wanted_index) {
    std::uint16_t next = 0;
    if (Status link = NextCluster(volume, window, cluster, next); link != Status::kOk) return AsFailure(link);
    cluster = next;
    ++index;
  }

  // Read runs of adjacent clusters with one read each: a file written onto
  // an empty disk is one run, so a block read costs about one host read.
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t within = offset % cluster_bytes;
  std::uint32_t remaining = count;
  for (;;) {
    const std::uint16_t run_first = cluster;
    std::uint32_t run_bytes = cluster_bytes - within < remaining ? cluster_bytes - within : remaining;
    std::uint16_t after_run = 0;
    while (run_bytes < remaining) {
      std::uint16_t next = 0;
      if (Status link = NextCluster(volume, window, cluster, next); link != Status::kOk) return AsFailure(link);
      if (next != cluster + 1) {
        after_run = next;
        break;
      }
      cluster = next;
      ++index;
      run_bytes += remaining - run_bytes < cluster_bytes ? remaining - run_bytes : cluster_bytes;
    }
    // A run that reaches past the end of a trimmed image is read as far as
    // reads cluster by cluster would go: every cluster's piece that lies
    // whole in the file, then the missing sector.
    const std::uint64_t run_start = ClusterOffset(volume, run_first) + within;
    const std::uint32_t present = PresentPart(volume, run_start, run_bytes, cluster_bytes - within, cluster_bytes);
    if (present > 0) {
      if (Status read = ReadAt(volume, run_start, present, out); read != Status::kOk) return AsFailure(read);
    }
    out += present;
    remaining -= present;
    moved += present;
    if (present < run_bytes) return Status::kNoSector;
    if (remaining == 0) break;
    cluster = after_run;
    ++index;
    within = 0;
  }
  file.hint_index = index;
  file.hint_cluster = cluster;
  return Status::kOk;
}

}  // namespace orlax::fat
