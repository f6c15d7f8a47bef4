// orlax._epoch: the batch reduction of liborlax-epoch over numpy arrays,
// the one function the package orlax (orlax/__init__.py) builds its
// reduce_elements on. The arrays come in flat and contiguous (the package
// broadcasts and flattens them); the reduction runs with the interpreter
// lock released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "orlax/epoch.h"

namespace py = pybind11;

namespace orlax::python {
namespace {

using Angles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The numpy form of orlax_fault, field for field, so that the library
// writes the faults straight into the array handed back.
static_assert(sizeof(orlax_fault) == 8 && offsetof(orlax_fault, place) == 4 && sizeof(orlax_place) == 4,
              "orlax_fault is laid out as the dtype below");

py::dtype FaultDtype() {
  py::list fields;
  fields.append(py::make_tuple("code", "<i4"));
  fields.append(py::make_tuple("unit", "<u2"));
  fields.append(py::make_tuple("line", "<u2"));
  return py::dtype::from_args(fields);
}

// reduce_batch(method, from_year, to_year, inclination, node, perihelion)
//   -> (inclination, node, perihelion, faults, first_fault, code)
// Every array one-dimensional and of one length; faults of the dtype
// (code, unit, line). first_fault is the index of the first faulting orbit
// (the length when none did), code that orbit's code, or the library's
// negative refusal of the whole call (nothing reduced).
py::tuple ReduceBatch(int method, double from_year, double to_year, const Angles& inclination, const Angles& node,
                      const Angles& perihelion) {
  if (inclination.ndim() != 1 || node.ndim() != 1 || perihelion.ndim() != 1 || node.size() != inclination.size() ||
      perihelion.size() != inclination.size()) {
    throw py::value_error("reduce_batch takes three one-dimensional arrays of one length");
  }
  const auto count = static_cast<std::size_t>(inclination.size());
  Angles out_inclination(inclination.size());
  Angles out_node(inclination.size());
  Angles out_perihelion(inclination.size());
  py::array faults(FaultDtype(), std::vector<py::ssize_t>{inclination.size()});
  const double* in_i = inclination.data();
  const double* in_n = node.data();
  const double* in_w = perihelion.data();
  double* out_i = out_inclination.mutable_data();
  double* out_n = out_node.mutable_data();
  double* out_w = out_perihelion.mutable_data();
  auto* fault_rows = static_cast<orlax_fault*>(faults.mutable_data());
  std::size_t first = count;
  int code = ORLAX_OK;
  {
    const py::gil_scoped_release unlocked;
    code = orlax_reduce_elements_batch(method, from_year, to_year, count, in_i, in_n, in_w, out_i, out_n, out_w,
                                       fault_rows, &first);
  }
  return py::make_tuple(std::move(out_inclination), std::move(out_node), std::move(out_perihelion), std::move(faults),
                        first, code);
}

}  // namespace
}  // namespace orlax::python

PYBIND11_MODULE(_epoch, module) {
  module.doc() = "The batch reduction of liborlax-epoch over numpy arrays (use orlax.reduce_elements).";
  module.def("reduce_batch", &orlax::python::ReduceBatch, py::arg("method"), py::arg("from_year"), py::arg("to_year"),
             py::arg("inclination"), py::arg("node"), py::arg("perihelion"));
  module.def("code_text", &orlax_code_text, py::arg("code"), "A short text for a code of liborlax-epoch.");
  module.def("method_available", &orlax_method_available, py::arg("method"));
  module.attr("library_version") = orlax_epoch_version();
  py::dict methods;
  methods["classic"] = static_cast<int>(ORLAX_METHOD_CLASSIC);
  methods["iau2006"] = static_cast<int>(ORLAX_METHOD_IAU2006);
  methods["long-term"] = static_cast<int>(ORLAX_METHOD_LONG_TERM);
  module.attr("METHODS") = methods;
  module.attr("METHOD_NOT_AVAILABLE") = ORLAX_ERROR_METHOD_NOT_AVAILABLE;
}
