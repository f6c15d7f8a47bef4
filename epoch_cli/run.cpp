// The run of orlax-epoch over its inputs: reading lines from the files (or
// standard input), handing them to the row formats, writing the output and
// the messages, and the exit status. This is the tool's host layer over
// Linux: file descriptors, read and write.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "epoch/angles.h"
#include "epoch_cli/byte_source.h"
#include "epoch_cli/epoch_cli.h"
#include "epoch_cli/json_rows.h"

namespace orlax::epoch_cli {
namespace {

constexpr std::string_view kProgram = "orlax-epoch";

// Output: rows are formatted straight into the buffer, which goes out once
// it holds kFlushBytes; behind those there is always room for the longest
// row. The buffers are as large as the longest line needs, but only the
// part a run uses is ever touched.
constexpr std::size_t kFlushBytes = 192 * 1024;
constexpr std::size_t kRowRoom = JsonObjectRoom(kMaxLine);
char out_buffer[kFlushBytes + kRowRoom];
std::size_t out_count = 0;
bool write_failed = false;

// Input: the bytes of the current file not yet taken are
// in_buffer[in_start..in_end); read kReadBytes at a time.
constexpr std::size_t kReadBytes = 256 * 1024;
char in_buffer[kMaxLine + kReadBytes];
std::size_t in_start = 0;
std::size_t in_end = 0;

// A CSV record of several lines, and an MPC file's lines held until it is
// known whether they are its text header.
char record[kMaxLine];
constexpr std::size_t kMaxHeader = 65536;
char header[kMaxHeader];

void WriteAll(int fd, const char* data, std::size_t size, bool& failed) {
  while (size > 0 && !failed) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed = true;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Message(const char* format, ...) {
  // Room for a shown file name (up to four bytes for each of its bytes)
  // and a row's reason.
  static char text[20 * 1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) > sizeof text - 2) n = static_cast<int>(sizeof text - 2);
  text[n++] = '\n';
  bool failed = false;
  WriteAll(STDERR_FILENO, text, static_cast<std::size_t>(n), failed);
}

// Sends the output; false (after a message) when the write failed.
bool Flush() {
  if (write_failed) return false;
  const int saved = errno;
  errno = 0;
  WriteAll(STDOUT_FILENO, out_buffer, out_count, write_failed);
  out_count = 0;
  if (write_failed) {
    Message("%.*s: write error: %s", static_cast<int>(kProgram.size()), kProgram.data(),
            errno != 0 ? std::strerror(errno) : "nothing written");
    return false;
  }
  errno = saved;
  return true;
}

bool MakeRoom() { return out_count <= kFlushBytes || Flush(); }

bool Emit(std::string_view bytes) {
  while (!bytes.empty()) {
    if (out_count == sizeof out_buffer && !Flush()) return false;
    const std::size_t n = std::min(bytes.size(), sizeof out_buffer - out_count);
    std::memcpy(out_buffer + out_count, bytes.data(), n);
    out_count += n;
    bytes.remove_prefix(n);
  }
  return true;
}

// A file name as the messages show it (see ShowBytes); a name longer than
// any path is cut.
constexpr std::size_t kShownNameBytes = 4096;
char shown_name[4 * kShownNameBytes + 4];

const char* ShowName(const char* name) {
  std::string_view bytes = name;
  const bool cut = bytes.size() > kShownNameBytes;
  if (cut) bytes = bytes.substr(0, kShownNameBytes);
  std::size_t n = ShowBytes(bytes, shown_name, 4 * kShownNameBytes);
  if (cut) {
    std::memcpy(shown_name + n, "...", 3);
    n += 3;
  }
  shown_name[n] = '\0';
  return shown_name;
}

// One input file being reduced.
struct Input {
  ByteSource* source;
  const char* name;  // as the messages show it
  long line;         // of the last line taken
  bool ended;
  bool failed;
};

// Reads more of the file behind what is left; false at its end or on a
// failure (then with a message).
bool Fill(Input& in) {
  if (in.ended) return false;
  if (in_start > 0) {
    std::memmove(in_buffer, in_buffer + in_start, in_end - in_start);
    in_end -= in_start;
    in_start = 0;
  }
  const long got = NextBytes(*in.source, in_buffer + in_end, std::min(kReadBytes, sizeof in_buffer - in_end));
  if (got < 0) {
    Message("%.*s: %s: %s", static_cast<int>(kProgram.size()), kProgram.data(), in.name, in.source->why);
    in.failed = true;
  }
  if (got <= 0) {
    in.ended = true;
    return false;
  }
  in_end += static_cast<std::size_t>(got);
  return true;
}

enum class Take { kLine, kTooLong, kEnd };

// The next line with its line end (the last line of a file may have none).
// A line longer than kMaxLine comes back as kTooLong with its first
// kMaxLine bytes; the caller copies the rest with CopyRestOfLine.
Take NextLine(Input& in, std::string_view& line) {
  std::size_t scanned = 0;
  for (;;) {
    const char* begin = in_buffer + in_start;
    const std::size_t available = in_end - in_start;
    const void* lf = std::memchr(begin + scanned, '\n', available - scanned);
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
      if (length > kMaxLine) break;
      line = std::string_view(begin, length);
      in_start += length;
      ++in.line;
      return Take::kLine;
    }
    if (available >= kMaxLine) break;
    scanned = available;
    if (!Fill(in)) {
      if (in.failed || in_end == in_start) return Take::kEnd;
      line = std::string_view(in_buffer + in_start, in_end - in_start);
      in_start = in_end;
      ++in.line;
      return Take::kLine;
    }
  }
  line = std::string_view(in_buffer + in_start, kMaxLine);
  in_start += kMaxLine;
  ++in.line;
  return Take::kTooLong;
}

// Copies the rest of an overlong line, up to and including its LF.
bool CopyRestOfLine(Input& in) {
  for (;;) {
    const char* begin = in_buffer + in_start;
    const std::size_t available = in_end - in_start;
    const void* lf = std::memchr(begin, '\n', available);
    const std::size_t n =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1 : available;
    if (!Emit(std::string_view(begin, n))) return false;
    in_start += n;
    if (lf != nullptr) return true;
    if (!Fill(in)) return !in.failed;
  }
}

bool IsMpc(Format format) { return format == Format::kMpcMinor || format == Format::kMpcComet; }

// The state of a whole run.
struct Run {
  RowSettings settings;
  bool strict;
  bool any_bad;
  bool trouble;  // an input could not be read: exit status 2 at the end
  bool stop;     // a write failed, a CSV header failed, or --strict stopped
  int status_on_stop;
  // MPC, for the current file: whether some row was reduced, how many bad
  // rows there were, and whether each of them reads in the other format.
  bool file_reduced;
  long file_bad;
  bool bad_read_in_other;
};

// An MPC bad row: does it read as an orbit in the other catalogue format?
void TallyBadMpcRow(Run& run, std::string_view bytes) {
  if (!IsMpc(run.settings.format)) return;
  ++run.file_bad;
  if (!run.bad_read_in_other) return;
  RowSettings other = run.settings;
  other.format = run.settings.format == Format::kMpcMinor ? Format::kMpcComet : Format::kMpcMinor;
  run.bad_read_in_other = ReadsAsOrbit(other, bytes);
}

void ReportRow(const Input& in, long line, const char* reason) { Message("%s:%ld: %s", in.name, line, reason); }

// A row that cannot be reduced: reported; copied unless --strict stops here.
bool BadRow(Run& run, const Input& in, long line, const char* reason, std::string_view bytes, bool copied) {
  ReportRow(in, line, reason);
  run.any_bad = true;
  if (run.strict) {
    run.stop = true;
    run.status_on_stop = kExitBadRows;
    return false;
  }
  return copied || Emit(bytes);
}

// Reduces one line or record that starts at input line `line`.
void Row(Run& run, FileState& state, const Input& in, long line, std::string_view bytes) {
  if (!MakeRoom()) {
    run.stop = true;
    run.status_on_stop = kExitTrouble;
    return;
  }
  RowResult result;
  const std::size_t n = ReduceRow(run.settings, state, bytes, out_buffer + out_count, result);
  switch (result.outcome) {
    case RowOutcome::kReduced:
      run.file_reduced = true;
      out_count += n;
      return;
    case RowOutcome::kPassed:
      out_count += n;
      return;
    case RowOutcome::kBad:
      TallyBadMpcRow(run, bytes);
      if (run.strict) {
        BadRow(run, in, line, result.reason, bytes, false);
        return;
      }
      out_count += n;
      BadRow(run, in, line, result.reason, bytes, true);
      return;
    case RowOutcome::kFatal:
      Message("%s:%ld: %s", in.name, line, result.reason);
      run.stop = true;
      run.status_on_stop = kExitTrouble;
      return;
  }
}

// Runs the lines held at the start of an MPC file as rows: no line of dashes
// came within the room for a header, so they are orbits.
void ReleaseHeldLines(Run& run, FileState& state, const Input& in, std::size_t held, long first_line) {
  std::size_t pos = 0;
  long line = first_line;
  while (pos < held && !run.stop) {
    const void* lf = std::memchr(header + pos, '\n', held - pos);
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - header) + 1 : held;
    Row(run, state, in, line++, std::string_view(header + pos, end - pos));
    pos = end;
  }
}

