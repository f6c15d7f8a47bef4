#include "epoch/console.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "common/checked_io.h"
#include "common/run_error.h"
#include "epoch/numbers.h"

namespace orlax::epoch {
namespace {

constexpr int kFailedRead = 100;
constexpr int kFailedWrite = 101;
constexpr int kBadNumber = 106;

constexpr std::size_t kReadChunk = 1024;

// The console's whole state, one object: the output on its way out, the
// input and how far it has been read, and the command line.
struct ConsoleState {
  // Output waiting to be written to standard output.
  char out_buffer[4096] = {};
  std::size_t out_count = 0;
  bool out_is_terminal = false;

  // Output taken into memory instead of standard output: out_memory holds
  // out_memory_count bytes of at most out_memory_capacity; more is dropped.
  char* out_memory = nullptr;
  std::size_t out_memory_capacity = 0;
  std::size_t out_memory_count = 0;

  // Input: the bytes not yet consumed are in_data[in_pos..in_len). Read
  // from standard input into in_storage, or taken from memory.
  char in_raw[kReadChunk] = {};
  char in_storage[2 * kReadChunk] = {};  // a terminal's LF becomes CR LF
  const char* in_data = in_storage;
  std::size_t in_len = 0;
  std::size_t in_pos = 0;
  bool in_is_terminal = false;
  bool in_from_memory = false;
  bool in_ended = false;  // the end of the input was seen; nothing more is read

  // The command line.
  int arg_count = 0;
  const char* const* arg_values = nullptr;
};

ConsoleState console;

// Writes the buffer out whatever is pending: what is in it belongs to write
// statements that have already succeeded. A failed write drops the buffer,
// so a later flush does not try the same bytes again.
bool SendBuffer() {
  if (console.out_memory != nullptr) {
    for (std::size_t k = 0; k < console.out_count && console.out_memory_count < console.out_memory_capacity; ++k) {
      console.out_memory[console.out_memory_count++] = console.out_buffer[k];
    }
    console.out_count = 0;
    return true;
  }
  const bool ok = WriteStandardOutput(console.out_buffer, console.out_count);
  console.out_count = 0;
  return ok;
}

void Put(std::string_view text) {
  if (IoPending()) return;
  for (char c : text) {
    if (console.out_count == sizeof console.out_buffer && !SendBuffer()) {
      SetIoFailure(kFailedWrite);
      return;
    }
    console.out_buffer[console.out_count++] = c;
  }
  if (console.out_is_terminal && !SendBuffer()) SetIoFailure(kFailedWrite);
}

// The closing step of the run-time error report.
void CloseConsole() { SendBuffer(); }

// Brings more input into the buffer; false at the end of the input or on a
// failure (then with a code pending). Output is sent first, so a prompt is
// on the screen before the program waits.
bool Fill() {
  if (console.in_ended || console.in_from_memory) {
    console.in_ended = true;
    return false;
  }
  if (console.out_count > 0 && !SendBuffer()) {
    SetIoFailure(kFailedWrite);
    return false;
  }
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, console.in_raw, sizeof console.in_raw);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SetIoFailure(kFailedRead);
    return false;
  }
  if (got == 0) {
    // A terminal could deliver more after its end-of-file key; the input
    // has ended all the same, as it has for a file.
    console.in_ended = true;
    return false;
  }
  std::size_t n = 0;
  for (ssize_t k = 0; k < got; ++k) {
    if (console.in_is_terminal && console.in_raw[k] == '\n') console.in_storage[n++] = '\r';
    console.in_storage[n++] = console.in_raw[k];
  }
  console.in_data = console.in_storage;
  console.in_len = n;
  console.in_pos = 0;
  return true;
}

// The next input byte (0..255) without consuming it, or -1 at the end of
// the input or on a failure.
int Peek() {
  if (console.in_pos == console.in_len && !Fill()) return -1;
  return static_cast<unsigned char>(console.in_data[console.in_pos]);
}

bool IsSeparator(unsigned char c) { return c <= 0x20; }

}  // namespace

