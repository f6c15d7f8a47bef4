// The run of orlax-epoch over its inputs. One sequential scan of the files
// (or standard input, gzip-compressed or not: see byte_source.h) finds the
// records: lines, CSV records of several lines, JSON objects, an MPC file's
// text header, overlong lines. It puts them in order
// into chunks, which the jobs take: a job reads the rows of a chunk, reduces
// their angles in batches and formats the rows (a JSON object is reduced
// whole, by ReduceJsonObject). The chunks then go out
// strictly in order, each item with the messages and the stops it brings,
// exactly as they go out when one job does it all on this thread, so that
// the output, the messages and the exit status do not depend on --jobs.
// This is the tool's host layer over Linux: file descriptors, read, write
// and threads.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "epoch_cli/byte_source.h"
#include "epoch_cli/epoch_cli.h"
#include "epoch_cli/json_rows.h"

namespace orlax::epoch_cli {
namespace {

constexpr std::string_view kProgram = "orlax-epoch";

// Output: rows are copied into the buffer, which goes out once it holds
// kFlushBytes; behind those there is always room for the longest row. Only
// the writer (one thread at a time, see Pipeline) touches it, and the
// messages. The buffers are as large as the longest record needs, but only
// the part a run uses is ever touched.
constexpr std::size_t kFlushBytes = 192 * 1024;
constexpr std::size_t kRowRoom = JsonObjectRoom(kMaxLine);
constexpr std::size_t kMessageBytes = 20 * 1024;
struct Output {
  char buffer[kFlushBytes + kRowRoom];
  std::size_t count;
  bool failed;  // a write failed: nothing more is written
  // A message as it goes to standard error: room for a shown file name
  // (up to four bytes for each of its bytes) and a row's reason.
  char message[kMessageBytes];
  // A bad row read again for its reason (see Reason).
  std::vector<char> reread;
};
Output output{};

// Input, for the scan: the bytes of the current file not yet taken are
// bytes[start..end), read kReadBytes at a time; a CSV record of several
// lines; an MPC file's lines held until it is known whether they are its
// text header; the name of the file being opened as the messages show it.
constexpr std::size_t kReadBytes = 256 * 1024;
constexpr std::size_t kMaxHeader = 65536;
// A file name as the messages show it (see ShowBytes); a name longer than
// any path is cut.
constexpr std::size_t kShownNameBytes = 4096;
struct ScanInput {
  char bytes[kMaxLine + kReadBytes];
  std::size_t start;
  std::size_t end;
  char record[kMaxLine];
  char header[kMaxHeader];
  char shown_name[4 * kShownNameBytes + 4];
};
ScanInput input{};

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
  char* text = output.message;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, kMessageBytes - 1, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) > kMessageBytes - 2) n = static_cast<int>(kMessageBytes - 2);
  text[n++] = '\n';
  bool failed = false;
  WriteAll(STDERR_FILENO, text, static_cast<std::size_t>(n), failed);
}

// Writes bytes to standard output; false (after a message) when the write
// failed, and from then on.
bool SendOut(const char* data, std::size_t size) {
  if (output.failed) return false;
  const int saved = errno;
  errno = 0;
  WriteAll(STDOUT_FILENO, data, size, output.failed);
  if (output.failed) {
    Message("%.*s: write error: %s", static_cast<int>(kProgram.size()), kProgram.data(),
            errno != 0 ? std::strerror(errno) : "nothing written");
    return false;
  }
  errno = saved;
  return true;
}

// Sends the output buffered; false (after a message) when the write failed.
bool Flush() {
  const std::size_t n = output.count;
  output.count = 0;
  return SendOut(output.buffer, n);
}

bool MakeRoom() { return output.count + kRowRoom <= sizeof output.buffer || Flush(); }

bool BufferOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    if (output.count == sizeof output.buffer && !Flush()) return false;
    const std::size_t n = std::min(bytes.size(), sizeof output.buffer - output.count);
    std::memcpy(output.buffer + output.count, bytes.data(), n);
    output.count += n;
    bytes.remove_prefix(n);
  }
  return true;
}

// The output of many rows at once (a job's run of good rows): written from
// where it lies once it is at least kDirectBytes, after what is buffered;
// buffered otherwise.
constexpr std::size_t kDirectBytes = 64 * 1024;
bool SendRun(std::string_view bytes) {
  if (bytes.size() < kDirectBytes)
    return (output.count + bytes.size() <= kFlushBytes || Flush()) && BufferOutput(bytes);
  return Flush() && SendOut(bytes.data(), bytes.size());
}

const char* ShowName(const char* name) {
  std::string_view bytes = name;
  const bool cut = bytes.size() > kShownNameBytes;
  if (cut) bytes = bytes.substr(0, kShownNameBytes);
  std::size_t n = ShowBytes(bytes, input.shown_name, 4 * kShownNameBytes);
  if (cut) {
    std::memcpy(input.shown_name + n, "...", 3);
    n += 3;
  }
  input.shown_name[n] = '\0';
  return input.shown_name;
}

bool IsMpc(Format format) { return format == Format::kMpcMinor || format == Format::kMpcComet; }

// ---------------------------------------------------------------------------
// Items and chunks. The scan turns the input into items, in order: each is
// what the one-job run does at that point, with the bytes it needs.
enum class ItemKind : std::uint8_t {
  kRow,        // a line or record for the row formats; a job runs it
  kLines,      // plain rows, whole lines, each a step of its own; a job splits them into rows
  kDone,       // a row the scan ran itself (a CSV file up to its header)
  kCopy,       // bytes that go out as they are (an MPC text header, the rest of an overlong line)
  kBadRecord,  // a record not given to the rows (a quoted record too long, a quote not closed)
  kLongLine,   // the first kMaxLine bytes of an overlong line
  kTrouble,    // an input that cannot be opened or is the output: its message
  kReadError,  // an input that failed to read: its message
  kFileStart,  // an input begins
  kFileEnd,    // an input ends: the hint of the other MPC format, its trouble
  kObject,     // a JSON object; a job reduces it
  kBadObject,  // a JSON object not given to the jobs (too long, not closed): its reason
  kBadShape,   // a JSON file that is no array of objects nor objects one after another
};

