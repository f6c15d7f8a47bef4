// Runs orlax-install's command line and its check of the disks on the
// fuzzer's bytes: the arguments read by ParseCommandLine, then (for a
// command line that would run) the overlap of the hard disk and drives
// with the disks, and CheckDisks over disks made in a temporary folder,
// with the check's table as the front end prints it.
//
// The input is the arguments, cut at every NUL, up to the first line
// "@<word> <name>"; the sections after it make the disks:
//   @disk NAME    a directory disk disks/NAME, its ".label" the body
//                 (none when the body is empty); later files go onto it
//   @stack NAME   a directory disks/NAME whose ".stack" is the body (each
//                 line a name in it: slashes and ".." dropped)
//   @file PATH    a file of the last disk, its bytes the body
//   @dir PATH     a directory of the last disk
//   @link PATH    a link on the last disk to disks/<body's first line>
//   @image NAME   a disk image disks/NAME, its bytes the body
//   @fifo NAME    a named pipe disks/NAME (no disk at all)
// Every disk named on the command line is taken below disks/, the hard
// disk below hd/ and the drives below drive/, their names made host names
// (no "..", nothing absolute): the check reads only what the folder holds.
//
// Checked besides the sanitizers: the command line's outcome is whole
// (options of a run name a disk, drives have letters other than A and C,
// each once); the check reports every disk given, once; a disk number
// matches its label's first character; a disk without a label has a
// problem, and every problem is refused; with --order label the numbers
// ascend; disks the check accepts make one whole set, its first disk
// first; the check's table has a line for each disk (two for each when a
// line would not fit), no line wider than 80 columns, and holds nothing a
// terminal acts on; the folder is as it was (the check wrote nothing,
// left its scratch directory empty) and no file was left open but the
// drive table the file services hold until the next one.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/temp_folder.h"
#include "install_cli/install_cli.h"

namespace {

namespace fs = std::filesystem;
namespace cli = orlax::install_cli;
using fuzz_support::Check;
using fuzz_support::ConfinedStack;
using fuzz_support::FirstLine;
using fuzz_support::HostName;
using fuzz_support::HostPath;
using fuzz_support::kMaxSections;
using fuzz_support::LinkOf;
using fuzz_support::TakeSection;
using fuzz_support::WriteBytes;

void MakeDisks(const fs::path& disks, std::string_view sections) {
  fs::path disk;  // the last disk made
  std::error_code ignored;
  int count = 0;
  while (!sections.empty() && count < kMaxSections) {
    ++count;
    const auto [word, name, body] = TakeSection(sections);
    if (word == "disk" || word == "stack") {
      disk = disks / HostName(name, count);
      fs::create_directories(disk, ignored);
      if (word == "stack") {
        WriteBytes(disk / ".stack", ConfinedStack(body));
      } else if (!body.empty()) {
        WriteBytes(disk / ".label", body);
      }
    } else if (word == "file" && !disk.empty()) {
      WriteBytes(disk / HostPath(name, count), body);
    } else if (word == "dir" && !disk.empty()) {
      fs::create_directories(disk / HostPath(name, count), ignored);
    } else if (word == "link" && !disk.empty()) {
      const fs::path link = disk / HostPath(name, count);
      fs::create_directories(link.parent_path(), ignored);
      fs::create_symlink(disks / HostPath(FirstLine(body), count), link, ignored);
    } else if (word == "image") {
      WriteBytes(disks / HostName(name, count), body);
    } else if (word == "fifo") {
      ::mkfifo((disks / HostName(name, count)).c_str(), 0600);
    }
  }
}

// Every entry below root, not following links, with what it is and its
// size: what the check must leave as it found it.
std::map<std::string, std::uintmax_t> Tree(const fs::path& root) {
  std::map<std::string, std::uintmax_t> tree;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    std::uintmax_t size = static_cast<std::uintmax_t>(status.type());
    if (status.type() == fs::file_type::regular) size += it->file_size() << 4;
    tree[it->path().string()] = size;
  }
  return tree;
}

// The command line's outcome, whole.
void CheckParsed(cli::Parsed parsed, const cli::Options& options, const std::string& error) {
  if (parsed == cli::Parsed::kUsage) {
    Check(!error.empty());
    return;
  }
  if (parsed != cli::Parsed::kRun) return;
  Check(!options.disks.empty());
  std::set<char> letters;
  for (const cli::ExtraDrive& drive : options.drives) {
    Check(drive.letter >= 'b' && drive.letter <= 'z' && drive.letter != 'c');
    Check(letters.insert(drive.letter).second);
    Check(!drive.path.empty());
  }
}

