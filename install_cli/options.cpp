// The command line of orlax-install, and its --help and --version texts.
//
// The usual forms: "--hd DIR", "--hd=DIR", a unique abbreviation such as
// "--ch"; "-C DIR", "-CDIR", bundled flags such as "-cf"; "--" ends the
// options, and a lone "-" is a disk.
#include <cctype>
#include <string>

#include "install_cli/install_cli.h"

#ifndef ORLAX_VERSION
#error "ORLAX_VERSION must be defined by the build (project(VERSION))"
#endif

namespace orlax::install_cli {
namespace {

// ParseCommandLine finds an option's row in kOptions and Apply acts on its id, so a new option
// needs a value here, a row there and a case in Apply.
enum class Opt { kHd, kDrive, kOrder, kCheck, kForce, kYes, kHelp, kVersion };

struct KnownOption {
  Opt id;
  const char* long_name;
  char short_name;
  // When true, the value is the text after "=" or after the short letter, or else the whole next
  // argument.
  bool takes_value;
};

// Long names may be abbreviated, so a new row can make a working abbreviation ambiguous: "--h"
// already fits both hd and help, while "--he" is help. Short names differ by case, 'C' being hd
// and 'c' check.
constexpr KnownOption kOptions[] = {
    {Opt::kHd, "hd", 'C', true},        {Opt::kDrive, "drive", 'd', true},      {Opt::kOrder, "order", 'o', true},
    {Opt::kCheck, "check", 'c', false}, {Opt::kForce, "force", 'f', false},     {Opt::kYes, "yes", 'y', false},
    {Opt::kHelp, "help", 'h', false},   {Opt::kVersion, "version", 'V', false},
};

// The option a long name (without "--") names: exactly, or as the unique
// abbreviation of one. nullptr with error set otherwise.
const KnownOption* FindLong(std::string_view name, std::string& error) {
  const KnownOption* found = nullptr;
  int matches = 0;
  for (const KnownOption& known : kOptions) {
    std::string_view full = known.long_name;
    // An exact name wins at once, so a long name that also begins another one could still be
    // typed.
    if (full == name) return &known;
    // An empty name, as in "--=x", would be the beginning of every row; it is kept out so that it
    // is reported as unknown, not as ambiguous.
    if (!name.empty() && full.substr(0, name.size()) == name) {
      found = &known;
      ++matches;
    }
  }
  if (matches == 1) return found;
  error = (matches == 0 ? "unknown option '--" : "ambiguous option '--") + std::string(name) + "'";
  return nullptr;
}

// Sets no error text, unlike FindLong; the caller words it, as it knows the letter.
const KnownOption* FindShort(char c) {
  for (const KnownOption& known : kOptions) {
    if (known.short_name == c) return &known;
  }
  return nullptr;
}

// Takes one option's value into options; false with error set when the
// value is wrong.
bool Apply(const KnownOption& known, const std::string& value, Options& options, std::string& error) {
  switch (known.id) {
    case Opt::kHd:
      if (value.empty()) {
        error = "--hd needs a directory";
        return false;
      }
      options.hd = value;
      return true;
    case Opt::kDrive: {
      std::size_t eq = value.find('=');
      // The "=" has to be the second character with something after it: "d=/x" passes, "d=",
      // "dd=/x" and "=/x" do not. For an empty value find gives npos, so the first test already
      // refuses it. The cast is needed because isalpha is undefined for negative char values.
      if (eq != 1 || std::isalpha(static_cast<unsigned char>(value[0])) == 0 || value.size() < 3) {
        error = "--drive takes LETTER=PATH, such as d=/srv/dos/d; not '" + value + "'";
        return false;
      }
      // Lower case from here on, so that "D=/x" and "d=/y" count as the same drive and the tests
      // below need one case only.
      char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(value[0])));
      if (letter == 'a' || letter == 'c') {
        error = std::string("drive ") + static_cast<char>(std::toupper(letter)) +
                ": is orlax-install's own (A: holds the disks, C: is --hd); choose another letter";
        return false;
      }
      for (const ExtraDrive& drive : options.drives) {
        if (drive.letter == letter) {
          error = std::string("drive ") + static_cast<char>(std::toupper(letter)) + ": is given twice";
          return false;
        }
      }
      // Everything after the first "=" is the path, later "=" signs included: "d=/a=b" gives
      // "/a=b". Whether the path exists is not looked at here.
      options.drives.push_back({letter, value.substr(2)});
      return true;
    }
    // Given more than once, the last order wins, as with --hd; only --drive adds up.
    case Opt::kOrder:
      if (value == "label") {
        options.order = DiskOrder::kLabel;
      } else if (value == "given") {
        options.order = DiskOrder::kGiven;
      } else {
        error = "--order takes label or given; not '" + value + "'";
        return false;
      }
      return true;
    case Opt::kCheck:
      options.check_only = true;
      return true;
    case Opt::kForce:
      options.force = true;
      return true;
    case Opt::kYes:
      options.yes = true;
      return true;
    // Nothing to store in options: the caller's note keeps these two.
    case Opt::kHelp:
    case Opt::kVersion:
      return true;
  }
  return true;
}

}  // namespace

