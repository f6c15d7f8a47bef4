// The file and directory services the installer runs on: drives, current
// directories, directory search (with the volume label), and files of single
// bytes, with the names, rules and error codes of DOS.
//
// Owns: the mapping of all of that onto a Linux file system through the drive
// table (a directory whose one-letter entries are the drives). Leaves to the
// installer's logic everything it does with them; the logic calls only this
// header, never Linux directly.
//
// Every operation reports a failure by leaving its DOS error code pending in
// the checked input/output result (common/checked_io.h); while a code is
// pending, an operation does nothing. The directory search instead returns
// its result code, as DOS does. None asks the user to retry. A call that a
// signal interrupts is made again and is never a failure.
//
// How the errors of Linux become DOS codes (all of it: install/dos/codes.cpp):
//
//   Linux error                            DOS code
//   ENOENT, EXDEV, ELOOP (last name)       2   file not found
//   ENOENT, EXDEV, ELOOP (a directory)     3   path not found
//   ENOTDIR, ENAMETOOLONG                  3   path not found
//   EACCES, EPERM, EEXIST, EISDIR,         5   access denied
//     ETXTBSY, EBADF, and ENOSPC, EDQUOT
//     when a directory entry is made
//   EMFILE, ENFILE                         4   too many open files
//   ENOSPC, EDQUOT, EFBIG on a write       a short write: the count moved,
//                                          or 101 without a count
//   EROFS                                  150 write-protected
//   ENXIO, ENODEV, ENOMEDIUM               152 drive not ready
//   ENOENT, ENOTDIR, ELOOP following a     152 drive not ready
//     drive's table entry, or a disk that
//     a stack lists
//   EACCES, EPERM opening a block device   152 drive not ready
//   EIO reading a file, a label or the     154 data error
//     list of a stack
//   a sector past the end of a trimmed     158 sector not found
//     image
//   EIO on a write; EIO, ENOSPC, EDQUOT    160 write fault
//     from a close; any failed flush
//   anything else                          162 general failure
//
// A disk's ".label" or ".stack" that leads nowhere (ENOENT, ENOTDIR, ELOOP,
// EXDEV) is no failure: the disk has no label, the directory is no stack;
// nor is a ".label" that is a directory (EISDIR on its read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "install/dos/fat/attributes.h"

