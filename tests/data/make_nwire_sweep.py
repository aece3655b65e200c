#!/usr/bin/env python3
"""Writes a freehand sweep over an N-wire phantom as a native recording
(RECORDING.md), with the echo mask it drew.

Three nylon wires 0.4 mm thick run through a water bath in an N: two
parallel along the sweep, 5.6 mm apart, and the diagonal between them. The
probe is swept by hand along them, frames 2 mm apart while the hand drifts
and tilts a little, so every frame cuts each wire once. A frame
is 120 x 96 pixels of 0.08 mm: a dark speckled background (Rayleigh speckle
about 35, grain of a pixel or two), and at each wire a bright echo wider
than deep, as the beam blurs it: an ellipse of 0.84 x 0.44 mm (some 45
pixels), bright, with the speckle's own texture inside it, and below it a
short reverberation tail of two fainter copies. The band 120 to 255 holds
the echoes; nothing else of the frame reaches it. Inside an echo the speckle
is steep enough in places that the review view does not highlight a pixel
in the band, but every echo's highlighted pixels are one piece.

FOLDER receives:
- nwire.hm, nwire.qzi: the recording, with the program's settings left at
  their defaults (only the grey band is set);
- nwire_echo.raw: one byte per pixel of every frame, as the frame file: the
  wire's number (1 to 3) on the pixels of its echo that are highlighted, 0
  elsewhere;
- nwire_echoes.txt: one line per echo: frame, wire, the pixel nearest the
  echo's centre that is highlighted (x y), the echo's highlighted pixels,
  the ellipse's area in mm^2, the wire's length between the first and the
  last frame's planes in mm, and the wire's own volume over that length in
  mm^3.

Usage: make_nwire_sweep.py FOLDER
"""
import os
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_recording_format import rotation  # noqa: E402  R(az, el, roll) of RECORDING.md

W, H, N = 120, 96, 9
PIX = 0.008  # cm
BAND = (120, 255)
STEP = 0.2  # cm between frames along the sweep
WIRE_RADIUS = 0.02  # cm
ECHO_AXES = (0.042, 0.022)  # cm: lateral and axial half-widths of the echo
TAIL = ((0.05, 0.45), (0.10, 0.25))  # cm below the echo, relative strength
TEXTURE = 0.7  # depth of the speckle texture inside an echo
RIM = 0.45  # how much darker an echo is at its rim than at its middle
RHO = 0.5  # speckle shared by neighbouring frames 2 mm apart
DRIFT = 0.02  # cm the hand drifts sideways from frame to frame


def wires():
    """Each wire as a point at the sweep's start (cm) and a unit direction.
    The image's x runs across the wires, its y down into the bath, and the
    sweep goes along z."""
    depth, left, right = 0.40, 0.20, 0.76
    length = STEP * (N - 1)
    start = [np.array([left, depth, -0.05]), np.array([left + 0.12, depth + 0.03, -0.05]),
             np.array([right, depth - 0.02, -0.05])]
    end = [np.array([left, depth, length + 0.05]), np.array([right - 0.15, depth + 0.03, length + 0.05]),
           np.array([right, depth - 0.02, length + 0.05])]
    return [(s, (e - s) / np.linalg.norm(e - s)) for s, e in zip(start, end)]


def poses(rng):
    """Each frame's x, y, z (cm) and az, el, roll (degrees): a steady push
    along z while the hand drifts and tilts a little from frame to frame."""
    out = []
    drift = np.zeros(6)
    for k in range(N):
        drift += rng.normal(0, 1, 6) * [DRIFT, DRIFT * 0.6, 0.005, 0.5, 0.7, 0.5]
        x, y, dz, az, el, roll = drift
        out.append((x, y, k * STEP + dz, az, el, roll))
    return out