// The one hint for an MPC file of the other kind: every orbit line of it
// failed in the format given and reads in the other.
void HintOtherFormat(const Run& run, const Input& in) {
  if (!IsMpc(run.settings.format) || run.file_reduced || run.file_bad == 0 || !run.bad_read_in_other) return;
  const bool comet = run.settings.format == Format::kMpcMinor;
  Message("%.*s: %s: looks like a %s file: use --format %s", static_cast<int>(kProgram.size()), kProgram.data(),
          in.name, comet ? "comet" : "minor-planet", comet ? "mpc-comet" : "mpc-minor");
}

// A JSON object (or part of one) that cannot be reduced: reported with the
// line where it starts and its index in the array.
bool BadObject(Run& run, const Input& in, const JsonScan& scan, const char* reason, std::string_view bytes,
               bool copied) {
  char where[400];
  std::snprintf(where, sizeof where, "[%ld]: %s", scan.index, reason);
  return BadRow(run, in, scan.object_line, where, bytes, copied);
}

// A JSON file: the bytes between objects copied, each object reduced whole.
void ReduceJsonFile(Run& run, Input& in) {
  JsonScan scan;
  char reason[80];
  while (!run.stop) {
    const std::string_view bytes(in_buffer + in_start, in_end - in_start);
    std::size_t length = 0;
    const JsonPiece piece = NextJsonPiece(scan, bytes, in.ended, kMaxLine, length);
    const std::string_view taken = bytes.substr(0, length);
    in_start += length;
    switch (piece) {
      case JsonPiece::kMore:
        if (!Fill(in) && in.failed) return;
        continue;
      case JsonPiece::kEnd:
        return;
      case JsonPiece::kBadShape:
        Message("%s:%ld: %s", in.name, scan.line, scan.reason);
        run.stop = true;
        run.status_on_stop = kExitTrouble;
        return;
      case JsonPiece::kBetween:
      case JsonPiece::kLongPart:
        if (!Emit(taken)) return;
        continue;
      case JsonPiece::kLongStart:
        std::snprintf(reason, sizeof reason, "an object longer than %zu bytes", kMaxLine);
        if (!BadObject(run, in, scan, reason, taken, false)) return;
        continue;
      case JsonPiece::kUnclosed:
        BadObject(run, in, scan, "an object not closed at the end of the input", taken, false);
        continue;
      case JsonPiece::kObject:
        break;
    }
    if (!MakeRoom()) {
      run.stop = true;
      run.status_on_stop = kExitTrouble;
      return;
    }
    RowResult result;
    const std::size_t n = ReduceJsonObject(run.settings, taken, scan.object_line, out_buffer + out_count, result);
    if (result.outcome == RowOutcome::kBad) {
      if (run.strict) {
        BadObject(run, in, scan, result.reason, taken, false);
        return;
      }
      BadObject(run, in, scan, result.reason, taken, true);
    }
    out_count += n;
  }
}

