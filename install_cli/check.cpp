// The check of the disks before the installer starts: what each one is, its
// label as the installer reads it, and whether the disks together make one
// whole set that the installer can go through from start to end.
//
// The labels are read through the file services over a drive table of the
// check's own, built as the run's will be (drive A: a stack whose entry is
// a link to the disk), so that the check sees exactly what the installer
// will see. The sets and their first disks come from the installer's own
// tables.
#include <fcntl.h>
#include <grp.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "install/dos/dos.h"
#include "install/dos/host.h"
#include "install/media.h"
#include "install_cli/install_cli.h"

namespace orlax::install_cli {
namespace {

// The set whose disks include number, from the installer's tables.
install::DiskNumberSet SetOf(int number) {
  for (install::DiskNumberSet set : {install::kFourDiskSet, install::kTwoDiskSet, install::kOneDiskSet}) {
    if (set.Contains(number)) return set;
  }
  return {};
}

// The lowest disk number of a set: the one that starts it.
int FirstOf(install::DiskNumberSet set) {
  for (int n = 1; n <= 7; ++n) {
    if (set.Contains(n)) return n;
  }
  return 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The group that owns path, for a message about reading a device.
std::string GroupOf(const struct stat& st) {
  struct group* g = ::getgrgid(st.st_gid);
  return g != nullptr ? std::string(g->gr_name) : std::to_string(st.st_gid);
}

// What the disk at path is, and whether this user may read it; problem set
// when not.
void Examine(DiskReport& disk) {
  struct stat st {};
  if (::stat(disk.path.c_str(), &st) != 0) {
    disk.kind = DiskKind::kMissing;
    disk.problem = "cannot read " + Quoted(disk.path) + ": " + std::strerror(errno);
    return;
  }
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (S_ISDIR(st.st_mode)) {
    disk.kind = DiskKind::kDirectory;
    flags |= O_DIRECTORY;
  } else if (S_ISREG(st.st_mode)) {
    disk.kind = DiskKind::kImage;
  } else if (S_ISBLK(st.st_mode)) {
    disk.kind = DiskKind::kDevice;
  } else {
    disk.kind = DiskKind::kOther;
    disk.problem = Quoted(disk.path) + " is no disk image, block device or directory disk";
    return;
  }
  int fd = ::open(disk.path.c_str(), flags);
  if (fd < 0) {
    int error = errno;
    if (disk.kind == DiskKind::kDevice && (error == EACCES || error == EPERM)) {
      disk.problem = "you may not read the device " + Quoted(disk.path) + ": it belongs to the group '" + GroupOf(st) +
                     "'; add yourself to it (sudo adduser $USER " + GroupOf(st) +
                     ") and log in again, or make an image of the floppy with dd";
    } else if (disk.kind == DiskKind::kDevice && (error == ENOMEDIUM || error == ENXIO)) {
      disk.problem = "there is no floppy in " + Quoted(disk.path) + ": insert disk 1 of the set";
    } else {
      disk.problem = "cannot read " + Quoted(disk.path) + ": " + std::strerror(error);
    }
    return;
  }
  ::close(fd);
  disk.readable = true;
}

// Why a readable disk shows no label to the file services, with what to do.
// system_error is the errno of a read that failed meanwhile, 0 when none.
std::string NoLabelProblem(const DiskReport& disk, int code, int system_error) {
  const std::string& p = disk.path;
  if (code != dos::kNoMoreFiles && code != 2) {
    if (system_error != 0) {
      return "cannot read " + Quoted(p) + ": " + std::strerror(system_error) +
             " (the installer would see an unreadable disk)";
    }
    if (disk.kind == DiskKind::kDirectory) return "cannot read the directory disk " + Quoted(p);
    return Quoted(p) + " is no FAT12 or FAT16 disk, or it is damaged (the installer would see an unreadable disk)";
  }
  if (disk.kind == DiskKind::kDirectory) {
    return Quoted(p) +
           " has no volume label: write it into the file .label in the disk's top, one line starting with the "
           "disk number (echo 1DISK > " +
           p +
           "/.label); read a real floppy's label with 'mlabel -s -i IMAGE ::' "
           "(mtools) or '/sbin/fatlabel IMAGE' (dosfstools)";
  }
  return Quoted(p) +
         " has no volume label: give it one that starts with the disk number (mlabel -i IMAGE ::1DISK, or "
         "/sbin/fatlabel IMAGE 1DISK)";
}

}  // namespace

std::string_view SetName(int number) {
  install::DiskNumberSet set = SetOf(number);
  if (set.flags == install::kFourDiskSet.flags) return "four-disk";
  if (set.flags == install::kTwoDiskSet.flags) return "two-disk";
  if (set.flags == install::kOneDiskSet.flags) return "one-disk";
  return "";
}

int ShownNumber(int number) { return number >= 0 && number <= 7 ? install::DiskDisplayNumber[number] : 0; }

int SetSize(int number) {
  install::DiskNumberSet set = SetOf(number);
  int n = 0;
  for (int d = 1; d <= 7; ++d) n += set.Contains(d) ? 1 : 0;
  return n;
}

namespace {

// The check's drive table in its scratch directory: drives/a a stack whose
// one entry, disk, is re-pointed at each disk in turn.
struct CheckTable {
  std::string table;
  std::string stack;
  std::string entry;
};

CheckTable CheckTableIn(const std::string& scratch_dir) {
  CheckTable t;
  t.table = scratch_dir + "/drives";
  t.stack = scratch_dir + "/stack";
  t.entry = t.stack + "/disk";
  return t;
}

// Removes what MakeCheckTable made (and the entry, once pointed at a disk).
void RemoveCheckTable(const CheckTable& t) {
  ::unlink(t.entry.c_str());
  ::unlink((t.stack + "/.stack").c_str());
  ::unlink((t.table + "/a").c_str());
  ::rmdir(t.stack.c_str());
  ::rmdir(t.table.c_str());
}

// Makes the check's drive table and starts the file services on it. A table
// that cannot be made (a full or read-only temporary directory) is the front
// end's own fault, never the disks': it is reported as such, in
// result.scratch_error, and what was made is removed (false).
bool MakeCheckTable(const CheckTable& t, CheckResult& result) {
  auto fail = [&result](const std::string& what) {
    if (result.scratch_error.empty()) result.scratch_error = "cannot " + what + ": " + std::strerror(errno);
    return false;
  };
  bool table_made =
      (::mkdir(t.table.c_str(), 0700) == 0 || fail("make " + t.table)) &&
      (::mkdir(t.stack.c_str(), 0700) == 0 || fail("make " + t.stack)) &&
      (::symlink(t.stack.c_str(), (t.table + "/a").c_str()) == 0 || fail("make the link " + t.table + "/a"));
  if (table_made) {
    const std::string listing = t.stack + "/.stack";
    int fd = ::open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ssize_t written = fd >= 0 ? ::write(fd, "disk\n", 5) : -1;
    if (written >= 0 && written != 5) errno = ENOSPC;
    table_made = (fd >= 0 && written == 5) || fail("write " + listing);
    if (fd >= 0 && ::close(fd) != 0 && table_made) table_made = fail("write " + listing);
  }
  if (table_made && dos::StartDrives(t.table.c_str(), nullptr) != dos::DrivesStart::kOk) {
    result.scratch_error = "cannot read the drive table " + t.table;
    table_made = false;
  }
  if (!table_made) RemoveCheckTable(t);
  return table_made;
}

// The label of a readable disk as the installer reads it, through the file
// services with the table's entry pointed at the disk: the label and its
// disk number, or the problem that keeps the installer from recognising it.
void ReadLabel(DiskReport& disk, const std::string& entry) {
  const std::string& path = disk.path;
  char absolute[PATH_MAX];
  ::unlink(entry.c_str());
  if (::realpath(path.c_str(), absolute) == nullptr || ::symlink(absolute, entry.c_str()) != 0) return;
  dos::SearchRec rec;
  static_cast<void>(dos::host::LastReadError());
  int code = dos::FindFirst("A:\\*.*", dos::kAttrVolumeLabel, rec);
  const int system_error = dos::host::LastReadError();
  if (code == 0 && !rec.name.empty()) {
    disk.label = std::string(rec.name.view());
    char first = disk.label[0];
    disk.number = first >= '1' && first <= '7' ? first - '0' : 0;
    if (disk.number == 0) {
      disk.problem = Quoted(path) + ": its label " + disk.label +
                     " does not start with a disk number 1 to 7 (1 to 4 the four-disk set, 5 and 6 the "
                     "two-disk set, 7 the one-disk set); the installer would not recognise it";
    }
  } else if (code == 0) {
    // A label entry of blanks: found, but with no disk number in it.
    disk.problem = Quoted(path) + " has a blank volume label; the installer would not recognise it: give it one " +
                   (disk.kind == DiskKind::kDirectory
                        ? "in the file .label, starting with the disk number (echo 1DISK > " + path + "/.label)"
                        : std::string("that starts with the disk number (mlabel -i IMAGE ::1DISK, or "
                                      "/sbin/fatlabel IMAGE 1DISK)"));
  } else {
    disk.problem = NoLabelProblem(disk, code, system_error);
  }
}

// The names of the sets the numbered disks belong to, in the order four-disk,
// two-disk, one-disk, separated by commas.
std::string SetsAmong(const std::vector<const DiskReport*>& numbered) {
  std::string sets;
  for (std::string_view name : {"four-disk", "two-disk", "one-disk"}) {
    for (const DiskReport* disk : numbered) {
      if (SetName(disk->number) == name) {
        sets += sets.empty() ? "" : ", ";
        sets += std::string(name);
        break;
      }
    }
  }
  return sets;
}

// A refusal for each disk number given twice; true when there is one.
bool RefuseDisksGivenTwice(const std::vector<const DiskReport*>& numbered, const std::string& sets,
                           std::vector<std::string>& refusals) {
  bool twice = false;
  for (std::size_t i = 0; i < numbered.size(); ++i) {
    for (std::size_t j = i + 1; j < numbered.size(); ++j) {
      if (numbered[i]->number == numbered[j]->number) {
        refusals.push_back("disk " + std::to_string(ShownNumber(numbered[i]->number)) + " of the " + sets +
                           " set is given twice: " + Quoted(numbered[i]->path) + " and " + Quoted(numbered[j]->path) +
                           "; leave one out");
        twice = true;
      }
    }
  }
  return twice;
}

// The refusal of a first disk that is not the first of its set.
void RefuseAFirstDiskThatStartsNoSet(const DiskReport& first, install::DiskNumberSet set, const std::string& sets,
                                     DiskOrder order, std::vector<std::string>& refusals) {
  if (first.number != 0 && first.number != FirstOf(set)) {
    refusals.push_back("the first disk, " + Quoted(first.path) + " (disk " + std::to_string(ShownNumber(first.number)) +
                       " of the " + sets +
                       " set), starts no set: the installer starts from disk 1 (a label starting with " +
                       std::to_string(FirstOf(set)) + ")" +
                       (order == DiskOrder::kGiven ? "; give it first, or leave out --order" : ""));
  }
}

// The refusal of a set with disks missing, naming them.
void RefuseAnIncompleteSet(const std::vector<const DiskReport*>& numbered, install::DiskNumberSet set,
                           const std::string& sets, std::vector<std::string>& refusals) {
  std::string missing;
  int missing_count = 0;
  for (int n = 1; n <= 7; ++n) {
    if (!set.Contains(n)) continue;
    bool have = std::any_of(numbered.begin(), numbered.end(), [n](const DiskReport* d) { return d->number == n; });
    if (have) continue;
    missing += missing.empty() ? "" : " and ";
    missing += std::to_string(ShownNumber(n)) + " (label starting with " + std::to_string(n) + ")";
    ++missing_count;
  }
  if (missing_count > 0) {
    std::string text = "the " + sets + " set is incomplete: disk" + (missing_count > 1 ? "s " : " ") + missing +
                       (missing_count > 1 ? " are" : " is") + " missing; give every disk of the set";
    bool one_and_two =
        set.flags == install::kFourDiskSet.flags && numbered.size() == 2 &&
        std::all_of(numbered.begin(), numbered.end(), [](const DiskReport* d) { return d->number <= 2; });
    if (one_and_two) {
      text += ". If these are the two disks of the two-disk set, their labels must start with 5 and 6, not 1 and 2";
    }
    refusals.push_back(text);
  }
}

}  // namespace

CheckResult CheckDisks(const std::vector<std::string>& disks, DiskOrder order, const std::string& scratch_dir) {
  CheckResult result;
  const CheckTable table = CheckTableIn(scratch_dir);
  if (!MakeCheckTable(table, result)) return result;
  for (const std::string& path : disks) {
    DiskReport disk;
    disk.path = path;
    Examine(disk);
    if (disk.readable) ReadLabel(disk, table.entry);
    if (disk.readable && disk.label.empty() && disk.problem.empty()) {
      disk.problem = "cannot read the label of " + Quoted(path);
    }
    result.disks.push_back(disk);
  }
  RemoveCheckTable(table);
  JudgeDisks(result, order);
  return result;
}

void JudgeDisks(CheckResult& result, DiskOrder order) {
  result.refusals.clear();
  if (order == DiskOrder::kLabel) {
    std::stable_sort(result.disks.begin(), result.disks.end(), [](const DiskReport& a, const DiskReport& b) {
      return (a.number == 0 ? 8 : a.number) < (b.number == 0 ? 8 : b.number);
    });
  }
  for (const DiskReport& disk : result.disks) {
    if (!disk.problem.empty()) result.refusals.push_back(disk.problem);
  }

  // The disks together. Only numbered disks take part.
  std::vector<const DiskReport*> numbered;
  for (const DiskReport& disk : result.disks) {
    if (disk.number != 0) numbered.push_back(&disk);
  }
  if (numbered.empty()) return;
  const std::string sets = SetsAmong(numbered);
  if (sets.find(',') != std::string::npos) {
    result.refusals.push_back("the disks belong to more than one set (" + sets + "): give the disks of one set only");
    return;
  }
  install::DiskNumberSet set = SetOf(numbered.front()->number);
  const bool twice = RefuseDisksGivenTwice(numbered, sets, result.refusals);
  RefuseAFirstDiskThatStartsNoSet(result.disks.front(), set, sets, order, result.refusals);
  // A single block device holds one floppy at a time, changed by hand: the
  // other disks of the set are not there to be checked.
  bool one_device = result.disks.size() == 1 && result.disks.front().kind == DiskKind::kDevice;
  if (one_device || twice) return;
  RefuseAnIncompleteSet(numbered, set, sets, result.refusals);
}

namespace {

// The length of the valid UTF-8 sequence that starts bytes, 0 when it is
// none (a stray continuation byte, an overlong form, a surrogate, a value
// past U+10FFFF, or a sequence cut short).
std::size_t Utf8Length(std::string_view bytes) {
  auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  const unsigned lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

// The code point of a valid sequence of length bytes.
char32_t Decode(std::string_view bytes, std::size_t length) {
  static constexpr unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(bytes[0]) & kLeadBits[length];
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3Fu);
  return c;
}

}  // namespace

std::string Shown(std::string_view bytes) {
  std::string out(4 * bytes.size(), '\0');
  out.resize(cmdline::ShowBytes(bytes, out.data(), out.size()));
  return out;
}

std::size_t DisplayWidth(std::string_view shown) {
  // The widths of the Unicode tables, whatever the user's own locale.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  const locale_t before = utf8 != static_cast<locale_t>(nullptr) ? ::uselocale(utf8) : static_cast<locale_t>(nullptr);
  std::size_t width = 0;
  std::size_t i = 0;
  while (i < shown.size()) {
    const std::string_view rest = shown.substr(i);
    const std::size_t length = Utf8Length(rest);
    if (length <= 1) {
      ++width;
      ++i;
      continue;
    }
    const int w = utf8 != static_cast<locale_t>(nullptr) ? ::wcwidth(static_cast<wchar_t>(Decode(rest, length))) : 1;
    width += w < 0 ? 1 : static_cast<std::size_t>(w);
    i += length;
  }
  if (before != static_cast<locale_t>(nullptr)) ::uselocale(before);
  return width;
}

namespace {

// The widest line of the check's table: a terminal of 80 columns, the
// installer's own screen width.
constexpr std::size_t kTableWidth = 80;
// What stands for the middle of a path too wide for its line.
constexpr std::string_view kCut = "...";

// The length of the piece of shown text (text that Shown made) that starts
// rest, which is never cut: an escape (\\ or \xNN), a UTF-8 character, or
// one byte.
std::size_t PieceLength(std::string_view rest) {
  if (rest[0] == '\\' && rest.size() >= 2) return rest[1] == 'x' && rest.size() >= 4 ? 4 : 2;
  const std::size_t length = Utf8Length(rest);
  return length == 0 ? 1 : length;
}

// shown as it is when it takes at most room columns; otherwise its
// beginning and its end with kCut between them, room columns in all (room
// is more than kCut), never cutting an escape or a character.
std::string Shortened(std::string_view shown, std::size_t room) {
  if (DisplayWidth(shown) <= room) return std::string(shown);
  struct Piece {
    std::size_t at, length, width;
  };
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < shown.size();) {
    const std::size_t length = PieceLength(shown.substr(at));
    pieces.push_back({at, length, DisplayWidth(shown.substr(at, length))});
    at += length;
  }
  const std::size_t keep = room - kCut.size();
  const std::size_t head_room = keep / 2;
  const std::size_t tail_room = keep - head_room;
  // The head, with the combining characters that follow its last one.
  std::size_t head = 0;
  for (std::size_t width = 0; head < pieces.size(); ++head) {
    if (pieces[head].width > 0 && width + pieces[head].width > head_room) break;
    width += pieces[head].width;
  }
  // The tail, without combining characters at its start (they would go
  // onto the mark).
  std::size_t tail = pieces.size();
  for (std::size_t width = 0; tail > head && width + pieces[tail - 1].width <= tail_room; --tail) {
    width += pieces[tail - 1].width;
  }
  while (tail < pieces.size() && pieces[tail].width == 0) ++tail;
  const std::size_t head_end = head == 0 ? 0 : pieces[head - 1].at + pieces[head - 1].length;
  const std::size_t tail_start = tail == pieces.size() ? shown.size() : pieces[tail].at;
  return std::string(shown.substr(0, head_end)) + std::string(kCut) + std::string(shown.substr(tail_start));
}

// Pads text (already shown) to the given display width.
std::string Padded(std::string text, std::size_t to) {
  const std::size_t has = DisplayWidth(text);
  if (has < to) text.append(to - has, ' ');
  return text;
}

}  // namespace

std::string FormatCheckTable(const CheckResult& result) {
  // Each disk's label, number and set, as shown.
  struct Row {
    std::string path, label, number, set;
  };
  std::vector<Row> rows;
  std::size_t width = 4;
  for (const DiskReport& disk : result.disks) {
    Row row;
    row.path = Shown(disk.path);
    row.label = disk.label.empty() ? (disk.readable ? "(none)" : "(unreadable)") : Shown(disk.label);
    row.number = disk.number != 0 ? std::to_string(disk.number) : "-";
    row.set = "-";
    if (disk.number != 0) {
      row.set = std::string(SetName(disk.number)) + ", disk " + std::to_string(ShownNumber(disk.number)) + " of " +
                std::to_string(SetSize(disk.number));
    }
    width = std::max(width, DisplayWidth(row.path));
    rows.push_back(row);
  }
  auto rest = [](const Row& row) { return Padded(row.label, 12) + "  " + Padded(row.number, 6) + "  " + row.set; };

  // One line per disk when every line fits.
  std::string out = Padded("DISK", width) + "  " + Padded("LABEL", 12) + "  NUMBER  SET";
  bool fits = DisplayWidth(out) <= kTableWidth;
  out += "\n";
  for (const Row& row : rows) {
    std::string line = Padded(row.path, width) + "  " + rest(row);
    fits = fits && DisplayWidth(line) <= kTableWidth;
    out += line + "\n";
  }
  if (fits) return out;

  // Otherwise each disk's path on a line of its own, shortened in the middle
  // when even that line is too narrow for it, and the rest under it.
  out = "DISK\n  LABEL         NUMBER  SET\n";
  for (Row& row : rows) {
    // The indent and the gaps and number column around the label.
    const std::size_t label_room = kTableWidth - (2 + 2 + 6 + 2) - DisplayWidth(row.set);
    row.label = Shortened(row.label, label_room);
    out += Shortened(row.path, kTableWidth) + "\n  " + rest(row) + "\n";
  }
  return out;
}

}  // namespace orlax::install_cli
