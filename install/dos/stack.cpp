// A stack of disks in one drive: the ".stack" file that lists them.
//
// The file is read afresh at every look-up, like everything else about a
// drive; only the drive's place in its stack is kept (in drives.cpp).
// One disk a line, by an absolute path or one relative to the stack's
// directory; a line that is empty or blank, or whose first non-blank
// character is "#", lists nothing. Blanks at either end of a line are not part of the path, and a
// line may end in CR LF. The line "#!turns-by-itself" (a comment to any
// other reader) marks a stack that moves on to its next disk by itself at
// each disk question (drives.cpp).
#include <fcntl.h>

#include <cerrno>

#include "install/dos/disk.h"
#include "install/dos/host.h"

namespace orlax::dos::detail {
namespace {

constexpr const char* kStackFile = ".stack";
constexpr std::string_view kTurnsByItself = "#!turns-by-itself";
// A stack lists a handful of disks; a file larger than this is read only
// this far, and the lines after are not part of the stack.
constexpr std::size_t kStackFileLimit = 64 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

// Calls each(line) for every line of text, trimmed, in order.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    each(line);
  }
}

// Calls each(path) for every line of text that lists a disk, in order.
template <typename Each>
void ForEachListed(std::string_view text, Each each) {
  ForEachLine(text, [&](std::string_view line) {
    if (!line.empty() && line.front() != '#') each(line);
  });
}

// The text of the stack file open as fd, as far as kStackFileLimit: 0, or
// the DOS code of a failed read.
int ReadStackText(int fd, std::string& text) {
  text.resize(kStackFileLimit);
  std::size_t have = 0;
  int code = 0;
  while (have < text.size()) {
    long n = host::Read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      code = DosCode(errno, During::kRead);
      break;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  return code;
}

// What the text of a stack's list says: whether it turns by itself, how many
// disks it lists and, with at least one, the path of disk number index.
void ReadListed(std::string_view text, int index, StackRead& out) {
  ForEachLine(text,
              [&](std::string_view line) { out.turns_by_itself = out.turns_by_itself || line == kTurnsByItself; });
  ForEachListed(text, [&](std::string_view) { ++out.count; });
  if (out.count == 0) return;
  int wanted = index % out.count;
  int at = 0;
  ForEachListed(text, [&](std::string_view path) {
    if (at++ == wanted) out.path = path;
  });
}

}  // namespace

int ReadStack(int dir_fd, int index, StackRead& out) {
  out = StackRead();
  int fd = host::OpenBeneath(dir_fd, kStackFile, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // No ".stack" (or one that is not a file of the directory itself): the
    // directory is a disk.
    return LeadsNowhere(errno) ? 0 : DosCode(errno, During::kFile);
  }
  struct stat st {};
  if (host::Fstat(fd, &st) != 0) return CloseAfterFailure(fd, During::kFile);
  if (!S_ISREG(st.st_mode)) {
    host::Close(fd);
    return 0;
  }
  std::string text;
  int code = ReadStackText(fd, text);
  host::Close(fd);
  if (code != 0) return code;
  out.is_stack = true;
  ReadListed(text, index, out);
  return 0;
}

}  // namespace orlax::dos::detail
