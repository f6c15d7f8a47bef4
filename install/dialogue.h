// The installer's start and its directory dialogue: the blue screen and the
// greeting, the drive the installer was started from, and the questions for
// the program and objects directories, repeated until both exist.
//
// Owns: the program-wide values SourceDrive, ProgramDir and ObjectsDir (the
// disk sequencing and the closing read them afterwards), AskDirectories and
// EnsureDirectory. Leaves the editing of each answer to the field editor
// (install/editor.h), the directory change and creation to the file services
// (install/dos/dos.h), and what happens once both directories exist to the disk
// sequencing.
#pragma once

#include <string_view>

#include "common/short_string.h"

namespace orlax::install {

// The installer's own drive: its letter in upper case and ":", such as "A:".
extern ShortString<64> SourceDrive;

// Where the program files go; "c:\orlax" unless the user changes it.
extern ShortString<64> ProgramDir;

// Where the object files go; ProgramDir followed by "\objects" unless the
// user changes it. An empty answer means the current directory of the
// current drive.
extern ShortString<64> ObjectsDir;

// The start: light grey on blue (17h) over the whole cleared screen, the
// three greeting lines and an empty one, and SourceDrive from the program's
// own path.
void StartInstaller();

// Asks for both directories, each edited in place below its question, and
// for a confirmation; asks again from the defaults until the answer is Y.
void AskDirectories();

// True when path exists or was made (one level). Tests existence by
// changing into it, so a drive letter in front leaves that drive current;
// an empty path changes nothing and counts as existing. Says
// "Making directory " and "Could not make directory " with the path. Runs
// with the run-time error check off and fetches the results itself.
bool EnsureDirectory(std::string_view path);

// AskDirectories until EnsureDirectory(ProgramDir) and then
// EnsureDirectory(ObjectsDir) hold; any failure asks both questions again.
void RunDirectoryDialogue();

}  // namespace orlax::install
