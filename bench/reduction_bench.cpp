// The reduction's cost per orbit against the plain long-double version of
// the same formulas (plain_reduction.c: the C library's sines, every named
// value stored as a double, no checks), interleaved in one process: each
// repetition reduces one block of random orbits, the sides take turns, and
// the figures are the medians per orbit and their ratio.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/paired.h"
#include "bench/plain_reduction.h"
#include "epoch/reduction.h"

namespace {

constexpr int kBlock = 4096;

struct Orbits {
  std::vector<double> inclination, node, perihelion;
};

// Orbits as catalogues give them: inclinations 0..180, node and perihelion
// within one turn.
const Orbits& RandomOrbits() {
  static const Orbits orbits = [] {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> turn(0.0, 360.0);
    std::uniform_real_distribution<double> half(0.0, 180.0);
    Orbits o;
    for (int k = 0; k < kBlock; ++k) {
      o.inclination.push_back(half(random));
      o.node.push_back(turn(random));
      o.perihelion.push_back(turn(random));
    }
    return o;
  }();
  return orbits;
}

double sink = 0.0;

bool Plain(const Orbits& o) {
  for (int k = 0; k < kBlock; ++k) {
    double i = o.inclination[k];
    double n = o.node[k];
    double w = o.perihelion[k];
    PlainReduce(1950.0, 2000.0, &i, &n, &w);
    sink += i + n + w;
  }
  return true;
}

bool OneByOne(const Orbits& o) {
  for (int k = 0; k < kBlock; ++k) {
    const orlax::epoch::ReducedElements r =
        orlax::epoch::TryReduceElements(1950.0, 2000.0, o.inclination[k], o.node[k], o.perihelion[k]);
    sink += r.inclination + r.node + r.perihelion;
  }
  return true;
}

std::vector<orlax::epoch::ReducedElements> results(kBlock);

bool Batch(const Orbits& o) {
  orlax::epoch::ReduceBatch(1950.0, 2000.0, kBlock, o.inclination.data(), o.node.data(), o.perihelion.data(),
                            results.data());
  for (const orlax::epoch::ReducedElements& r : results) sink += r.inclination + r.node + r.perihelion;
  return true;
}

void BM_ReductionAgainstPlain(benchmark::State& state) {
  const Orbits& orbits = RandomOrbits();
  orlax::bench::Paired paired(3);
  for (auto _ : state) {
    paired.Run(0, [&] { return Plain(orbits); });
    paired.Run(1, [&] { return Batch(orbits); });
    paired.Run(2, [&] { return OneByOne(orbits); });
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  const double plain = paired.MedianOf(0, kBlock) * 1e9;
  const double batch = paired.MedianOf(1, kBlock) * 1e9;
  const double one = paired.MedianOf(2, kBlock) * 1e9;
  orlax::bench::Remember(state, "plain_ns", plain, "plain long-double reduction, ns per orbit");
  orlax::bench::Remember(state, "batch_ns", batch, "ReduceBatch, ns per orbit");
  orlax::bench::Remember(state, "one_by_one_ns", one, "TryReduceElements one orbit at a time, ns per orbit");
  orlax::bench::Remember(state, "batch_ratio", batch / plain, "batch / plain (ratio of medians; target at most 1.2)");
  orlax::bench::Remember(state, "one_by_one_ratio", one / plain, "one at a time / plain (ratio of medians)");
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_ReductionAgainstPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) { return orlax::bench::RunAndSummarise(argc, argv); }
