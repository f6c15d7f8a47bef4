// Inside the directory disk: the listings of host directories it keeps, so
// that looking up, creating and checking for a name costs a search of a
// sorted table rather than a read of the whole directory.
//
// Owns: reading a host directory whole, the sorted table of its entries that
// can be DOS names, and the rules that say when a kept table may be used.
// Leaves what the entries mean to DOS (which spelling is seen, attributes,
// the search's order) to dirdisk.cpp.
//
// A table is kept while the directory is unchanged: at each use the
// directory is looked at again (one fstat), and the table is used only when
// it is the same directory (device and inode) with the same change and
// modification times, size and link count as when the table was known to be
// whole. Coarse timestamps (whole seconds, the two seconds of FAT, a tick of
// the kernel's clock) cannot show a change made in the same tick as the one
// before it, so a table whose read began within a tick of the directory's
// last change is used for that one call and not kept ("racy", as version-control indexes
// call such entries). The services' own creates and directory makes enter
// the new name into the table instead of dropping it: the change is known,
// and the times it leaves are taken as the table's own. What that leaves
// open: on a file system with coarse timestamps, a change another program
// makes in the same tick just after one of the services' own is not seen
// until the directory changes again. A drive's disk change
// (a stack moved on, the drive table started again) forgets every table; a
// link re-pointed to another directory is another inode.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "install/dos/names.h"

namespace orlax::dos::detail {

// The NUL-ended spelling of a name; visible host names are at most 12 bytes.
struct CName {
  char c[13] = {};
  explicit CName(std::string_view s) {
    std::size_t n = std::min(s.size(), sizeof c - 1);
    std::memcpy(c, s.data(), n);
  }
};

// A name of at most 12 bytes packed for sorting: its bytes, zero-padded,
// read as two big-endian numbers, so that comparing the numbers compares the
// names byte by byte (and a name before any longer one it begins). Visible
// host names and DOS names both fit, so the key also gives the name back.
struct SortKey {
  std::uint64_t high = 0;
  std::uint32_t low = 0;
  explicit SortKey(std::string_view name) {
    unsigned char bytes[12] = {};
    std::memcpy(bytes, name.data(), std::min(name.size(), sizeof bytes));
    for (int i = 0; i < 8; ++i) high = high << 8 | bytes[i];
    for (int i = 8; i < 12; ++i) low = low << 8 | bytes[i];
  }
  CName Name() const {
    CName out("");
    for (int i = 0; i < 8; ++i) out.c[i] = static_cast<char>(high >> (56 - 8 * i));
    for (int i = 0; i < 4; ++i) out.c[8 + i] = static_cast<char>(low >> (24 - 8 * i));
    return out;
  }
  friend bool operator<(const SortKey& a, const SortKey& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  }
  friend bool operator==(const SortKey& a, const SortKey& b) { return a.high == b.high && a.low == b.low; }
};

// A host entry whose name can be a DOS name, kept small, as a large
// directory's listing is sorted whole. A visible host name differs from its
// DOS name only in the case of letters, so it is kept as the set of its
// lower-case positions, the first position in the highest bit: of two host
// spellings of one DOS name, the one with the smaller set comes first in
// byte order.
struct Spelling {
  SortKey name_key;  // the DOS name
  std::uint16_t lower = 0;
  unsigned char type = DT_UNKNOWN;  // d_type as the directory read gave it

  Spelling(const DosName& dos, std::string_view host, unsigned char host_type);
  CName HostName() const;
  // By DOS name, then by host spelling in byte order.
  friend bool operator<(const Spelling& a, const Spelling& b) {
    return !(a.name_key == b.name_key) ? a.name_key < b.name_key : a.lower < b.lower;
  }
};

// Calls each(name, d_type) for every entry of the directory open as fd, from
// its start, "." and ".." left out. 0, or the errno of a failed read.
int ReadWholeDir(int fd, void (*each)(void* context, std::string_view name, unsigned char type), void* context);

template <typename Each>
int ForEachEntry(int fd, Each each) {
  return ReadWholeDir(
      fd, [](void* context, std::string_view name, unsigned char type) { (*static_cast<Each*>(context))(name, type); },
      &each);
}

// The sorted table of the directory open as dir_fd (opened for reading),
// kept or read afresh by the rules above: 0 and *out, valid until the next
// call of this module, or the errno of a failure.
int ListingOf(int dir_fd, const std::vector<Spelling>** out);

// The spellings of dos in a table from ListingOf, the first in byte order
// first; first == last when there is none.
struct SpellingRange {
  const Spelling* first;
  const Spelling* last;
};
SpellingRange SpellingsOf(const std::vector<Spelling>& listing, const DosName& dos);

// After the services made the entry name (type DT_REG or DT_DIR) in the
// directory open as dir_fd: the kept table of that directory takes it in;
// a made directory starts a kept table of its own, empty.
void NoteMade(int dir_fd, const char* name, unsigned char type);

// Forgets every kept table (a disk was changed).
void ForgetListings();

}  // namespace orlax::dos::detail