def crossing(pose, point, direction):
    """Where the wire cuts the frame's plane, in the frame's cm."""
    x, y, z, az, el, roll = pose
    r = rotation(az, el, roll)
    a = np.column_stack([r[:, 0], r[:, 1], -direction])
    u, v, _ = np.linalg.solve(a, point - np.array([x, y, z]))
    return u, v


def speckle_field(rng, sigma):
    """Complex Gaussian speckle, its grain set by sigma (pixels)."""
    re = ndimage.gaussian_filter(rng.normal(size=(H, W)), sigma)
    im = ndimage.gaussian_filter(rng.normal(size=(H, W)), sigma)
    return re + 1j * im


def speckle(rng, sigma):
    """Rayleigh speckle of mean 1, its grain set by sigma (pixels)."""
    s = np.abs(speckle_field(rng, sigma))
    return s / s.mean()


def soft_cap(values, top):
    """Values pressed smoothly below top, as a receiver's compression does."""
    return top * np.tanh(values / top)


def highlighted(pixels):
    """The pixels the review view shows in the band's colour, which the click
    segments: in the band, and with the band's edges both positive, no
    steeper there than the band is wide. The slope is the smaller of the two
    one-sided differences of 1-2-1 sums across the pixel (0 when they differ
    in sign), taken across the columns and across the rows; the border rows
    and columns have none."""
    p = pixels.astype(np.int64)
    lo, hi = BAND
    in_band = (p >= lo) & (p <= hi)
    if lo <= 0 or hi <= 0:
        return in_band
    cols = p[:-2, :] + 2 * p[1:-1, :] + p[2:, :]  # 1-2-1 down each column
    rows = p[:, :-2] + 2 * p[:, 1:-1] + p[:, 2:]  # 1-2-1 along each row

    def slope(before, after):
        smaller = np.where(np.abs(after) < np.abs(before), after, before)
        return np.where(before * after < 0, 0, smaller)

    gx = slope(cols[:, 1:-1] - cols[:, :-2], cols[:, 2:] - cols[:, 1:-1])
    gy = slope(rows[1:-1, :] - rows[:-2, :], rows[2:, :] - rows[1:-1, :])
    g = np.zeros_like(p)
    g[1:-1, 1:-1] = (gx * gx + gy * gy) // 4
    return in_band & (g <= (hi - lo) ** 2)


def draw_frame(rng, pose, lines, cx, cy, shared):
    """One frame's pixels, the wire number of each echo pixel highlighted
    and the echoes' speckle field, which the next frame partly shares (the
    previous frame's, or None); None when the speckle split an echo's
    highlighted pixels (the 2D click would then not take the echo whole)."""
    background = 35 * speckle(rng, (0.9, 1.6))
    fresh = speckle_field(rng, (0.7, 1.2))
    field = fresh if shared is None else RHO * shared + np.sqrt(1 - RHO ** 2) * fresh
    texture = np.abs(field) / np.abs(field).mean()
    image = background.copy()
    frame_mask = np.zeros((H, W), np.uint8)
    for n, (point, direction) in enumerate(lines, start=1):
        u, v = crossing(pose, point, direction)
        q = ((cx - u) / ECHO_AXES[0]) ** 2 + ((cy - v) / ECHO_AXES[1]) ** 2
        ellipse = q <= 1.0
        envelope = np.exp(-0.5 * q)
        # The echo: bright, brightest at its middle, with the speckle's
        # texture inside; its rim falls off just outside the band.
        echo = 250 * (1 - RIM + RIM * envelope) * (1 - TEXTURE + TEXTURE * texture)
        image = np.where(ellipse, np.maximum(image, echo),
                         np.maximum(image, soft_cap(200 * envelope * texture, BAND[0] - 4)))
        for below, strength in TAIL:
            t = ((cx - u) / ECHO_AXES[0]) ** 2 + ((cy - v - below) / (0.7 * ECHO_AXES[1])) ** 2
            ghost = strength * 200 * np.exp(-0.5 * t) * texture
            image = np.maximum(image, soft_cap(ghost, BAND[0] - 15))
        frame_mask[ellipse] = n
    pixels = np.clip(np.rint(image), 0, 255).astype(np.uint8)
    # Nothing but the echoes lies in the band.
    outside = frame_mask == 0
    pixels[outside] = np.minimum(pixels[outside], BAND[0] - 1)
    mask = np.where(highlighted(pixels), frame_mask, 0).astype(np.uint8)
    for n in range(1, len(lines) + 1):
        if ndimage.label(mask == n, structure=np.ones((3, 3), bool))[1] != 1:
            return None
    return pixels, mask, field


