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

// Output waiting to be written to standard output.
char out_buffer[4096];
std::size_t out_count = 0;
bool out_is_terminal = false;

// Output taken into memory instead of standard output: out_memory holds
// out_memory_count bytes of at most out_memory_capacity; more is dropped.
char* out_memory = nullptr;
std::size_t out_memory_capacity = 0;
std::size_t out_memory_count = 0;

// Input: the bytes not yet consumed are in_data[in_pos..in_len). Read from
// standard input into in_storage, or taken from memory.
constexpr std::size_t kReadChunk = 1024;
char in_raw[kReadChunk];
char in_storage[2 * kReadChunk];  // a terminal's LF becomes CR LF
const char* in_data = in_storage;
std::size_t in_len = 0;
std::size_t in_pos = 0;
bool in_is_terminal = false;
bool in_from_memory = false;
bool in_ended = false;  // the end of the input was seen; nothing more is read

// The command line.
int arg_count = 0;
const char* const* arg_values = nullptr;

bool WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Writes the buffer out whatever is pending: what is in it belongs to write
// statements that have already succeeded. A failed write drops the buffer,
// so a later flush does not try the same bytes again.
bool SendBuffer() {
  if (out_memory != nullptr) {
    for (std::size_t k = 0; k < out_count && out_memory_count < out_memory_capacity; ++k) {
      out_memory[out_memory_count++] = out_buffer[k];
    }
    out_count = 0;
    return true;
  }
  const bool ok = WriteAll(out_buffer, out_count);
  out_count = 0;
  return ok;
}

void Put(std::string_view text) {
  if (IoPending()) return;
  for (char c : text) {
    if (out_count == sizeof out_buffer && !SendBuffer()) {
      SetIoFailure(kFailedWrite);
      return;
    }
    out_buffer[out_count++] = c;
  }
  if (out_is_terminal && !SendBuffer()) SetIoFailure(kFailedWrite);
}

// The closing step of the run-time error report.
void CloseConsole() { SendBuffer(); }

// Brings more input into the buffer; false at the end of the input or on a
// failure (then with a code pending). Output is sent first, so a prompt is
// on the screen before the program waits.
bool Fill() {
  if (in_ended || in_from_memory) {
    in_ended = true;
    return false;
  }
  if (out_count > 0 && !SendBuffer()) {
    SetIoFailure(kFailedWrite);
    return false;
  }
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, in_raw, sizeof in_raw);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    SetIoFailure(kFailedRead);
    return false;
  }
  if (got == 0) {
    // A terminal could deliver more after its end-of-file key; the input
    // has ended all the same, as it has for a file.
    in_ended = true;
    return false;
  }
  std::size_t n = 0;
  for (ssize_t k = 0; k < got; ++k) {
    if (in_is_terminal && in_raw[k] == '\n') in_storage[n++] = '\r';
    in_storage[n++] = in_raw[k];
  }
  in_data = in_storage;
  in_len = n;
  in_pos = 0;
  return true;
}

// The next input byte (0..255) without consuming it, or -1 at the end of
// the input or on a failure.
int Peek() {
  if (in_pos == in_len && !Fill()) return -1;
  return static_cast<unsigned char>(in_data[in_pos]);
}

bool IsSeparator(unsigned char c) { return c <= 0x20; }

}  // namespace

void StartConsole() {
  out_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  in_is_terminal = ::isatty(STDIN_FILENO) == 1;
  std::signal(SIGPIPE, SIG_IGN);
  SetCloseStandardIo(CloseConsole);
}

void UseMemoryInput(std::string_view bytes) {
  in_data = bytes.data();
  in_len = bytes.size();
  in_pos = 0;
  in_from_memory = true;
  in_ended = false;
}

void UseMemoryOutput(char* buffer, std::size_t capacity) {
  out_memory = buffer;
  out_memory_capacity = capacity;
  out_memory_count = 0;
  out_count = 0;
}

std::size_t MemoryOutputLength() { return out_memory_count; }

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
    ++in_pos;
    c = Peek();
  }
  if (c < 0 || c == kEndOfInputChar) return 0.0L;

  char token[kMaxTokenChars];
  std::size_t length = 0;
  while (c >= 0 && !IsSeparator(static_cast<unsigned char>(c))) {
    if (length < sizeof token) token[length++] = static_cast<char>(c);
    ++in_pos;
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
    ++in_pos;
    if (c == '\r') {
      if (Peek() == '\n') ++in_pos;
      return;
    }
  }
}

void SetCommandLine(int argc, const char* const* argv) {
  arg_count = argc;
  arg_values = argv;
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
  for (int a = 1; a < arg_count; ++a) {
    const char* text = arg_values[a];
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
