"""The classic reduction written as a plain numpy float64 formula: the speed
a user gets without the library, for the Python benchmark (liborlax_bench).

It is the same rigorous reduction of ecliptic elements with the precession
polynomials referred to 1900, in double precision throughout, with numpy's
arccos and arctan2 in place of the polynomial arcsine and the full-circle
arctangent; its results agree with the library's to about 1e-5 degrees (the
arcsine's error), not digit for digit. Fixed before the module was tuned, so
that every figure is measured against the same formula.
"""

import numpy as np


def reduce_elements_numpy(inclination, node, perihelion, from_year, to_year):
    T = (from_year - 1900.0) / 1000.0
    t = (to_year - 1900.0) / 1000.0 - T
    eta = (t * (471.07 - 6.75 * T + 0.57 * T * T) + t * t * (0.57 * T - 3.37) + 0.05 * t ** 3) / 3600.0
    pi_ = (32869.0 * T + 56.0 * T * T - (8694.0 + 55.0 * T) * t + 3.0 * t * t) / 3600.0 + 173.950833
    p = (t * (50256.41 + 222.29 * T + 0.26 * T * T) + t * t * (111.15 + 0.26 * T) + 0.1 * t ** 3) / 3600.0
    psi = np.radians(p + pi_)
    eta = np.radians(eta)
    pi_ = np.radians(pi_)
    i0 = np.radians(inclination)
    w0 = np.radians(perihelion)
    d = np.radians(node) - pi_
    si, ci = np.sin(i0), np.cos(i0)
    sd, cd = np.sin(d), np.cos(d)
    se, ce = np.sin(eta), np.cos(eta)
    c = ci * ce + si * se * cd
    i = np.arccos(np.clip(c, -1.0, 1.0))
    big_omega = np.arctan2(si * sd, -se * ci + ce * si * cd) + psi
    omega = np.arctan2(-se * sd, si * ce - ci * se * cd) + w0
    return np.degrees(i), np.mod(np.degrees(big_omega), 360.0), np.mod(np.degrees(omega), 360.0)