def sweep(seed=1):
    rng = np.random.default_rng(seed)
    j, i = np.mgrid[0:H, 0:W]
    cx, cy = (i + 0.5) * PIX, (j + 0.5) * PIX
    frames = np.zeros((N, H, W), np.uint8)
    masks = np.zeros((N, H, W), np.uint8)
    echoes = []
    the_poses = poses(rng)
    lines = wires()
    shared = None
    for k, pose in enumerate(the_poses):
        drawn = None
        while drawn is None:
            drawn = draw_frame(rng, pose, lines, cx, cy, shared)
        frames[k], masks[k], shared = drawn
        for n, (point, direction) in enumerate(lines, start=1):
            u, v = crossing(pose, point, direction)
            ys, xs = np.nonzero(masks[k] == n)
            nearest = np.argmin((xs + 0.5 - u / PIX) ** 2 + (ys + 0.5 - v / PIX) ** 2)
            echoes.append((k, n, int(xs[nearest]), int(ys[nearest]), len(xs),
                           np.pi * ECHO_AXES[0] * ECHO_AXES[1] * 100))
    return frames, masks, echoes, the_poses, lines


def wire_length(poses_, point, direction):
    """The wire's length in mm between the first and the last frame's plane."""
    def at(pose):
        x, y, z, az, el, roll = pose
        normal = rotation(az, el, roll)[:, 2]
        return np.dot(np.array([x, y, z]) - point, normal) / np.dot(direction, normal)
    return abs(at(poses_[-1]) - at(poses_[0])) * 10


def write(folder):
    frames, masks, echoes, the_poses, lines = sweep()
    os.makedirs(folder, exist_ok=True)
    ims = "".join(f"IM {1000000 + 333333 * k} {x:.5f} {y:.5f} {z:.5f} {az:.4f} {el:.4f} {roll:.4f}\n"
                  for k, (x, y, z, az, el, roll) in enumerate(the_poses))
    text = (f"RES_BUF_FRAMES {N}\nRES_BUF_WIDTH {W}\nRES_BUF_HEIGHT {H}\nRES_POS_REC true\n"
            f"RES_END_HEADER\nRES_VERSION 7.27\nRES_XSCALE {PIX}\nRES_YSCALE {PIX}\n"
            "RES_XTRANS 0\nRES_YTRANS 0\nRES_ZTRANS 0\nRES_AZIMUTH 0\nRES_ELEVATION 0\nRES_ROLL 0\n"
            "RES_BIN_IM_FILENAME nwire.qzi\n" + ims +
            f"RES_CMAP_GREY_LO {BAND[0]}\nRES_CMAP_GREY_HI {BAND[1]}\n")
    with open(os.path.join(folder, "nwire.hm"), "w") as f:
        f.write(text)
    frames.tofile(os.path.join(folder, "nwire.qzi"))
    masks.tofile(os.path.join(folder, "nwire_echo.raw"))
    lengths = [wire_length(the_poses, p, d) for p, d in lines]
    with open(os.path.join(folder, "nwire_echoes.txt"), "w") as f:
        for k, n, x, y, count, area in echoes:
            volume = np.pi * (WIRE_RADIUS * 10) ** 2 * lengths[n - 1]
            f.write(f"{k} {n} {x} {y} {count} {area:.6f} {lengths[n - 1]:.4f} {volume:.4f}\n")


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    write(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
