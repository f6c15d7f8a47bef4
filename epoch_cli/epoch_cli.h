// orlax-epoch: the reduction of orbital elements between equinoxes for many
// orbits at once, as a Linux command-line tool.
//
// Owns: the command line (options.cpp), the reading of angles and years and
// the printing of reduced angles (fields.cpp), the row formats plain, csv,
// mpc-minor and mpc-comet (rows.cpp), the JSON objects (json_rows.h), the
// bytes of an input, plain or gzip-compressed (byte_source.h), the
// reduction of many rows' angles in one batch by the method chosen
// (batch.cpp), and the run over the input files with its messages and exit
// status, on one thread or several (run.cpp). Leaves to the converter's
// library (epoch/) the classic reduction, the number grammar it shares and
// the rounding of printed values, so that the same orbit gives the same
// digits as the epoch program; to precession/ the other methods and the
// years they take; to cmdline/ the safe showing of bytes in messages.
//
// Every line, CSV record or JSON object is held whole, up to kMaxLine
// bytes (zlib and rapidjson keep their own state); the run holds the
// records in flight in chunks within one budget of bytes (run.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cmdline/cmdline.h"
#include "epoch/reduction.h"
#include "precession/precession.h"

namespace orlax::epoch_cli {

// Exit status: every row reduced; some row could not be; a usage error, an
// unreadable input file (or one that is the output) or a failed write.
constexpr int kExitReduced = 0;
constexpr int kExitBadRows = 1;
constexpr int kExitTrouble = 2;

// The longest line (or quoted CSV record, or JSON object) held whole, its
// line end included: 16 MiB. A longer one is copied through and reported.
constexpr std::size_t kMaxLine = 16 * 1024 * 1024;

enum class Format { kPlain, kCsv, kMpcMinor, kMpcComet, kJson };

// The reduction: the classic one of the epoch program, or a rigorous
// precession (precession/).
enum class Method { kClassic, kIau2006, kLongTerm };

// The most jobs --jobs takes.
constexpr int kMaxJobs = 1024;

// The command line, read by ParseOptions.
struct Options {
  double from_year = 1950.0;
  double to_year = 2000.0;
  Format format = Format::kPlain;
  Method method = Method::kClassic;
  // --jobs: the threads that reduce the rows; 0 asks for one per CPU the
  // process may run on.
  int jobs = 1;
  bool strict = false;
  bool help = false;
  bool version = false;
  // --columns INC,NODE,PERI for csv: names (null when not given), or
  // 1-based field positions for plain and csv (0 when not given; a
  // position's entry of columns is then null).
  std::string_view columns[3];
  int positions[3] = {0, 0, 0};
  // --delimiter for csv; '\0' when the header's fields show it.
  char delimiter = '\0';
  // The input files in order; none means standard input ("-" names it too).
  char** files = nullptr;
  int file_count = 0;
};

// Reads argv[1..argc) into options. False on a usage error, with a message
// (without the program's name or a line end) in message.
bool ParseOptions(int argc, char** argv, Options& options, char* message, std::size_t message_size);

// The help text for --help, and the text --version prints.
std::string_view HelpText();
std::string_view VersionText();

// The options, as ParseOptions reads them and --help lists them.
std::span<const cmdline::Option> OptionTable();

// A year: an optional sign, decimal digits and an optional fraction ("." and
// digits). False for anything else or a value beyond a double.
bool ParseYear(std::string_view text, double& year);

// Why an angle could not be read.
enum class AngleError { kNone, kEmpty, kNotANumber, kTooLong, kOutOfRange };

// An angle in degrees: an optional sign, decimal digits with an optional
// point and fraction (at least one digit), an optional exponent ("e" or "E",
// an optional sign, digits). Read as the epoch program reads such a number,
// to the same double; a text of more than 64 characters (of which epoch
// would read only the first 64), a value beyond the range of a double, and
// anything else are errors.
AngleError ParseAngle(std::string_view text, double& degrees);
std::string_view AngleErrorText(AngleError error);

// A reduced angle with decimals digits after the point, rounded as epoch
// prints its results (18 significant digits, then half up at the first
// digit dropped). Writes into out (at least 80 bytes); returns the length.
int FormatAngle(double degrees, int decimals, char* out);

// The years and format of a run, as the rows need them. For the classic
// method the years are as the epoch program takes them; for the others,
// Julian epochs (TT).
struct RowSettings {
  double from_year;
  double to_year;
  Format format;
  std::string_view columns[3];      // csv: the names given with --columns
  int positions[3] = {0, 0, 0};     // plain, csv: the 1-based positions given with --columns
  char delimiter = '\0';            // csv: the one given with --delimiter, '\0' to find it
  Method method = Method::kClassic;
};

// The column names each angle is known by (0 inclination, 1 node, 2
// argument of perihelion), in any case unless exact_case: the one table of
// names, which the man page lists.
struct ColumnName {
  std::string_view name;
  int angle;
  bool exact_case;
};
std::span<const ColumnName> ColumnNames();

// True when a column (or key) name stands for angle e (0 inclination,
// 1 node, 2 perihelion): the name given for it with --columns (in any case),
// or else one of ColumnNames()'s. Used by csv headers and json keys.
bool NamesAngle(int e, std::string_view name, const RowSettings& settings);

// The CSV separator of a header line: of ',', ';' and tab, the one that
// splits it into the most fields outside quotes; a tie goes to the first
// of those three.
char FindCsvDelimiter(std::string_view header);

// What became of one line (or CSV record).
enum class RowOutcome {
  kReduced,  // the three angles were replaced by reduced ones
  kPassed,   // a header, comment or blank line, copied as it is
  kBad,      // not reduced: copied unchanged, reason says why
  kFatal,    // the file cannot be reduced at all (a CSV header without the angles)
  kAngles,   // ReadRow only: the angles are read; FinishRow writes the row
};

struct RowResult {
  RowOutcome outcome;
  // For kBad and kFatal, without file, line or line end; the bytes of the
  // row it quotes are shown as ShowBytes shows them.
  char reason[1024];
};

// The state of one input file's rows: where a CSV file's angle columns are,
// whether the header has been seen. Reset at the start of each file.
struct FileState {
  bool header_done = false;
  int column[3] = {-1, -1, -1};  // csv: inclination, node, perihelion
  char delimiter = ',';          // csv: the separator, once the header is read
};

// Reads the three angle texts and reduces them; false with the reason on
// the first text that does not read or on a fault of the reduction.
bool ReduceAngles(const RowSettings& settings, const std::string_view (&text)[3], double (&degrees)[3],
                  RowResult& result);

// Reduces one line (its line end, LF or CR LF, included; a last line may
// have none) or one CSV record of several lines, and writes the output
// line into out (capacity at least kMaxLine + 64): the same line end, the
// angles replaced, or the line unchanged. Returns the length written. The
// caller copies MPC header lines itself (see IsDashLine).
//
// An MPC angle field is read only in the catalogue's fixed form: digits and
// one point at the field's own column (F9.5 for minor planets, F8.4 for
// comets), right-aligned, blanks only to the left of the digits; anything
// else (a sign, a letter, a point elsewhere, a trailing blank) is a bad row.
// A node or perihelion that rounds to 360 at the field's decimals is written
// as 0, the catalogue's fields holding [0, 360).
std::size_t ReduceRow(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                      RowResult& result);

// A row in two steps, so that the angles of many rows are reduced in one
// batch between them: ReadRow finds and reads the angles of a line or
// record, FinishRow writes the row once they are reduced. ReduceRow is
// ReadRow, ReduceAngles for the one row, and FinishRow.
//
// ReadRow returns what ReduceRow returns for every outcome but kAngles; on
// kAngles it has written nothing (it returns 0) and angles holds what
// FinishRow needs. Either writes at most line.size() + 64 bytes.
struct RowAngles {
  double degrees[3];        // inclination, node, perihelion as read
  std::string_view raw[3];  // csv, plain by position: the fields they stand in, within the line
  bool quoted[3];           // csv: the field came in quotes
  bool comma[3];            // csv: the field had a decimal comma, written back with one
};
std::size_t ReadRow(const RowSettings& settings, FileState& state, std::string_view line, char* out,
                    RowResult& result, RowAngles& angles);

// One row's angles after the reduction: the reduced angles, or the fault
// that stopped it (the classic method's floating-point fault, or the
// other methods' own).
struct RowReduction {
  double degrees[3];
  FpFault fault;                   // classic: code 0 when reduced
  precession::Fault method_fault;  // the other methods: kNone when reduced
};

// The row ReadRow read (the same line), with its angles reduced: the line
// with the angles replaced (kReduced), or unchanged as a bad row when the
// reduction failed or a reduced value does not fit.
std::size_t FinishRow(const RowSettings& settings, std::string_view line, const RowAngles& angles,
                      const RowReduction& reduction, char* out, RowResult& result);

// Reduces count rows' angles between the years of settings by its method,
// in one batch: inclination[k], node[k], perihelion[k] are row k's angles
// as read (the arrays may be overwritten), results[k] receives them reduced.
// Each row's result is what a reduction of that row alone gives. Safe from
// many threads at once, each with its own arrays.
void ReduceAngles(const RowSettings& settings, std::size_t count, double* inclination, double* node,
                  double* perihelion, RowReduction* results);

// True for a line of dashes (only "-" before its line end, at least one),
// the end of an MPC file's text header.
bool IsDashLine(std::string_view line);

// True for an MPC line whose three angle fields all read as angles in the
// catalogue's fixed form (see ReduceRow): an orbit. No text header holds one, so a file whose first such line comes
// before any line of dashes has no header, and a later line of dashes is
// only a row with blank angle fields.
bool ReadsAsOrbit(const RowSettings& settings, std::string_view line);

// True when a CSV line leaves a quoted field open: the record goes on in the
// next line. quote_open carries the state from line to line of one record.
// A quote opens a field after the delimiter; '\0' stands for any of ',',
// ';' and tab (a header, before its separator is known).
bool CsvRecordContinues(std::string_view line, bool quote_open, char delimiter = ',');

// The delimiter CsvRecordContinues needs for the file's next record: the
// header's once it is read, before it the one given (or '\0').
char RecordDelimiter(const RowSettings& settings, const FileState& state);

// Bytes shown in messages as every front end shows them (cmdline/).
using cmdline::ShowBytes;

// The whole program: options, inputs, output to file descriptor 1, messages
// to 2. Returns the exit status. close_output closes standard output at the
// end (::close when null); a test gives one that fails.
using CloseOutput = int (*)(int fd);
int RunEpochCli(int argc, char** argv, CloseOutput close_output = nullptr);

}  // namespace orlax::epoch_cli
