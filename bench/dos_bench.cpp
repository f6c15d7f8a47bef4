// The file services' costs: a directory search over 1,000 and 10,000 files
// (the time per entry should stay flat), and a 64 MiB copy in 16384-byte
// blocks through the services beside `cp` of the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "install/dos.h"

namespace {

namespace fs = std::filesystem;
using namespace orlax::dos;

constexpr std::uint16_t kCopyBlock = 16384;
constexpr std::size_t kCopyBytes = 64u << 20;

// One drive table for the whole run: a disk per search size and one for the
// copy, made on first use and removed at the end.
struct Workspace {
  fs::path base;
  Workspace() {
    char pattern[] = "/tmp/orlax_dos_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    base = pattern;
    fs::create_directories(base / "drives");
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  void AddDisk(char letter, const std::string& name) {
    fs::create_directories(base / name);
    const char entry[] = {letter, '\0'};
    fs::create_symlink(base / name, base / "drives" / entry);
    if (StartDrives((base / "drives").c_str(), nullptr) != DrivesStart::kOk) std::abort();
  }
};

Workspace& Space() {
  static Workspace space;
  return space;
}

// A disk with count empty files named F0.DAT ... in drive letter.
void EnsureSearchDisk(char letter, int count) {
  char name[16];
  std::snprintf(name, sizeof name, "files%d", count);
  if (fs::exists(Space().base / name)) return;
  Space().AddDisk(letter, name);
  for (int i = 0; i < count; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "f%d.dat", i);
    std::ofstream(Space().base / name / file);
  }
}

void BM_SearchAll(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  char letter = count == 1000 ? 'K' : 'M';
  EnsureSearchDisk(letter, count);
  const char path[] = {letter, ':', '\\', '*', '.', '*', '\0'};
  for (auto _ : state) {
    SearchRec rec;
    int found = 0;
    for (int code = FindFirst(path, kAttrAnyFile, rec); code == 0; code = FindNext(rec)) ++found;
    if (found != count) state.SkipWithError("the search missed entries");
    benchmark::DoNotOptimize(found);
  }
  state.counters["per_entry"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void EnsureCopySource() {
  fs::path source = Space().base / "copy" / "big.dat";
  if (fs::exists(source)) return;
  Space().AddDisk('C', "copy");
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
  std::ofstream out(source, std::ios::binary);
  for (std::size_t done = 0; done < kCopyBytes; done += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// Both copies go to a new file: overwriting the last one would time the file
// system's flush of a file emptied and written again, not the copy.
void RemoveUntimed(benchmark::State& state, const fs::path& target) {
  state.PauseTiming();
  std::error_code ignored;
  fs::remove(target, ignored);
  state.ResumeTiming();
}

// The copier's loop: read a block, write what was read, until a read comes
// back empty or a write comes back short.
void BM_CopyThroughServices(benchmark::State& state) {
  EnsureCopySource();
  static char buffer[kCopyBlock];
  fs::path target = Space().base / "copy" / "DOSCOPY.DAT";
  for (auto _ : state) {
    RemoveUntimed(state, target);
    File in;
    File out;
    OpenRead(in, "C:\\BIG.DAT");
    Create(out, "C:\\DOSCOPY.DAT");
    std::uint16_t got = 0;
    std::uint16_t put = 0;
    do {
      BlockRead(in, buffer, kCopyBlock, &got);
      BlockWrite(out, buffer, got, &put);
    } while (got != 0 && put == got);
    Close(in);
    Close(out);
    if (orlax::IoResult() != 0) state.SkipWithError("the copy failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCopyBytes));
}
BENCHMARK(BM_CopyThroughServices)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_CopyWithCp(benchmark::State& state) {
  EnsureCopySource();
  std::string command = "cp '" + (Space().base / "copy" / "big.dat").string() + "' '" +
                        (Space().base / "copy" / "cpcopy.dat").string() + "'";
  fs::path target = Space().base / "copy" / "cpcopy.dat";
  for (auto _ : state) {
    RemoveUntimed(state, target);
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCopyBytes));
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
