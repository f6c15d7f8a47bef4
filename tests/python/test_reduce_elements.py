"""orlax.reduce_elements over numpy arrays and scalars: the digits of
orlax-epoch, the shapes numpy users expect, and faults reported by orbit."""

import os
import re
import subprocess
import threading

import numpy as np
import pytest

import orlax
from orlax import _epoch

ORLAX_EPOCH = os.environ.get("ORLAX_EPOCH_CLI_BIN", "")


def orlax_epoch_lines(inclination, node, perihelion, from_year, to_year, method="classic"):
    """orlax-epoch's output lines (and its messages) for the orbits given."""
    rows = "".join("%r %r %r\n" % (float(i), float(n), float(w))
                   for i, n, w in zip(inclination, node, perihelion))
    run = subprocess.run([ORLAX_EPOCH, "--method", method, "--from", repr(from_year), "--to", repr(to_year)],
                         input=rows, capture_output=True, text=True, check=False)
    return run.stdout.splitlines(), run.stderr.splitlines()


def random_orbits(count, seed):
    rng = np.random.default_rng(seed)
    return (rng.uniform(-10.0, 190.0, count), rng.uniform(-400.0, 760.0, count),
            rng.uniform(-400.0, 760.0, count))


@pytest.mark.skipif(not ORLAX_EPOCH, reason="ORLAX_EPOCH_CLI_BIN names no orlax-epoch")
@pytest.mark.parametrize("from_year,to_year", [(1950, 2000), (2000, 1950), (-2000, 3000), (1950.5, 2000.25),
                                               (1900, 1900)])
def test_digits_are_orlax_epochs(from_year, to_year):
    i, n, w = random_orbits(3000, seed=int(abs(from_year * 7 + to_year)))
    got = orlax.reduce_elements(i, n, w, from_year, to_year)
    lines, messages = orlax_epoch_lines(i, n, w, from_year, to_year)
    assert messages == []
    printed = ["%.6f %.6f %.6f" % row for row in zip(*got)]
    assert printed == lines


def test_the_listed_orbit_and_scalars_give_floats():
    got = orlax.reduce_elements(10, 100, 200, 1950, 2000)
    assert all(type(x) is float for x in got)
    assert "%.6f %.6f %.6f" % got == "9.998249 100.662551 200.036237"
    assert "%.6f %.6f %.6f" % orlax.reduce_elements(np.float32(10), 100, 200, 2000, 1950) == \
        "10.001712 99.337557 199.963654"


def test_arrays_keep_their_shape_and_broadcast():
    i, n, w = random_orbits(24, seed=5)
    flat = orlax.reduce_elements(i, n, w, 1950, 2000)
    grid = orlax.reduce_elements(i.reshape(4, 6), n.reshape(4, 6), w.reshape(4, 6), 1950, 2000)
    for a, b in zip(flat, grid):
        assert b.shape == (4, 6) and b.dtype == np.float64
        np.testing.assert_array_equal(a.reshape(4, 6), b)
    # A scalar node against arrays, lists, integers, a strided view.
    one_node = orlax.reduce_elements(list(i), 100, w.astype(np.float64), 1950, 2000)
    each = [orlax.reduce_elements(a, 100, c, 1950, 2000) for a, c in zip(i, w)]
    for e in range(3):
        np.testing.assert_array_equal(one_node[e], [row[e] for row in each])
    strided = orlax.reduce_elements(i[::3], n[::3], w[::3], 1950, 2000)
    np.testing.assert_array_equal(strided[1], flat[1][::3])
    ints = orlax.reduce_elements(np.array([10, 20]), np.array([100, 50]), np.array([200, 10]), 1950, 2000)
    assert "%.6f" % ints[0][1] == "20.003696"
    empty = orlax.reduce_elements([], [], [], 1950, 2000)
    assert all(a.shape == (0,) for a in empty)
    with pytest.raises(ValueError):
        orlax.reduce_elements([1, 2, 3], [1, 2], 0, 1950, 2000)


def test_the_input_arrays_are_not_written():
    i, n, w = random_orbits(10, seed=9)
    kept = (i.copy(), n.copy(), w.copy())
    orlax.reduce_elements(i, n, w, 1950, 2000)
    for a, b in zip((i, n, w), kept):
        np.testing.assert_array_equal(a, b)


