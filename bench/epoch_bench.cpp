// The converter's speed: one reduction of elements (as it is, with the
// library's sines alone, and with the coprocessor's throughout, as before), the fold into one turn
// at a small and a huge number of turns (it must cost the same), and a whole
// run of the program on one orbit next to a minimal C program that reads
// three numbers and prints them.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/run_error.h"
#include "epoch/angles.h"
#include "epoch/reduction.h"

extern char** environ;

namespace {

using orlax::epoch::NormalizeDegrees;
using orlax::epoch::ReduceElements;

// The reduction three ways, side by side: as it is (the quick pass with the
// coprocessor's sines, the library's where that pass does not stand); with
// the library's sines from the measured bound up and no quick pass, the cost
// of exact sines alone; and with the coprocessor's instruction for every
// angle, as it was before the library's sines.
enum class Sines { kAsItIs, kLibraryOnly, kCoprocessorThroughout };

void BM_ReduceElements(benchmark::State& state, Sines sines) {
  // Given sines turn the quick pass off.
  const orlax::epoch::SinCosFunction given = sines == Sines::kLibraryOnly             ? orlax::epoch::SinCos
                                             : sines == Sines::kCoprocessorThroughout ? orlax::epoch::CoprocessorSinCos
                                                                                      : nullptr;
  orlax::FpClear();
  double offset = 0.0;
  for (auto _ : state) {
    double inclination = 10.0 + offset;
    double node = 100.0;
    double perihelion = 200.0;
    if (given == nullptr) {
      ReduceElements(1950.0, 2000.0, inclination, node, perihelion);
    } else {
      const orlax::epoch::ReducedElements r =
          orlax::epoch::TryReduceElements(1950.0, 2000.0, inclination, node, perihelion, given);
      inclination = r.inclination;
      node = r.node;
      perihelion = r.perihelion;
    }
    benchmark::DoNotOptimize(inclination);
    benchmark::DoNotOptimize(node);
    benchmark::DoNotOptimize(perihelion);
    offset = offset < 100.0 ? offset + 0.37 : 0.0;
  }
}
BENCHMARK_CAPTURE(BM_ReduceElements, as_it_is, Sines::kAsItIs);
BENCHMARK_CAPTURE(BM_ReduceElements, library_sines_no_quick_pass, Sines::kLibraryOnly);
BENCHMARK_CAPTURE(BM_ReduceElements, coprocessor_sines_throughout, Sines::kCoprocessorThroughout);

void BM_NormalizeDegrees(benchmark::State& state, double base) {
  double step = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NormalizeDegrees(base + step));
    step = step < 1000.0 ? step + 0.37 * base * 1e-12 + 0.37 : 0.0;
  }
}
BENCHMARK_CAPTURE(BM_NormalizeDegrees, 1e3, 1e3);
BENCHMARK_CAPTURE(BM_NormalizeDegrees, 1e15, 1e15);
BENCHMARK_CAPTURE(BM_NormalizeDegrees, 1e17_rounded_steps, 1e17);

// One run of a program with the answers on standard input (a file) and
// standard output to /dev/null; returns the wall time in microseconds.
double RunOnce(const char* program, int input_fd, int null_fd) {
  ::lseek(input_fd, 0, SEEK_SET);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, null_fd, STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return std::chrono::duration<double, std::micro>(end - start).count();
}

int AnswersFile() {
  char path[] = "/tmp/epoch_bench_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  ::unlink(path);
  const char answers[] = "10\r\n100\r\n200\r\n";
  if (::write(fd, answers, sizeof answers - 1) != static_cast<ssize_t>(sizeof answers - 1)) std::abort();
  return fd;
}

// Both programs in turn within each iteration, so that both see the same
// machine load; the ratio is the figure that counts. The time is real time:
// this process only waits for the children, so its own CPU time would size
// the iterations for a run many times longer than meant.
void BM_WholeRunSideBySide(benchmark::State& state) {
  const int input_fd = AnswersFile();
  const int null_fd = ::open("/dev/null", O_WRONLY);
  double epoch_total = 0.0;
  double baseline_total = 0.0;
  for (auto _ : state) {
    baseline_total += RunOnce(ORLAX_EPOCH_BASELINE_BIN, input_fd, null_fd);
    epoch_total += RunOnce(ORLAX_EPOCH_BIN, input_fd, null_fd);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["epoch_us"] = epoch_total / runs;
  state.counters["c_program_us"] = baseline_total / runs;
  state.counters["ratio"] = epoch_total / baseline_total;
  ::close(input_fd);
  ::close(null_fd);
}
BENCHMARK(BM_WholeRunSideBySide)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