void StartConsole() {
  console.out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  console.in_is_terminal = ::isatty(STDIN_FILENO) == 1;
  std::signal(SIGPIPE, SIG_IGN);
  SetCloseStandardIo(CloseConsole);
}

void UseMemoryInput(std::string_view bytes) {
  console.in_data = bytes.data();
  console.in_len = bytes.size();
  console.in_pos = 0;
  console.in_from_memory = true;
  console.in_ended = false;
}

void UseMemoryOutput(char* buffer, std::size_t capacity) {
  console.out_memory = buffer;
  console.out_memory_capacity = capacity;
  console.out_memory_count = 0;
  console.out_count = 0;
}

std::size_t MemoryOutputLength() { return console.out_memory_count; }

void WriteText(std::string_view text) { Put(text); }

void WriteInteger(std::int32_t value) {
  char text[kFormatBufferSize];
  Put(std::string_view(text, static_cast<std::size_t>(FormatInteger(value, text))));
}

void WriteResult(double value, int width) {
  char text[kFormatBufferSize];
  Put(std::string_view(text, static_cast<std::size_t>(FormatResult(value, width, text))));
}

void WriteLineEnd() { Put("\r\n"); }

void FlushOutput() {
  if (!SendBuffer()) SetIoFailure(kFailedWrite);
}

long double ReadNumber() {
  if (IoPending()) return 0.0L;
  int c = Peek();
  while (c >= 0 && IsSeparator(static_cast<unsigned char>(c)) && c != kEndOfInputChar) {
    ++console.in_pos;
    c = Peek();
  }
  if (c < 0 || c == kEndOfInputChar) return 0.0L;

  char token[kMaxTokenChars];
  std::size_t length = 0;
  while (c >= 0 && !IsSeparator(static_cast<unsigned char>(c))) {
    if (length < sizeof token) token[length++] = static_cast<char>(c);
    ++console.in_pos;
    c = Peek();
  }
  long double value = 0.0L;
  if (!ParseReal(std::string_view(token, length), value)) {
    SetIoFailure(kBadNumber);
    return 0.0L;
  }
  return value;
}

void DiscardLine() {
  if (IoPending()) return;
  for (int c = Peek(); c >= 0 && c != kEndOfInputChar; c = Peek()) {
    ++console.in_pos;
    if (c == '\r') {
      if (Peek() == '\n') ++console.in_pos;
      return;
    }
  }
}

void SetCommandLine(int argc, const char* const* argv) {
  console.arg_count = argc;
  console.arg_values = argv;
}

namespace {

// A parameter is a string of at most 255 characters; a longer run keeps its
// first 255, as an assignment to such a string does.
constexpr std::size_t kMaxParamChars = 255;

// Walks the parameters in order, counting them into count, and returns
// parameter n (1-based) as soon as it is found; with any other n it runs to
// the end and returns an empty text. The parameters are found in the
// arguments one by one: the blank that joins two arguments separates
// parameters anyway, so no parameter runs from one argument into the next
// and the joined line need not be built. One pass over the arguments
// whatever n is, so even a huge argument list is counted at once.
std::string_view WalkParams(int n, int& count) {
  count = 0;
  for (int a = 1; a < console.arg_count; ++a) {
    const char* text = console.arg_values[a];
    std::size_t k = 0;
    while (text[k] != '\0') {
      while (text[k] != '\0' && IsSeparator(static_cast<unsigned char>(text[k]))) ++k;
      const std::size_t start = k;
      while (text[k] != '\0' && !IsSeparator(static_cast<unsigned char>(text[k]))) ++k;
      if (k == start) continue;
      if (++count == n) return std::string_view(text + start, k - start < kMaxParamChars ? k - start : kMaxParamChars);
    }
  }
  return {};
}

}  // namespace

std::string_view ParamStr(int n) {
  int count = 0;
  return WalkParams(n, count);
}

int ParamCount() {
  int count = 0;
  WalkParams(0, count);
  return count;
}

}  // namespace orlax::epoch