def test_a_fault_names_the_first_faulting_orbit():
    i, n, w = random_orbits(8, seed=1)
    n[5] = np.inf
    i[6] = np.nan
    with pytest.raises(orlax.ReductionError) as raised:
        orlax.reduce_elements(i, n, w, 1950, 2000)
    error = raised.value
    assert isinstance(error, FloatingPointError)
    assert error.index == 5 and error.code == 207
    # The place is the one the library gives that orbit (its tests hold it
    # to epoch's reduction), as orlax-epoch prints places.
    faults = orlax.reduce_elements(i, n, w, 1950, 2000, on_fault="nan")[3]
    assert error.place == (faults["unit"][5], faults["line"][5]) and error.place[0] != 0
    assert str(error) == "orbit 5: invalid floating-point operation (run-time error 207 at %04X:%04X)" % error.place
    # Years far apart overflow; an index of a two-dimensional array is a tuple.
    with pytest.raises(orlax.ReductionError) as raised:
        orlax.reduce_elements(np.full((2, 3), 10.0), 100, 200, 1e200, 0)
    assert raised.value.index == (0, 0) and raised.value.code == 205
    with pytest.raises(orlax.ReductionError) as raised:
        orlax.reduce_elements(10, np.nan, 200, 1950, 2000)
    assert raised.value.index is None and str(raised.value).startswith("the orbit: ")


def test_nan_rows_and_a_fault_array_on_request():
    i, n, w = random_orbits(6, seed=2)
    n[[1, 4]] = [np.inf, np.nan]
    ri, rn, rw, faults = orlax.reduce_elements(i, n, w, 1950, 2000, on_fault="nan")
    assert faults.shape == (6,) and list(faults.dtype.names) == ["code", "unit", "line"]
    assert list(faults["code"]) == [0, 207, 0, 0, 207, 0]
    assert faults["unit"][0] == 0 and faults["line"][0] == 0 and faults["line"][1] != 0
    for k in range(6):
        if k in (1, 4):
            assert np.isnan([ri[k], rn[k], rw[k]]).all()
        else:
            assert (ri[k], rn[k], rw[k]) == orlax.reduce_elements(i[k], n[k], w[k], 1950, 2000)
    *values, fault = orlax.reduce_elements(10, 100, 200, 1950, 2000, on_fault="nan")
    assert fault["code"] == 0 and "%.6f" % values[0] == "9.998249"


@pytest.mark.skipif(not ORLAX_EPOCH, reason="ORLAX_EPOCH_CLI_BIN names no orlax-epoch")
@pytest.mark.parametrize("method,from_year,to_year", [("iau2006", 1950, 2000), ("iau2006", 2000, 1900.5),
                                                      ("long-term", 2000, -150000), ("long-term", 1950, 2000)])
def test_digits_of_the_rotations_are_orlax_epochs(method, from_year, to_year):
    i, n, w = random_orbits(3000, seed=int(abs(from_year * 3 + to_year)) % 100000)
    got = orlax.reduce_elements(i, n, w, from_year, to_year, method=method)
    lines, messages = orlax_epoch_lines(i, n, w, from_year, to_year, method)
    assert messages == []
    printed = ["%.6f %.6f %.6f" % row for row in zip(*got)]
    assert printed == lines


def test_long_term_years_beyond_its_range_are_refused():
    with pytest.raises(RuntimeError, match="range of the method"):
        orlax.reduce_elements(10, 100, 200, 2000, 200001, method="long-term")


@pytest.mark.parametrize("method", ["iau2006", "long-term"])
def test_a_method_this_build_lacks_is_not_implemented(method):
    if _epoch.method_available(_epoch.METHODS[method]):
        pytest.skip("this build has %s" % method)
    with pytest.raises(NotImplementedError, match=method):
        orlax.reduce_elements(10, 100, 200, 1950, 2000, method=method)


def test_bad_arguments():
    with pytest.raises(ValueError, match="unknown method 'fast'"):
        orlax.reduce_elements(10, 100, 200, 1950, 2000, method="fast")
    with pytest.raises(ValueError, match="on_fault"):
        orlax.reduce_elements(10, 100, 200, 1950, 2000, on_fault="ignore")
    assert orlax.METHODS == ("classic", "iau2006", "long-term")
    assert orlax.library_version == _epoch.library_version


def test_threads_at_once_get_one_threads_results():
    i, n, w = random_orbits(20000, seed=4)
    want = orlax.reduce_elements(i, n, w, 1950, 2000)
    got = [None] * 4

    def run(k):
        got[k] = orlax.reduce_elements(i, n, w, 1950, 2000)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for result in got:
        for a, b in zip(result, want):
            np.testing.assert_array_equal(a, b)
