// The copy of a whole disk set through the installer, against `cp` of the
// same files, side by side in one run.
//
// The set is one high-density disk (disk 7) holding 50 MiB in files that the
// file table's masks match, program files and object files alike. The
// installer's side runs the disk sequencing itself (the label, the file
// table, the copier with its 16384-byte transfers through the file services,
// the "Copying " lines on a detached screen); the other side is `cp` of the
// same files into the same two directories. Each timed run starts with empty
// destination directories (emptied outside the timing), the source files are
// in the page cache for both. At the end the ratio of the two mean times is
// printed; the target is at most 1.5.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/media.h"
#include "install/screen/screen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSetBytes = 50u << 20;

struct SetFile {
  const char* name;
  bool program;  // goes to the program directory, else to the objects directory
};

// Names the disk-7 rows take: orlax.*, *.i, *.ii, *.iii to the program
// directory; *.dso, *.rsm, *.olx, *.cmt, *.ast, epoch*.* to the objects one.
constexpr SetFile kFiles[] = {
    {"ORLAX.CFG", true},   {"ORLAX.OVL", true},   {"MAIN.I", true},     {"HELP.II", true},
    {"FONT.III", true},    {"NGC.DSO", false},    {"IC.DSO", false},    {"RINGS.RSM", false},
    {"LOCAL.OLX", false},  {"PERIOD.CMT", false}, {"LONG.CMT", false},  {"BELT.AST", false},
    {"TROJAN.AST", false}, {"NEAR.AST", false},   {"EPOCH.DAT", false}, {"EPOCH2.DAT", false},
};

struct Setup {
  fs::path root;
  fs::path disk;
  fs::path hd;
  std::vector<std::string> program_files;  // host paths on the disk
  std::vector<std::string> object_files;
};

Setup& TheSet() {
  static Setup setup = [] {
    Setup s;
    std::string pattern = (fs::temp_directory_path() / "orlax-install-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    s.root = pattern;
    s.disk = s.root / "disk7";
    s.hd = s.root / "hd";
    fs::create_directories(s.disk);
    fs::create_directories(s.hd / "ORLAX" / "OBJECTS");
    fs::create_directories(s.root / "drives");
    fs::create_directory_symlink(s.disk, s.root / "drives" / "a");
    fs::create_directory_symlink(s.hd, s.root / "drives" / "c");
    std::ofstream(s.disk / ".label") << "7BENCH\n";

    // Sizes from small to a few MiB, like a real set, adding up to 50 MiB.
    constexpr std::size_t kCount = sizeof kFiles / sizeof kFiles[0];
    std::vector<std::size_t> sizes(kCount);
    std::size_t total_weight = 0;
    for (std::size_t i = 0; i < kCount; ++i) total_weight += (sizes[i] = 1 + i % 5 * 3);
    std::size_t left = kSetBytes;
    for (std::size_t i = 0; i < kCount; ++i) {
      std::size_t size = i + 1 == kCount ? left : kSetBytes / total_weight * sizes[i];
      left -= size;
      std::string bytes(size, '\0');
      for (std::size_t b = 0; b < size; ++b) bytes[b] = static_cast<char>((b * 131 + i) & 0xFF);
      std::ofstream(s.disk / kFiles[i].name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
      (kFiles[i].program ? s.program_files : s.object_files).push_back((s.disk / kFiles[i].name).string());
    }
    return s;
  }();
  return setup;
}

void EmptyDestinations(const Setup& s) {
  for (const char* dir : {"ORLAX", "ORLAX/OBJECTS"}) {
    for (const auto& entry : fs::directory_iterator(s.hd / dir)) {
      if (entry.is_regular_file()) fs::remove(entry.path());
    }
  }
}

void CheckCopied(benchmark::State& state, const Setup& s) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(s.hd)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  if (total != kSetBytes) state.SkipWithError("the copy is not complete");
}

double installer_mean = 0;
double cp_mean = 0;

void BM_InstallerCopiesTheSet(benchmark::State& state) {
  Setup& s = TheSet();
  using namespace orlax;
  double sum = 0;
  for (auto _ : state) {
    EmptyDestinations(s);
    screen::StartDetached(80, 25);
    if (dos::StartDrives((s.root / "drives").c_str(), "/proc/self/exe") != dos::DrivesStart::kOk) std::abort();
    install::SourceDrive = "A:";
    install::ProgramDir = "c:\\orlax";
    install::ObjectsDir = "c:\\orlax\\objects";
    auto start = std::chrono::steady_clock::now();
    bool complete = install::CopyDiskSet();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!complete || IoPending()) state.SkipWithError("the installer did not copy the set");
    state.SetIterationTime(seconds);
    sum += seconds;
  }
  CheckCopied(state, s);
  installer_mean = sum / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSetBytes));
}

int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CpCopiesTheSameFiles(benchmark::State& state) {
  Setup& s = TheSet();
  std::vector<std::string> to_program = {"cp"};
  to_program.insert(to_program.end(), s.program_files.begin(), s.program_files.end());
  to_program.push_back((s.hd / "ORLAX").string());
  std::vector<std::string> to_objects = {"cp"};
  to_objects.insert(to_objects.end(), s.object_files.begin(), s.object_files.end());
  to_objects.push_back((s.hd / "ORLAX" / "OBJECTS").string());
  double sum = 0;
  for (auto _ : state) {
    EmptyDestinations(s);
    auto start = std::chrono::steady_clock::now();
    if (Spawn(to_program) != 0 || Spawn(to_objects) != 0) state.SkipWithError("cp failed");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    sum += seconds;
  }
  CheckCopied(state, s);
  cp_mean = sum / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSetBytes));
}

BENCHMARK(BM_InstallerCopiesTheSet)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CpCopiesTheSameFiles)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (installer_mean > 0 && cp_mean > 0) {
    std::printf("installer copy / cp: %.2f (target at most 1.50)\n", installer_mean / cp_mean);
  }
  std::error_code ignored;
  fs::remove_all(TheSet().root, ignored);
  return 0;
}
