// The directory search: the whole listing is taken at search first and kept
// in a slot, so that search next is one step along it. A slot is given back
// when its last entry has been returned, so a search that is run to its end,
// or that matched one entry (as the label search does), holds nothing after.
//
// A directory disk lists its files from the directory alone; a slot keeps
// the listed directory's path, so that a file's read-only bit and size can
// be read when a caller first asks for them (the last entry comes
// described, since the slot is given back when it is returned).
#include <vector>

#include "install/dos/disk.h"
#include "install/dos/dos.h"

namespace orlax::dos {
namespace {

using detail::Entry;
using detail::SearchSlot;

std::vector<SearchSlot>& Slots() { return detail::Opened().search_slots; }

int ClaimSearchSlot() {
  std::vector<SearchSlot>& slots = Slots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].in_use) {
      slots[i].in_use = true;
      return static_cast<int>(i);
    }
  }
  slots.emplace_back();
  slots.back().in_use = true;
  return static_cast<int>(slots.size() - 1);
}

SearchSlot* SlotOf(int slot) {
  std::vector<SearchSlot>& slots = Slots();
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size() || !slots[static_cast<std::size_t>(slot)].in_use) {
    return nullptr;
  }
  return &slots[static_cast<std::size_t>(slot)];
}

void ReleaseSearchSlot(SearchRec& rec) {
  if (SearchSlot* s = SlotOf(rec.slot)) {
    s->entries.clear();
    s->next = 0;
    s->in_use = false;
  }
  rec.slot = -1;
}

void CopyEntryToRecord(SearchRec& rec, const Entry& e) {
  rec.name = e.name;
  rec.attr_known = e.attr;
  rec.size_known = e.size;
  rec.pending = e.pending;
}

// Fills rec with the slot's next entry; the slot goes back after the last.
void ReturnNextEntry(SearchRec& rec, SearchSlot& s) {
  rec.entry = static_cast<std::uint32_t>(s.next);
  CopyEntryToRecord(rec, s.entries[s.next++]);
  if (s.next == s.entries.size()) ReleaseSearchSlot(rec);
}

// Reads a pending entry's description from the search's directory.
void Describe(SearchRec& rec) {
  if (!rec.pending) return;
  rec.pending = false;
  SearchSlot* s = SlotOf(rec.slot);
  if (s == nullptr || rec.entry >= s->entries.size()) return;
  Entry& e = s->entries[rec.entry];
  detail::Disk disk;
  if (detail::OpenDisk(s->dir.drive, disk) == 0) detail::OpsFor(disk.kind).describe(disk, s->dir, e);
  detail::CloseDisk(disk);
  e.pending = false;
  rec.attr_known = e.attr;
  rec.size_known = e.size;
}

}  // namespace

int FindFirst(std::string_view path, std::uint8_t attr, SearchRec& rec) {
  ReleaseSearchSlot(rec);  // a record that starts again ends its earlier search
  rec.pending = false;
  detail::DosPath dir;
  std::string_view pattern_text;
  int code = detail::ParsePath(path, dir, &pattern_text);
  if (code != 0) return code;
  NameField pattern{};
  bool matches_nothing = false;
  if (!MakePattern(pattern_text, pattern, matches_nothing)) return detail::kPathNotFound;
  bool answer = false;
  if (attr == kAttrVolumeLabel) {
    answer = detail::NoteLabelSearch(dir.drive);
  } else {
    detail::NoteFileSearch(dir.drive);
  }
  detail::Disk disk;
  code = detail::OpenDisk(dir.drive, disk, answer);
  if (code != 0) return code;
  int slot = ClaimSearchSlot();
  SearchSlot& s = Slots()[static_cast<std::size_t>(slot)];
  code = detail::OpsFor(disk.kind).list(disk, dir, pattern, attr, s.entries);
  s.dir = dir;
  detail::CloseDisk(disk);
  rec.slot = slot;
  if (code == 0 && (matches_nothing || s.entries.empty())) code = kNoMoreFiles;
  if (code != 0) {
    ReleaseSearchSlot(rec);
    return code;
  }
  ReturnNextEntry(rec, s);
  return 0;
}

int FindNext(SearchRec& rec) {
  SearchSlot* s = SlotOf(rec.slot);
  if (s == nullptr) return kNoMoreFiles;
  ReturnNextEntry(rec, *s);
  return 0;
}

std::uint8_t EntryAttr(SearchRec& rec) {
  Describe(rec);
  return rec.attr_known;
}

std::uint32_t EntrySize(SearchRec& rec) {
  Describe(rec);
  return rec.size_known;
}

}  // namespace orlax::dos
