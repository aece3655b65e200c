#!/usr/bin/python3
"""Reads a saved thickness set with numpy and writes the surface means of its
outer and inner densities: "_tissue_dat.bin" (256-byte header) over the
vertices whose "_thick_err.bin" is not 1e10, and "_trab_dat.bin" (256-byte
header) over those whose "_trab_err.bin" is not 1e10.

usage: set_density_means.py STUB OUT
"""
import sys

import numpy as np

stub, out = sys.argv[1:3]


def values(suffix):
    return np.frombuffer(open(stub + suffix, "rb").read()[256:], dtype="<f8")


def errors(suffix):
    return np.fromfile(stub + suffix, dtype="<f8")


outer, thick_err = values("_tissue_dat.bin"), errors("_thick_err.bin")
inner, trab_err = values("_trab_dat.bin"), errors("_trab_err.bin")
assert len(outer) == len(thick_err) and len(inner) == len(trab_err)
with open(out, "w") as f:
    f.write("%.17g %.17g\n" % (outer[thick_err != 1e10].mean(), inner[trab_err != 1e10].mean()))
