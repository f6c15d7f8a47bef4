// Inside the file services: DOS paths made canonical, the disk in a drive,
// and the operations each kind of disk provides.
//
// Owns: the parsed form of a DOS path, the look-up of a drive's disk (afresh
// at every operation, so that a swapped disk is seen at once), the table of
// operations per kind of disk, the one mapping from Linux errors to DOS
// codes (codes.cpp), and what the searches and files hold between calls.
// Leaves the public rules (pending codes, search records, files) to
// drives.cpp, search.cpp and files.cpp, and the Linux calls to the seam of
// host.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/dos/dos.h"
#include "install/dos/fat/fat_image.h"
#include "install/dos/names.h"

namespace orlax::dos::detail {

// DOS codes the services produce.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidDrive = 15;
constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;
constexpr int kFileNotOpen = 103;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kDataError = 154;
constexpr int kSectorNotFound = 158;
constexpr int kWriteFault = 160;
constexpr int kGeneralFailure = 162;

// Deep enough for any path of 127 characters.
constexpr int kMaxDepth = 64;

// A DOS path made canonical: its drive and the DOS names of its components
// from the root, "." and ".." already applied.
struct DosPath {
  char drive = 'A';
  int depth = 0;
  DosName parts[kMaxDepth];
  // The text ended in a separator or named only a drive: no file name.
  bool names_no_file = false;
};

// Parses path against its drive's current directory. With pattern set, the
// last component is not a directory but the search pattern, returned as
// typed. 0, or 3 for a refused character, an empty component inside the
// path, ".." above the root or a path too deep.
int ParsePath(std::string_view path, DosPath& out, std::string_view* pattern);

// The kinds of disk a drive can hold. A drive table entry that is a
// directory holds a directory disk; a regular file or a block device (or a
// link to either) is a disk image. A directory with a file ".stack" in its top is a stack of
// disks rather than a disk: the drive holds one of the stack's disks at a
// time, a directory disk or an image.
enum class DiskKind { kDirectory, kImage };

// The disk in a drive, looked up for one operation.
struct Disk {
  DiskKind kind = DiskKind::kDirectory;
  // A directory disk: its root with the links followed (O_PATH). An image:
  // the image file, open for reading.
  int root_fd = -1;
};

// Looks up the disk in drive: 0, or 15 (no such drive), 152 (a drive with
// no disk: the link leads nowhere, a stack lists no disk, or its current
// disk is missing or refused), 162 (an entry of another kind), or the code
// of the failure. The caller closes the disk with CloseDisk. With answer
// (the look-up of a label search that answers a disk question, as
// NoteLabelSearch says), a stack that turns by itself moves on first.
int OpenDisk(char drive, Disk& disk, bool answer = false);
void CloseDisk(Disk& disk);

// True when the drive table has an entry for drive, with or without a disk.
bool DriveExists(char drive);

// One entry of a search listing.
struct Entry {
  DosName name;
  std::uint8_t attr = 0;
  std::uint32_t size = 0;
  // A regular file of a directory disk listed from the directory alone: its
  // read-only bit and size are read when first asked for (describe), from
  // its host spelling, the DOS name with the letters of lower (the first
  // position in the highest of twelve bits) in lower case.
  bool pending = false;
  std::uint16_t lower = 0;
};

enum class OpenMode { kRead, kReadWrite, kCreate };

// What each kind of disk provides. Every operation returns 0 or a DOS code.
struct DiskOps {
  // The directory exists (a missing or non-directory component is 3).
  int (*enter_dir)(const Disk& disk, const DosPath& dir);
  // Makes the last component of path as a directory.
  int (*make_dir)(const Disk& disk, const DosPath& path);
  // The listing of a search of dir, in the order it is returned: the label
  // first (root only), "." and "..", directories, then files, each group by
  // name. out is emptied first. Entries but the last may be pending.
  int (*list)(const Disk& disk, const DosPath& dir, const NameField& pattern, std::uint8_t attr,
              std::vector<Entry>& out);
  // Fills in the read-only bit and the size of a pending entry of a listing
  // of dir, as the disk holds it now; an entry that is no longer a regular
  // file there keeps what the listing said (a file of size 0).
  void (*describe)(const Disk& disk, const DosPath& dir, Entry& entry);
  // Opens the file path names; *handle receives the handle.
  int (*open_file)(const Disk& disk, const DosPath& path, OpenMode mode, int* handle);
  // The host identity of the existing file or directory path names.
  int (*identify)(const Disk& disk, const DosPath& path, std::uint64_t* device, std::uint64_t* inode);
};

const DiskOps& OpsFor(DiskKind kind);

// The directory-disk operations (dirdisk.cpp).
extern const DiskOps kDirectoryDiskOps;

// The disk-image operations (image.cpp): read only, the entries of a
// listing in the order the image holds them.
extern const DiskOps kImageDiskOps;

// Files inside disk images (image.cpp), by the handles the image's
// open_file gives out. Each keeps its own descriptor of the image and its
// place in the cluster chain, so a file stays readable while its drive is
// pointed elsewhere. Every call returns 0 or a DOS code; a handle that is
// not open is 103.
bool IsImageHandle(int handle);
// Reads up to count bytes at the file's position; *moved the count read,
// short only at the end of the file.
int ImageFileRead(int handle, void* buffer, std::uint16_t count, std::uint16_t* moved);
int ImageFileSeek(int handle, std::uint32_t pos);
int ImageFileClose(int handle);

// A stack of disks (stack.cpp): what the ".stack" file in the top of a
// directory says.
struct StackRead {
  bool is_stack = false;  // the directory has a regular file ".stack"
  int count = 0;          // the disks it lists
  std::string path;       // the path of the disk asked for, as listed
  // The list holds the line "#!turns-by-itself": the stack moves on to its
  // next disk by itself at each disk question (NoteLabelSearch).
  bool turns_by_itself = false;
};

// Reads the ".stack" of the directory dir_fd; with a stack of at least one
// disk, the path of disk number index (counted from 0, taken modulo the
// count). 0, or the DOS code of a failure to read the file.
int ReadStack(int dir_fd, int index, StackRead& out);

// What a drive that holds a stack which turns by itself learns from the
// searches made on it (drives.cpp). The installer reads the label of the
// disk in its drive once at the start and once after each answer to its
// question for another disk, and searches for files only on a disk it
// copies from; so a label search that is not the first is the answer to a
// disk question, and a file search says that the disk was one the set still
// needed. NoteLabelSearch is called before a search for the volume label
// alone and says whether it answers a disk question (not the first, and the
// disk change did not turn the stack since the last one), which its
// OpenDisk is then told; NoteFileSearch is called before any other search.
// Neither reads or sets the pending code, nor touches the host.
bool NoteLabelSearch(char drive);
void NoteFileSearch(char drive);

// What a call was doing when it failed, which decides the DOS code of its
// error (the table in dos.h).
enum class During {
  kFile,         // using the file a path names, or looking up its last name: missing is 2
  kPath,         // looking up a directory on the way: missing is 3
  kDiskEntry,    // following a drive's table entry, or a path a stack lists: missing is 152
  kDeviceEntry,  // as kDiskEntry, opening a block device: not allowed to read it is 152 too
  kRead,         // reading a file's bytes (a file, a label, a stack's list): EIO is 154
  kWrite,        // writing a file's bytes (a full disk is a short write: DiskFull): EIO is 160
  kClose,        // a close reports a write the system had deferred: EIO, ENOSPC, EDQUOT are 160
  kFlush,        // a flush of a disk written to: any failure is 160
};

// The DOS code of error, from a call that failed while doing what during
// says.
int DosCode(int error, During during);

// The errors of a name that leads nowhere on a disk: not there, a file where
// a directory was needed, a loop of links, a link that leaves the disk. A
// disk's own files that may be missing (".label", ".stack") are then simply
// not there.
bool LeadsNowhere(int error);

// The errors of a write that stores no more because the disk (or quota, or
// the file-size limit) is full: a short write, not a failure.
bool DiskFull(int error);

// After a call on fd failed: closes fd and returns the DOS code of that
// call's error, as DosCode does.
int CloseAfterFailure(int fd, During during);

// Forgets the file systems written to since the start without flushing
// them (files.cpp), for a new start of the drives.
void ForgetWrittenDisks();

// Handles from this value up will belong to files inside disk images; below
// it a handle is a host descriptor.
constexpr int kImageHandleBase = 0x40000000;

// ---- What the services hold open for the program between its calls --------

// A search in progress (search.cpp): the whole listing, taken at search
// first, and the next entry of it. A slot is kept, with the capacity of its
// listing, for the next search.
struct SearchSlot {
  std::vector<Entry> entries;
  std::size_t next = 0;
  bool in_use = false;
  DosPath dir;  // the listed directory, for entries still pending
};

// A file open inside a disk image (image.cpp); a program may have as many
// open as DOS gives it by default.
constexpr int kMaxImageFiles = 20;
struct ImageFile {
  bool open = false;
  fat::Volume volume;  // with a descriptor of its own
  fat::FileCursor cursor;
  std::uint32_t position = 0;
};

// A host file system written to (files.cpp): its device number and a
// descriptor on it (a duplicate of the first file opened there for writing)
// to flush it by.
struct WrittenDisk {
  dev_t device = 0;
  int fd = -1;
};

// The searches in progress, the files open in disk images, the host file
// systems written to since the drives were started, and the hook a long copy
// calls between its pieces: everything the searches and files keep between
// calls, in one place (owned by files.cpp). The drive table's own state is
// drives.cpp's, the kept directory listings listing.cpp's.
struct OpenState {
  std::vector<SearchSlot> search_slots;   // by the slot number a SearchRec holds
  ImageFile image_files[kMaxImageFiles];  // by handle, from kImageHandleBase
  std::vector<WrittenDisk> written_disks;
  BetweenPieces between_pieces = nullptr;
};
OpenState& Opened();

}  // namespace orlax::dos::detail