void CheckResult(const cli::CheckResult& result, const std::vector<std::string>& disks, cli::DiskOrder order) {
  Check(result.scratch_error.empty());
  Check(result.disks.size() == disks.size());
  std::multiset<std::string> given(disks.begin(), disks.end());
  std::multiset<std::string> reported;
  for (const cli::DiskReport& disk : result.disks) reported.insert(disk.path);
  Check(given == reported);

  for (const cli::DiskReport& disk : result.disks) {
    Check(disk.number >= 0 && disk.number <= 7);
    if (disk.number != 0) Check(!disk.label.empty() && disk.label[0] == '0' + disk.number);
    if (!disk.readable || disk.label.empty() || disk.number == 0) Check(!disk.problem.empty());
    if (!disk.problem.empty()) {
      Check(std::find(result.refusals.begin(), result.refusals.end(), disk.problem) != result.refusals.end());
    }
  }
  if (order == cli::DiskOrder::kLabel) {
    const auto rank = [](const cli::DiskReport& d) { return d.number == 0 ? 8 : d.number; };
    for (std::size_t k = 1; k < result.disks.size(); ++k) Check(rank(result.disks[k - 1]) <= rank(result.disks[k]));
  }
  if (result.refusals.empty()) {
    // One whole set, each disk once, its lowest number first.
    const int first = result.disks.front().number;
    std::set<int> numbers;
    for (const cli::DiskReport& disk : result.disks) {
      Check(cli::SetName(disk.number) == cli::SetName(first));
      Check(numbers.insert(disk.number).second);
      Check(disk.number >= first);
    }
    Check(static_cast<int>(numbers.size()) == cli::SetSize(first));
  }
  const std::string table = cli::FormatCheckTable(result);
  Check(fuzz_support::ShownCleanly(table));
  // A line for each disk, or two when one would be wider than a terminal,
  // and none wider than its 80 columns.
  const auto lines = static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n'));
  Check(lines == result.disks.size() + 1 || lines == 2 * result.disks.size() + 2);
  Check(!table.empty() && table.back() == '\n');
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    Check(cli::DisplayWidth(std::string_view(table).substr(at, end - at)) <= 80);
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string_view line = bytes;
  std::string_view sections;
  if (bytes.substr(0, 1) == "@") {
    line = {};
    sections = bytes.substr(1);
  } else if (const std::size_t at = bytes.find("\n@"); at != std::string_view::npos) {
    line = bytes.substr(0, at);
    sections = bytes.substr(at + 2);
  }

  const std::vector<std::string> args = fuzz_support::Arguments(line, 64);
  cli::Options options;
  std::string error;
  const cli::Parsed parsed = cli::ParseCommandLine(args, options, error);
  CheckParsed(parsed, options, error);
  if (parsed == cli::Parsed::kHelp) Check(cli::HelpText().size() > 0);
  if (parsed == cli::Parsed::kVersion) Check(cli::VersionText().size() > 0);
  if (parsed != cli::Parsed::kRun) return 0;

  const fuzz_support::TempFolder folder("install-cli-fuzz");
  const fs::path& root = folder.path();
  const fs::path scratch = root / "scratch";
  fs::create_directories(root / "disks");
  fs::create_directories(scratch);
  MakeDisks(root / "disks", sections);

  std::vector<std::string> disks;
  for (std::size_t k = 0; k < options.disks.size(); ++k) {
    disks.push_back((root / "disks" / HostPath(options.disks[k], static_cast<int>(k))).string());
  }
  const std::string hd = options.hd.empty() ? std::string() : (root / "hd" / HostPath(options.hd, 0)).string();
  std::vector<cli::ExtraDrive> drives = options.drives;
  for (cli::ExtraDrive& drive : drives) drive.path = (root / "drive" / HostPath(drive.path, drive.letter)).string();

  const auto tree_before = Tree(root);
  const std::set<int> open_before = fuzz_support::OpenDescriptors();
  const std::string overlap = cli::OverlapProblem(disks, hd, drives);
  Check(fuzz_support::ShownCleanly(cli::Shown(overlap)));
  const cli::CheckResult result = cli::CheckDisks(disks, options.order, scratch.string());
  CheckResult(result, disks, options.order);
  // Nothing left open but the file services' drive table, which they hold
  // until the next is started (the one before is closed then).
  for (int fd : fuzz_support::OpenDescriptors()) {
    if (open_before.count(fd) == 0) Check(LinkOf(fd) == (scratch / "drives").string() + " (deleted)");
  }
  const auto tree_after = Tree(root);
  Check(tree_after == tree_before);
  return 0;
}