// When an item is carried out, as the one-job run decides it: kStep begins
// a step of the scan (a line taken), carried out unless the run has
// stopped, and the step with it; kStop items are carried out unless the run
// has stopped; kNone items whenever their step is; kRest (the rest of an
// overlong line) when the step is and its first part was copied; kFile
// (the end of an input) whenever the input was begun.
enum class Guard : std::uint8_t { kStep, kStop, kNone, kRest, kFile };

struct Item {
  ItemKind kind;
  Guard guard;
  RowOutcome outcome;   // kRow (after its job), kDone
  bool reads_in_other;  // a bad MPC row: reads as an orbit in the other format
  bool one_run;         // kLines: every row passed or reduced, their output one run (out_begin, out_size)
  std::uint32_t file;
  long line;             // the input line it starts at
  std::size_t in_begin;  // its bytes, in the chunk's input
  std::size_t in_size;
  std::size_t out_begin;  // kRow, kDone: its output, in the chunk's output
  std::size_t out_size;
  std::size_t text_begin;  // a reason or message, in the chunk's text
  std::size_t text_size;
  std::uint32_t rows_begin;  // kLines: its rows, in the chunk's rows, once a job split them
  std::uint32_t rows_count;
  std::uint32_t lines;  // kLines: how many lines it holds
  long index;           // kObject, kBadObject: the object's index in the array (or the file)
};

// A chunk holds up to kChunkItems items and kChunkBytes of their bytes
// (more only for a record larger than that, see Room); its output has room
// for every item's output, which is at most its input and kOutputSlack
// bytes (a JSON object's three numbers may each grow to a whole angle). The
// jobs keep no reasons: the writer reads a bad row again for its reason
// (see WriteRow), so that the chunks in flight hold only the records and
// their output.
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::size_t kChunkItems = 4096;
constexpr std::size_t kOutputSlack = JsonObjectRoom(0);

// The bytes of the records in flight, all chunks together: one budget at
// any number of jobs, a record larger than a chunk coming beside it.
constexpr std::size_t kBudgetBytes = std::size_t{64} << 20;

struct Chunk {
  std::unique_ptr<char[]> in;
  std::size_t in_capacity = 0;
  std::size_t in_used = 0;
  std::unique_ptr<char[]> out;
  std::size_t out_capacity = 0;
  std::size_t out_used = 0;
  std::vector<Item> items;
  std::vector<Item> rows;  // the rows of its kLines items, made by its job
  std::size_t lines = 0;   // the lines of its kLines items
  std::string text;
  bool done = false;
};

constexpr std::size_t kChunkFootprint =
    kChunkBytes + (kChunkBytes + kOutputSlack * kChunkItems) + 2 * kChunkItems * sizeof(Item);
constexpr std::size_t kChunkCount = kBudgetBytes / kChunkFootprint;

// A job's room for one batch of rows, kept from batch to batch: a few of
// the reduction's blocks, so that its cost a row stays low while the room
// stays small whatever the number of jobs.
constexpr std::size_t kBatchRows = 4 * epoch::kBatchBlock;
struct BatchRoom {
  double angle[3][kBatchRows];
  RowAngles read[kBatchRows];
  Item* pending[kBatchRows];
  RowReduction reduced[kBatchRows];
  std::size_t count = 0;
};

void Allocate(Chunk& c, std::size_t in_capacity) {
  c.in = std::make_unique_for_overwrite<char[]>(in_capacity);
  c.in_capacity = in_capacity;
  c.out_capacity = in_capacity + kOutputSlack * kChunkItems;
  c.out = std::make_unique_for_overwrite<char[]>(c.out_capacity);
}

void MakeChunk(Chunk& c) {
  Allocate(c, kChunkBytes);
  c.items.reserve(kChunkItems);
  c.rows.reserve(kChunkItems);
}

void Recycle(Chunk& c) {
  c.in_used = 0;
  c.out_used = 0;
  c.items.clear();
  c.rows.clear();
  c.lines = 0;
  c.text.clear();
  c.done = false;
  if (c.in_capacity > kChunkBytes) Allocate(c, kChunkBytes);
}

std::string_view InBytes(const Chunk& c, const Item& item) { return {c.in.get() + item.in_begin, item.in_size}; }
std::string_view OutBytes(const Chunk& c, const Item& item) { return {c.out.get() + item.out_begin, item.out_size}; }
std::string_view Text(const Chunk& c, const Item& item) { return {c.text.data() + item.text_begin, item.text_size}; }

// One input file: its name as the messages show it, and its rows' state.
struct FileInfo {
  std::string name;
  FileState state;
};

// The settings and the files of the run: written by the scan before any
// item that uses them goes to a job, read by the jobs and the writer.
struct SharedByAll {
  RowSettings settings;
  std::vector<FileInfo> files;
};
SharedByAll shared{};

// ---------------------------------------------------------------------------
// A job's work on a chunk: every row read, the angles reduced in one batch,
// the rows finished.
void Record(Chunk& c, Item& item, const RowResult& result, std::size_t size) {
  item.outcome = result.outcome;
  item.out_begin = c.out_used;
  item.out_size = size;
  c.out_used += size;
  if (result.outcome != RowOutcome::kBad && result.outcome != RowOutcome::kFatal) return;
  if (item.kind == ItemKind::kDone) {
    item.text_begin = c.text.size();
    item.text_size = std::strlen(result.reason);
    c.text.append(result.reason, item.text_size);
  }
  if (result.outcome == RowOutcome::kBad && IsMpc(shared.settings.format)) {
    RowSettings other = shared.settings;
    other.format = other.format == Format::kMpcMinor ? Format::kMpcComet : Format::kMpcMinor;
    item.reads_in_other = ReadsAsOrbit(other, InBytes(c, item));
  }
}

// The rows waiting in room: their angles reduced in one batch, the rows
// finished.
void FinishBatch(Chunk& c, BatchRoom& room) {
  const RowSettings& settings = shared.settings;
  ReduceAngles(settings, room.count, room.angle[0], room.angle[1], room.angle[2], room.reduced);
  RowResult result;
  for (std::size_t j = 0; j < room.count; ++j) {
    Item& item = *room.pending[j];
    const std::size_t n =
        FinishRow(settings, InBytes(c, item), room.read[j], room.reduced[j], c.out.get() + c.out_used, result);
    Record(c, item, result, n);
  }
  room.count = 0;
}