namespace orlax::dos {

// ---- Start-up (called by the program entry, before the logic runs) ------

enum class DrivesStart { kOk, kNoTable };

// Reads the drive table from the directory table_dir and works out the
// program's own path from the real path of the running executable
// (exe_path). The current drive becomes the program's drive; every drive's
// current directory starts at its root. kNoTable when table_dir does not
// exist (nothing else is changed then).
//
// The program's path goes through the drive whose root holds the executable
// (the longest root first), its host components made DOS names as typed
// ones are; when no drive holds it (or exe_path is nullptr) it is
// "A:\INSTALL.EXE", and the current drive A.
DrivesStart StartDrives(const char* table_dir, const char* exe_path);

// StartDrives with the platform's own settings: the drive table is the
// directory ORLAX_DRIVES names, or "drives" in the current directory when
// it is unset or empty; the executable is the one /proc/self/exe names.
DrivesStart StartDrivesFromEnvironment();

// After kNoTable: writes one line to standard error saying where the drive
// table was looked for and how to make one. Writes nothing to standard
// output.
void ReportNoDriveTable();

// The zeroth argument: the program's full DOS path, such as "A:\INSTALL.EXE".
ShortString<127> ProgramPath();

// ---- Drives and directories --------------------------------------------

// The current drive, 'A' to 'Z'.
char CurrentDrive();

// The current directory of drive ('A' to 'Z', either case) as a full DOS
// path, such as "C:\ORLAX" or "A:\" for the root.
ShortString<127> CurrentDir(char drive);

// The change-directory rules: an empty path does nothing; a leading letter
// and ":" selects that drive first (15 when it names no drive), and stays
// selected when the rest fails; 3 for a missing directory.
void ChangeDir(std::string_view path);

// Makes one directory level: 5 for an existing name, 3 for a missing parent.
void MakeDir(std::string_view path);

// ---- Directory search ---------------------------------------------------

// The attribute bits are those of every DOS directory entry, defined once
// (install/dos/fat/attributes.h); the mask of them all:
using fat::kAttrArchive;
using fat::kAttrDirectory;
using fat::kAttrHidden;
using fat::kAttrReadOnly;
using fat::kAttrSystem;
using fat::kAttrVolumeLabel;
constexpr std::uint8_t kAttrAnyFile = 0x3F;

// Result codes of the search besides the general ones.
constexpr int kNoMoreFiles = 18;

// One search in progress. The listing is taken at FindFirst; FindNext walks
// it. A record must not be copied while its search is in progress.
struct SearchRec {
  ShortString<12> name;  // DOS name, "NAME.EXT", upper case
  int slot = -1;         // the host's listing for this search
  // For EntryAttr and EntrySize: the entry's place in the listing, and what
  // is known of it (pending: a file whose read-only bit and size are read
  // when first asked for).
  std::uint32_t entry = 0;
  std::uint8_t attr_known = 0;
  std::uint32_t size_known = 0;
  bool pending = false;
};

// Starts a search for path (wildcards in the last component) with the
// attribute mask attr; returns 0 and fills rec, or the DOS code (18 when
// nothing matches, 3 for a missing directory, 15 or 152 for the drive).
//
// The mask kAttrVolumeLabel alone yields only the label of the disk (a
// search of the root). Any other mask yields files; with kAttrDirectory also
// directories (and "." and ".." in a subdirectory); with kAttrVolumeLabel
// also the label, first, in the root. On a directory disk directories come
// before files, each in the order of their names; on a disk image every
// entry comes in the order the image's directory holds it, the label
// included, as DOS returns them. A directory disk's label is the first line
// of the file ".label" in its root (a UTF-8 byte-order mark in front of it
// skipped). Of host names that differ only in case, a directory disk shows
// the first in byte order that DOS sees (a file or directory, or a link to
// one on the disk), and every operation given the DOS name reaches that very
// entry. Neither call reads or sets the pending code; a search run to its
// end, or one that found a single entry, holds nothing afterwards.
int FindFirst(std::string_view path, std::uint8_t attr, SearchRec& rec);
int FindNext(SearchRec& rec);

// The attributes and the size in bytes (0 for a directory or the label) of
// the entry rec holds. A directory disk lists its files from the directory
// alone and reads a file's read-only bit and size when they are first asked
// for, so a file changed on the host in between shows as it is then.
std::uint8_t EntryAttr(SearchRec& rec);
std::uint32_t EntrySize(SearchRec& rec);

// ---- Files of single bytes -----------------------------------------------

struct File {
  int handle = -1;  // host descriptor or disk-image handle; -1 when closed
};

// A name that is a directory is 5, the volume label's name 2. Opening a
// File that is still open closes it first.
void OpenRead(File& f, std::string_view name);       // 2, 3, 5 ...
void OpenReadWrite(File& f, std::string_view name);  // must exist
void Create(File& f, std::string_view name);         // empties an existing file

// Block transfers of up to count bytes. With moved the count actually moved
// is stored and a short transfer is no error (the end of the file; a full
// disk); with moved == nullptr a short read is 100 and a short write 101. A
// request of 0 bytes touches nothing. When nothing is done (a code pending,
// the file not open: 103) *moved is 0, so that a copy loop stops.
void BlockRead(File& f, void* buffer, std::uint16_t count, std::uint16_t* moved);
void BlockWrite(File& f, const void* buffer, std::uint16_t count, std::uint16_t* moved);

// Copies the rest of from (from its position to its end) onto to at its
// position: what BlockRead and BlockWrite without a count would do in turns
// through buffer, size bytes at a time, until a read comes back empty, with
// the same codes: a store short of what was read (a full disk) is 101, and
// what was stored stays. Between two host files the system moves the bytes
// itself, up to kCopyPieceBytes a call; where it refuses (another file
// system, a kernel without the call) or fails, the rest goes block by block,
// which meets a fault again and reports it with the code of the side it lies
// on (a read's or a write's).
//
// After each piece and each block the copy calls the hook set by
// SetBetweenPieces, so that a long copy does not hold up what the program
// must do while it writes nothing (its screen repainted after a resize or a
// return from a stop).
constexpr std::uint32_t kCopyPieceBytes = 1u << 20;
void CopyRest(File& from, File& to, void* buffer, std::uint16_t size);

// The function CopyRest calls between two pieces of a copy; nullptr (the
// default) for none.
using BetweenPieces = void (*)();
void SetBetweenPieces(BetweenPieces hook);

// Moves to byte offset pos from the start; past the end is allowed.
void Seek(File& f, std::uint32_t pos);

// Closes the file even when the system reports an error, and also while an
// earlier code is pending (which stays), so that no descriptor is left
// behind. Closing a file that is not open is 103.
void Close(File& f);

// Writes back to its disk everything written through files opened for
// writing since the drives were started, one flush per host file system,
// and forgets them. 160 when a flush fails (a write the system had deferred
// could not be made: a network disk gone, a full quota).
void FlushWrittenDisks();

// True when the two DOS names denote one and the same existing file on the
// host (so that a copy onto itself can be recognised).
// Neither reads nor sets the pending code: a name that does not resolve is
// simply no match.
bool SameFile(std::string_view a, std::string_view b);

// ---- Disk images and stacks of disks --------------------------------------
//
// A drive table entry that is a regular file or a block device (or a link
// to either) is a disk image: a FAT12 or FAT16 volume, read only. Searches,
// opening for reading, block reads and seeks work as on a directory disk;
// making a directory, creating a file and opening one for writing are 150
// (write-protected); an image that is not a FAT volume, or is damaged, fails
// every access with 162. A file open for reading that is written to is 5, as
// on any disk. An image shorter than its volume (trimmed after its last used
// cluster) is read as far as it goes: an operation that needs a missing
// sector fails with 158, and only that one; one without its boot sector and
// first FAT is no FAT volume. A block device (a floppy drive) is opened
// afresh at every operation and nothing of it is kept, so a new medium is a
// new disk; one with no medium, or that the user may not read, is a drive
// with no disk in it: 152.
//
// A drive table entry that is a directory with a file ".stack" in its top is
// a stack of disks: ".stack" lists them one a line, each a directory disk or
// an image, by an absolute path or one relative to that directory (blank
// lines and lines starting with "#" list nothing). The drive holds the first
// listed disk at start. A listed path that leads nowhere is a drive with no
// disk in it: 152. A stack that lists nothing is the same.
//
// A stack whose list holds the line "#!turns-by-itself" (as orlax-install
// writes it) also moves on to its next disk by itself, once at each search
// of the drive's volume label but the first: the installer reads the label
// once at the start and once after each answer to "Please insert another
// disk", so every terminal's keys can change the disk. It does not move on
// when the disk change below turned it since the last label search (the
// user changed the disk before answering, and it is never changed twice
// for one answer), and it stops moving on by itself after as many
// such moves as it lists disks with no file searched for on the drive in
// between (no disk was copied from: a full turn without a disk the set
// still needs), until a disk is copied from again.
//
// The drive table and a stack's list are the user's configuration: their
// entries, and the links they go through, may lead anywhere on the host.
// What a disk holds is not: a name typed in the dialogue, a search, and a
// link on a directory disk never lead out of that disk's root (a link that
// does leads nowhere).

// Moves every drive that holds a stack to the next disk of its stack, the
// last back to the first; other drives are left as they are. The platform's
// disk-change key calls it; neither reads nor sets the pending code.
void NextStackedDisk();

// ---- For tests and diagnostics -------------------------------------------

// The real host path that the drive's table entry leads to at this moment,
// its links followed: the directory of a directory disk, the file of a disk
// image, or the directory of a stack of disks (not the disk of the stack it
// holds now); "" when the drive has no entry or the entry leads nowhere.
std::string DriveRootHostPath(char drive);

}  // namespace orlax::dos
