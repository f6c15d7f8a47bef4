// The file services' costs: a directory search over 1,000 and 10,000 files
// (the time per entry should stay flat), a 64 MiB copy in 16384-byte blocks
// through the services beside `cp` of the same file, and a 24 MiB file read
// and copied from a FAT16 disk image beside the same from a directory disk
// (the image should cost at most half as much again).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/checked_io.h"
#include "install/dos/dos.h"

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
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SearchAll)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void EnsureCopySource() {
  fs::path source = Space().base / "copy" / "big.dat";
  if (fs::exists(source)) return;
  Space().AddDisk('C', "copy");
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
  std::ofstream out(source, std::ios::binary);
  for (std::size_t done = 0; done < kCopyBytes; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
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
// back empty or a write comes back short. False when it left a code pending.
bool CopyFile(const char* from, const char* to) {
  static char buffer[kCopyBlock];
  File in;
  File out;
  OpenRead(in, from);
  Create(out, to);
  std::uint16_t got = 0;
  std::uint16_t put = 0;
  do {
    BlockRead(in, buffer, kCopyBlock, &got);
    BlockWrite(out, buffer, got, &put);
  } while (got != 0 && put == got);
  Close(in);
  Close(out);
  return orlax::IoResult() == 0;
}

void BM_CopyThroughServices(benchmark::State& state) {
  EnsureCopySource();
  fs::path target = Space().base / "copy" / "DOSCOPY.DAT";
  for (auto _ : state) {
    RemoveUntimed(state, target);
    if (!CopyFile("C:\\BIG.DAT", "C:\\DOSCOPY.DAT")) state.SkipWithError("the copy failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kCopyBytes));
}
BENCHMARK(BM_CopyThroughServices)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---- A disk image beside a directory disk -----------------------------------

constexpr std::size_t kImageFileBytes = 24u << 20;

// Drive D: a directory disk and drives E: and F: a 32 MiB FAT16 image, each
// holding the same 24 MiB file BIG.DAT, made on first use with mkfs.fat and
// mcopy.
bool EnsureImagePair() {
  static int made = 0;  // 1 made, -1 failed
  if (made != 0) return made > 0;
  made = -1;
  fs::path dir_disk = Space().base / "dirdisk";
  fs::create_directories(dir_disk);
  {
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 3);
    std::ofstream out(dir_disk / "BIG.DAT", std::ios::binary);
    for (std::size_t done = 0; done < kImageFileBytes; done += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  fs::path image = Space().base / "disk.img";
  fs::path made_image = Space().base / "made.img";
  // mcopy writes the image in small pieces, and the host's page cache then
  // holds it in small pages that are markedly slower to read back than the
  // directory disk's file, written in large pieces: the image is written
  // again with cat so that both files are held alike and only the services
  // are compared. Drive F: keeps the image as mcopy wrote it, for the figure
  // a freshly made image gives.
  std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -F 16 -n 1IMAGE -C '" + made_image.string() +
                     "' 32768 >/dev/null && MTOOLS_NO_VFAT=1 mcopy -i '" + made_image.string() + "' '" +
                     (dir_disk / "BIG.DAT").string() + "' ::BIG.DAT && cat '" + made_image.string() + "' > '" +
                     image.string() + "'";
  if (std::system(make.c_str()) != 0) return false;
  fs::create_symlink(dir_disk, Space().base / "drives" / "D");
  fs::create_symlink(image, Space().base / "drives" / "E");
  fs::create_symlink(made_image, Space().base / "drives" / "F");
  if (StartDrives((Space().base / "drives").c_str(), nullptr) != DrivesStart::kOk) return false;
  made = 1;
  return true;
}

const char* DriveLabel(std::int64_t drive) {
  return drive == 'D' ? "directory disk" : drive == 'E' ? "image" : "image as mcopy wrote it";
}

// Reads BIG.DAT whole in 16384-byte blocks from drive range(0).
void BM_ReadWhole(benchmark::State& state) {
  if (!EnsureImagePair()) {
    state.SkipWithError("mkfs.fat or mcopy failed");
    return;
  }
  static char buffer[kCopyBlock];
  const char path[] = {static_cast<char>(state.range(0)), ':', '\\', 'B', 'I', 'G', '.', 'D', 'A', 'T', '\0'};
  for (auto _ : state) {
    File in;
    OpenRead(in, path);
    std::size_t total = 0;
    std::uint16_t got = 0;
    do {
      BlockRead(in, buffer, kCopyBlock, &got);
      total += got;
    } while (got != 0);
    Close(in);
    if (orlax::IoResult() != 0 || total != kImageFileBytes) state.SkipWithError("the read failed");
  }
  state.SetLabel(DriveLabel(state.range(0)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageFileBytes));
}
BENCHMARK(BM_ReadWhole)->Arg('D')->Arg('E')->Arg('F')->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The copier's loop from drive range(0) onto the directory disk D:.
void BM_CopyToDirectoryDisk(benchmark::State& state) {
  if (!EnsureImagePair()) {
    state.SkipWithError("mkfs.fat or mcopy failed");
    return;
  }
  const char path[] = {static_cast<char>(state.range(0)), ':', '\\', 'B', 'I', 'G', '.', 'D', 'A', 'T', '\0'};
  fs::path target = Space().base / "dirdisk" / "COPY.DAT";
  for (auto _ : state) {
    RemoveUntimed(state, target);
    if (!CopyFile(path, "D:\\COPY.DAT")) state.SkipWithError("the copy failed");
  }
  state.SetLabel(std::string("from the ") + DriveLabel(state.range(0)));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageFileBytes));
}
BENCHMARK(BM_CopyToDirectoryDisk)
    ->Arg('D')
    ->Arg('E')
    ->Arg('F')
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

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