// One row: read, and finished now or with the batch of its chunk.
void ProcessRow(Chunk& c, Item& item, BatchRoom& room) {
  RowResult result;
  FileState state = shared.files[item.file].state;
  RowAngles& angles = room.read[room.count];
  const std::size_t n = ReadRow(shared.settings, state, InBytes(c, item), c.out.get() + c.out_used, result, angles);
  if (result.outcome != RowOutcome::kAngles) {
    Record(c, item, result, n);
    return;
  }
  for (int e = 0; e < 3; ++e) room.angle[e][room.count] = angles.degrees[e];
  room.pending[room.count++] = &item;
  if (room.count == kBatchRows) FinishBatch(c, room);
}

// A kLines item whose rows all passed or were reduced, their output one
// after the other: the writer sends it as one run, row by row no different.
void MarkOneRun(Chunk& c, Item& item) {
  item.one_run = false;
  if (item.rows_count == 0) return;
  const Item* rows = c.rows.data() + item.rows_begin;
  bool reduced = false;
  std::size_t end = rows[0].out_begin;
  for (std::uint32_t k = 0; k < item.rows_count; ++k) {
    const RowOutcome outcome = rows[k].outcome;
    if (outcome == RowOutcome::kBad || outcome == RowOutcome::kFatal || rows[k].out_begin != end) return;
    reduced = reduced || outcome == RowOutcome::kReduced;
    end += rows[k].out_size;
  }
  item.one_run = true;
  item.outcome = reduced ? RowOutcome::kReduced : RowOutcome::kPassed;
  item.out_begin = rows[0].out_begin;
  item.out_size = end - rows[0].out_begin;
}

void ProcessChunk(Chunk& c, BatchRoom& room) {
  room.count = 0;
  for (Item& item : c.items) {
    if (item.kind == ItemKind::kRow) ProcessRow(c, item, room);
    if (item.kind == ItemKind::kObject) {
      RowResult result;
      const std::size_t n =
          ReduceJsonObject(shared.settings, InBytes(c, item), item.line, c.out.get() + c.out_used, result);
      Record(c, item, result, n);
    }
    if (item.kind != ItemKind::kLines) continue;
    // Its lines as rows, one after the other; the chunk's rows have room
    // for every line (see AddLines), so they stay where they are.
    item.rows_begin = static_cast<std::uint32_t>(c.rows.size());
    item.rows_count = item.lines;
    std::size_t pos = item.in_begin;
    const std::size_t end = item.in_begin + item.in_size;
    for (long line = item.line; pos < end; ++line) {
      const void* lf = std::memchr(c.in.get() + pos, '\n', end - pos);
      const std::size_t next =
          lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - c.in.get()) + 1 : end;
      c.rows.push_back(Item{ItemKind::kRow, Guard::kStep, RowOutcome::kPassed, false, false, item.file, line, pos,
                            next - pos, 0, 0, 0, 0, 0, 0, 0, 0});
      ProcessRow(c, c.rows.back(), room);
      pos = next;
    }
  }
  FinishBatch(c, room);
  for (Item& item : c.items) {
    if (item.kind == ItemKind::kLines) MarkOneRun(c, item);
  }
}

// ---------------------------------------------------------------------------
// The writer: carries out the items in order, as the one-job run does at
// each point: output, messages, the tallies of a file, the stops.

// The state of a whole run.
struct Run {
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
  // Where the items have got to (see Guard).
  bool live;         // the current step is carried out
  bool file_live;    // the current input was begun
  bool rest_ok;      // the first part of the current overlong line was copied
  bool file_failed;  // the current input failed to read
};
Run run{};

void Stop(int status) {
  run.stop = true;
  run.status_on_stop = status;
}

void ReportRow(const FileInfo& file, long line, std::string_view reason) {
  Message("%s:%ld: %.*s", file.name.c_str(), line, static_cast<int>(reason.size()), reason.data());
}

// A row that cannot be reduced: reported; copied unless --strict stops here.
bool BadRow(const FileInfo& file, long line, std::string_view reason, std::string_view bytes, bool copied) {
  ReportRow(file, line, reason);
  run.any_bad = true;
  if (run.strict) {
    Stop(kExitBadRows);
    return false;
  }
  if (copied || BufferOutput(bytes)) return true;
  Stop(kExitTrouble);
  return false;
}

void Put(std::string_view bytes) {
  if (bytes.size() <= sizeof output.buffer - output.count) {
    std::memcpy(output.buffer + output.count, bytes.data(), bytes.size());
    output.count += bytes.size();
  } else if (!BufferOutput(bytes)) {
    Stop(kExitTrouble);
  }
}

// Why a row is bad or fatal: kept by the scan for the rows it ran, else
// found again by reading the row alone, which gives the reason its job
// found (a reduction alone gives what the batch gave).
std::string_view Reason(const Chunk& c, const Item& item, RowResult& result) {
  if (item.kind == ItemKind::kDone) return Text(c, item);
  std::vector<char>& scratch = output.reread;
  const std::string_view bytes = InBytes(c, item);
  if (scratch.size() < bytes.size() + kOutputSlack) scratch.resize(bytes.size() + kOutputSlack);
  if (item.kind == ItemKind::kObject) {
    ReduceJsonObject(shared.settings, bytes, item.line, scratch.data(), result);
    return result.reason;
  }
  FileState state = shared.files[item.file].state;
  ReduceRow(shared.settings, state, bytes, scratch.data(), result);
  return result.reason;
}

// A JSON object's reason, after its index in the array.
std::string_view ObjectReason(const Item& item, std::string_view reason, char (&where)[400]) {
  const int n =
      std::snprintf(where, sizeof where, "[%ld]: %.*s", item.index, static_cast<int>(reason.size()), reason.data());
  return {where, std::min(static_cast<std::size_t>(n < 0 ? 0 : n), sizeof where - 1)};
}

