// cmdline: the command-line convention the Linux front ends share, so that
// orlax-install and orlax-epoch read their arguments, word their usage
// errors and print --help and --version the same way.
//
// Owns: reading the arguments against a table of options (long options
// with "=VALUE" or a separate value, unique abbreviations, bundled short
// options, "--" and "-"), the wording of every usage error it finds (with a
// suggestion for a near miss), the layout of the option lines of --help and
// the --version text. Leaves to each front end what its options mean, its
// own checks of their values, its exit statuses and where its messages go.
//
// No heap: the reader walks argv in place and writes into buffers the
// caller owns.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace orlax::cmdline {

// One row of a front end's option table. Adding an option is adding a row.
struct Option {
  int id;                      // the front end's own code for it
  std::string_view long_name;  // without "--"
  char short_name;             // '\0' when it has none
  std::string_view value;      // the name of its value in --help; empty: a flag
  std::string_view choices;    // "a|b|c": the value must be one of them; empty: any value
  std::string_view help;       // the --help text; "\n" starts a new line, blanks after it indent it
};

// The two rows every front end has; their ids are negative so that they
// never meet a front end's own.
constexpr int kHelpId = -1;
constexpr int kVersionId = -2;
constexpr Option kHelpOption{kHelpId, "help", 'h', "", "", "show this help and exit"};
constexpr Option kVersionOption{kVersionId, "version", 'V', "", "", "show the version and exit"};

// Where a reading of argv has got to.
struct Reader {
  std::span<const Option> options;
  int argc = 0;
  const char* const* argv = nullptr;
  int next = 1;        // the argument to look at next (argv[0] is the program)
  int bundle = 0;      // inside a bundle of short options: the position of the next; 0 otherwise
  bool operands_only = false;  // after "--"
};

enum class Kind { kOption, kOperand, kEnd, kError };

// What Next found.
struct Item {
  Kind kind = Kind::kEnd;
  const Option* option = nullptr;  // kOption: its row
  std::string_view value;          // kOption: its value (empty for a flag); kOperand: the operand
  int choice = -1;                 // kOption with choices: the index of the value among them
  int index = 0;                   // kOperand: its place in argv
};

// The next option or operand. A usage error (an unknown or ambiguous
// option, a missing or unwanted value, a value not among the choices) is
// kError with the message, without the program's name or a line end, in
// message (size bytes at least 1, cut to fit).
Item Next(Reader& reader, char* message, std::size_t size);

// The distance between two names in edits (a character inserted, deleted,
// changed, or two neighbours swapped): how near a miss is.
int EditDistance(std::string_view a, std::string_view b);

// The option lines of --help for the table, in its order: "  -C, --hd DIR"
// (or "      --from YEAR" without a short name), the help text from column
// kHelpColumn (on the next line when the names reach it), wrapped at
// blanks so that no line is wider than kHelpWidth. Writes into out (cut at
// size); returns the length written.
constexpr std::size_t kHelpColumn = 25;
constexpr std::size_t kHelpWidth = 80;
std::size_t FormatOptionHelp(std::span<const Option> options, char* out, std::size_t size);

// The --version text: "NAME (ORLAX) VERSION", then the licence line, each
// ending in a newline. Returns the length written into out (cut at size).
std::size_t FormatVersion(std::string_view program, std::string_view version, char* out, std::size_t size);

// Writes bytes as a message shows them: control bytes (below 32, 127), the
// C1 controls of UTF-8, bytes that are no valid UTF-8 and NUL as \xHH (lower
// case), a backslash as \\, every other byte as it is. Writes at most
// capacity bytes, never part of an escape; returns the length written.
std::size_t ShowBytes(std::string_view bytes, char* out, std::size_t capacity);

}  // namespace orlax::cmdline
