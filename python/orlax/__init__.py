"""The reduction of orbital elements between equinoxes, over numpy arrays.

    >>> import orlax
    >>> orlax.reduce_elements(10.0, 100.0, 200.0, 1950, 2000)
    (9.998249..., 100.662551..., 200.036237...)

reduce_elements takes the inclination, the longitude of the ascending node
and the argument of perihelion in degrees (scalars or array-likes that
broadcast together), referred to the equinox of from_year, and returns the
three referred to the equinox of to_year: floats for scalars, arrays of the
broadcast shape otherwise. The classic method gives the very doubles that
epoch and orlax-epoch print.

The reduction runs in liborlax-epoch, with the interpreter lock released.
"""

import numpy as _np

from . import _epoch

__all__ = ["reduce_elements", "ReductionError", "METHODS", "library_version"]

METHODS = tuple(_epoch.METHODS)
library_version = _epoch.library_version


class ReductionError(FloatingPointError):
    """An orbit whose reduction raised a floating-point fault.

    index is the first faulting orbit's index in the broadcast arrays (an
    int for one dimension, a tuple for more, None for scalars); code is the
    fault's code (207 invalid operation, 200 division by zero, 205
    overflow) and place its (unit, line), as orlax-epoch reports them.
    """

    def __init__(self, index, code, place):
        self.index = index
        self.code = code
        self.place = place
        where = "the orbit" if index is None else "orbit %s" % (index,)
        super().__init__("%s: %s (run-time error %03d at %04X:%04X)"
                         % (where, _epoch.code_text(code), code, place[0], place[1]))


def reduce_elements(inclination, node, perihelion, from_year, to_year, method="classic", *, on_fault="raise"):
    """Reduces orbits from the equinox of from_year to that of to_year.

    inclination, node, perihelion: degrees, scalars or array-likes that
    broadcast together. from_year, to_year: numbers (years; Julian epochs
    for the methods other than classic). method: "classic", "iau2006" or
    "long-term" (NotImplementedError for one this build does not have).

    on_fault="raise" (the default) raises ReductionError for the first
    orbit that faults. on_fault="nan" gives NaN in that orbit's three
    results and returns a fourth value, the faults: an array of the
    broadcast shape with the fields "code" (0 where the orbit was reduced),
    "unit" and "line".
    """
    if on_fault not in ("raise", "nan"):
        raise ValueError("on_fault must be 'raise' or 'nan', not %r" % (on_fault,))
    try:
        method_code = _epoch.METHODS[method]
    except (KeyError, TypeError):
        raise ValueError("unknown method %r: one of %s" % (method, ", ".join(METHODS))) from None
    angles = _np.broadcast_arrays(_np.asarray(inclination, dtype=_np.float64),
                                  _np.asarray(node, dtype=_np.float64),
                                  _np.asarray(perihelion, dtype=_np.float64))
    shape = angles[0].shape
    flat = [_np.ascontiguousarray(a).reshape(-1) for a in angles]
    out_i, out_n, out_w, faults, first, code = _epoch.reduce_batch(
        method_code, float(from_year), float(to_year), flat[0], flat[1], flat[2])
    if code == _epoch.METHOD_NOT_AVAILABLE:
        raise NotImplementedError("method %r is not available in this build of liborlax-epoch %s"
                                  % (method, library_version))
    if code < 0:
        raise RuntimeError("liborlax-epoch refused the call: %s" % _epoch.code_text(code))
    if code != 0 and on_fault == "raise":
        index = None if not shape else (int(first) if len(shape) == 1
                                        else tuple(int(k) for k in _np.unravel_index(first, shape)))
        raise ReductionError(index, code, (int(faults["unit"][first]), int(faults["line"][first])))
    if shape:
        results = (out_i.reshape(shape), out_n.reshape(shape), out_w.reshape(shape))
        fault_rows = faults.reshape(shape)
    else:
        results = (float(out_i[0]), float(out_n[0]), float(out_w[0]))
        fault_rows = faults.reshape(())
    return results + (fault_rows,) if on_fault == "nan" else results