void ReduceFile(Run& run, Input& in) {
  FileState state;
  in_start = in_end = 0;
  run.file_reduced = false;
  run.file_bad = 0;
  run.bad_read_in_other = true;
  if (run.settings.format == Format::kJson) {
    ReduceJsonFile(run, in);
    return;
  }
  // MPC: lines held until a line of dashes shows them to be the header.
  bool holding = IsMpc(run.settings.format);
  std::size_t held = 0;
  long held_first = 0;  // the input line of the first held line
  // CSV: a record whose quoted field goes on past its first line.
  std::size_t record_length = 0;
  long record_line = 0;
  bool record_open = false;

  while (!run.stop) {
    std::string_view line;
    const Take take = NextLine(in, line);
    if (take == Take::kEnd) break;
    if (take == Take::kTooLong) {
      char reason[80];
      std::snprintf(reason, sizeof reason, "a line longer than %zu bytes", kMaxLine);
      if (holding) {
        ReleaseHeldLines(run, state, in, held, held_first);
        holding = false;
      }
      if (record_open) {
        BadRow(run, in, record_line, reason, std::string_view(record, record_length), false);
        record_open = false;
      }
      if (IsMpc(run.settings.format)) {
        ++run.file_bad;
        run.bad_read_in_other = false;
      }
      if (!BadRow(run, in, in.line, reason, line, false) || !CopyRestOfLine(in)) break;
      continue;
    }
    if (holding) {
      if (IsDashLine(line)) {
        if (!Emit(std::string_view(header, held)) || !Emit(line)) break;
        holding = false;
        continue;
      }
      if (!ReadsAsOrbit(run.settings, line) && held + line.size() <= kMaxHeader) {
        if (held == 0) held_first = in.line;
        std::memcpy(header + held, line.data(), line.size());
        held += line.size();
        continue;
      }
      // An orbit, which no text header holds, or no line of dashes within
      // the room for a header: the file has none, and the lines held are rows.
      ReleaseHeldLines(run, state, in, held, held_first);
      holding = false;
      if (run.stop) break;
    }
    if (run.settings.format == Format::kCsv && (record_open || CsvRecordContinues(line, false, RecordDelimiter(run.settings, state)))) {
      if (!record_open) {
        record_open = true;
        record_length = 0;
        record_line = in.line;
      }
      if (record_length + line.size() > kMaxLine) {
        char reason[80];
        std::snprintf(reason, sizeof reason, "a quoted record longer than %zu bytes", kMaxLine);
        BadRow(run, in, record_line, reason, std::string_view(record, record_length), false);
        BadRow(run, in, in.line, reason, line, false);
        record_open = false;
        continue;
      }
      const bool was_open = record_length > 0;
      std::memcpy(record + record_length, line.data(), line.size());
      const bool open = CsvRecordContinues(std::string_view(record + record_length, line.size()), was_open,
                                             RecordDelimiter(run.settings, state));
      record_length += line.size();
      if (!open) {
        record_open = false;
        Row(run, state, in, record_line, std::string_view(record, record_length));
      }
      continue;
    }
    Row(run, state, in, in.line, line);
  }
  if (!run.stop && holding) ReleaseHeldLines(run, state, in, held, held_first);
  if (!run.stop && record_open) {
    BadRow(run, in, record_line, "a quoted field is not closed at the end of the input",
           std::string_view(record, record_length), false);
  }
  if (!write_failed) HintOtherFormat(run, in);
}