// A row, as its job left it.
void WriteRow(const Chunk& c, const Item& item, const FileInfo& file) {
  char where[400];
  if (!MakeRoom()) {
    Stop(kExitTrouble);
    return;
  }
  RowResult result;
  switch (item.outcome) {
    case RowOutcome::kReduced:
      run.file_reduced = true;
      Put(OutBytes(c, item));
      return;
    case RowOutcome::kPassed:
    case RowOutcome::kAngles:
      Put(OutBytes(c, item));
      return;
    case RowOutcome::kBad:
      if (IsMpc(shared.settings.format)) {
        ++run.file_bad;
        run.bad_read_in_other = run.bad_read_in_other && item.reads_in_other;
      }
      {
        std::string_view reason = Reason(c, item, result);
        if (item.kind == ItemKind::kObject) reason = ObjectReason(item, reason, where);
        if (run.strict) {
          BadRow(file, item.line, reason, InBytes(c, item), false);
          return;
        }
        Put(OutBytes(c, item));
        BadRow(file, item.line, reason, InBytes(c, item), true);
      }
      return;
    case RowOutcome::kFatal:
      ReportRow(file, item.line, Reason(c, item, result));
      Stop(kExitTrouble);
      return;
  }
}

// An input that cannot be read (or is the output): reported; the run goes
// on with the next file unless --strict stops it.
void InputTrouble() {
  run.trouble = true;
  if (run.strict) Stop(kExitTrouble);
}

// The one hint for an MPC file of the other kind: every orbit line of it
// failed in the format given and reads in the other.
void HintOtherFormat(const FileInfo& file) {
  const Format format = shared.settings.format;
  if (!IsMpc(format) || run.file_reduced || run.file_bad == 0 || !run.bad_read_in_other) return;
  const bool comet = format == Format::kMpcMinor;
  Message("%.*s: %s: looks like a %s file: use --format %s", static_cast<int>(kProgram.size()), kProgram.data(),
          file.name.c_str(), comet ? "comet" : "minor-planet", comet ? "mpc-comet" : "mpc-minor");
}

void WriteItem(const Chunk& c, const Item& item) {
  if (item.kind == ItemKind::kFileStart) {
    run.file_live = run.live = !run.stop;
    run.file_reduced = false;
    run.file_bad = 0;
    run.bad_read_in_other = true;
    run.file_failed = false;
    return;
  }
  switch (item.guard) {
    case Guard::kStep:
      run.live = !run.stop;
      if (!run.live) return;
      break;
    case Guard::kStop:
      if (run.stop) return;
      break;
    case Guard::kNone:
      if (!run.live) return;
      break;
    case Guard::kRest:
      if (!run.live || !run.rest_ok) return;
      break;
    case Guard::kFile:
      if (!run.file_live) return;
      break;
  }
  const FileInfo& file = shared.files[item.file];
  switch (item.kind) {
    case ItemKind::kRow:
    case ItemKind::kDone:
    case ItemKind::kObject:
      WriteRow(c, item, file);
      return;
    case ItemKind::kBadObject: {
      char where[400];
      BadRow(file, item.line, ObjectReason(item, Text(c, item), where), InBytes(c, item), false);
      return;
    }
    case ItemKind::kBadShape:
      Message("%.*s", static_cast<int>(item.text_size), c.text.data() + item.text_begin);
      Stop(kExitTrouble);
      return;
    case ItemKind::kLines:
      // Each line a step of its own (a job split them unless the run had
      // stopped, and then none of them goes out). Rows that all went well
      // go out as one run: none of them can stop the run.
      if (item.one_run) {
        run.live = !run.stop;
        if (!run.live) return;
        if (item.outcome == RowOutcome::kReduced) run.file_reduced = true;
        if (!SendRun(OutBytes(c, item))) Stop(kExitTrouble);
        return;
      }
      for (std::uint32_t k = 0; k < item.rows_count; ++k) {
        run.live = !run.stop;
        if (run.live) WriteRow(c, c.rows[item.rows_begin + k], file);
      }
      return;
    case ItemKind::kCopy:
      if (!BufferOutput(InBytes(c, item))) Stop(kExitTrouble);
      return;
    case ItemKind::kBadRecord:
      BadRow(file, item.line, Text(c, item), InBytes(c, item), false);
      return;
    case ItemKind::kLongLine:
      if (IsMpc(shared.settings.format)) {
        ++run.file_bad;
        run.bad_read_in_other = false;
      }
      run.rest_ok = BadRow(file, item.line, Text(c, item), InBytes(c, item), false);
      return;
    case ItemKind::kTrouble:
      Message("%.*s", static_cast<int>(item.text_size), c.text.data() + item.text_begin);
      InputTrouble();
      return;
    case ItemKind::kReadError:
      Message("%.*s", static_cast<int>(item.text_size), c.text.data() + item.text_begin);
      run.file_failed = true;
      return;
    case ItemKind::kFileEnd:
      if (!output.failed) HintOtherFormat(file);
      if (run.file_failed) InputTrouble();
      return;
    case ItemKind::kFileStart:
      return;
  }
}

