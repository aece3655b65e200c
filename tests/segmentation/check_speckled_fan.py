#!/usr/bin/env python3
"""The Draw tool's click on a speckled fan recording, against scipy.

A fan sweep written as RECORDING.md describes: 50 frames of 160 x 120 pixels
of 0.2 mm, turned 1 degree apart about the top row, through a dark ellipsoid
(20 +/- 8) in blurred speckle (130 +/- 25); the grey band is 0 to 60. The
click at the ellipsoid's centre is segmented by nv_tool segment in 2D (frame
gap 0) and through the stack (the default frame gap 1), with the default
settings and with the valley pass switched off. The reference is the band's
connected component holding the click, with its holes filled
(scipy.ndimage.label and binary_fill_holes), per frame in 2D and over the
stack in 3D; the contours are turned back into pixels by their pixel centres.

Without valleys the contours hold the component to within the pixels along
its edge. So does the 2D click with them (the default). Through the stack
the valley pass (on by default) cuts walls along the dark creases that the
speckle, blurred through the stack, leaves inside the uniform region: the
contours never reach beyond the component but miss some of it; the figures
are printed, and held to the bound measured when the pass was checked.

Usage: check_speckled_fan.py NV_TOOL
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

W, H, N = 160, 120, 50
PIX = 0.02  # cm
BAND = (0, 60)
CLICK_FRAME, CLICK_X, CLICK_Y = 25, 80, 60
CENTRE, AXES = (1.6, 1.2, 0.0), (0.5, 0.343, 0.45)  # cm


def fan():
    """Frames, the ellipsoid's pixels and each frame's turn (degrees)."""
    rng = np.random.default_rng(20261216)
    turns = (np.arange(N) - (N - 1) / 2.0) * 1.0
    j, i = np.mgrid[0:H, 0:W]
    x, r = (i + 0.5) * PIX, (j + 0.5) * PIX
    frames = np.zeros((N, H, W), np.uint8)
    inside = np.zeros((N, H, W), bool)
    # Speckle and the cyst's texture are blurred through the stack too, as
    # neighbouring frames of a sweep share their speckle.
    speckle = ndimage.gaussian_filter(rng.normal(size=(N, H, W)), 1.0)
    dark = ndimage.gaussian_filter(rng.normal(size=(N, H, W)), 1.0)
    speckle, dark = speckle / speckle.std(), dark / dark.std()
    for k, turn in enumerate(np.deg2rad(turns)):
        y, z = r * np.cos(turn), r * np.sin(turn)
        ins = sum(((c - c0) / a) ** 2 for c, c0, a in zip((x, y, z), CENTRE, AXES)) <= 1.0
        image = np.where(ins, 20 + 8 * dark[k], 130 + 25 * speckle[k])
        frames[k] = np.clip(np.rint(image), 0, 255).astype(np.uint8)
        inside[k] = ins
    return frames, inside, turns


def write_recording(stem, frames, turns, settings):
    name = os.path.basename(stem)
    ims = "".join(f"IM {1000000 + 333333 * k} 0 0 0 0 0 {turn:.4f}\n" for k, turn in enumerate(turns))
    text = (f"RES_BUF_FRAMES {N}\nRES_BUF_WIDTH {W}\nRES_BUF_HEIGHT {H}\nRES_POS_REC true\n"
            f"RES_END_HEADER\nRES_VERSION 7.27\nRES_XSCALE {PIX}\nRES_YSCALE {PIX}\n"
            "RES_XTRANS 0\nRES_YTRANS 0\nRES_ZTRANS 0\nRES_AZIMUTH 0\nRES_ELEVATION 0\nRES_ROLL 0\n"
            f"RES_BIN_IM_FILENAME {name}.qzi\n" + ims +
            f"RES_CMAP_GREY_LO {BAND[0]}\nRES_CMAP_GREY_HI {BAND[1]}\n" + settings)
    with open(stem + ".hm", "w") as f:
        f.write(text)
    frames.tofile(stem + ".qzi")


def reference(frames, stack):
    """The band's component holding the click, holes filled: in the click's
    frame (8-connected, as the growth with its diagonal steps), or through
    the stack (faces and in-frame diagonals), filled frame by frame as the
    contours are."""
    band = (frames >= BAND[0]) & (frames <= BAND[1])
    if stack:
        structure = np.zeros((3, 3, 3), bool)
        structure[1] = True
        structure[0, 1, 1] = structure[2, 1, 1] = True
        labels, _ = ndimage.label(band, structure)
        component = labels == labels[CLICK_FRAME, CLICK_Y, CLICK_X]
        return np.array([ndimage.binary_fill_holes(f) for f in component])
    labels, _ = ndimage.label(band[CLICK_FRAME], np.ones((3, 3), bool))
    component = np.zeros(band.shape, bool)
    component[CLICK_FRAME] = ndimage.binary_fill_holes(labels == labels[CLICK_Y, CLICK_X])
    return component


def contour_pixels(path):
    """Pixels whose centres lie inside the CONT lines of a data file (even-odd
    over each frame's contours, so holes stay out)."""
    mask = np.zeros((N, H, W), bool)
    cy, cx = np.mgrid[0:H, 0:W] + 0.5
    with open(path) as f:
        for line in f:
            if not line.startswith("CONT "):
                continue
            parts = line.split()
            frame = int(parts[2])
            xy = np.array(parts[4:], float).reshape(-1, 2)
            inside = np.zeros((H, W), bool)
            for (x0, y0), (x1, y1) in zip(xy, np.roll(xy, -1, axis=0)):
                if y0 == y1:
                    continue
                crosses = (cy >= min(y0, y1)) & (cy < max(y0, y1))
                at = x0 + (cy - y0) * (x1 - x0) / (y1 - y0)
                inside ^= crosses & (cx < at)
            mask[frame] ^= inside
    return mask


def segment(tool, d, name, frames, turns, settings):
    stem = os.path.join(d, name)
    write_recording(stem, frames, turns, settings)
    out = stem + "_out.hm"
    p = subprocess.run([tool, "segment", stem + ".hm", str(CLICK_FRAME), str(CLICK_X), str(CLICK_Y), out],
                       capture_output=True, text=True, timeout=900)
    return p, out


def main():
    tool = sys.argv[1]
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    frames, inside, turns = fan()
    # The component is the ellipsoid's section, give or take a speckle grain
    # at its edge (a check of the fixture, not of the program).
    truth = reference(frames, False)[CLICK_FRAME]
    check(np.count_nonzero(truth ^ inside[CLICK_FRAME]) <= 4, "fixture: the component is not the ellipse")

    # (name, settings lines, through the stack, the least share of the
    # component's inner pixels the contours keep)
    cases = (
        ("click2d", "RES_SEGMENT_FRAME 0\n", False, 1.0),
        ("click2d_no_valleys", "RES_SEGMENT_FRAME 0\nRES_SEGMENT_VALLEYS false\n", False, 1.0),
        ("click3d", "", True, 0.9),
        ("click3d_no_valleys", "RES_SEGMENT_VALLEYS false\n", True, 1.0),
    )
    ring = np.ones((1, 3, 3), bool)
    with tempfile.TemporaryDirectory() as d:
        for name, settings, stack, least in cases:
            p, out = segment(tool, d, name, frames, turns, settings)
            check(p.returncode == 0, f"{name}: exit status {p.returncode}: {p.stderr}")
            if p.returncode != 0:
                continue
            want = reference(frames, stack)
            got = contour_pixels(out)
            # The contours cross between pixels where the grey values cross
            # the band's edge, so a pixel next to the edge may fall either
            # way; the pixels a pixel or more inside and outside may not.
            inner = ndimage.binary_erosion(want, ring)
            near = ndimage.binary_dilation(want, ring)
            missed = np.count_nonzero(inner & ~got)
            beyond = np.count_nonzero(got & ~near)
            share = 1.0 - missed / np.count_nonzero(inner)
            print(f"{name}: component {np.count_nonzero(want)} pixels on {np.count_nonzero(want.any(axis=(1, 2)))} "
                  f"frames, contours {np.count_nonzero(got)} pixels in {len(p.stdout.splitlines())} contours; "
                  f"inner pixels missed {missed} ({100 * (1 - share):.1f} %), pixels beyond the edge {beyond}; "
                  f"click's frame {np.count_nonzero(got[CLICK_FRAME])} of {np.count_nonzero(want[CLICK_FRAME])}")
            # Joining gaps along ridges may take in a speckle grain in the band
            # beside the object; a few pixels at most.
            check(beyond <= 0.0005 * np.count_nonzero(want), f"{name}: {beyond} contour pixels beyond the component's edge")
            check(share >= least, f"{name}: {missed} inner pixels of the component outside the contours")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
