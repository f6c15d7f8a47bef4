#include "install/dialogue.h"

#include "common/checked_io.h"
#include "common/units.h"
#include "install/dos/dos.h"
#include "install/editor.h"
#include "install/screen/screen.h"

namespace orlax::install {
namespace {

constexpr std::uint16_t kSourceUnit = orlax::units::kInstallDialogue;

constexpr std::uint8_t kLightGreyOnBlue = 0x17;
constexpr std::uint8_t kFieldWidth = 40;
constexpr std::string_view kDefaultProgramDir = "c:\\orlax";

// One question with its answer edited at the start of the line below it.
void Ask(std::string_view question, ShortString<64>& answer) {
  screen::WriteLn(question);
  ORLAX_IO_CHECK();
  EditField(answer, static_cast<std::uint8_t>(screen::WhereX()), static_cast<std::uint8_t>(screen::WhereY()),
            kFieldWidth);
  screen::WriteLn();
  ORLAX_IO_CHECK();
}

}  // namespace

ShortString<64> SourceDrive;
ShortString<64> ProgramDir;
ShortString<64> ObjectsDir;

void StartInstaller() {
  screen::SetTextAttr(kLightGreyOnBlue);
  screen::ClrScr();
  screen::WriteLn("ORLAX installation...");
  ORLAX_IO_CHECK();
  screen::WriteLn("Press <enter> to accept directory names,");
  ORLAX_IO_CHECK();
  screen::WriteLn("or modify then press <enter>.");
  ORLAX_IO_CHECK();
  screen::WriteLn();
  ORLAX_IO_CHECK();

  // The program's path starts with the letter of the drive it was run from.
  ShortString<64> letter = Copy(dos::ProgramPath().view(), 1, 1).view();
  if (!letter.empty()) letter.at(1) = UpCase(letter.at(1));
  SourceDrive = Concat(letter.view(), ":").view();
}

void AskDirectories() {
  for (;;) {
    ProgramDir = kDefaultProgramDir;
    Ask("Directory name for ORLAX programs?", ProgramDir);
    // The objects default follows whatever was just accepted for the
    // programs, cut to 64 characters.
    ObjectsDir = Concat(ProgramDir.view(), "\\", "objects").view();
    Ask("Subdirectory for object files (optional)?", ObjectsDir);
    screen::WriteLn();
    ORLAX_IO_CHECK();
    screen::WriteLn("If OK, press Y.  If NOT ok, press any other key.");
    ORLAX_IO_CHECK();
    screen::Write("?");
    ORLAX_IO_CHECK();
    // The read waits until a key is available by itself (it returns a
    // pending scan code at once), so there is no need to spin on
    // KeyPressed first. An extended key reads as 0, which is not Y, and
    // leaves its scan code to answer the next key wait.
    const char answer = screen::ReadKey();
    screen::WriteLn();
    ORLAX_IO_CHECK();
    if (UpCase(answer) == 'Y') return;
  }
}

bool EnsureDirectory(std::string_view path) {
  // The test and both messages run with the check off: a failure here is an
  // answer, not the end of the program, so the checks after each statement
  // let it pass and the results are fetched here.
  const bool was_checking = IoChecking();
  SetIoChecking(false);
  bool exists = true;
  dos::ChangeDir(path);
  ORLAX_IO_CHECK();
  if (IoResult() != 0) {
    screen::WriteLn({"Making directory ", path});
    ORLAX_IO_CHECK();
    dos::MakeDir(path);
    ORLAX_IO_CHECK();
    if (IoResult() != 0) {
      screen::WriteLn({"Could not make directory ", path});
      ORLAX_IO_CHECK();
      exists = false;
    }
  }
  SetIoChecking(was_checking);
  return exists;
}

void RunDirectoryDialogue() {
  do {
    AskDirectories();
  } while (!(EnsureDirectory(ProgramDir.view()) && EnsureDirectory(ObjectsDir.view())));
}

}  // namespace orlax::install
