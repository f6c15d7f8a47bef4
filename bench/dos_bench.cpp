// The file services' costs, each comparison run interleaved in one process
// and reported as a ratio of medians (bench/paired.h): a directory search
// over 1,000 and 10,000 files (the time per entry should stay flat, growth
// at most 1.2), a 64 MiB copy through the services (as the copier copies,
// and in block transfers alone) beside `cp` of the same file, a 24 MiB file
// read and copied from a FAT16 disk image and 200 small files read from a
// FAT12 one, each beside the same from a directory disk (the image at most
// 1.2 times the directory).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "common/checked_io.h"
#include "install/dos/dos.h"

namespace {

namespace fs = std::filesystem;
using namespace orlax::dos;
using orlax::bench::Paired;
using orlax::bench::Remember;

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
  std::snprintf(name, sizeof name, "files%c%d", letter, count);
  if (fs::exists(Space().base / name)) return;
  Space().AddDisk(letter, name);
  for (int i = 0; i < count; ++i) {
    char file[16];
    std::snprintf(file, sizeof file, "f%d.dat", i);
    std::ofstream(Space().base / name / file);
  }
}

// Walks a search of every entry of the disk in letter; false when it did not
// return count entries.
bool SearchAll(char letter, int count) {
  const char path[] = {letter, ':', '\\', '*', '.', '*', '\0'};
  SearchRec rec;
  int found = 0;
  for (int code = FindFirst(path, kAttrAnyFile, rec); code == 0; code = FindNext(rec)) ++found;
  benchmark::DoNotOptimize(found);
  return found == count;
}

// The same walk asking every entry for its size, as a caller that needs it
// does: each file is then looked at, the look a search made for every entry
// before files were described from the directory alone.
bool SearchAllDescribed(char letter, int count) {
  const char path[] = {letter, ':', '\\', '*', '.', '*', '\0'};
  SearchRec rec;
  int found = 0;
  std::uint64_t bytes = 0;
  for (int code = FindFirst(path, kAttrAnyFile, rec); code == 0; code = FindNext(rec)) {
    bytes += EntrySize(rec);
    ++found;
  }
  benchmark::DoNotOptimize(bytes);
  return found == count;
}

// The search disk in letter changed on the host (a file made and removed),
// so that the next search reads it afresh.
void Touch(char letter, int count) {
  char name[16];
  std::snprintf(name, sizeof name, "files%c%d", letter, count);
  const fs::path scratch = Space().base / name / "touch.tmp";
  std::ofstream(scratch).put('x');
  fs::remove(scratch);
}