// ---------------------------------------------------------------------------
// The pipeline: chunks from the scan to the jobs and, in order, to the
// writer. With one job everything happens on the calling thread as the
// chunk is handed in; with more, each job takes the next chunk waiting,
// and the job that finishes the chunk next in order writes it (and any
// finished after it), one writer at a time.
class Pipeline {
 public:
  explicit Pipeline(int jobs) : jobs_(jobs) {
    for (int k = 0; jobs_ > 1 && k < jobs_; ++k) threads_.emplace_back([this] { Work(); });
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;
  ~Pipeline() { Finish(); }

  // True once the writer has stopped the run: the scan may end.
  bool Stopped() const { return stopped_.load(std::memory_order_relaxed); }

  // Who writes the chunks the jobs finish. Reading a file, which never
  // waits for a writer, the scan's thread writes them while it waits for
  // room, so that the jobs only reduce; reading a pipe or a terminal, the
  // job that finishes the next chunk writes it, so that no output waits
  // for input that may be long in coming.
  void ScanWrites(bool on) {
    std::unique_lock lock(mutex_);
    if (scan_writes_ && !on) WriteFinished(lock);
    scan_writes_ = on;
  }

  // An empty chunk, when the budget has room for one.
  Chunk* Take() {
    std::unique_lock lock(mutex_);
    while (free_.empty() && chunks_.size() >= kChunkCount) WriteOrWait(lock);
    if (free_.empty()) {
      chunks_.push_back(std::make_unique<Chunk>());
      MakeChunk(*chunks_.back());
      return chunks_.back().get();
    }
    Chunk* c = free_.back();
    free_.pop_back();
    return c;
  }

  // Hands a chunk on, after every chunk handed before it.
  void Submit(Chunk* c) {
    if (jobs_ <= 1) {
      if (!Stopped()) ProcessChunk(*c, *room_);
      Write(*c);
      std::lock_guard lock(mutex_);
      free_.push_back(c);
      return;
    }
    std::lock_guard lock(mutex_);
    queue_.push_back(c);
    order_.push_back(c);
    work_cv_.notify_one();
  }

  // Waits until every chunk handed on is written.
  void Drain() {
    std::unique_lock lock(mutex_);
    while (!order_.empty()) WriteOrWait(lock);
  }

  // No more chunks: the jobs end once every chunk is written.
  void Finish() {
    Drain();
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Write(Chunk& c) {
    for (const Item& item : c.items) WriteItem(c, item);
    if (run.stop) stopped_.store(true, std::memory_order_relaxed);
    Recycle(c);
  }

  void Work() {
    auto room = std::make_unique<BatchRoom>();
    std::unique_lock lock(mutex_);
    for (;;) {
      work_cv_.wait(lock, [&] { return !queue_.empty() || finished_; });
      if (queue_.empty()) return;
      Chunk* c = queue_.front();
      queue_.pop_front();
      lock.unlock();
      // After a stop the rows go nowhere: the writer passes them by.
      if (!Stopped()) ProcessChunk(*c, *room);
      lock.lock();
      c->done = true;
      if (!scan_writes_) {
        WriteFinished(lock);
      } else if (c == order_.front()) {
        free_cv_.notify_all();
      }
    }
  }

  // The chunks at the head of the order that are done, written in order,
  // one writer at a time; the lock is let go while each is written.
  void WriteFinished(std::unique_lock<std::mutex>& lock) {
    if (writing_) return;
    writing_ = true;
    while (!order_.empty() && order_.front()->done) {
      Chunk* w = order_.front();
      order_.pop_front();
      lock.unlock();
      Write(*w);
      lock.lock();
      free_.push_back(w);
      free_cv_.notify_all();
    }
    writing_ = false;
  }

  // The scan's thread, waiting for a chunk to be written: writes what is
  // done when it is the writer, or waits for a change.
  void WriteOrWait(std::unique_lock<std::mutex>& lock) {
    if (scan_writes_ && !writing_ && !order_.empty() && order_.front()->done) {
      WriteFinished(lock);
      return;
    }
    free_cv_.wait(lock);
  }

  const int jobs_;
  std::unique_ptr<BatchRoom> room_ = std::make_unique<BatchRoom>();  // one job's, on the calling thread
  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::vector<Chunk*> free_;
  std::deque<Chunk*> queue_;  // handed on, not yet taken by a job
  std::deque<Chunk*> order_;  // handed on, not yet written, in order
  bool writing_ = false;
  bool scan_writes_ = false;
  bool finished_ = false;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable free_cv_;
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------
// The scan: reads each input once, in order, and finds its records.

// One input file being scanned.
struct Input {
  ByteSource* source;
  std::uint32_t file;
  long line;  // of the last line taken
  bool ended;
  bool failed;
  bool may_wait;  // a pipe or a terminal, whose next read may wait for its writer
};

struct Scan {
  Pipeline* pipeline;
  Chunk* chunk;
  bool step_open;  // an item of the current step has been added
  bool fatal;      // a row the scan ran ends the run
};

// The chunk with room for an item of in_bytes bytes: the current one, or
// the next after handing it on. A record larger than an empty chunk waits
// until every chunk is written, and the chunk grows to hold it alone.
Chunk& Room(Scan& scan, std::size_t in_bytes) {
  Chunk* c = scan.chunk;
  if (c->items.size() < kChunkItems && c->in_used + in_bytes <= c->in_capacity) return *c;
  if (!c->items.empty()) {
    scan.pipeline->Submit(c);
    c = scan.chunk = scan.pipeline->Take();
  }
  if (in_bytes > c->in_capacity) {
    scan.pipeline->Drain();
    Allocate(*c, in_bytes);
  }
  return *c;
}

// Adds an item with its bytes and its text (a reason or a message).
Item& Add(Scan& scan, ItemKind kind, Guard guard, const Input& in, long line, std::string_view bytes,
          std::string_view text = {}) {
  Chunk& c = Room(scan, bytes.size());
  if (!scan.step_open) {
    guard = Guard::kStep;
    scan.step_open = true;
  }
  Item item{kind, guard, RowOutcome::kPassed, false,       false, in.file, line, c.in_used, bytes.size(),
            0,    0,     c.text.size(),       text.size(), 0,     0,       0,    0};
  if (!bytes.empty()) std::memcpy(c.in.get() + c.in_used, bytes.data(), bytes.size());
  c.in_used += bytes.size();
  c.text.append(text);
  c.items.push_back(item);
  return c.items.back();
}

// Plain rows: as many whole lines as the input buffer holds and the chunk
// has room for, each no longer than kMaxLine, in one item that a job splits
// into its rows; the scan only counts them. False when the buffer holds no
// such line (the next line is then taken alone).
bool AddLines(Scan& scan, Input& in) {
  const char* begin = input.bytes + input.start;
  const std::size_t available = input.end - input.start;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Chunk& c = *scan.chunk;
    const bool room = c.items.size() < kChunkItems && c.lines < kChunkItems;
    const std::size_t bytes_room = room ? std::min(available, c.in_capacity - c.in_used) : 0;
    const std::size_t lines_room = room ? kChunkItems - c.lines : 0;
    std::size_t pos = 0;
    std::uint32_t lines = 0;
    while (lines < lines_room) {
      const void* lf = std::memchr(begin + pos, '\n', bytes_room - pos);
      if (lf == nullptr) break;
      const std::size_t next = static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
      if (next - pos > kMaxLine) break;
      pos = next;
      ++lines;
    }
    if (lines > 0) {
      Item& item = Add(scan, ItemKind::kLines, Guard::kStep, in, in.line + 1, std::string_view(begin, pos));
      item.lines = lines;
      scan.chunk->lines += lines;
      in.line += lines;
      input.start += pos;
      return true;
    }
    // A chunk without room for the next line: the lines go to the next.
    if (c.items.empty() || (bytes_room == available && lines_room > 0)) return false;
    scan.pipeline->Submit(scan.chunk);
    scan.chunk = scan.pipeline->Take();
  }
  return false;
}

// A row. In a CSV file up to its header the rows set the file's state, so
// the scan runs them itself, in order.
void AddRow(Scan& scan, const Input& in, long line, std::string_view bytes) {
  FileState& state = shared.files[in.file].state;
  if (shared.settings.format != Format::kCsv || state.header_done) {
    Add(scan, ItemKind::kRow, Guard::kStop, in, line, bytes);
    return;
  }
  Item& item = Add(scan, ItemKind::kDone, Guard::kStop, in, line, bytes);
  Chunk& c = *scan.chunk;
  RowResult result;
  const std::size_t n = ReduceRow(shared.settings, state, bytes, c.out.get() + c.out_used, result);
  Record(c, item, result, n);
  if (result.outcome == RowOutcome::kFatal) scan.fatal = true;
}

void AddMessage(Scan& scan, ItemKind kind, Guard guard, const Input& in, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void AddMessage(Scan& scan, ItemKind kind, Guard guard, const Input& in, const char* format, ...) {
  char text[20 * 1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Add(scan, kind, guard, in, in.line, {},
      std::string_view(text, n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof text - 1)));
}

// Reads more of the file behind what is left; false at its end or on a
// failure (then with its message, carried out as guard says).
bool Fill(Scan& scan, Input& in, Guard guard) {
  if (in.ended) return false;
  // Before a read that may wait, the records found so far go on, so that
  // their messages come while the writer of the input pauses, as a row's
  // message always came.
  if (in.may_wait && !scan.chunk->items.empty()) {
    scan.pipeline->Submit(scan.chunk);
    scan.chunk = scan.pipeline->Take();
  }
  if (input.start > 0) {
    std::memmove(input.bytes, input.bytes + input.start, input.end - input.start);
    input.end -= input.start;
    input.start = 0;
  }
  const long got = NextBytes(*in.source, input.bytes + input.end, std::min(kReadBytes, sizeof input.bytes - input.end));
  if (got < 0) {
    AddMessage(scan, ItemKind::kReadError, guard, in, "%.*s: %s: %s", static_cast<int>(kProgram.size()),
               kProgram.data(), shared.files[in.file].name.c_str(), in.source->why);
    in.failed = true;
  }
  if (got <= 0) {
    in.ended = true;
    return false;
  }
  input.end += static_cast<std::size_t>(got);
  return true;
}

enum class Take { kLine, kTooLong, kEnd };

// The next line with its line end (the last line of a file may have none).
// A line longer than kMaxLine comes back as kTooLong with its first
// kMaxLine bytes; the caller copies the rest with CopyRestOfLine.
Take NextLine(Scan& scan, Input& in, std::string_view& line) {
  std::size_t scanned = 0;
  for (;;) {
    const char* begin = input.bytes + input.start;
    const std::size_t available = input.end - input.start;
    const void* lf = std::memchr(begin + scanned, '\n', available - scanned);
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
      if (length > kMaxLine) break;
      line = std::string_view(begin, length);
      input.start += length;
      ++in.line;
      return Take::kLine;
    }
    if (available >= kMaxLine) break;
    scanned = available;
    if (!Fill(scan, in, Guard::kStop)) {
      if (in.failed || input.end == input.start) return Take::kEnd;
      line = std::string_view(input.bytes + input.start, input.end - input.start);
      input.start = input.end;
      ++in.line;
      return Take::kLine;
    }
  }
  line = std::string_view(input.bytes + input.start, kMaxLine);
  input.start += kMaxLine;
  ++in.line;
  return Take::kTooLong;
}

// Copies the rest of an overlong line, up to and including its LF.
void CopyRestOfLine(Scan& scan, Input& in) {
  for (;;) {
    const char* begin = input.bytes + input.start;
    const std::size_t available = input.end - input.start;
    const void* lf = std::memchr(begin, '\n', available);
    const std::size_t n =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1 : available;
    if (n > 0) Add(scan, ItemKind::kCopy, Guard::kRest, in, in.line, std::string_view(begin, n));
    input.start += n;
    if (lf != nullptr || !Fill(scan, in, Guard::kRest)) return;
  }
}

// Records of several lines. A format whose record may go on past a line
// end says here when it does, and how its messages name a record too long
// to hold or still open at the end of the input; a format without such
// records is one line a record. goes_on gives the state of the record after
// a line from its state before it: 0 before its first line, and 0 after
// its last; what the other values mean is the format's own (the depth of
// nesting, an open string...), and file is the state of the input's rows
// so far (the separator its header showed). CSV: 1 while a quoted field is
// left open.
struct RecordsOfLines {
  unsigned (*goes_on)(std::string_view line, unsigned state, const FileState& file);
  const char* too_long;  // the reason, before the limit in bytes
  const char* not_closed;
};

// CSV: a quote opens a field after the file's separator (any of the
// three before its header shows which).
unsigned CsvRecordGoesOn(std::string_view line, unsigned state, const FileState& file) {
  return CsvRecordContinues(line, state != 0, RecordDelimiter(shared.settings, file)) ? 1 : 0;
}

const RecordsOfLines* RecordsOf(Format format) {
  static constexpr RecordsOfLines kCsvRecords{CsvRecordGoesOn, "a quoted record longer than",
                                              "a quoted field is not closed at the end of the input"};
  return format == Format::kCsv ? &kCsvRecords : nullptr;
}

// A JSON input: the bytes between objects copied, each object a record of
// its own for the jobs, each piece a step. NextJsonPiece finds the pieces
// in the bytes read, whatever lines they span.
void ScanJsonFile(Scan& scan, Input& in) {
  JsonScan json;
  input.start = input.end = 0;
  while (!scan.fatal && !scan.pipeline->Stopped()) {
    scan.step_open = false;
    const std::string_view bytes(input.bytes + input.start, input.end - input.start);
    std::size_t length = 0;
    const JsonPiece piece = NextJsonPiece(json, bytes, in.ended, kMaxLine, length);
    const std::string_view taken = bytes.substr(0, length);
    input.start += length;
    switch (piece) {
      case JsonPiece::kMore:
        if (!Fill(scan, in, Guard::kStop) && in.failed) return;
        continue;
      case JsonPiece::kEnd:
        return;
      case JsonPiece::kBadShape: {
        char text[400];
        const int n =
            std::snprintf(text, sizeof text, "%s:%ld: %s", shared.files[in.file].name.c_str(), json.line, json.reason);
        Add(scan, ItemKind::kBadShape, Guard::kStop, in, json.line, {},
            std::string_view(text, std::min(static_cast<std::size_t>(n < 0 ? 0 : n), sizeof text - 1)));
        scan.fatal = true;
        return;
      }
      case JsonPiece::kBetween:
      case JsonPiece::kLongPart:
        Add(scan, ItemKind::kCopy, Guard::kStop, in, json.line, taken);
        continue;
      case JsonPiece::kLongStart:
      case JsonPiece::kUnclosed: {
        char reason[80];
        if (piece == JsonPiece::kLongStart) {
          std::snprintf(reason, sizeof reason, "an object longer than %zu bytes", kMaxLine);
        } else {
          std::snprintf(reason, sizeof reason, "an object not closed at the end of the input");
        }
        Add(scan, ItemKind::kBadObject, Guard::kStop, in, json.object_line, taken, reason).index = json.index;
        continue;
      }
      case JsonPiece::kObject:
        Add(scan, ItemKind::kObject, Guard::kStop, in, json.object_line, taken).index = json.index;
        continue;
    }
  }
}

// What the scan of one input carries from line to line: an MPC file's
// lines held until a line of dashes shows them to be its text header, or
// an orbit shows there is none; a record that goes on past its first line.
struct LinesOfFile {
  const RecordsOfLines* records;  // the format's records of several lines, if any
  bool holding_header;
  std::size_t header_bytes;  // held, in input.header
  long header_line;          // the input line of the first held line
  bool record_open;
  std::size_t record_bytes;  // so far, in input.record
  long record_line;          // the input line it starts at
  unsigned record_state;     // see RecordsOfLines
};

// The lines held at the start of an MPC file, as rows: no line of dashes
// came within the room for a header, so they are orbits.
void ReleaseHeldLines(Scan& scan, const Input& in, LinesOfFile& lines) {
  if (!lines.holding_header) return;
  lines.holding_header = false;
  const std::size_t header_bytes = lines.header_bytes;
  std::size_t pos = 0;
  long line = lines.header_line;
  while (pos < header_bytes) {
    const void* lf = std::memchr(input.header + pos, '\n', header_bytes - pos);
    const std::size_t end =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - input.header) + 1 : header_bytes;
    AddRow(scan, in, line++, std::string_view(input.header + pos, end - pos));
    pos = end;
  }
}

// An overlong line: the lines held go out as rows, the record open is
// bad, the line's first kMaxLine bytes are bad and the rest copied.
void TakeOverlongLine(Scan& scan, Input& in, LinesOfFile& lines, std::string_view line) {
  char reason[80];
  const int n = std::snprintf(reason, sizeof reason, "a line longer than %zu bytes", kMaxLine);
  const std::string_view why(reason, static_cast<std::size_t>(n));
  ReleaseHeldLines(scan, in, lines);
  if (lines.record_open) {
    Add(scan, ItemKind::kBadRecord, Guard::kNone, in, lines.record_line,
        std::string_view(input.record, lines.record_bytes), why);
    lines.record_open = false;
  }
  Add(scan, ItemKind::kLongLine, Guard::kNone, in, in.line, line, why);
  CopyRestOfLine(scan, in);
}

// An MPC file's line while its header may still come: held, or with the
// lines held copied as the header when it is the line of dashes; true when
// it was taken so. An orbit, or a line past the room for a header, shows
// the file has none: the lines held are rows, and the line is the caller's.
bool TakeHeaderLine(Scan& scan, const Input& in, LinesOfFile& lines, std::string_view line) {
  if (!lines.holding_header) return false;
  if (IsDashLine(line)) {
    if (lines.header_bytes > 0) {
      Add(scan, ItemKind::kCopy, Guard::kNone, in, lines.header_line,
          std::string_view(input.header, lines.header_bytes));
    }
    Add(scan, ItemKind::kCopy, Guard::kNone, in, in.line, line);
    lines.holding_header = false;
    return true;
  }
  if (!ReadsAsOrbit(shared.settings, line) && lines.header_bytes + line.size() <= kMaxHeader) {
    if (lines.header_bytes == 0) lines.header_line = in.line;
    std::memcpy(input.header + lines.header_bytes, line.data(), line.size());
    lines.header_bytes += line.size();
    return true;
  }
  ReleaseHeldLines(scan, in, lines);
  return false;
}

// A line of a record of several lines (the first one too): added to the
// record, which goes out as a row once it closes; a record longer than
// kMaxLine is bad, with the line that made it so. False when the line
// neither opens a record nor is inside one.
bool TakeRecordLine(Scan& scan, const Input& in, LinesOfFile& lines, std::string_view line) {
  const RecordsOfLines* records = lines.records;
  if (records == nullptr || (!lines.record_open && records->goes_on(line, 0, shared.files[in.file].state) == 0)) {
    return false;
  }
  if (!lines.record_open) {
    lines.record_open = true;
    lines.record_bytes = 0;
    lines.record_state = 0;
    lines.record_line = in.line;
  }
  if (lines.record_bytes + line.size() > kMaxLine) {
    char reason[80];
    const int n = std::snprintf(reason, sizeof reason, "%s %zu bytes", records->too_long, kMaxLine);
    const std::string_view why(reason, static_cast<std::size_t>(n));
    Add(scan, ItemKind::kBadRecord, Guard::kNone, in, lines.record_line,
        std::string_view(input.record, lines.record_bytes), why);
    Add(scan, ItemKind::kBadRecord, Guard::kNone, in, in.line, line, why);
    lines.record_open = false;
    return true;
  }
  char* const next = input.record + lines.record_bytes;
  std::memcpy(next, line.data(), line.size());
  lines.record_state =
      records->goes_on(std::string_view(next, line.size()), lines.record_state, shared.files[in.file].state);
  lines.record_bytes += line.size();
  if (lines.record_state == 0) {
    lines.record_open = false;
    AddRow(scan, in, lines.record_line, std::string_view(input.record, lines.record_bytes));
  }
  return true;
}

// The records of one input, found in one pass over its lines: a line (a
// plain or MPC row), a record of several lines (see RecordsOf), an
// overlong line, an MPC file's text header.
void ScanFile(Scan& scan, Input& in) {
  const Format format = shared.settings.format;
  LinesOfFile lines{RecordsOf(format), IsMpc(format), 0, 0, false, 0, 0, 0};
  input.start = input.end = 0;
  const bool plain_lines = lines.records == nullptr && !IsMpc(format);
  while (!scan.fatal && !scan.pipeline->Stopped()) {
    scan.step_open = false;
    if (plain_lines && AddLines(scan, in)) continue;
    std::string_view line;
    const Take take = NextLine(scan, in, line);
    if (take == Take::kEnd) break;
    if (take == Take::kTooLong) {
      TakeOverlongLine(scan, in, lines, line);
      continue;
    }
    if (TakeHeaderLine(scan, in, lines, line) || TakeRecordLine(scan, in, lines, line)) continue;
    AddRow(scan, in, in.line, line);
  }
  // The end of the input, carried out as far as the run has not stopped.
  scan.step_open = true;
  ReleaseHeldLines(scan, in, lines);
  if (lines.record_open) {
    Add(scan, ItemKind::kBadRecord, Guard::kStop, in, lines.record_line,
        std::string_view(input.record, lines.record_bytes), lines.records->not_closed);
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

bool IsOutput(const OutputFile& standard_output, int fd) {
  if (!standard_output.regular) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == standard_output.device && st.st_ino == standard_output.inode;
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

// A usage error, which quotes what was typed: shown escaped, with the hint.
constexpr std::size_t kUsageBytes = 256;
int UsageError(const char* message) {
  char shown[4 * kUsageBytes];
  const std::size_t n = ShowBytes(message, shown, sizeof shown);
  Message("%.*s: %.*s", static_cast<int>(kProgram.size()), kProgram.data(), static_cast<int>(n), shown);
  Message("Try '%.*s --help' for more information.", static_cast<int>(kProgram.size()), kProgram.data());
  return kExitTrouble;
}

// The settings and the writer's tally as the options give them.
void StartRun(const Options& options, int file_count) {
  shared.settings = RowSettings{options.from_year,
                                options.to_year,
                                options.format,
                                {options.columns[0], options.columns[1], options.columns[2]},
                                {options.positions[0], options.positions[1], options.positions[2]},
                                options.delimiter,
                                options.method};
  shared.files.assign(static_cast<std::size_t>(file_count), FileInfo{});
  run = Run{};
  run.strict = options.strict;
  run.status_on_stop = kExitReduced;
  run.bad_read_in_other = true;
}

// One input, named as typed ("-" standard input), file f of the run: its
// start, its trouble or its records, its end.
void ScanOneInput(Scan& scan, const char* typed, std::uint32_t f, const OutputFile& output_file) {
  const bool is_stdin = std::strcmp(typed, "-") == 0;
  const int fd = is_stdin ? STDIN_FILENO : ::open(typed, O_RDONLY | O_CLOEXEC);
  const int open_error = errno;
  shared.files[f].name = ShowName(typed);
  const char* name = shared.files[f].name.c_str();
  struct stat st {};
  const bool may_wait = fd >= 0 && (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)));
  ByteSource source;
  Input in{&source, f, 0, false, false, may_wait};
  scan.pipeline->ScanWrites(!may_wait);
  scan.step_open = true;
  Add(scan, ItemKind::kFileStart, Guard::kFile, in, 0, {});
  if (fd < 0) {
    AddMessage(scan, ItemKind::kTrouble, Guard::kNone, in, "%.*s: %s: %s", static_cast<int>(kProgram.size()),
               kProgram.data(), name, std::strerror(open_error));
    return;
  }
  if (IsOutput(output_file, fd)) {
    AddMessage(scan, ItemKind::kTrouble, Guard::kNone, in, "%.*s: %s: input file is output file",
               static_cast<int>(kProgram.size()), kProgram.data(), name);
  } else {
    // The first bytes show whether the input is compressed: the records
    // found so far go on before a read that may wait.
    if (may_wait && !scan.chunk->items.empty()) {
      scan.pipeline->Submit(scan.chunk);
      scan.chunk = scan.pipeline->Take();
    }
    OpenSource(source, fd);
    if (shared.settings.format == Format::kJson) {
      ScanJsonFile(scan, in);
    } else {
      ScanFile(scan, in);
    }
    CloseSource(source);
    scan.step_open = true;
    Add(scan, ItemKind::kFileEnd, Guard::kFile, in, in.line, {});
  }
  if (!is_stdin) ::close(fd);
}

// The exit status once the output is closed.
int ExitStatus() {
  if (run.trouble) return kExitTrouble;
  return run.stop ? run.status_on_stop : run.any_bad ? kExitBadRows : kExitReduced;
}

}  // namespace

int RunEpochCli(int argc, char** argv, CloseOutput close_output) {
  // A closed pipe ends the run quietly, as it ends cat or sed, whatever the
  // caller left SIGPIPE set to.
  std::signal(SIGPIPE, SIG_DFL);
  output.count = 0;
  output.failed = false;
  Options options;
  char message[kUsageBytes];
  if (!ParseOptions(argc, argv, options, message, sizeof message)) return UsageError(message);
  if (options.help || options.version) {
    if (!BufferOutput(options.help ? HelpText() : VersionText()) || !Flush() || !CloseOutputFile(close_output)) {
      return kExitTrouble;
    }
    return kExitReduced;
  }

  char standard_input_name[] = "-";
  char* standard_input[1] = {standard_input_name};
  char** names = options.file_count > 0 ? options.files : standard_input;
  const int file_count = options.file_count > 0 ? options.file_count : 1;
  StartRun(options, file_count);
  const OutputFile output_file = StandardOutputFile();
  {
    Pipeline pipeline(options.jobs);
    Scan scan{&pipeline, pipeline.Take(), false, false};
    for (int f = 0; f < file_count && !scan.fatal && !pipeline.Stopped(); ++f) {
      ScanOneInput(scan, names[f], static_cast<std::uint32_t>(f), output_file);
    }
    pipeline.Submit(scan.chunk);
    pipeline.Finish();
  }
  if (!Flush() || !CloseOutputFile(close_output)) return kExitTrouble;
  return ExitStatus();
}

}  // namespace orlax::epoch_cli