// An input that cannot be read (or is the output): reported by the caller;
// the run goes on with the next file unless --strict stops it.
void InputTrouble(Run& run) {
  run.trouble = true;
  if (run.strict) {
    run.stop = true;
    run.status_on_stop = kExitTrouble;
  }
}

// Standard output when it is a regular file, which no input may be: read
// while it is written, it would be read empty (the shell emptied it) or
// without end (its own output appended to it).
struct OutputFile {
  bool regular;
  dev_t device;
  ino_t inode;
};

OutputFile StandardOutputFile() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return {false, 0, 0};
  return {true, st.st_dev, st.st_ino};
}

bool IsOutput(const OutputFile& output, int fd) {
  if (!output.regular) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == output.device && st.st_ino == output.inode;
}

// Closes standard output, so that an error the system keeps until the close
// (a network disk, a quota) is reported; false after the message. A
// standard output that was never open (EBADF) had nothing written to it:
// every write would have failed before.
bool CloseOutputFile(CloseOutput close_output) {
  if ((close_output != nullptr ? close_output(STDOUT_FILENO) : ::close(STDOUT_FILENO)) == 0 || errno == EBADF) {
    return true;
  }
  Message("%.*s: write error: %s", static_cast<int>(kProgram.size()), kProgram.data(), std::strerror(errno));
  return false;
}

}  // namespace

