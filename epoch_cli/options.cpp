// The command line of orlax-epoch.

#include <cstdio>
#include <cstring>

#include "epoch_cli/epoch_cli.h"

#ifndef ORLAX_VERSION
#error "ORLAX_VERSION comes from the build (the project's version)"
#endif

namespace orlax::epoch_cli {
namespace {

// Turns argv into an Options value in one pass, then settles what depends on several options
// together. ParseOptions sorts each argument into file or option; IsOption recognises an option
// that takes a value, OptionValue fetches the value, and ParseFormat and ParseColumns interpret
// it. Years stay text until the pass ends, because their defaults depend on the format. A usage
// error leaves a message in the caller's buffer and returns false. The pass reorders argv in
// place, and the result points into it, so argv must outlive the options.
constexpr std::string_view kHelp =
    "Usage: orlax-epoch [OPTION]... [FILE]...\n"
    "Reduce the inclination, node and argument of perihelion of each orbit in\n"
    "FILE (standard input when none, or for -) from the equinox of one year\n"
    "to that of another, in degrees, one output line for each input line.\n"
    "\n"
    "  --from YEAR      equinox of the given elements (default 1950; 2000 for mpc-*)\n"
    "  --to YEAR        equinox wanted (default 2000; required for mpc-*)\n"
    "  --format FORMAT  plain (default): three angles a line, blanks, tabs or commas\n"
    "                   csv: a header row names the columns inclination, node, perihelion\n"
    "                   mpc-minor, mpc-comet: one-line catalogue orbits, fixed columns\n"
    "  --columns I,N,P  csv: the names of the inclination, node and perihelion columns\n"
    "  --strict         stop at the first row that cannot be reduced\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 every row reduced, 1 some row not, 2 usage or input/output error.\n"
    "Example: orlax-epoch --from 1950 --to 2000 orbits.txt > orbits-2000.txt\n";

// ORLAX_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
constexpr std::string_view kVersion = "orlax-epoch " ORLAX_VERSION "\n";

// The result is always false, so a caller can store the message and give up in one return
// statement. A text too long for the buffer is cut.
bool Fail(char* message, std::size_t size, const char* text) {
  std::snprintf(message, size, "%s", text);
  return false;
}

// The value of an option: "--name=value" or "--name value". Advances k past
// what it used; false when the value is missing.
bool OptionValue(int argc, char** argv, int& k, std::string_view name, std::string_view& value) {
  const std::string_view arg = argv[k];
  // An empty value counts as given: --from= yields an empty text here, which ParseYear turns down
  // later.
  if (arg.size() > name.size() && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (k + 1 >= argc) return false;
  // The next argument is taken whatever it looks like, so --from -44 gives the year -44. k is a
  // reference, so the loop in ParseOptions steps over the value.
  value = argv[++k];
  return true;
}

bool ParseFormat(std::string_view text, Format& format) {
  static constexpr struct {
    std::string_view name;
    Format format;
  } kFormats[] = {
      {"plain", Format::kPlain},
      {"csv", Format::kCsv},
      {"mpc-minor", Format::kMpcMinor},
      {"mpc-comet", Format::kMpcComet},
  };
  for (const auto& f : kFormats) {
    if (text == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

// --columns INC,NODE,PERI: three non-empty names.
bool ParseColumns(std::string_view text, std::string_view (&columns)[3]) {
  // For a,b,c the first two rounds cut at a comma and leave b,c and then c; the third takes all
  // that remains.
  for (int c = 0; c < 3; ++c) {
    const std::size_t comma = c < 2 ? text.find(',') : std::string_view::npos;
    if (c < 2 && comma == std::string_view::npos) return false;
    columns[c] = text.substr(0, comma);
    if (columns[c].empty()) return false;
    text = c < 2 ? text.substr(comma + 1) : std::string_view();
  }
  // A fourth name shows up as a comma in the third: a,b,c,d leaves c,d there and is refused.
  return columns[2].find(',') == std::string_view::npos;
}

// The character after the name must be '=', so --fromage is not taken for --from.
bool IsOption(std::string_view arg, std::string_view name) {
  return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
}

}  // namespace

std::string_view HelpText() { return kHelp; }
std::string_view VersionText() { return kVersion; }

bool ParseOptions(int argc, char** argv, Options& options, char* message, std::size_t message_size) {
  bool from_given = false;
  bool to_given = false;
  std::string_view from_text;
  std::string_view to_text;
  bool files_only = false;
  // Files and options may come in any order; the files are gathered at the
  // end of argv, in their order, so that options.files can point there.
  int file_count = 0;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    std::string_view value;
    // A lone "-" and an empty argument are files, and the empty test has to precede arg[0]. After
    // "--" everything is a file, even --help.
    if (files_only || arg == "-" || arg.empty() || arg[0] != '-') {
      // Moved down past the options already read, which are done with.
      char* file = argv[k];
      // With --strict a --from 1950 b, a moves to argv[1] and --strict to argv[2]; later b moves
      // to argv[2] and the three option words shift up by one. Only slots up to k change, so the
      // arguments still to be read stay put.
      for (int j = k; j > file_count + 1; --j) argv[j] = argv[j - 1];
      argv[file_count + 1] = file;
      ++file_count;
      continue;
    }
    if (arg == "--") {
      files_only = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (IsOption(arg, "--from")) {
      if (!OptionValue(argc, argv, k, "--from", value)) return Fail(message, message_size, "--from needs a year");
      // A later --from replaces an earlier one, whose text is then never checked.
      from_text = value;
      from_given = true;
    } else if (IsOption(arg, "--to")) {
      if (!OptionValue(argc, argv, k, "--to", value)) return Fail(message, message_size, "--to needs a year");
      to_text = value;
      to_given = true;
    } else if (IsOption(arg, "--format")) {
      if (!OptionValue(argc, argv, k, "--format", value)) {
        return Fail(message, message_size, "--format needs plain, csv, mpc-minor or mpc-comet");
      }
      if (!ParseFormat(value, options.format)) {
        std::snprintf(message, message_size, "unknown format '%.*s' (plain, csv, mpc-minor or mpc-comet)",
                      static_cast<int>(value.size()), value.data());
        return false;
      }
    } else if (IsOption(arg, "--columns")) {
      if (!OptionValue(argc, argv, k, "--columns", value) || !ParseColumns(value, options.columns)) {
        return Fail(message, message_size, "--columns needs three names: INCLINATION,NODE,PERIHELION");
      }
    } else {
      std::snprintf(message, message_size, "unknown option '%.*s'", static_cast<int>(arg.size()), arg.data());
      return false;
    }
  }
  // The files now fill argv[1] to argv[file_count].
  options.files = argv + 1;
  options.file_count = file_count;
  // Leaves before the checks below, so --help works beside a malformed year; an unknown option has
  // already failed in the loop.
  if (options.help || options.version) return true;

  const bool mpc = options.format == Format::kMpcMinor || options.format == Format::kMpcComet;
  // The catalogues give their elements for J2000.0.
  options.from_year = mpc ? 2000.0 : 1950.0;
  options.to_year = 2000.0;
  // Years are read after the defaults are set, so --to may come before --format without being
  // overwritten.
  if (from_given && !ParseYear(from_text, options.from_year)) {
    std::snprintf(message, message_size, "--from: '%.*s' is not a year (digits, with an optional sign and fraction)",
                  static_cast<int>(from_text.size()), from_text.data());
    return false;
  }
  if (to_given && !ParseYear(to_text, options.to_year)) {
    std::snprintf(message, message_size, "--to: '%.*s' is not a year (digits, with an optional sign and fraction)",
                  static_cast<int>(to_text.size()), to_text.data());
    return false;
  }
  // Without this, the default would reduce from 2000 to 2000.
  if (mpc && !to_given)
    return Fail(message, message_size, "--format mpc-minor and mpc-comet need --to YEAR (their elements are for 2000)");
  // A null data pointer means --columns was not given, since ParseColumns accepts no empty name.
  if (options.columns[0].data() != nullptr && options.format != Format::kCsv) {
    return Fail(message, message_size, "--columns is for --format csv only");
  }
  return true;
}

}  // namespace orlax::epoch_cli
