// Side-by-side measurement for the benchmarks that compare two ways of doing
// one job: the sides run interleaved in one process (A B A B ...), each
// repetition timed on its own, and the figures reported are medians, so that
// a burst of load on a shared machine falls on both sides alike and a single
// slow repetition moves nothing.
//
// A Google Benchmark function runs a fixed number of iterations; each
// iteration calls every side once, in turn, through Paired::Run. At the end
// Report sets one counter per side (its median, in the unit the caller names)
// and the ratios of medians the caller asks for, and remembers a line for
// PrintSummary, which main prints after the benchmark table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace orlax::bench {

// The lines PrintSummary prints, in the order they were reported.
inline std::vector<std::string>& SummaryLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

class Paired {
 public:
  explicit Paired(int sides) : times_(static_cast<std::size_t>(sides)) {}

  // Times one run of side (counted from 0) and returns false when the run
  // reported a failure.
  template <typename Job>
  bool Run(int side, Job run) {
    auto start = std::chrono::steady_clock::now();
    bool ok = run();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    times_[static_cast<std::size_t>(side)].push_back(seconds);
    iteration_seconds_ += seconds;
    return ok;
  }

  // The time of the iteration's runs together, for UseManualTime.
  double TakeIterationSeconds() { return std::exchange(iteration_seconds_, 0.0); }

  // The median of side in seconds, divided by per (a count of files or
  // entries, for a cost per item).
  double MedianOf(int side, double per = 1) const { return Median(times_[static_cast<std::size_t>(side)]) / per; }

 private:
  std::vector<std::vector<double>> times_;
  double iteration_seconds_ = 0;
};

// Sets a counter and remembers a summary line "title: value (what)".
inline void Remember(benchmark::State& state, const std::string& counter, double value, const std::string& line) {
  state.counters[counter] = value;
  char text[256];
  std::snprintf(text, sizeof text, "%s: %.3f", line.c_str(), value);
  SummaryLines().push_back(text);
}

inline void PrintSummary() {
  if (SummaryLines().empty()) return;
  std::printf("\nMedians of interleaved repetitions:\n");
  for (const std::string& line : SummaryLines()) std::printf("  %s\n", line.c_str());
}

// The main of a benchmark program: the table of its benchmarks, then the
// summary lines they remembered; 1 for an argument the library does not
// know.
inline int RunAndSummarise(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}

}  // namespace orlax::bench
