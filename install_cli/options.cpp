// The command line of orlax-install, read by the shared convention of the
// front ends (cmdline/), and its --help and --version texts.
//
// The usual forms: "--hd DIR", "--hd=DIR", a unique abbreviation such as
// "--ch"; "-C DIR", "-CDIR", bundled flags such as "-cf"; "--" ends the
// options, and a lone "-" is a disk.
#include <cctype>
#include <string>

#include "cmdline/cmdline.h"
#include "install_cli/install_cli.h"

#ifndef ORLAX_VERSION
#error "ORLAX_VERSION must be defined by the build (project(VERSION))"
#endif

namespace orlax::install_cli {
namespace {

// Turns the argument list into an Options value and a Parsed verdict, and builds the help and
// version texts. One option table drives both the reading and the option part of the help.
// ParseCommandLine pulls items from the reader one by one, keeps operands as disks and hands each
// option to Apply, which switches on the ids declared here. Values are checked for form only; no
// path is looked up on disk.
enum Opt { kHd, kDrive, kOrder, kCheck, kForce, kYes };

// A new option needs an id, a row here and a case in Apply; without the case, Apply's default
// accepts it and does nothing.
constexpr cmdline::Option kOptions[] = {
    {kHd, "hd", 'C', "DIR", "", "the hard disk C: (default $XDG_DATA_HOME/orlax/c,\nmade if missing)"},
    {kDrive, "drive", 'd', "L=PATH", "", "another drive, L not A or C (may be repeated)"},
    {kOrder, "order", 'o', "label|given", "label|given", "the disks by their numbers (default) or as given"},
    {kCheck, "check", 'c', "", "", "check the disks and stop"},
    {kForce, "force", 'f', "", "", "start even when the check refuses the disks"},
    {kYes, "yes", 'y', "", "", "do not wait for Enter before the installer starts"},
    cmdline::kHelpOption,
    cmdline::kVersionOption,
};

// Takes one option's value into options; false with error set when the
// value is wrong.
bool Apply(const cmdline::Item& item, Options& options, std::string& error) {
  const std::string value(item.value);
  switch (item.option->id) {
    case kHd:
      // "--hd=" is refused because an empty hd in Options means the default directory. A repeated
      // --hd replaces the earlier one.
      if (value.empty()) {
        error = "--hd needs a directory";
        return false;
      }
      options.hd = value;
      return true;
    case kDrive: {
      std::size_t eq = value.find('=');
      // The order of the tests matters: an empty value has no '=', so value[0] is read only once a
      // character is known to stand before it. "d=/x" passes with '=' at 1; "dd=/x" (2), "=/x" (0)
      // and "d=" (size 2) fail.
      if (eq != 1 || std::isalpha(static_cast<unsigned char>(value[0])) == 0 || value.size() < 3) {
        error = "--drive takes LETTER=PATH, such as d=/srv/dos/d; not '" + value + "'";
        return false;
      }
      char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(value[0])));
      if (letter == 'a' || letter == 'c') {
        error = std::string("drive ") + static_cast<char>(std::toupper(letter)) +
                ": is orlax-install's own (A: holds the disks, C: is --hd); choose another letter";
        return false;
      }
      // Letters are compared in lower case, so "d=/x" followed by "D=/y" is refused as a repeat.
      for (const ExtraDrive& drive : options.drives) {
        if (drive.letter == letter) {
          error = std::string("drive ") + static_cast<char>(std::toupper(letter)) + ": is given twice";
          return false;
        }
      }
      // Skips the letter and the first '='; any later '=' stays in the path.
      options.drives.push_back({letter, value.substr(2)});
      return true;
    }
    case kOrder:
      options.order = item.choice == 0 ? DiskOrder::kLabel : DiskOrder::kGiven;
      return true;
    case kCheck:
      options.check_only = true;
      return true;
    case kForce:
      options.force = true;
      return true;
    case kYes:
      options.yes = true;
      return true;
    // Help and version land here, since ParseCommandLine notes them itself.
    default:
      return true;
  }
  return true;
}

}  // namespace

std::span<const cmdline::Option> OptionTable() { return kOptions; }

Parsed ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error) {
  // Drops whatever the caller's options held, so repeated flags and disks never add to an earlier
  // parse.
  options = Options();
  bool help = false;
  bool version = false;
  // The reader takes an argv: the program's name, then the arguments.
  std::vector<const char*> argv{kProgramName};
  // The pointers borrow from args, which must stay unchanged while the reader runs.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  cmdline::Reader reader{kOptions, static_cast<int>(argv.size()), argv.data()};
  char message[512];
  for (;;) {
    const cmdline::Item item = cmdline::Next(reader, message, sizeof message);
    if (item.kind == cmdline::Kind::kEnd) break;
    if (item.kind == cmdline::Kind::kError) {
      error = message;
      return Parsed::kUsage;
    }
    if (item.kind == cmdline::Kind::kOperand) {
      options.disks.emplace_back(item.value);
      continue;
    }
    help = help || item.option->id == cmdline::kHelpId;
    version = version || item.option->id == cmdline::kVersionId;
    // The first bad value ends the parse, even after --help, and leaves options partly filled.
    if (!Apply(item, options, error)) return Parsed::kUsage;
  }
  // Tested before the disk count, so --help works without disks; it also wins over --version in
  // either order.
  if (help) return Parsed::kHelp;
  if (version) return Parsed::kVersion;
  if (options.disks.empty()) {
    error = "no disk given: name the disk images, block devices or directory disks of the set";
    return Parsed::kUsage;
  }
  return Parsed::kRun;
}

std::string HelpText() {
  return "Usage: orlax-install [OPTION]... DISK...\n"
         "Install ORLAX from its distribution disks (FAT images, block devices or\n"
         "directory disks with a .label file) with the text-screen installer.\n"
         "The disks are checked first; drive A: holds them as a stack that moves on\n"
         "to the next disk by itself when the installer asks for another (press any\n"
         "key there), C: is the hard disk.\n"
         "\n" +
         [] {
           char lines[2048];
           // The returned count sets the string's length, and the text is copied out before the
           // buffer goes.
           return std::string(lines, cmdline::FormatOptionHelp(kOptions, lines, sizeof lines));
         }() +
         "\n"
         "Exit status: 0 done, 1 no terminal (or one under 80x25 with --yes), 64 usage\n"
         "error, 65 disks refused; any other code is the installer's (a run-time\n"
         "error's code, 255 after Ctrl-C).\n"
         "\n"
         "Example:\n"
         "  orlax-install --hd ~/dos/c disk1.img disk2.img disk3.img disk4.img\n";
}

std::string VersionText() {
  char text[256];
  return std::string(text, cmdline::FormatVersion(kProgramName, ORLAX_VERSION, text, sizeof text));
}

}  // namespace orlax::install_cli
