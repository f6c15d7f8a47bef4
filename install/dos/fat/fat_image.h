// The read-only reader of FAT disk images: a raw FAT12 or FAT16 volume held
// in a regular file (a floppy from 360 KiB to 2.88 MiB, or a hard-disk-sized
// FAT16 volume), read through its own boot sector, FAT and directories.
//
// Owns: checking that the boot sector adds up, the volume label, listing a
// directory in the order the image holds it, looking up a path of DOS names,
// and reading a file's bytes through its cluster chain. Leaves to the file and
// directory services everything DOS does on top: wildcard matching, attribute
// masks, handles, positions, and the mapping of a Status onto a DOS code.
//
// Every function checks what it reads before it uses it: no read reaches
// outside the volume, every cluster chain is bounded by the cluster count and
// a chain that runs into itself is caught, and no byte pattern makes the
// reader crash or spin. Anything that does not add up is Status::kDamaged,
// which the services report as 162 (general failure), as DOS does for an
// unreadable disk. A read the host cannot make has a status of its own: a
// sector past the end of the file (kNoSector: images are often trimmed
// after their last used cluster, and a file that shrank under the reader is
// the same), an unreadable sector (kReadFault), no medium (kNoMedium).
//
// Nothing is allocated, and nothing is cached between calls but what a
// cursor the caller owns holds: a Volume is the checked boot sector (a caller
// may open the image afresh at each operation), and a file's cursor keeps the
// piece of the FAT its chain was last followed in (not on a block device,
// whose medium may be changed at any time).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/short_string.h"
#include "install/dos/fat/attributes.h"  // the attribute bits of an entry, kAttrReadOnly to kAttrArchive