// Sides 0 and 1: searches of an unchanged directory (drives K: and M:),
// whose listing is kept; sides 2 and 3: the same on drives L: and N:, whose
// directories change before every search and are read afresh; sides 4 and
// 5: the searches of K: and M: asking every entry for its size.
void BM_SearchPerEntry(benchmark::State& state) {
  EnsureSearchDisk('K', 1000);
  EnsureSearchDisk('M', 10000);
  EnsureSearchDisk('L', 1000);
  EnsureSearchDisk('N', 10000);
  Paired paired(6);
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      if (!paired.Run(0, [] { return SearchAll('K', 1000); })) state.SkipWithError("the search missed entries");
      if (!paired.Run(1, [] { return SearchAll('M', 10000); })) state.SkipWithError("the search missed entries");
      Touch('L', 1000);
      if (!paired.Run(2, [] { return SearchAll('L', 1000); })) state.SkipWithError("the search missed entries");
      Touch('N', 10000);
      if (!paired.Run(3, [] { return SearchAll('N', 10000); })) state.SkipWithError("the search missed entries");
      if (!paired.Run(4, [] { return SearchAllDescribed('K', 1000); }))
        state.SkipWithError("the search missed entries");
      if (!paired.Run(5, [] { return SearchAllDescribed('M', 10000); })) {
        state.SkipWithError("the search missed entries");
      }
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  const double kept_1000 = paired.MedianOf(0, 1000) * 1e9;
  const double kept_10000 = paired.MedianOf(1, 10000) * 1e9;
  const double fresh_1000 = paired.MedianOf(2, 1000) * 1e9;
  const double fresh_10000 = paired.MedianOf(3, 10000) * 1e9;
  state.counters["ns_per_entry_1000"] = kept_1000;
  state.counters["ns_per_entry_10000"] = kept_10000;
  state.counters["fresh_ns_per_entry_1000"] = fresh_1000;
  state.counters["fresh_ns_per_entry_10000"] = fresh_10000;
  Remember(state, "growth", kept_10000 / kept_1000,
           "search cost per entry at 10000 / at 1000 entries, directory unchanged (target at most 1.2)");
  Remember(state, "growth_fresh", fresh_10000 / fresh_1000,
           "the same with the directory read afresh for each search (target at most 1.2)");
  const double described_10000 = paired.MedianOf(5, 10000) * 1e9;
  state.counters["described_ns_per_entry_10000"] = described_10000;
  Remember(state, "described_growth", described_10000 / (paired.MedianOf(4, 1000) * 1e9),
           "the same with every entry's size asked for");
  Remember(state, "described_ratio", described_10000 / kept_10000,
           "search with every entry's size asked for / search alone, 10000 entries (the look no longer made)");
}
BENCHMARK(BM_SearchPerEntry)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// A copy as the copier makes it: open, create, CopyRest (the system's copy
// between two host files, blocks otherwise), close. False when it left a
// code pending.
bool CopyFile(const char* from, const char* to) {
  static char buffer[kCopyBlock];
  File in;
  File out;
  OpenRead(in, from);
  Create(out, to);
  CopyRest(in, out, buffer, kCopyBlock);
  Close(in);
  Close(out);
  return orlax::IoResult() == 0;
}

