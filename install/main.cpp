// The entry of the installer: checks that it runs on a terminal and that the
// drive table is there before it touches either, then takes over the
// terminal, greets the user, runs the directory dialogue, copies the disk
// set and writes the objects path into the configuration file.

#include "install/config_record.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/media.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"

namespace {

// Ctrl+F4 belongs to the platform: it changes the disk in every drive that
// holds a stack of disks, and never reaches the installer.
bool PlatformKey(orlax::screen::Keystroke key) {
  if (key.ch != 0 || key.scan != orlax::screen::keys::scan::kCtrlF4) return false;
  orlax::dos::NextStackedDisk();
  return true;
}

}  // namespace

int main() {
  using namespace orlax;

  // Both ends of the dialogue need a terminal that can show the screen;
  // without one the run says so on standard error and leaves standard
  // output and the terminal as they were.
  if (const screen::ScreenStart fit = screen::CheckTerminal(); fit != screen::ScreenStart::kOk) {
    screen::ReportRefusal(fit);
    return 1;
  }
  if (dos::StartDrivesFromEnvironment() == dos::DrivesStart::kNoTable) {
    dos::ReportNoDriveTable();
    return 1;
  }
  if (const screen::ScreenStart fit = screen::StartTerminal(); fit != screen::ScreenStart::kOk) {
    screen::ReportRefusal(fit);
    return 1;
  }
  screen::SetKeyFilter(PlatformKey);
  // A large file may take long to copy: a resize or a return from a stop
  // meanwhile repaints the screen between its pieces.
  dos::SetBetweenPieces(screen::KeepShown);

  install::StartInstaller();
  install::RunDirectoryDialogue();
  // A first disk that starts no set has been reported: the run ends as a
  // normal one, with nothing copied and the configuration file untouched.
  if (!install::CopyDiskSet()) return 0;
  install::WriteConfigAndFinish();
  return 0;
}
