// orlax-install, the Linux front end of the installer: from a list of disks
// (images, block devices, directory disks) to a finished installation in
// one command.
//
// Owns: the command line, the check of the disks before anything starts
// (their labels read by the file services' own rules, the set they make),
// the temporary drive table (A: a stack of the disks, C: the hard disk,
// any other drives asked for), and the run of the installer as a child
// process with its exit code and its signals passed back. Leaves the
// installation itself to the installer, which it never changes: it only
// prepares the drive table the installer reads.
#pragma once

#include <signal.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"

namespace orlax::install_cli {

// The front end's own exit codes (64 and 65 the sysexits numbers, which no
// run-time error of the installer uses); every other code is the
// installer's.
constexpr int kExitOk = 0;
// No terminal to run the installer in, or one too small under --yes: the
// code the installer itself refuses to start with.
constexpr int kExitNoTerminal = 1;
constexpr int kExitUsage = 64;    // a wrong command line
constexpr int kExitRefused = 65;  // disks that would not make a whole installation

constexpr const char* kProgramName = "orlax-install";

// ---- The command line ------------------------------------------------------

enum class DiskOrder { kLabel, kGiven };

struct ExtraDrive {
  char letter = 0;   // lower case, 'b' and 'd' to 'z'
  std::string path;  // as given
};

struct Options {
  std::string hd;  // the hard disk's directory; empty: the default
  std::vector<ExtraDrive> drives;
  DiskOrder order = DiskOrder::kLabel;
  bool check_only = false;
  bool force = false;
  bool yes = false;
  std::vector<std::string> disks;
};

enum class Parsed { kRun, kHelp, kVersion, kUsage };

// Reads the arguments after the program's name by the front ends' shared
// convention (cmdline/): long options, with "=" or a separate value and
// unique abbreviations; short ones, bundled; "--" ends the options. kUsage
// leaves the reason, without the program's name, in error.
Parsed ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error);

// The options, as ParseCommandLine reads them and --help lists them.
std::span<const cmdline::Option> OptionTable();

// The text of --help and of --version, each ending in a newline.
std::string HelpText();
std::string VersionText();

// ---- The check of the disks ---------------------------------------------------

enum class DiskKind { kMissing, kDirectory, kImage, kDevice, kOther };

// What one disk is, as the installer would see it in its drive.
struct DiskReport {
  std::string path;  // as given
  DiskKind kind = DiskKind::kMissing;
  bool readable = false;
  std::string label;    // the volume label in DOS form; empty when none
  int number = 0;       // the label's first character, 1 to 7; 0 otherwise
  std::string problem;  // why this disk alone is refused; empty when it is fine
};

struct CheckResult {
  std::vector<DiskReport> disks;  // in the order they go into drive A:
  // Why the disks together are refused (one message per reason, each
  // saying what to do); empty when they make a whole installation.
  std::vector<std::string> refusals;
  // Why the check's own drive table could not be made, with the system's
  // error; the disks are then not read (disks and refusals stay empty).
  std::string scratch_error;
};

// The name of a disk number's set ("four-disk", "two-disk", "one-disk"),
// and the number the installer shows for it ("disk 1 of 2" for 5).
std::string_view SetName(int number);
int ShownNumber(int number);
int SetSize(int number);

// Reads the label of every disk through the file services, over a drive
// table of its own in scratch_dir (an empty directory, left empty), orders
// the disks (by disk number unless order is kGiven; unnumbered ones last,
// as given) and checks them: each readable, labelled 1 to 7; one set; no
// number twice; the first disk starting the set; the set complete. A single
// block device is checked for the disk in it only, since its floppies are
// changed by hand.
CheckResult CheckDisks(const std::vector<std::string>& disks, DiskOrder order, const std::string& scratch_dir);

// The second half of CheckDisks, on disks already read: orders them and
// sets the refusals (each disk's own problem first, then those of the
// disks together).
void JudgeDisks(CheckResult& result, DiskOrder order);

// The check's table, one line per disk: path, label, disk number and set,
// each shown as Shown() makes it and the columns aligned by display width.
std::string FormatCheckTable(const CheckResult& result);

// ---- Bytes shown on the terminal ---------------------------------------------

