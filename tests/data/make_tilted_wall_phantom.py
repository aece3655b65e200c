#!/usr/bin/env python3
"""Flat cortical walls tilted out of the slices, blurred more across the
slices than within them, written as one 16-bit NIfTI volume with nibabel.

The volume holds one block of ROWS rows (along y) for every pair of an
elevation e (ELEVATIONS) and a wall thickness w (WALLS), elevation major:
block b = ie * len(WALLS) + iw covers rows b ROWS .. (b + 1) ROWS - 1
(with --phases, PHASES blocks for each pair, phase minor). In its block
the wall's outward normal is n = (cos e, 0, sin e) in voxel axes (x along
the first axis, z along the slices); its outer surface passes
through the centre of voxel (CI, any row, CK); OUTSIDE lies beyond it,
CORTEX for w below it along -n, INSIDE further in. The volume is blurred by
a Gaussian of sigma IN_MM within the slices and OUT_MM across them.

A wall does not vary along y, where a blur changes nothing: the blur is
applied to each block's (x, z) section on a grid SUPERSAMPLE times finer
than the voxels, by scipy.ndimage with a sigma per axis, read at the voxel
centres and repeated over the block's rows. Rows far enough from a block's
ends (the cubic sampling reaches two rows) see an unbounded wall. With
--exact the section comes from the closed form instead: the two blurs make
one Gaussian of sigma sqrt(cos^2 e IN^2 + sin^2 e OUT^2) along the normal,
which turns each face of the wall into an erf step, read at the voxel
centres (an unbounded wall everywhere, no grid); block p of a pair then
moves the wall outward by p / PHASES of the voxel's extent along the normal,
so that the walls lie at every phase between the voxel centres.

Coordinates: voxel (i, j, k) lies at (i PIXEL_MM, j PIXEL_MM, k SLICE_MM)
mm (the affine is diagonal).

Usage: make_tilted_wall_phantom.py OUT.nii [--option value ...] (see
--help); prints the parameters as one JSON line.
"""
import argparse
import json
import sys

import nibabel as nib
import numpy as np
from scipy import ndimage, special


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("out", help="the NIfTI file to write (.nii or .nii.gz)")
    p.add_argument("--nx", type=int, default=160)
    p.add_argument("--rows", type=int, default=8, help="rows of each block")
    p.add_argument("--nz", type=int, default=96)
    p.add_argument("--pixel-mm", type=float, default=0.1)
    p.add_argument("--slice-mm", type=float, default=0.2)
    p.add_argument("--elevations-deg", default="30,-30,60,-60", help="comma-separated")
    p.add_argument("--walls-mm", default="0.8,1.6", help="comma-separated")
    p.add_argument("--in-mm", type=float, default=0.25, help="Gaussian sigma within the slices")
    p.add_argument("--out-mm", type=float, default=0.8, help="Gaussian sigma across the slices")
    p.add_argument("--ci", type=int, default=None, help="voxel on the outer surface (default: the middle)")
    p.add_argument("--ck", type=int, default=None)
    p.add_argument("--outside", type=float, default=0.0)
    p.add_argument("--cortex", type=float, default=1500.0)
    p.add_argument("--inside", type=float, default=100.0)
    p.add_argument("--supersample", type=int, default=9, help="odd: a fine sample at each voxel centre")
    p.add_argument("--exact", action="store_true", help="the blurred wall from its closed form")
    p.add_argument("--noise", type=float, default=0.0, help="Gaussian noise, standard deviation")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--phases", type=int, default=1,
                   help="blocks per elevation and wall, the wall moved along its normal by p / PHASES "
                   "of a voxel in block p (p = 0 .. PHASES - 1)")
    a = p.parse_args(argv)
    if a.supersample < 1 or a.supersample % 2 == 0:
        p.error("--supersample must be odd")
    a.elevations_deg = [float(v) for v in a.elevations_deg.split(",")]
    a.walls_mm = [float(v) for v in a.walls_mm.split(",")]
    if a.ci is None:
        a.ci = a.nx // 2
    if a.ck is None:
        a.ck = a.nz // 2
    return a


def exact_section(a, elevation_deg, wall_mm, shift_mm):
    x, z = np.meshgrid((np.arange(a.nx) - a.ci) * a.pixel_mm, (np.arange(a.nz) - a.ck) * a.slice_mm,
                       indexing="ij")
    e = np.radians(elevation_deg)
    s = x * np.cos(e) + z * np.sin(e) - shift_mm
    sigma = np.hypot(np.cos(e) * a.in_mm, np.sin(e) * a.out_mm)
    step = lambda t: 0.5 * (1.0 + special.erf(t / (np.sqrt(2.0) * sigma)))
    return a.inside + (a.cortex - a.inside) * step(s + wall_mm) + (a.outside - a.cortex) * step(s)


def section(a, elevation_deg, wall_mm, phase=0):
    if a.exact:
        e = np.radians(elevation_deg)
        voxel = np.hypot(np.cos(e) * a.pixel_mm, np.sin(e) * a.slice_mm)  # along the normal
        return exact_section(a, elevation_deg, wall_mm, voxel * phase / a.phases)
    k = a.supersample
    # Fine sample u lies at (u - (k - 1) / 2) / k in voxel units.
    u = (np.arange(a.nx * k) - (k - 1) / 2.0) / k
    w = (np.arange(a.nz * k) - (k - 1) / 2.0) / k
    x, z = np.meshgrid((u - a.ci) * a.pixel_mm, (w - a.ck) * a.slice_mm, indexing="ij")
    e = np.radians(elevation_deg)
    s = x * np.cos(e) + z * np.sin(e)  # signed distance outward from the outer surface, mm
    fine = np.full(s.shape, a.outside, dtype=np.float64)
    fine[s <= 0.0] = a.cortex
    fine[s <= -wall_mm] = a.inside
    sigma = (a.in_mm / a.pixel_mm * k, a.out_mm / a.slice_mm * k)
    blurred = ndimage.gaussian_filter(fine, sigma=sigma, mode="nearest", truncate=6.0)
    c = (k - 1) // 2
    return blurred[c::k, c::k]


def main(argv):
    a = parse(argv)
    blocks = [section(a, e, w, p) for e in a.elevations_deg for w in a.walls_mm for p in range(a.phases)]
    volume = np.concatenate([np.repeat(xz[:, None, :], a.rows, axis=1) for xz in blocks], axis=1)
    if a.noise > 0.0:
        volume = volume + np.random.default_rng(a.seed).normal(0.0, a.noise, volume.shape)
    data = np.clip(np.rint(volume), -32768, 32767).astype(np.int16)
    affine = np.diag([a.pixel_mm, a.pixel_mm, a.slice_mm, 1.0])
    img = nib.Nifti1Image(data, affine)
    img.header.set_xyzt_units("mm")
    img.header.set_slope_inter(1.0, 0.0)
    nib.save(img, a.out)
    print(json.dumps(vars(a)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