// The same with the block transfers alone: read a block, write what was
// read, until a read comes back empty or a write comes back short.
bool CopyFileInBlocks(const char* from, const char* to) {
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

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Both copies go to a new file, removed outside the timing: overwriting the
// last one would time the file system's flush of a file emptied and written
// again, not the copy.
void BM_CopyVsCp(benchmark::State& state) {
  EnsureCopySource();
  const fs::path dir = Space().base / "copy";
  const std::string cp = "cp '" + (dir / "big.dat").string() + "' '" + (dir / "cpcopy.dat").string() + "'";
  Paired paired(3);
  for (auto _ : state) {
    fs::remove(dir / "DOSCOPY.DAT");
    fs::remove(dir / "cpcopy.dat");
    fs::remove(dir / "BLKCOPY.DAT");
    if (!paired.Run(0, [] { return CopyFile("C:\\BIG.DAT", "C:\\DOSCOPY.DAT"); })) state.SkipWithError("copy failed");
    if (!paired.Run(1, [&] { return Shell(cp); })) state.SkipWithError("cp failed");
    if (!paired.Run(2, [] { return CopyFileInBlocks("C:\\BIG.DAT", "C:\\BLKCOPY.DAT"); })) {
      state.SkipWithError("copy failed");
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  state.counters["services_ms"] = paired.MedianOf(0) * 1e3;
  state.counters["cp_ms"] = paired.MedianOf(1) * 1e3;
  state.counters["blocks_ms"] = paired.MedianOf(2) * 1e3;
  Remember(state, "ratio", paired.MedianOf(0) / paired.MedianOf(1), "64 MiB copied as the copier copies / cp");
  Remember(state, "ratio_blocks", paired.MedianOf(2) / paired.MedianOf(1), "64 MiB in 16384-byte block transfers / cp");
}
BENCHMARK(BM_CopyVsCp)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- A disk image beside a directory disk -----------------------------------

constexpr std::size_t kImageFileBytes = 24u << 20;

// Writes the file from anew as to, in pieces of kPieceBytes, as the
// directory disk's file is written; false when it cannot.
constexpr std::size_t kPieceBytes = 1 << 20;
bool WriteAgainInPieces(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::vector<char> piece(kPieceBytes);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    out.write(piece.data(), in.gcount());
  }
  return in.eof() && static_cast<bool>(out.flush());
}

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
    std::vector<char> block(kPieceBytes);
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
  // directory disk's file, written in pieces of 1 MiB (cat's pieces of
  // 128 KiB are still slower to read back): the image is written again in
  // the same pieces as that file, so that both files are held alike and only
  // the services are compared. Drive F: keeps the image as mcopy wrote it,
  // for the figure a freshly made image gives.
  std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -F 16 -n 1IMAGE -C '" + made_image.string() +
                     "' 32768 >/dev/null && MTOOLS_NO_VFAT=1 mcopy -i '" + made_image.string() + "' '" +
                     (dir_disk / "BIG.DAT").string() + "' ::BIG.DAT";
  if (std::system(make.c_str()) != 0 || !WriteAgainInPieces(made_image, image)) return false;
  fs::create_symlink(dir_disk, Space().base / "drives" / "D");
  fs::create_symlink(image, Space().base / "drives" / "E");
  fs::create_symlink(made_image, Space().base / "drives" / "F");
  if (StartDrives((Space().base / "drives").c_str(), nullptr) != DrivesStart::kOk) return false;
  made = 1;
  return true;
}

// Reads BIG.DAT whole in 16384-byte blocks from drive.
bool ReadWhole(char drive) {
  static char buffer[kCopyBlock];
  const char path[] = {drive, ':', '\\', 'B', 'I', 'G', '.', 'D', 'A', 'T', '\0'};
  File in;
  OpenRead(in, path);
  std::size_t total = 0;
  std::uint16_t got = 0;
  do {
    BlockRead(in, buffer, kCopyBlock, &got);
    total += got;
  } while (got != 0);
  Close(in);
  return orlax::IoResult() == 0 && total == kImageFileBytes;
}

// Sides: the directory disk D:, the image E: (written again in pieces) and
// the image F: as mcopy wrote it.
constexpr char kPairDrives[] = {'D', 'E', 'F'};

void BM_ImageVsDirectoryRead(benchmark::State& state) {
  if (!EnsureImagePair()) {
    state.SkipWithError("mkfs.fat or mcopy failed");
    return;
  }
  Paired paired(3);
  for (auto _ : state) {
    for (int side = 0; side < 3; ++side) {
      if (!paired.Run(side, [&] { return ReadWhole(kPairDrives[side]); })) state.SkipWithError("the read failed");
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  state.counters["directory_ms"] = paired.MedianOf(0) * 1e3;
  state.counters["image_ms"] = paired.MedianOf(1) * 1e3;
  Remember(state, "ratio", paired.MedianOf(1) / paired.MedianOf(0),
           "reading 24 MiB from an image / from a directory disk (target at most 1.2)");
  Remember(state, "ratio_mcopy", paired.MedianOf(2) / paired.MedianOf(0),
           "the same from the image as mcopy wrote it / from a directory disk");
}
BENCHMARK(BM_ImageVsDirectoryRead)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// The copier's loop from each drive onto the directory disk D:.
void BM_ImageVsDirectoryCopy(benchmark::State& state) {
  if (!EnsureImagePair()) {
    state.SkipWithError("mkfs.fat or mcopy failed");
    return;
  }
  const fs::path target = Space().base / "dirdisk" / "COPY.DAT";
  Paired paired(2);
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      fs::remove(target);
      const char from[] = {kPairDrives[side], ':', '\\', 'B', 'I', 'G', '.', 'D', 'A', 'T', '\0'};
      if (!paired.Run(side, [&] { return CopyFile(from, "D:\\COPY.DAT"); })) state.SkipWithError("the copy failed");
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  Remember(state, "ratio", paired.MedianOf(1) / paired.MedianOf(0),
           "copying 24 MiB from an image / from a directory disk");
}
BENCHMARK(BM_ImageVsDirectoryCopy)->Iterations(11)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Many small files, from an image and from a directory disk -------------

constexpr int kSmallFiles = 200;

// Drive G: a directory disk and drive H: a 1.44 MiB FAT12 image (written
// again in pieces, as E: is), each holding the same kSmallFiles files of 1
// to 6 KiB; total their bytes. Made on first use.
bool EnsureSmallFilesPair(std::size_t& total) {
  static int made = 0;  // 1 made, -1 failed
  static std::size_t bytes = 0;
  total = bytes;
  if (made != 0) return made > 0;
  made = -1;
  const fs::path dir_disk = Space().base / "smalldir";
  fs::create_directories(dir_disk);
  for (int i = 0; i < kSmallFiles; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.DAT", i);
    std::string data(1024 + static_cast<std::size_t>(i % 6) * 1024, '\0');
    for (std::size_t b = 0; b < data.size(); ++b) data[b] = static_cast<char>(b * 7 + static_cast<std::size_t>(i));
    std::ofstream(dir_disk / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    bytes += data.size();
  }
  const fs::path made_image = Space().base / "small-made.img";
  const fs::path image = Space().base / "small.img";
  const std::string make = "PATH=\"$PATH:/usr/sbin:/sbin\" mkfs.fat -n 1SMALL -C '" + made_image.string() +
                           "' 1440 >/dev/null && MTOOLS_NO_VFAT=1 mcopy -i '" + made_image.string() + "' '" +
                           dir_disk.string() + "'/*.DAT ::";
  if (std::system(make.c_str()) != 0 || !WriteAgainInPieces(made_image, image)) return false;
  fs::create_symlink(dir_disk, Space().base / "drives" / "G");
  fs::create_symlink(image, Space().base / "drives" / "H");
  if (StartDrives((Space().base / "drives").c_str(), nullptr) != DrivesStart::kOk) return false;
  made = 1;
  total = bytes;
  return true;
}

// Reads every file (no label, no directory) of drive's root whole, in
// 16384-byte blocks, as the copier finds and opens them; false unless count
// files of total bytes came.
bool ReadEveryFile(char drive, int count, std::size_t total) {
  static char buffer[kCopyBlock];
  const char mask[] = {drive, ':', '\\', '*', '.', '*', '\0'};
  SearchRec rec;
  int files = 0;
  std::size_t bytes = 0;
  for (int code = FindFirst(mask, 0, rec); code == 0; code = FindNext(rec)) {
    char path[16];
    const std::string_view name = rec.name.view();
    std::snprintf(path, sizeof path, "%c:%.*s", drive, static_cast<int>(name.size()), name.data());
    File in;
    OpenRead(in, path);
    std::uint16_t got = 0;
    do {
      BlockRead(in, buffer, kCopyBlock, &got);
      bytes += got;
    } while (got != 0);
    Close(in);
    ++files;
  }
  return orlax::IoResult() == 0 && files == count && bytes == total;
}

void BM_ImageVsDirectoryManyFiles(benchmark::State& state) {
  std::size_t total = 0;
  if (!EnsureSmallFilesPair(total)) {
    state.SkipWithError("mkfs.fat or mcopy failed");
    return;
  }
  constexpr char kDrives[] = {'G', 'H'};
  Paired paired(2);
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      if (!paired.Run(side, [&] { return ReadEveryFile(kDrives[side], kSmallFiles, total); })) {
        state.SkipWithError("the reads failed");
      }
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  state.counters["directory_us_per_file"] = paired.MedianOf(0, kSmallFiles) * 1e6;
  state.counters["image_us_per_file"] = paired.MedianOf(1, kSmallFiles) * 1e6;
  Remember(state, "ratio", paired.MedianOf(1) / paired.MedianOf(0),
           "reading every one of 200 small files from an image / from a directory disk (target at most 1.2)");
}
BENCHMARK(BM_ImageVsDirectoryManyFiles)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return orlax::bench::RunAndSummarise(argc, argv); }
