// Whole installations through the installer's own disk sequencing (the
// label, the file table, the copier and the file services, the "Copying "
// lines on a detached screen) against `cp -r` of the same files, the two
// sides interleaved in one process and compared by their medians.
//
// - Many small files: one high-density disk (disk 7) with 400, and one with
//   4,000, object files of 1 to 4 KiB, installed into empty directories. The
//   cost per file at 4,000 should be at most 1.3 times that at 400, and the
//   installation at most 3 times `cp -r`.
// - Big files: a disk of 50 MiB in sixteen files from a few KiB to several
//   MiB, program and object files alike; at most 1.15 times `cp -r`. The same
//   with 500 MiB runs only with the argument --orlax_big (it needs 1.5 GiB of
//   room in the temporary directory and some seconds per repetition).
//
// Every repetition starts from destinations made afresh outside the timing;
// the source files are in the page cache for both sides.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "common/checked_io.h"
#include "install/dialogue.h"
#include "install/dos/dos.h"
#include "install/media.h"
#include "install/screen/screen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using orlax::bench::Paired;
using orlax::bench::Remember;

fs::path& Root() {
  static fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "orlax-install-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

// One distribution disk 7 with its own drive table and hard disk.
struct Set {
  fs::path base;
  fs::path disk;
  fs::path hd;
  fs::path cp_target;
  std::uintmax_t bytes = 0;
  int files = 0;
};

Set MakeSet(const std::string& name) {
  Set s;
  s.base = Root() / name;
  s.disk = s.base / "disk7";
  s.hd = s.base / "hd";
  s.cp_target = s.base / "cp";
  fs::create_directories(s.disk);
  fs::create_directories(s.hd);
  fs::create_directories(s.base / "drives");
  fs::create_directory_symlink(s.disk, s.base / "drives" / "a");
  fs::create_directory_symlink(s.hd, s.base / "drives" / "c");
  std::ofstream(s.disk / ".label") << "7BENCH\n";
  return s;
}

void AddFile(Set& s, const std::string& name, std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t b = 0; b < size; ++b) bytes[b] = static_cast<char>((b * 131 + seed) & 0xFF);
  std::ofstream(s.disk / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
  s.bytes += size;
  ++s.files;
}

// count object files of 1 to 4 KiB.
Set& SmallSet(int count) {
  static Set sets[2];
  Set& s = sets[count == 400 ? 0 : 1];
  if (s.files == 0) {
    s = MakeSet("small" + std::to_string(count));
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%05d.DSO", i);
      AddFile(s, name, 1024 + static_cast<std::size_t>(i % 4) * 1024, static_cast<unsigned>(i));
    }
  }
  return s;
}

// Names the disk-7 rows take: orlax.*, *.i, *.ii, *.iii to the program
// directory; *.dso, *.rsm, *.olx, *.cmt, *.ast, epoch*.* to the objects one.
constexpr const char* kBigNames[] = {
    "ORLAX.CFG", "ORLAX.OVL",  "MAIN.I",   "HELP.II",  "FONT.III",   "NGC.DSO",  "IC.DSO",    "RINGS.RSM",
    "LOCAL.OLX", "PERIOD.CMT", "LONG.CMT", "BELT.AST", "TROJAN.AST", "NEAR.AST", "EPOCH.DAT", "EPOCH2.DAT",
};

// Sizes from small to a few MiB (tens of MiB for the larger set), like a
// real set, adding up to mib MiB.
Set& BigSet(std::size_t mib) {
  static Set sets[2];
  Set& s = sets[mib == 50 ? 0 : 1];
  if (s.files == 0) {
    s = MakeSet("big" + std::to_string(mib));
    constexpr std::size_t kCount = sizeof kBigNames / sizeof kBigNames[0];
    const std::size_t total = mib << 20;
    std::size_t weights[kCount];
    std::size_t total_weight = 0;
    for (std::size_t i = 0; i < kCount; ++i) total_weight += (weights[i] = 1 + i % 5 * 3);
    std::size_t left = total;
    for (std::size_t i = 0; i < kCount; ++i) {
      std::size_t size = i + 1 == kCount ? left : total / total_weight * weights[i];
      left -= size;
      AddFile(s, kBigNames[i], size, static_cast<unsigned>(i));
    }
  }
  return s;
}