int RunEpochCli(int argc, char** argv, CloseOutput close_output) {
  // A closed pipe ends the run quietly, as it ends cat or sed, whatever the
  // caller left SIGPIPE set to.
  std::signal(SIGPIPE, SIG_DFL);
  out_count = 0;
  write_failed = false;
  Options options;
  char message[256];
  if (!ParseOptions(argc, argv, options, message, sizeof message)) {
    // A usage error quotes what was typed: shown escaped.
    char shown[4 * sizeof message];
    const std::size_t n = ShowBytes(message, shown, sizeof shown);
    Message("%.*s: %.*s", static_cast<int>(kProgram.size()), kProgram.data(), static_cast<int>(n), shown);
    Message("Try '%.*s --help' for more information.", static_cast<int>(kProgram.size()), kProgram.data());
    return kExitTrouble;
  }
  if (options.help || options.version) {
    if (!Emit(options.help ? HelpText() : VersionText()) || !Flush() || !CloseOutputFile(close_output)) {
      return kExitTrouble;
    }
    return kExitReduced;
  }

  epoch::StartAngles();
  Run run{RowSettings{options.from_year,
                      options.to_year,
                      options.format,
                      {options.columns[0], options.columns[1], options.columns[2]},
                      {options.positions[0], options.positions[1], options.positions[2]},
                      options.delimiter},
          options.strict, false, false, false, kExitReduced, false, 0, true};
  const OutputFile output = StandardOutputFile();
  static char standard_input_name[] = "-";
  char* standard_input[1] = {standard_input_name};
  char** files = options.file_count > 0 ? options.files : standard_input;
  const int file_count = options.file_count > 0 ? options.file_count : 1;
  for (int f = 0; f < file_count && !run.stop; ++f) {
    const bool is_stdin = std::strcmp(files[f], "-") == 0;
    const int fd = is_stdin ? STDIN_FILENO : ::open(files[f], O_RDONLY | O_CLOEXEC);
    const int open_error = errno;
    ByteSource source;
    Input in{&source, ShowName(files[f]), 0, false, false};
    if (fd < 0) {
      Message("%.*s: %s: %s", static_cast<int>(kProgram.size()), kProgram.data(), in.name, std::strerror(open_error));
      InputTrouble(run);
      continue;
    }
    if (IsOutput(output, fd)) {
      Message("%.*s: %s: input file is output file", static_cast<int>(kProgram.size()), kProgram.data(), in.name);
      InputTrouble(run);
    } else {
      OpenSource(source, fd);
      ReduceFile(run, in);
      CloseSource(source);
      if (in.failed) InputTrouble(run);
    }
    if (!is_stdin) ::close(fd);
  }
  if (!Flush() || !CloseOutputFile(close_output)) return kExitTrouble;
  int status = run.stop ? run.status_on_stop : run.any_bad ? kExitBadRows : kExitReduced;
  if (run.trouble) status = kExitTrouble;
  return status;
}

}  // namespace orlax::epoch_cli