// Reads the arguments without the program name. kRun means that at least one disk was named; after
// kUsage error holds the message and options may be half filled.
Parsed ParseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error) {
  options = Options();
  bool help = false;
  bool version = false;
  bool only_disks = false;
  // Help and version are only remembered here and answered after the loop, so a wrong option
  // anywhere still gives a usage error: "--help --bogus" is kUsage.
  auto note = [&](const KnownOption& known) {
    help = help || known.id == Opt::kHelp;
    version = version || known.id == Opt::kVersion;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options and disks may be mixed in any order. An empty argument is too short to be an option
    // and counts as a disk too.
    if (only_disks || arg.size() < 2 || arg[0] != '-') {
      options.disks.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_disks = true;
      continue;
    }
    if (arg[1] == '-') {
      std::size_t eq = arg.find('=');
      // For "--hd=DIR" eq is 4, so two characters are taken and the name is "hd".
      std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const KnownOption* known = FindLong(name, error);
      if (known == nullptr) return Parsed::kUsage;
      std::string value;
      if (known->takes_value) {
        if (eq != std::string::npos) {
          // "--hd=" gives an empty value, which Apply refuses; the next argument is not taken in
          // its place.
          value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // The next argument is the value whatever it looks like, so "--hd --check" names a
          // directory "--check". Moving i on keeps it from being read again as an option or a
          // disk.
          value = args[++i];
        } else {
          error = std::string("option '--") + known->long_name + "' needs a value";
          return Parsed::kUsage;
        }
      } else if (eq != std::string::npos) {
        error = std::string("option '--") + known->long_name + "' takes no value";
        return Parsed::kUsage;
      }
      if (!Apply(*known, value, options, error)) return Parsed::kUsage;
      note(*known);
      continue;
    }
    // Letters are applied one by one until one takes a value: "-cfC DIR" is check, force and hd,
    // but in "-Cf" the "f" is the directory.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const KnownOption* known = FindShort(arg[at]);
      if (known == nullptr) {
        error = std::string("unknown option '-") + arg[at] + "'";
        return Parsed::kUsage;
      }
      std::string value;
      if (known->takes_value) {
        if (at + 1 < arg.size()) {
          value = arg.substr(at + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          error = std::string("option '-") + known->short_name + "' needs a value";
          return Parsed::kUsage;
        }
        // The rest of the argument is used up, so this ends the loop over letters, after Apply
        // below has still run for this option.
        at = arg.size();
      }
      if (!Apply(*known, value, options, error)) return Parsed::kUsage;
      note(*known);
    }
  }
  // Asked before the disks are counted, so that "--help" alone works; help wins over version in
  // either order.
  if (help) return Parsed::kHelp;
  if (version) return Parsed::kVersion;
  if (options.disks.empty()) {
    error = "no disk given: name the disk images, block devices or directory disks of the set";
    return Parsed::kUsage;
  }
  return Parsed::kRun;
}

// Written by hand rather than made from kOptions, so a change to an option, a default or an exit
// status has to be made here as well.
std::string HelpText() {
  return "Usage: orlax-install [OPTION]... DISK...\n"
         "Install ORLAX from its distribution disks (FAT images, block devices or\n"
         "directory disks with a .label file) with the text-screen installer.\n"
         "The disks are checked first; drive A: holds them as a stack (Ctrl+F4\n"
         "changes the disk when the installer asks for another), C: is the hard disk.\n"
         "\n"
         "  -C, --hd DIR           the hard disk C: (default $XDG_DATA_HOME/orlax/c,\n"
         "                         made if missing)\n"
         "  -d, --drive L=PATH     another drive, L not A or C (may be repeated)\n"
         "  -o, --order label|given\n"
         "                         the disks by their numbers (default) or as given\n"
         "  -c, --check            check the disks and stop\n"
         "  -f, --force            start even when the check refuses the disks\n"
         "  -y, --yes              do not wait for Enter before the installer starts\n"
         "  -h, --help             show this help and exit\n"
         "  -V, --version          show the version and exit\n"
         "\n"
         "Exit status: 0 done, 64 usage error, 65 disks refused; any other code is\n"
         "the installer's (a run-time error's code, 255 after Ctrl-C).\n"
         "\n"
         "Example:\n"
         "  orlax-install --hd ~/dos/c disk1.img disk2.img disk3.img disk4.img\n";
}

std::string VersionText() { return std::string(kProgramName) + " (ORLAX) " + ORLAX_VERSION + "\n"; }

}  // namespace orlax::install_cli