// bytes (a path, a label, anything taken from a disk or the command line) as
// the front end writes them: valid UTF-8 text as it is; control bytes (below
// 32 and 127), the C1 controls and bytes that are not valid UTF-8 as \xNN,
// and the backslash as \\, so that no byte a disk holds can drive the
// terminal.
std::string Shown(std::string_view bytes);

// The columns that shown (text that Shown made) takes on a terminal: two for
// a wide character, none for a combining one.
std::size_t DisplayWidth(std::string_view shown);

// ---- The drive table and the run --------------------------------------------

// The hard disk's directory when none is given: orlax/c under
// $XDG_DATA_HOME, or under ~/.local/share (the home directory from $HOME,
// or from the user database when HOME is unset). Empty when there is no
// home directory to put it in.
std::string DefaultHardDisk();

// Why the hard disk or a --drive path would overlap a disk, as one line
// naming the two paths; empty when nothing overlaps. A disk (a directory
// disk, an image, a block device, or a disk listed in a stack given as a
// disk) may not be the hard disk or a drive, the hard disk and the drives
// may not lie inside a directory disk, and no directory disk may lie inside
// the hard disk: the installer would write into a disk, or copy its own
// output. An image or a device inside the hard disk is fine, since the
// installer never writes one. Paths are compared as real paths; a hard disk
// not made yet by its nearest existing parent. An empty hd is left out.
std::string OverlapProblem(const std::vector<std::string>& disks, const std::string& hd,
                           const std::vector<ExtraDrive>& drives);

// A drive table made in a new temporary directory: A: a stack of the disks
// (each a link to the disk, listed in order) that turns by itself at each
// disk question, C: the hard disk, and the other drives, each a link to the
// path made absolute.
struct DriveTable {
  std::string root;    // the temporary directory; empty when not made
  std::string drives;  // root + "/drives", for ORLAX_DRIVES
  int lock = -1;       // the open lock file (see LockTemporaryDir)
};

// Marks the temporary directory dir as in use for as long as this process
// lives: a file ".lock" in it that this process holds an flock on (taken
// before the file gets its name, so no other process ever finds it
// unlocked). The descriptor, closed on exec, or -1 when it cannot be made.
int LockTemporaryDir(const std::string& dir);

// Removes the drive tables and check directories (orlax-install.* and
// orlax-install-check.*) in tmp_dir that a front end killed before it could
// remove them left behind, and only those that are provably stale: owned by
// this user, with a ".lock" that no process holds. Only their links and the
// front end's own files are removed (never followed), then the directories;
// anything else in one keeps it. Returns how many were removed.
int RemoveStaleTables(const std::string& tmp_dir);

// Makes the table under tmp_dir; false with the reason in error.
bool MakeDriveTable(const std::vector<std::string>& disks, const std::string& hd, const std::vector<ExtraDrive>& extra,
                    const std::string& tmp_dir, DriveTable& table, std::string& error);

// Removes what MakeDriveTable made, and nothing else: the links, never what
// they lead to. True when the directory is gone.
bool RemoveDriveTable(DriveTable& table);

// The installer beside the front end: libexec/orlax/install relative to the
// directory the running program is in, found the same way in an installed
// tree and in the build tree, which is laid out alike. Empty when it is not
// there.
std::string FindInstaller();

// How the installer's run ended.
struct ChildEnd {
  int exit_code = -1;  // after a normal end; -1 otherwise
  int signal = 0;      // the signal that ended it; 0 when it exited
};

// Runs program with ORLAX_DRIVES set to drives_dir, in the front end's
// terminal. While it runs the front end ignores SIGINT and SIGQUIT (the
// terminal's keys belong to the installer), passes SIGTERM, SIGHUP and
// SIGTSTP on to it, and stops when it stops, continuing it when continued.
// The installer gets SIGHUP when the front end dies; when it ends by a
// signal, the front end gives the terminal back as it was before the start.
// Returns how it ended; a failure to start it is exit code 127 with a
// message written.
// start_mask, when given, is the signal mask the installer starts with and
// the front end waits with (the one the front end was started with, while
// it holds signals back itself); otherwise the mask of the caller. The
// caller's mask is as it was on return.
ChildEnd RunInstaller(const std::string& program, const std::string& drives_dir, const sigset_t* start_mask = nullptr);

// The whole front end: main() calls it with its arguments.
int Main(int argc, char** argv);

}  // namespace orlax::install_cli
