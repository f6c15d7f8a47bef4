// The command line of orlax-epoch: its option table, read by the shared
// convention of the front ends (cmdline/), and its --help and --version.

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cmdline/cmdline.h"
#include "epoch_cli/epoch_cli.h"

#ifndef ORLAX_VERSION
#error "ORLAX_VERSION comes from the build (the project's version)"
#endif

namespace orlax::epoch_cli {
namespace {

enum Opt { kFrom, kTo, kFormat, kColumns, kDelimiter, kMethod, kJobs, kStrict };

// The options; the choices of --format are in the order of Format, those of
// --method in the order of Method.
constexpr cmdline::Option kOptions[] = {
    {kFrom, "from", '\0', "YEAR", "", "equinox of the elements given (default 1950,\n  2000 for mpc-* and json)"},
    {kTo, "to", '\0', "YEAR", "", "equinox wanted (default 2000; required for mpc-*\n  and json)"},
    {kFormat, "format", '\0', "FORMAT", "plain|csv|mpc-minor|mpc-comet|json",
     "plain (default): three angles a line, separated by\n"
     "  blanks, tabs or commas\n"
     "csv: a header row names the columns inclination,\n"
     "  node and perihelion (or see --columns)\n"
     "mpc-minor, mpc-comet: one-line catalogue orbits,\n"
     "  fixed columns\n"
     "json: an array of objects, or one object a line,\n"
     "  with keys named as csv's columns\n"
     "Any of them may be gzip-compressed."},
    {kColumns, "columns", '\0', "I,N,P", "",
     "the inclination, node and perihelion columns:\n"
     "  plain: their field positions from 1 (4,5,6)\n"
     "  csv: their names or positions\n"
     "  json: their keys"},
    {kDelimiter, "delimiter", '\0', "C", "", "csv: the separator (default: of , ; and tab, the\n  one the header has most of)"},
    {kMethod, "method", '\0', "METHOD", "classic|iau2006|long-term",
     "classic (default): the reduction and digits of\n"
     "  epoch(1)\n"
     "iau2006: the IAU 2006 precession\n"
     "long-term: the long-term precession, years\n"
     "  -200000 to 200000"},
    {kJobs, "jobs", '\0', "N", "", "reduce on N threads (default 1; 0: one per CPU)"},
    {kStrict, "strict", '\0', "", "", "stop at the first row that cannot be reduced"},
    cmdline::kHelpOption,
    cmdline::kVersionOption,
};

constexpr std::string_view kUsage =
    "Usage: orlax-epoch [OPTION]... [FILE]...\n"
    "Reduce the inclination, node and argument of perihelion of each orbit in\n"
    "FILE (standard input when none, or for -) from the equinox of one year\n"
    "to that of another, in degrees, one output line for each input line.\n"
    "\n";
constexpr std::string_view kEpilogue =
    "\n"
    "Exit status: 0 every row reduced, 1 some row not, 2 a usage or I/O error.\n"
    "Example: orlax-epoch --from 1950 --to 2000 orbits.txt > orbits-2000.txt\n";

// The result is always false, so a caller can store the message and give up in one return
// statement. A text too long for the buffer is cut.
bool Fail(char* message, std::size_t size, const char* text) {
  std::snprintf(message, size, "%s", text);
  return false;
}

// --columns INC,NODE,PERI: three non-empty entries, each a name or a
// field position from 1 (digits only), no column twice.
bool ParseColumns(std::string_view text, Options& options, char* message, std::size_t size) {
  std::string_view entry[3];
  for (int c = 0; c < 3; ++c) {
    const std::size_t comma = c < 2 ? text.find(',') : std::string_view::npos;
    if ((c < 2 && comma == std::string_view::npos) || text.substr(0, comma).empty() ||
        (c == 2 && text.find(',') != std::string_view::npos)) {
      return Fail(message, size, "--columns needs three names or positions: INCLINATION,NODE,PERIHELION");
    }
    entry[c] = text.substr(0, comma);
    text = c < 2 ? text.substr(comma + 1) : std::string_view();
  }
  for (int c = 0; c < 3; ++c) {
    options.columns[c] = {};
    options.positions[c] = 0;
    const bool digits = entry[c].find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) {
      options.columns[c] = entry[c];
      continue;
    }
    int position = 0;
    for (char d : entry[c]) {
      position = position * 10 + (d - '0');
      if (position > 1000000) break;
    }
    if (position < 1 || position > 1000000) {
      return Fail(message, size, "--columns: a position is a field's number, from 1 to 1000000");
    }
    options.positions[c] = position;
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      const bool same = options.positions[a] > 0
                            ? options.positions[a] == options.positions[b]
                            : options.positions[b] == 0 && entry[a].size() == entry[b].size() &&
                                  std::equal(entry[a].begin(), entry[a].end(), entry[b].begin(), [](char x, char y) {
                                    return std::tolower(static_cast<unsigned char>(x)) ==
                                           std::tolower(static_cast<unsigned char>(y));
                                  });
      if (same) return Fail(message, size, "--columns names one column for two angles");
    }
  }
  return true;
}

