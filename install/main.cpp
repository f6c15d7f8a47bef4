// The entry of the installer: checks that it runs on a terminal and that the
// drive table is there before it touches either, then takes over the
// terminal, greets the user and runs the directory dialogue.

#include <unistd.h>

#include "install/dialogue.h"
#include "install/dos.h"
#include "install/screen.h"

int main() {
  using namespace orlax;

  // Both ends of the dialogue need the terminal; without one the run says
  // so on standard error and leaves standard output empty.
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    screen::ReportNotATerminal();
    return 1;
  }
  if (dos::StartDrivesFromEnvironment() == dos::DrivesStart::kNoTable) {
    dos::ReportNoDriveTable();
    return 1;
  }
  if (screen::StartTerminal() == screen::ScreenStart::kNotATerminal) {
    screen::ReportNotATerminal();
    return 1;
  }

  install::StartInstaller();
  install::RunDirectoryDialogue();
  return 0;
}