namespace orlax::fat {

// The DOS code a caller reports for Status::kDamaged.
constexpr int kDosGeneralFailure = 162;

enum class Status : std::uint8_t {
  kOk,
  kEnd,           // a listing has no more entries
  kNoFile,        // the last component of a path, or the label, is not there
  kNoPath,        // a component before the last is missing or not a directory
  kNotFile,       // a file operation on a directory or label entry
  kNotDirectory,  // a listing asked of an entry that is not a directory
  kDamaged,       // not a FAT volume, damaged structures, or a host failure
  // A read the host could not make; the operation that needed it fails,
  // and the volume stays usable for the rest.
  kNoSector,   // a sector of the volume past the end of a trimmed image
  kReadFault,  // the host reports the sector unreadable (EIO)
  kNoMedium,   // a block device with no medium in it
};

// True for every Status that is a failure rather than an answer.
bool IsFailure(Status status);

enum class FatType : std::uint8_t { kFat12, kFat16 };

// The host calls the reader makes on an image's descriptor, each as its
// Linux namesake (pread; fstat; lseek to the end; close), -1 with errno on
// failure. A caller whose own seam makes its Linux calls (retrying those a
// signal interrupts, letting tests arrange failures) passes its calls to
// Open; without them the reader makes the Linux calls itself, each made
// again when a signal interrupts it, close never.
struct HostCalls {
  long (*read_at)(int fd, void* buffer, std::size_t count, std::uint64_t offset);
  int (*fstat)(int fd, struct stat* st);
  long long (*seek_end)(int fd);
  int (*close)(int fd);
};

// An open image: the host file and the layout worked out from its boot
// sector. Offsets are bytes from the start of the file.
struct Volume {
  std::uint64_t file_bytes = 0;  // the file's (or device's) length at open
  int fd = -1;
  bool owns_fd = false;              // OpenPath opened fd, or the caller handed it over: Close closes it
  const HostCalls* calls = nullptr;  // never null in an open volume
  FatType type = FatType::kFat12;
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t bytes_per_cluster = 0;
  std::uint64_t volume_bytes = 0;  // total sectors times sector size
  std::uint64_t fat_offset = 0;    // the first FAT (the only one read)
  std::uint32_t fat_bytes = 0;     // size of one FAT
  std::uint64_t root_offset = 0;   // the fixed root directory area
  std::uint32_t root_entries = 0;
  std::uint64_t data_offset = 0;    // cluster 2 starts here
  std::uint32_t cluster_count = 0;  // data clusters, numbered 2..cluster_count+1
  bool device = false;              // a block device: a file's cursor keeps no FAT
};

// Opens the image in the host file fd (not taken over: Close leaves it open):
// a regular file, or a block device such as a floppy drive. kDamaged when it
// does not hold a FAT12 or FAT16 volume whose boot sector adds up and whose
// boot sector, reserved sectors and first FAT lie in the file; the rest of
// the volume may be missing from its end (a trimmed image), and only a read
// that needs a missing sector fails (kNoSector). kNoMedium for a block
// device of no length (a drive with no medium in it). The image is read
// through calls, or the reader's own Linux calls when it is nullptr; calls
// must outlive the volume and every copy of it.
Status Open(int fd, Volume& volume, const HostCalls* calls = nullptr);

// Opens the file at path (a link to a regular file is followed) read only and
// then as Open. The descriptor belongs to the volume; on failure it is closed.
Status OpenPath(const char* path, Volume& volume);

// Closes the descriptor when the volume owns it; the volume is then closed.
void Close(Volume& volume);

// One directory entry as DOS reports it.
struct Entry {
  ShortString<12> name;  // "NAME.EXT", "NAME", "." or ".."
  char raw[11] = {};     // the stored 8.3 field, the 05h escape undone
  std::uint8_t attr = 0;
  std::uint16_t time = 0;  // last write, DOS packed forms
  std::uint16_t date = 0;
  std::uint32_t size = 0;           // bytes; 0 for directories and labels
  std::uint16_t first_cluster = 0;  // 0 for an empty file, and for the root
};

// The volume label: the first label entry of the root directory (attribute
// 08h, not a long-name part), its 11 characters with trailing blanks trimmed.
// kNoFile when the root holds none.
Status ReadLabel(const Volume& volume, ShortString<11>& label);

// The name DOS shows for a label: the first eight characters, then "." and
// the rest when it is longer than eight ("ORLAX DISK1" -> "ORLAX DI.SK1"),
// blanks at the end of either part dropped ("DISK    1" -> "DISK.1").
ShortString<12> LabelDosName(std::string_view label);

// A listing in progress. The block holds up to 128 entries (4 KiB, but no
// more than the root area or a cluster holds from there), so a listing or a
// look-up reads the image once per 128 entries rather than once per
// sixteen; it reaches no sector that 512-byte reads would not have reached
// before them, so a trimmed or unreadable image fails at the same entry.
constexpr std::uint32_t kDirBlockBytes = 4096;
struct DirCursor {
  std::uint16_t first_cluster = 0;  // the directory; 0 for the root
  std::uint16_t cluster = 0;        // the cluster being read (subdirectory)
  std::uint32_t index = 0;          // next entry within root or cluster
  std::uint32_t clusters_walked = 0;
  std::uint16_t loop_mark = 0;  // cluster the chain must not come back to
  std::uint32_t loop_span = 1;
  std::uint32_t loop_steps = 0;
  bool ended = false;
  std::uint32_t block_first = 0;  // the index of the first entry block holds
  std::uint32_t block_count = 0;  // the entries block holds; 0 none
  std::uint8_t block[kDirBlockBytes] = {};
};

// Starts listing the directory of entry: one found by Lookup, or the root
// (Lookup of ""); a ".." entry with first cluster 0 lists the root, as DOS
// reads it. kNotDirectory for a file or a label.
Status OpenDir(const Volume& volume, const Entry& directory, DirCursor& cursor);

// The next entry in on-disk order: kOk with entry, kEnd after the last.
// Deleted entries and long-name parts are skipped; the label entry of the
// root is listed with its label name. After kDamaged the listing has ended.
Status NextEntry(const Volume& volume, DirCursor& cursor, Entry& entry);

// Looks up a path of DOS names (upper case, 8.3) separated by "\" or "/",
// from the root; a leading separator is allowed. "." and ".." are found in
// subdirectories as the image holds them. The empty path (or "\") gives the
// root itself as a directory entry with first cluster 0. Label entries are
// never matched.
Status Lookup(const Volume& volume, std::string_view path, Entry& entry);

// A piece of the first FAT as last read, loaded at a 512-byte boundary with
// two bytes more, so that both bytes of any entry that starts in its first
// kFatWindowBytes are inside: following a chain reads the FAT once per
// kFatWindowBytes of it, not once per link.
constexpr std::uint32_t kFatWindowBytes = 4096;
struct FatWindow {
  std::uint32_t start = 0;
  std::uint32_t length = 0;  // 0: nothing loaded
  std::uint8_t bytes[kFatWindowBytes + 2] = {};
};

// A file being read. ReadFile remembers where it last was in the chain, so
// reads that go forward walk only the clusters between, and keeps the piece
// of the FAT it walked in, so that reads of a file read its FAT once per
// kFatWindowBytes (but on a block device, where every read loads it again).
struct FileCursor {
  std::uint16_t first_cluster = 0;
  std::uint32_t size = 0;
  std::uint32_t hint_index = 0;    // position in the chain of hint_cluster
  std::uint16_t hint_cluster = 0;  // 0: no hint, start from the first cluster
  FatWindow fat;
};

// Prepares to read the file of entry. The whole chain is checked once: it
// must stay in the volume, hold at least the clusters the size needs, and
// end without running into itself. kNotFile for a directory or label.
Status OpenFile(const Volume& volume, const Entry& entry, FileCursor& file);

// Reads up to count bytes from byte offset of the file into buffer; moved
// is the number read, short only at the end of the file (0 at or past it).
// A chain that ends early or leaves the volume is kDamaged; moved then
// counts the bytes already placed in buffer.
Status ReadFile(const Volume& volume, FileCursor& file, std::uint32_t offset, void* buffer, std::uint32_t count,
                std::uint32_t& moved);

}  // namespace orlax::fat