// --delimiter C: one byte, or "tab" or "\t" for a tab; never a quote or a
// line end, which cannot separate fields.
bool ParseDelimiter(std::string_view text, char& delimiter) {
  if (text == "tab" || text == "\\t") {
    delimiter = '\t';
    return true;
  }
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r' || text[0] == '\0') return false;
  delimiter = text[0];
  return true;
}

// --jobs N: decimal digits, 0 to kMaxJobs.
bool ParseJobs(std::string_view text, int& jobs) {
  if (text.empty() || text.size() > 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > kMaxJobs) return false;
  jobs = value;
  return true;
}

// The CPUs this process may run on (at least one).
int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : count > kMaxJobs ? kMaxJobs : count;
}

// A year of --from or --to for the method: for the classic method a plain
// number as it has always been read, or the letter forms as Julian-epoch
// numbers; for the others a Julian epoch (TT). False, with the message,
// when the text is no year or the method cannot take it.
bool ReadYear(const char* option, std::string_view text, Method method, double& year, char* message,
              std::size_t message_size) {
  bool read = false;
  if (method == Method::kClassic) {
    read = precession::ParseClassicYear(text, year);
  } else {
    precession::Year y{};
    read = precession::ParseYear(text, y);
    if (read) year = y.julian;
  }
  // Quoted as typed: the message is shown escaped where it is written.
  const int n = static_cast<int>(std::min<std::size_t>(text.size(), message_size));
  if (!read) {
    std::snprintf(message, message_size,
                  "%s: '%.*s' is not a year (digits, with an optional sign and fraction, or J2000.0, B1950.0)", option,
                  n, text.data());
    return false;
  }
  if (method == Method::kLongTerm &&
      precession::CheckYear(precession::Method::kLongTerm, year) != precession::Fault::kNone) {
    std::snprintf(message, message_size, "%s: '%.*s' is outside the years of --method long-term (-200000 to 200000)",
                  option, n, text.data());
    return false;
  }
  return true;
}

// --help's and --version's texts, made from the table into fixed buffers
// the first time either is asked for.
struct OptionTexts {
  char help_text[4096];
  std::size_t help_length;
  char version_text[256];
  std::size_t version_length;

  std::string_view help() const { return {help_text, help_length}; }
  std::string_view version() const { return {version_text, version_length}; }
};

OptionTexts MakeTexts() {
  OptionTexts texts{};
  std::size_t n = kUsage.copy(texts.help_text, sizeof texts.help_text - 1);
  n += cmdline::FormatOptionHelp(kOptions, texts.help_text + n, sizeof texts.help_text - n);
  n += kEpilogue.copy(texts.help_text + n, sizeof texts.help_text - 1 - n);
  texts.help_text[n] = '\0';
  texts.help_length = n;
  texts.version_length =
      cmdline::FormatVersion("orlax-epoch", ORLAX_VERSION, texts.version_text, sizeof texts.version_text);
  return texts;
}

const OptionTexts& Texts() {
  static const OptionTexts texts = MakeTexts();
  return texts;
}

}  // namespace

std::span<const cmdline::Option> OptionTable() { return kOptions; }

std::string_view HelpText() { return Texts().help(); }

std::string_view VersionText() { return Texts().version(); }

