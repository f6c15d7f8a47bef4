#include "install/media.h"

#include "common/checked_io.h"
#include "common/units.h"
#include "install/copier.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/screen/screen.h"

namespace orlax::install {
namespace {

constexpr std::uint16_t kSourceUnit = orlax::units::kInstallMedia;

// The display number of disk as its one digit.
std::string_view DisplayDigit(int disk) {
  static constexpr char kDigits[] = "0123456789";
  int shown = disk >= 0 && disk <= 7 ? DiskDisplayNumber[disk] : 0;
  return std::string_view(kDigits + shown, 1);
}

// Copies every file that the file table assigns to disk, row by row.
void CopyDisk(int disk) {
  for (const FileTableEntry& row : FileTable) {
    if (row.disk != disk) continue;
    ShortString<255> source = Concat(SourceDrive.view(), row.mask.view());
    const ShortString<64>& destination = row.destination == kToProgramDir ? ProgramDir : ObjectsDir;
    CopyMatching(source.view(), destination.view());
  }
}

}  // namespace

DiskNumberSet DiskSet;
std::int16_t CurrentDisk = 0;

DiskNumber IdentifyDisk() {
  // The search with the volume-label attribute alone yields only the label.
  // Its failure (no label, no disk, drive not ready) comes back as the
  // search's result and leaves nothing pending.
  ShortString<255> path = Concat(SourceDrive.view(), "\\*.*");
  dos::SearchRec rec;
  if (dos::FindFirst(path.view(), dos::kAttrVolumeLabel, rec) != 0) return kUnrecognisedDisk;
  if (rec.name.empty()) return kUnrecognisedDisk;
  char first = rec.name.at(1);
  if (first >= '1' && first <= '7') return static_cast<DiskNumber>(first - '0');
  return kUnrecognisedDisk;
}

void WaitForKey(std::string_view message) {
  screen::WriteLn(message);
  ORLAX_IO_CHECK();
  // Waiting until a key is available and then reading one character is what
  // the layer's read does by itself: it returns a pending scan code at once
  // and otherwise sleeps until a keystroke (or Ctrl-Break) arrives, rather
  // than spinning while the user changes disks.
  static_cast<void>(screen::ReadKey());
  ORLAX_IO_CHECK();
}

bool CopyDiskSet() {
  CurrentDisk = IdentifyDisk();
  DiskSet = SetStartedBy(CurrentDisk);
  if (DiskSet.Empty()) {
    screen::WriteLn("Install error: Can't recognize disk.");
    ORLAX_IO_CHECK();
    screen::WriteLn("Please copy all files from all floppy disks");
    ORLAX_IO_CHECK();
    screen::WriteLn({"to ", ProgramDir.view(), " by hand."});
    ORLAX_IO_CHECK();
    return false;
  }

  for (;;) {
    if (DiskSet.Contains(CurrentDisk)) {
      screen::WriteLn({"Copying from Disk ", DisplayDigit(CurrentDisk)});
      ORLAX_IO_CHECK();
      CopyDisk(CurrentDisk);
      DiskSet.Remove(CurrentDisk);
      // The disk just copied is no longer in the set, so the next pass
      // reports it as still in the drive and asks for another.
      if (DiskSet.Empty()) return true;
    } else {
      screen::WriteLn({"Disk ", DisplayDigit(CurrentDisk), " currently in ", SourceDrive.view(), " drive."});
      ORLAX_IO_CHECK();
      WaitForKey("Please insert another disk.  Then press any key.");
      CurrentDisk = IdentifyDisk();
    }
  }
}

}  // namespace orlax::install
