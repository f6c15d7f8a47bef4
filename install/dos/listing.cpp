// The kept listings of directory-disk directories (install/dos/listing.h).
#include "install/dos/listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "install/dos/host.h"

namespace orlax::dos::detail {
namespace {

// A handful of directories at a time: the installer works in the two it
// copies into, their parents and the disk's.
constexpr int kKeptListings = 8;

// The tick of timestamps that come in whole milliseconds or coarser (FAT,
// whole seconds, many network file systems), and of finer ones, which the
// kernel still takes from a clock that moves in ticks of a few milliseconds.
constexpr long long kCoarseTickNs = 2'000'000'000;
constexpr long long kFineTickNs = 20'000'000;

// What a directory looks like from outside; any change of entries changes
// it, but for changes made within one tick of the last.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec change{};
  timespec modify{};
  off_t size = 0;
  nlink_t links = 0;
  bool known = false;

  friend bool operator==(const Stamp& a, const Stamp& b) {
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.change.tv_sec == b.change.tv_sec &&
           a.change.tv_nsec == b.change.tv_nsec && a.modify.tv_sec == b.modify.tv_sec &&
           a.modify.tv_nsec == b.modify.tv_nsec && a.size == b.size && a.links == b.links;
  }
};

Stamp StampOf(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_ctim, st.st_mtim, st.st_size, st.st_nlink, true};
}

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// True when a listing whose look at the directory began at the time begun
// could miss a change made in the same tick as the directory's last one: a
// change made after that start and missed by the read leaves the stamp as it
// was only while it falls in that tick, however long the read then takes.
bool Racy(const Stamp& stamp, const timespec& begun) {
  long long last = std::max(Nanoseconds(stamp.change), Nanoseconds(stamp.modify));
  long long tick = last % 1'000'000 == 0 ? kCoarseTickNs : kFineTickNs;
  return Nanoseconds(begun) - last < tick;
}

// A host directory's sorted table of spellings.
struct DirTable {
  bool in_use = false;
  bool whole = false;  // entries are the directory as stamp shows it
  Stamp stamp;
  Stamp own;  // the look the services' own last change left, if known
  std::uint64_t last_use = 0;
  std::vector<Spelling> entries;
};

// The kept tables, with the count of their uses that tells the least
// recently used, and the buffer a directory is read through (too large for
// the stack).
struct ListingState {
  DirTable tables[kKeptListings];
  std::uint64_t uses = 0;
  alignas(8) char read_buffer[32768];
};

ListingState listings;

// The table of the directory stamp names, or a free (or the least recently
// used) one made ready for it.
DirTable& TableFor(const Stamp& stamp) {
  DirTable* oldest = &listings.tables[0];
  for (DirTable& t : listings.tables) {
    if (t.in_use && t.stamp.device == stamp.device && t.stamp.inode == stamp.inode) {
      t.last_use = ++listings.uses;
      return t;
    }
    if (!t.in_use || (oldest->in_use && t.last_use < oldest->last_use)) oldest = &t;
  }
  oldest->in_use = true;
  oldest->whole = false;
  oldest->own = Stamp();
  oldest->entries.clear();
  oldest->stamp = stamp;
  oldest->last_use = ++listings.uses;
  return *oldest;
}

}  // namespace

Spelling::Spelling(const DosName& dos, std::string_view host, unsigned char host_type)
    : name_key(dos.view()), type(host_type) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (host[i] >= 'a' && host[i] <= 'z') lower = static_cast<std::uint16_t>(lower | (0x800u >> i));
  }
}

CName Spelling::HostName() const {
  CName name = name_key.Name();
  for (int i = 0; i < 12; ++i) {
    if ((lower & (0x800u >> i)) != 0) name.c[i] = static_cast<char>(name.c[i] - 'A' + 'a');
  }
  return name;
}

int ReadWholeDir(int fd, void (*each)(void* context, std::string_view name, unsigned char type), void* context) {
  if (host::Seek(fd, 0) < 0) return errno;
  char* const buffer = listings.read_buffer;
  for (;;) {
    long n = host::ReadDir(fd, buffer, sizeof listings.read_buffer);
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (long at = 0; at < n;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(buffer + at);
      std::string_view name(record->d_name);
      if (name != "." && name != "..") each(context, name, record->d_type);
      at += record->d_reclen;
    }
  }
}

int ListingOf(int dir_fd, const std::vector<Spelling>** out) {
  // The time before the directory is looked at, for the racy test below.
  const timespec begun = host::Now();
  struct stat st {};
  if (host::Fstat(dir_fd, &st) != 0) return errno;
  const Stamp now = StampOf(st);
  DirTable& table = TableFor(now);
  if (table.whole && table.stamp == now) {
    *out = &table.entries;
    return 0;
  }
  table.whole = false;
  table.stamp = now;
  table.entries.clear();
  int error = ForEachEntry(dir_fd, [&](std::string_view name, unsigned char type) {
    DosName dos;
    if (HostNameToDos(name, dos)) table.entries.emplace_back(dos, name, type);
  });
  if (error != 0) {
    table.entries.clear();
    return error;
  }
  std::sort(table.entries.begin(), table.entries.end());
  // Kept when no change can hide in the last tick, or when the last change
  // was the services' own.
  table.whole = now == table.own || !Racy(now, begun);
  *out = &table.entries;
  return 0;
}

SpellingRange SpellingsOf(const std::vector<Spelling>& listing, const DosName& dos) {
  const SortKey key(dos.view());
  auto first = std::lower_bound(listing.begin(), listing.end(), key,
                                [](const Spelling& s, const SortKey& k) { return s.name_key < k; });
  auto last = first;
  while (last != listing.end() && last->name_key == key) ++last;
  return SpellingRange{listing.data() + (first - listing.begin()), listing.data() + (last - listing.begin())};
}

void NoteMade(int dir_fd, const char* name, unsigned char type) {
  struct stat st {};
  if (host::Fstat(dir_fd, &st) != 0) {
    ForgetListings();
    return;
  }
  const Stamp after = StampOf(st);
  DirTable& table = TableFor(after);
  DosName dos;
  if (table.whole && HostNameToDos(name, dos)) {
    Spelling made(dos, name, type);
    table.entries.insert(std::upper_bound(table.entries.begin(), table.entries.end(), made), made);
  }
  table.stamp = after;
  table.own = after;
  if (type != DT_DIR) return;
  // A directory just made holds nothing: its table is known without a read.
  if (host::StatAt(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return;
  const Stamp made = StampOf(st);
  DirTable& empty = TableFor(made);
  empty.entries.clear();
  empty.stamp = made;
  empty.own = made;
  empty.whole = true;
}

void ForgetListings() {
  for (DirTable& t : listings.tables) {
    t.in_use = false;
    t.whole = false;
    t.entries.clear();
  }
}

}  // namespace orlax::dos::detail