bool ParseOptions(int argc, char** argv, Options& options, char* message, std::size_t message_size) {
  bool from_given = false;
  bool to_given = false;
  std::string_view from_text;
  std::string_view to_text;
  // Files and options may come in any order; the files are gathered at the
  // start of argv + 1, in their order, so that options.files can point
  // there. The reader has already passed every argument moved.
  int file_count = 0;
  cmdline::Reader reader{kOptions, argc, argv};
  for (;;) {
    const cmdline::Item item = cmdline::Next(reader, message, message_size);
    if (item.kind == cmdline::Kind::kEnd) break;
    if (item.kind == cmdline::Kind::kError) return false;
    if (item.kind == cmdline::Kind::kOperand) {
      char* file = argv[item.index];
      for (int j = item.index; j > file_count + 1; --j) argv[j] = argv[j - 1];
      argv[file_count + 1] = file;
      ++file_count;
      continue;
    }
    switch (item.option->id) {
      case cmdline::kHelpId:
        options.help = true;
        break;
      case cmdline::kVersionId:
        options.version = true;
        break;
      case kStrict:
        options.strict = true;
        break;
      case kFrom:
        from_text = item.value;
        from_given = true;
        break;
      case kTo:
        to_text = item.value;
        to_given = true;
        break;
      case kFormat:
        options.format = static_cast<Format>(item.choice);
        break;
      case kMethod:
        options.method = static_cast<Method>(item.choice);
        break;
      case kJobs:
        if (!ParseJobs(item.value, options.jobs)) {
          std::snprintf(message, message_size, "--jobs: '%.*s' is not a number of jobs (0 to %d; 0: one per CPU)",
                        static_cast<int>(std::min<std::size_t>(item.value.size(), 64)), item.value.data(), kMaxJobs);
          return false;
        }
        break;
      case kColumns:
        if (!ParseColumns(item.value, options, message, message_size)) return false;
        break;
      case kDelimiter:
        if (!ParseDelimiter(item.value, options.delimiter)) {
          return Fail(message, message_size, "--delimiter needs one character (or tab), not a quote");
        }
        break;
      default:
        break;
    }
  }
  options.files = argv + 1;
  options.file_count = file_count;
  if (options.help || options.version) return true;

  const bool mpc = options.format == Format::kMpcMinor || options.format == Format::kMpcComet;
  const bool json = options.format == Format::kJson;
  // The catalogues give their elements for J2000.0, in their JSON too.
  options.from_year = mpc || json ? 2000.0 : 1950.0;
  options.to_year = 2000.0;
  if (from_given && !ReadYear("--from", from_text, options.method, options.from_year, message, message_size)) {
    return false;
  }
  if (to_given && !ReadYear("--to", to_text, options.method, options.to_year, message, message_size)) return false;
  if (options.method == Method::kIau2006) {
    // Any year is taken; one whose polynomials do not come out finite
    // cannot give a rotation for any orbit.
    precession::Rotation rotation{};
    if (precession::RotationBetween(precession::Method::kIau2006, options.from_year, options.to_year, rotation) !=
        precession::Fault::kNone) {
      return Fail(message, message_size, "--method iau2006: the precession between these years is not finite");
    }
  }
  if (options.jobs == 0) options.jobs = UsableCpus();
  if (mpc && !to_given)
    return Fail(message, message_size, "--format mpc-minor and mpc-comet need --to YEAR (their elements are for 2000)");
  if (json && !to_given) return Fail(message, message_size, "--format json needs --to YEAR (its elements are for 2000)");
  const bool columns_given = options.columns[0].data() != nullptr || options.positions[0] > 0;
  if (columns_given && options.format == Format::kPlain &&
      (options.positions[0] == 0 || options.positions[1] == 0 || options.positions[2] == 0)) {
    return Fail(message, message_size, "--columns for plain rows needs three field positions (as 4,5,6)");
  }
  if (columns_given && json && (options.positions[0] > 0 || options.positions[1] > 0 || options.positions[2] > 0)) {
    return Fail(message, message_size, "--columns for --format json needs three key names");
  }
  if (columns_given && options.format != Format::kPlain && options.format != Format::kCsv && !json) {
    return Fail(message, message_size, "--columns is for --format plain, csv and json only");
  }
  if (options.delimiter != '\0' && options.format != Format::kCsv) {
    return Fail(message, message_size, "--delimiter is for --format csv only");
  }
  return true;
}

}  // namespace orlax::epoch_cli
