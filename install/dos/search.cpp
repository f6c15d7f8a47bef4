// The directory search: the whole listing is taken at search first and kept
// in a slot, so that search next is one step along it. A slot is given back
// when its last entry has been returned, so a search that is run to its end,
// or that matched one entry (as the label search does), holds nothing after.
#include <vector>

#include "install/dos/disk.h"
#include "install/dos/dos.h"

namespace orlax::dos {
namespace {

using detail::Entry;

struct Slot {
  std::vector<Entry> entries;  // kept, with its capacity, for the next search
  std::size_t next = 0;
  bool in_use = false;
};

std::vector<Slot> slots;

int TakeSlot() {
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

Slot* SlotOf(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size() || !slots[static_cast<std::size_t>(slot)].in_use) {
    return nullptr;
  }
  return &slots[static_cast<std::size_t>(slot)];
}

void GiveBack(SearchRec& rec) {
  if (Slot* s = SlotOf(rec.slot)) {
    s->entries.clear();
    s->next = 0;
    s->in_use = false;
  }
  rec.slot = -1;
}

// Fills rec with the slot's next entry; the slot goes back after the last.
void Step(SearchRec& rec, Slot& s) {
  const Entry& e = s.entries[s.next++];
  rec.name = e.name;
  rec.attr = e.attr;
  rec.size = e.size;
  if (s.next == s.entries.size()) GiveBack(rec);
}

}  // namespace

int FindFirst(std::string_view path, std::uint8_t attr, SearchRec& rec) {
  GiveBack(rec);  // a record that starts again ends its earlier search
  detail::DosPath dir;
  std::string_view pattern_text;
  int code = detail::ParsePath(path, dir, &pattern_text);
  if (code != 0) return code;
  NameField pattern{};
  bool matches_nothing = false;
  if (!MakePattern(pattern_text, pattern, matches_nothing)) return detail::kPathNotFound;
  detail::Disk disk;
  code = detail::OpenDisk(dir.drive, disk);
  if (code != 0) return code;
  int slot = TakeSlot();
  Slot& s = slots[static_cast<std::size_t>(slot)];
  code = detail::OpsFor(disk.kind).list(disk, dir, pattern, attr, s.entries);
  detail::CloseDisk(disk);
  rec.slot = slot;
  if (code == 0 && (matches_nothing || s.entries.empty())) code = kNoMoreFiles;
  if (code != 0) {
    GiveBack(rec);
    return code;
  }
  Step(rec, s);
  return 0;
}

int FindNext(SearchRec& rec) {
  Slot* s = SlotOf(rec.slot);
  if (s == nullptr) return kNoMoreFiles;
  Step(rec, *s);
  return 0;
}

}  // namespace orlax::dos
