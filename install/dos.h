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
// its result code, as DOS does. None asks the user to retry.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/short_string.h"

namespace orlax::dos {

// ---- Start-up (called by the program entry, before the logic runs) ------

enum class DrivesStart { kOk, kNoTable };

// Reads the drive table from the directory table_dir and works out the
// program's own path from the real path of the running executable
// (exe_path). The current drive becomes the program's drive; every drive's
// current directory starts at its root. kNoTable when table_dir does not
// exist (nothing else is changed then).
DrivesStart StartDrives(const char* table_dir, const char* exe_path);

// The zeroth argument: the program's full DOS path, such as "A:\INSTALL.EXE".
ShortString<127> ProgramPath();

// ---- Drives and directories --------------------------------------------

// The current drive, 'A' to 'Z'.
char CurrentDrive();

// The change-directory rules: an empty path does nothing; a leading letter
// and ":" selects that drive first (15 when it names no drive), and stays
// selected when the rest fails; 3 for a missing directory.
void ChangeDir(std::string_view path);

// Makes one directory level: 5 for an existing name, 3 for a missing parent.
void MakeDir(std::string_view path);

// ---- Directory search ---------------------------------------------------

constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolumeLabel = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;
constexpr std::uint8_t kAttrAnyFile = 0x3F;

// Result codes of the search besides the general ones.
constexpr int kNoMoreFiles = 18;

// One search in progress. The listing is taken at FindFirst; FindNext walks
// it. A record must not be copied while its search is in progress.
struct SearchRec {
  ShortString<12> name;      // DOS name, "NAME.EXT", upper case
  std::uint8_t attr = 0;     // the entry's attributes
  std::uint32_t size = 0;    // file size in bytes
  int slot = -1;             // the host's listing for this search
};

// Starts a search for path (wildcards in the last component) with the
// attribute mask attr; returns 0 and fills rec, or the DOS code (18 when
// nothing matches, 3 for a missing directory, 15 or 152 for the drive).
int FindFirst(std::string_view path, std::uint8_t attr, SearchRec& rec);
int FindNext(SearchRec& rec);

// ---- Files of single bytes -----------------------------------------------

struct File {
  int handle = -1;  // host descriptor or disk-image handle; -1 when closed
};

void OpenRead(File& f, std::string_view name);       // 2, 3, 5 ...
void OpenReadWrite(File& f, std::string_view name);  // must exist
void Create(File& f, std::string_view name);         // empties an existing file

// Block transfers of up to count bytes. With moved the count actually moved
// is stored and a short transfer is no error; with moved == nullptr a short
// read is 100 and a short write 101. A request of 0 bytes touches nothing.
void BlockRead(File& f, void* buffer, std::uint16_t count, std::uint16_t* moved);
void BlockWrite(File& f, const void* buffer, std::uint16_t count, std::uint16_t* moved);

// Moves to byte offset pos from the start; past the end is allowed.
void Seek(File& f, std::uint32_t pos);

// Closes the file even when the system reports an error.
void Close(File& f);

// True when the two DOS names denote one and the same existing file on the
// host (so that a copy onto itself can be recognised).
bool SameFile(std::string_view a, std::string_view b);

}  // namespace orlax::dos
