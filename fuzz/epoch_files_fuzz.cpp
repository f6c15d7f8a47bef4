// Runs the whole of orlax-epoch with a command line of the fuzzer's bytes
// over several files, gzip files among them: the bytes up to the first
// 0xFF are the arguments (cut at every NUL), the pieces after it (cut at
// every 0xFF) the files' contents. Every operand is a file of a temporary
// folder in memory, named by the operand's bytes (made a host name): the
// first time a name comes up it takes the next piece, a piece "\xFE" makes
// it a directory, and a name past the last piece is a file that is not
// there. "-" is standard input, a memory file holding the next piece; "="
// names the output file itself. The rows go to a memory file, the
// messages to another.
//
// Checked besides the sanitizers: the exit status is 0, 1 or 2; --help and
// --version write their texts whole and nothing else; a usage error writes
// no output; a run that read every file to its end (status 0, or 1 without
// --strict) gives one output line for every input line (of a gzip file,
// every line zlib inflates), the last one with a line end exactly when the
// last input's has one; the messages hold nothing a terminal acts on.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cmdline/cmdline.h"
#include "epoch_cli/epoch_cli.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/gzip_reference.h"

namespace {

namespace fs = std::filesystem;
namespace cmdline = orlax::cmdline;
namespace epoch_cli = orlax::epoch_cli;
using fuzz_support::Check;
using fuzz_support::Contents;
using fuzz_support::Replace;

constexpr std::size_t kMaxArgs = 48;
constexpr std::size_t kMaxPieces = 16;

fs::path folder;

void WriteFile(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Check(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    Check(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A file's lines as the program reads them: a gzip file inflated.
std::string Lines(std::string_view file) {
  if (file.substr(0, 2) != "\x1f\x8b") return std::string(file);
  std::string inflated;
  Check(fuzz_support::Inflate(file, inflated));  // a damaged one ends in status 2
  return inflated;
}

std::size_t LineEnds(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory rather than a disk: /dev/shm where there is one.
  std::error_code error;
  const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "epoch-files-fuzz-XXXXXX").string();
  Check(::mkdtemp(pattern.data()) != nullptr);
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int input = fuzz_support::MemoryFile("orlax-epoch-stdin");
  static const int output = fuzz_support::MemoryFile("orlax-epoch-output");
  static const int messages = fuzz_support::MemoryFile("orlax-epoch-messages");

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = bytes.find('\xFF');
  const std::vector<std::string> given = fuzz_support::Arguments(bytes.substr(0, cut), kMaxArgs);
  std::vector<std::string_view> pieces;
  for (std::string_view rest = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
       pieces.size() < kMaxPieces;) {
    const std::size_t end = rest.find('\xFF');
    pieces.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
  }

  // The operands as the program's own reading finds them, made files of
  // the folder. A usage error stops the reading before any file is opened.
  std::vector<std::string> args{"orlax-epoch"};
  args.insert(args.end(), given.begin(), given.end());
  std::vector<const char*> view;
  for (const std::string& arg : args) view.push_back(arg.c_str());
  cmdline::Reader reader{epoch_cli::OptionTable(), static_cast<int>(view.size()), view.data()};
  char message[256];
  bool reading_failed = false;
  std::map<std::string, std::string_view> contents;  // the file of each name, in the order read
  std::set<std::string> made;
  std::string stdin_bytes;
  bool stdin_used = false;
  std::size_t next_piece = 0;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directory(folder);
  char output_path[64];
  std::snprintf(output_path, sizeof output_path, "/proc/self/fd/%d", output);
  for (;;) {
    const cmdline::Item item = cmdline::Next(reader, message, sizeof message);
    if (item.kind == cmdline::Kind::kEnd) break;
    if (item.kind == cmdline::Kind::kError) {
      reading_failed = true;
      break;
    }
    if (item.kind == cmdline::Kind::kOption) continue;
    std::string& arg = args[static_cast<std::size_t>(item.index)];
    if (arg == "-") {
      if (!stdin_used && next_piece < pieces.size()) stdin_bytes = pieces[next_piece++];
      stdin_used = true;
      continue;
    }
    if (arg == "=") {
      arg = output_path;
      continue;
    }
    const std::string name = fuzz_support::HostName(arg, item.index);
    arg = (folder / name).string();
    if (made.count(name) == 0 && next_piece < pieces.size()) {
      made.insert(name);
      const std::string_view piece = pieces[next_piece++];
      if (piece == "\xFE") {
        fs::create_directory(folder / name);
      } else {
        WriteFile(folder / name, piece);
        contents[name] = piece;
      }
    }
  }

  // What the program makes of its options, read from a copy (the reading
  // moves the operands to the front).
  std::vector<std::string> copy = args;
  std::vector<char*> copy_argv;
  for (std::string& arg : copy) copy_argv.push_back(arg.data());
  epoch_cli::Options parsed;
  const bool usage_error =
      !epoch_cli::ParseOptions(static_cast<int>(copy.size()), copy_argv.data(), parsed, message, sizeof message);
  Check(usage_error || !reading_failed);
  const bool help = !usage_error && parsed.help;
  const bool version = !usage_error && parsed.version;

  Replace(input, stdin_bytes);
  Replace(output, {});
  Replace(messages, {});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const int saved_in = ::dup(STDIN_FILENO);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  Check(saved_in >= 0 && saved_out >= 0 && saved_err >= 0);
  Check(::dup2(input, STDIN_FILENO) >= 0 && ::dup2(output, STDOUT_FILENO) >= 0 &&
        ::dup2(messages, STDERR_FILENO) >= 0);
  const int status = epoch_cli::RunEpochCli(static_cast<int>(args.size()), argv.data());
  Check(::dup2(saved_in, STDIN_FILENO) >= 0 && ::dup2(saved_out, STDOUT_FILENO) >= 0 &&
        ::dup2(saved_err, STDERR_FILENO) >= 0);
  ::close(saved_in);
  ::close(saved_out);
  ::close(saved_err);

  Check(status == 0 || status == 1 || status == 2);
  const std::string written = Contents(output);
  const std::string said = Contents(messages);
  Check(fuzz_support::ShownCleanly(said));
  if (usage_error) {
    Check(status == 2 && written.empty() && !said.empty());
    return 0;
  }
  if (help || version) {
    Check(status == 0 && said.empty());
    Check(written == (help ? epoch_cli::HelpText() : epoch_cli::VersionText()));
    return 0;
  }
  if (status == 2 || (parsed.strict && status == 1)) return 0;  // stopped, or some file not read
  // Every file was read whole, in the order of the command line (a file
  // named twice is read twice, standard input once).
  std::string all;
  bool stdin_read = false;
  for (int f = 0; f < parsed.file_count; ++f) {
    const std::string_view file = parsed.files[f];
    if (file == "-") {
      if (!stdin_read) all += Lines(stdin_bytes);
      stdin_read = true;
      continue;
    }
    const std::string name = fs::path(file).filename().string();
    const auto found = contents.find(name);
    Check(found != contents.end());  // a missing file or a directory ends in status 2
    all += Lines(found->second);
  }
  if (parsed.file_count == 0) all = Lines(stdin_bytes);
  Check(LineEnds(written) == LineEnds(all));
  Check(written.empty() == all.empty());
  if (!all.empty()) Check((written.back() == '\n') == (all.back() == '\n'));
  return 0;
}
