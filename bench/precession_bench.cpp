// The rigorous reductions' time per orbit beside the classic one: the IAU
// 2006 and long-term methods through their batch form (the rotation made
// once for a file's orbits, as orlax-epoch runs them) and one orbit at a
// time (the rotation made for each), next to the classic TryReduceElements
// and ReduceElements on the same orbits. The sides run interleaved over the
// same orbits; the figures are medians, the ratios those of medians (the
// target: the batch form at most twice the classic's time per orbit).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "common/run_error.h"
#include "epoch/angles.h"
#include "epoch/reduction.h"
#include "precession/precession.h"

namespace {

using orlax::bench::Paired;
using orlax::bench::Remember;
namespace precession = orlax::precession;

constexpr std::size_t kOrbits = 2000;
constexpr double kFromYear = 1950.0;
constexpr double kToYear = 2000.0;

struct Orbits {
  std::vector<double> inclination, node, perihelion;
};

const Orbits& SomeOrbits() {
  static const Orbits orbits = [] {
    Orbits o;
    std::mt19937_64 random(13012);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t k = 0; k < kOrbits; ++k) {
      o.inclination.push_back(180.0 * unit(random) * unit(random));
      o.node.push_back(360.0 * unit(random));
      o.perihelion.push_back(360.0 * unit(random));
    }
    return o;
  }();
  return orbits;
}

// Sides: 0 TryReduceElements, 1 ReduceElements, 2 iau2006 batch, 3
// long-term batch, 4 iau2006 one orbit at a time, 5 long-term one at a time.
enum Side { kTryClassic, kClassic, kIauBatch, kLongBatch, kIauSingle, kLongSingle, kSides };

void BM_TimePerOrbit(benchmark::State& state) {
  orlax::FpClear();
  const Orbits& in = SomeOrbits();
  std::vector<double> inclination(kOrbits), node(kOrbits), perihelion(kOrbits);
  std::vector<precession::Fault> faults(kOrbits);
  Paired paired(kSides);
  double sink = 0;

  auto classic_try = [&] {
    for (std::size_t k = 0; k < kOrbits; ++k) {
      const orlax::epoch::ReducedElements r =
          orlax::epoch::TryReduceElements(kFromYear, kToYear, in.inclination[k], in.node[k], in.perihelion[k]);
      inclination[k] = r.inclination;
      node[k] = r.node;
      perihelion[k] = r.perihelion;
      if (r.fault.code != 0) return false;
    }
    return true;
  };
  auto classic = [&] {
    for (std::size_t k = 0; k < kOrbits; ++k) {
      inclination[k] = in.inclination[k];
      node[k] = in.node[k];
      perihelion[k] = in.perihelion[k];
      orlax::epoch::ReduceElements(kFromYear, kToYear, inclination[k], node[k], perihelion[k]);
    }
    return true;
  };
  auto batch = [&](precession::Method method) {
    inclination = in.inclination;
    node = in.node;
    perihelion = in.perihelion;
    return precession::ReduceBatch(method, kFromYear, kToYear, inclination.data(), node.data(), perihelion.data(),
                                   faults.data(), kOrbits) == precession::Fault::kNone;
  };
  auto single = [&](precession::Method method) {
    for (std::size_t k = 0; k < kOrbits; ++k) {
      precession::Elements e{in.inclination[k], in.node[k], in.perihelion[k]};
      if (precession::Reduce(method, kFromYear, kToYear, e) != precession::Fault::kNone) return false;
      inclination[k] = e.inclination;
      node[k] = e.node;
      perihelion[k] = e.perihelion;
    }
    return true;
  };

  for (auto _ : state) {
    bool ok = paired.Run(kTryClassic, classic_try);
    ok = paired.Run(kClassic, classic) && ok;
    ok = paired.Run(kIauBatch, [&] { return batch(precession::Method::kIau2006); }) && ok;
    ok = paired.Run(kLongBatch, [&] { return batch(precession::Method::kLongTerm); }) && ok;
    ok = paired.Run(kIauSingle, [&] { return single(precession::Method::kIau2006); }) && ok;
    ok = paired.Run(kLongSingle, [&] { return single(precession::Method::kLongTerm); }) && ok;
    if (!ok) state.SkipWithError("a reduction failed");
    sink += inclination[kOrbits / 2] + node[0] + perihelion[kOrbits - 1];
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  benchmark::DoNotOptimize(sink);

  const double orbits = static_cast<double>(kOrbits);
  const char* names[kSides] = {"classic TryReduceElements", "classic ReduceElements", "iau2006 batch",
                               "long-term batch",           "iau2006 one orbit a call", "long-term one orbit a call"};
  const char* counters[kSides] = {"try_classic_ns", "classic_ns", "iau2006_batch_ns",
                                  "long_term_batch_ns", "iau2006_single_ns", "long_term_single_ns"};
  for (int side = 0; side < kSides; ++side)
    Remember(state, counters[side], paired.MedianOf(side, orbits) * 1e9,
             std::string(names[side]) + ", ns per orbit");
  const double classic_median = paired.MedianOf(kTryClassic);
  Remember(state, "ratio_iau2006", paired.MedianOf(kIauBatch) / classic_median,
           "iau2006 batch / classic TryReduceElements (target at most 2)");
  Remember(state, "ratio_long_term", paired.MedianOf(kLongBatch) / classic_median,
           "long-term batch / classic TryReduceElements (target at most 2)");
  Remember(state, "ratio_iau2006_single", paired.MedianOf(kIauSingle) / classic_median,
           "iau2006 one orbit a call / classic TryReduceElements");
  Remember(state, "ratio_long_term_single", paired.MedianOf(kLongSingle) / classic_median,
           "long-term one orbit a call / classic TryReduceElements");
}
BENCHMARK(BM_TimePerOrbit)->Iterations(101)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return orlax::bench::RunAndSummarise(argc, argv); }