// Fresh, empty destinations for both sides.
void PrepareDestinations(const Set& s) {
  fs::remove_all(s.hd / "ORLAX");
  fs::remove_all(s.cp_target);
  fs::create_directories(s.hd / "ORLAX" / "OBJECTS");
}

std::uintmax_t BytesBelow(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename() != ".label") total += entry.file_size();
  }
  return total;
}

bool Install(const Set& s) {
  using namespace orlax;
  screen::StartDetached(80, 25);
  if (dos::StartDrives((s.base / "drives").c_str(), "/proc/self/exe") != dos::DrivesStart::kOk) return false;
  install::SourceDrive = "A:";
  install::ProgramDir = "c:\\orlax";
  install::ObjectsDir = "c:\\orlax\\objects";
  bool complete = install::CopyDiskSet();
  return complete && !IoPending();
}

bool CopyWithCp(const Set& s) {
  std::string source = s.disk.string();
  std::string target = s.cp_target.string();
  char* argv[] = {const_cast<char*>("cp"), const_cast<char*>("-r"), source.data(), target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sides 2k and 2k+1: the installer and cp on sets[k].
void RunPairs(benchmark::State& state, Paired& paired, const std::vector<Set*>& sets) {
  for (auto _ : state) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
      const Set& s = *sets[k];
      PrepareDestinations(s);
      int side = static_cast<int>(2 * k);
      if (!paired.Run(side, [&] { return Install(s); })) state.SkipWithError("the installer did not copy the set");
      if (!paired.Run(side + 1, [&] { return CopyWithCp(s); })) state.SkipWithError("cp failed");
      if (BytesBelow(s.hd) != s.bytes || BytesBelow(s.cp_target) != s.bytes) {
        state.SkipWithError("a copy is not complete");
      }
    }
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
}

void BM_ManySmallFiles(benchmark::State& state) {
  std::vector<Set*> sets = {&SmallSet(400), &SmallSet(4000)};
  Paired paired(4);
  RunPairs(state, paired, sets);
  double per_file_400 = paired.MedianOf(0, 400) * 1e6;
  double per_file_4000 = paired.MedianOf(2, 4000) * 1e6;
  state.counters["us_per_file_400"] = per_file_400;
  state.counters["us_per_file_4000"] = per_file_4000;
  state.counters["cp_us_per_file_4000"] = paired.MedianOf(3, 4000) * 1e6;
  Remember(state, "growth", per_file_4000 / per_file_400,
           "installer cost per file at 4000 / at 400 files (target at most 1.3)");
  Remember(state, "ratio_400", paired.MedianOf(0) / paired.MedianOf(1), "installer / cp -r, 400 small files");
  Remember(state, "ratio_4000", paired.MedianOf(2) / paired.MedianOf(3),
           "installer / cp -r, 4000 small files (target at most 3)");
}
BENCHMARK(BM_ManySmallFiles)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

void BigFiles(benchmark::State& state, std::size_t mib) {
  Paired paired(2);
  RunPairs(state, paired, {&BigSet(mib)});
  state.counters["installer_ms"] = paired.MedianOf(0) * 1e3;
  state.counters["cp_ms"] = paired.MedianOf(1) * 1e3;
  Remember(state, "ratio", paired.MedianOf(0) / paired.MedianOf(1),
           "installer / cp -r, " + std::to_string(mib) + " MiB (target at most 1.15)");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * (mib << 20)));
}

void BM_BigFiles50MiB(benchmark::State& state) { BigFiles(state, 50); }
void BM_BigFiles500MiB(benchmark::State& state) { BigFiles(state, 500); }

}  // namespace

int main(int argc, char** argv) {
  // --orlax_big adds the 500 MiB set; the flag is ours, not the library's.
  bool big = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--orlax_big") == 0) {
      big = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::RegisterBenchmark("BM_BigFiles50MiB", BM_BigFiles50MiB)
      ->Iterations(21)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  if (big) {
    benchmark::RegisterBenchmark("BM_BigFiles500MiB", BM_BigFiles500MiB)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  const int status = orlax::bench::RunAndSummarise(argc, argv);
  std::error_code ignored;
  fs::remove_all(Root(), ignored);
  return status;
}
