// The Python module's cost: one call of orlax.reduce_elements on a million
// orbits beside liborlax-epoch's batch call on the very same arrays, and
// beside the plain numpy float64 formula of the same reduction
// (reduction_numpy.py), on one thread each, interleaved; the figures are
// medians per orbit and their ratios. The interpreter is Debian's, embedded.

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstddef>
#include <vector>

#include "bench/paired.h"
#include "orlax/epoch.h"

namespace py = pybind11;

namespace {

constexpr std::size_t kOrbits = 1'000'000;

void BM_PythonAgainstCBatch(benchmark::State& state) {
  py::module_ sys = py::module_::import("sys");
  sys.attr("path").attr("insert")(0, ORLAX_PYTHON_BUILD_DIR);
  sys.attr("path").attr("insert")(0, ORLAX_SOURCE_DIR "/bench");
  py::module_ np = py::module_::import("numpy");
  py::object reduce_python = py::module_::import("orlax").attr("reduce_elements");
  py::object reduce_numpy = py::module_::import("reduction_numpy").attr("reduce_elements_numpy");

  // Random orbits over the whole sphere and turns beyond it, as catalogues
  // and users hand them in.
  py::object random = np.attr("random").attr("default_rng")(2024);
  using Array = py::array_t<double, py::array::c_style>;
  const Array inclination = random.attr("uniform")(0.0, 180.0, kOrbits);
  const Array node = random.attr("uniform")(-360.0, 720.0, kOrbits);
  const Array perihelion = random.attr("uniform")(-360.0, 720.0, kOrbits);
  std::vector<double> out_i(kOrbits), out_n(kOrbits), out_w(kOrbits);
  std::vector<orlax_fault> faults(kOrbits);

  orlax::bench::Paired paired(3);
  for (auto _ : state) {
    paired.Run(0, [&] {
      std::size_t first = 0;
      return orlax_reduce_elements_batch(ORLAX_METHOD_CLASSIC, 1950, 2000, kOrbits, inclination.data(), node.data(),
                                         perihelion.data(), out_i.data(), out_n.data(), out_w.data(), faults.data(),
                                         &first) == ORLAX_OK;
    });
    paired.Run(1, [&] {
      py::object result = reduce_python(inclination, node, perihelion, 1950.0, 2000.0);
      return py::len(result) == 3;
    });
    paired.Run(2, [&] {
      py::object result = reduce_numpy(inclination, node, perihelion, 1950.0, 2000.0);
      return py::len(result) == 3;
    });
    state.SetIterationTime(paired.TakeIterationSeconds());
  }
  const double c_batch = paired.MedianOf(0, kOrbits) * 1e9;
  const double python = paired.MedianOf(1, kOrbits) * 1e9;
  const double numpy_formula = paired.MedianOf(2, kOrbits) * 1e9;
  orlax::bench::Remember(state, "c_ns", c_batch, "liborlax-epoch batch, ns an orbit");
  orlax::bench::Remember(state, "python_ns", python, "orlax.reduce_elements, ns an orbit");
  orlax::bench::Remember(state, "numpy_ns", numpy_formula, "numpy float64 formula, ns an orbit");
  orlax::bench::Remember(state, "python_over_c", python / c_batch,
                         "orlax.reduce_elements / C batch (target at most 1.1)");
  orlax::bench::Remember(state, "numpy_over_python", numpy_formula / python, "numpy formula / orlax.reduce_elements");
}
BENCHMARK(BM_PythonAgainstCBatch)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const py::scoped_interpreter interpreter;
  return orlax::bench::RunAndSummarise(argc, argv);
}
