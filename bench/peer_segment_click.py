#!/usr/bin/python3
"""The whole 3D segmentation click timed beside the same steps in scipy.

bench_segment_click writes the grey volumes of its three cases: the CT-like
512 x 512 x 512 phantom (NV_SEGMENT_CLICK_RAW, band 130..255), the
256 x 256 x 140 skull CT (NV_SEGMENT_CLICK_SKULL_RAW, band 170..255, where
straight joining grows one large object with many pockets) and the bone band
of a real 512 x 512 x 140 head CT (NV_SEGMENT_CLICK_BONE_RAW, band 170..255,
the object spanning the head). The peer runs
on those voxels the steps the click runs: the band threshold (without the
display's gradient test), the piece holding the seed (scipy.ndimage.label, face neighbours),
its holes filled (the background labelled by scipy.ndimage.label, every
background piece that does not reach the volume's border filled: the result
of scipy.ndimage.binary_fill_holes, which takes about twice as long on this
volume) and the contours of every
frame (skimage.measure.find_contours at level 0.5). Without scikit-image
(Debian: python3-skimage) the script stops before timing anything: the
contour tracing is a large share of the click, and a stand-in would give
a ratio that means something else. The two sides take turns, `--rounds` times, each timed
in CPU time; the medians and the ratios ours / peer are printed. The machine
may be busy with other work: only ratios from the same run mean anything.

Run by hand from the source folder after building the benchmarks:

    /usr/bin/python3 bench/peer_segment_click.py [--build build] [--rounds 3] [--case skull]
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np
from scipy import ndimage

try:
    from skimage.measure import find_contours
except ImportError:
    find_contours = None

HERE = os.path.dirname(os.path.abspath(__file__))
# name, environment variable of its raw file, shape (z, y, x), band, seed
# (z, y, x) and the benchmarks of the click on it.
CASES = (
    ("phantom", "NV_SEGMENT_CLICK_RAW", (512, 512, 512), (130, 255), (256, 300, 256),
     (("click, straight joining", "BM_ClickStraightJoining"),
      ("click, ridge/valley paths", "BM_ClickRidgeAndValleyPaths"))),
    ("skull", "NV_SEGMENT_CLICK_SKULL_RAW", (140, 256, 256), (170, 255), (30, 124, 238),
     (("skull click, straight joining", "BM_SkullClickStraightJoining"),
      ("skull click, ridge/valley paths", "BM_SkullClickRidgeAndValleyPaths"))),
    ("bone", "NV_SEGMENT_CLICK_BONE_RAW", (140, 512, 512), (170, 255), (100, 256, 107),
     (("bone click, straight joining", "BM_BoneClickStraightJoining"),)),
)


def ours(binary, pattern, env=None):
    """CPU milliseconds and counters per benchmark name matching pattern."""
    out = subprocess.run([binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True, env=env).stdout
    times, counters = {}, {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1000.0}[b["time_unit"]]
        name = b["name"].split("/iterations:")[0]
        times[name] = b["cpu_time"] * scale
        counters[name] = (b.get("frames"), b.get("contours"))
    return times, counters


def status_mb(field):
    """Megabytes of this process's VmRSS or VmHWM, None where /proc cannot tell."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


def reset_peak():
    """Sets VmHWM back to the memory held now (Linux)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def fill_holes(obj):
    """obj with every background piece (face neighbours) off the border filled."""
    background, _ = ndimage.label(~obj)
    edge = np.concatenate([background[0].ravel(), background[-1].ravel(),
                           background[:, 0].ravel(), background[:, -1].ravel(),
                           background[:, :, 0].ravel(), background[:, :, -1].ravel()])
    outside = np.zeros(int(background.max()) + 1, bool)
    outside[np.unique(edge)] = True
    outside[0] = False
    return ~outside[background]


def peer(grey, low, high, seed):
    """The click's steps in scipy; returns (frames with contours, contours)."""
    band = (grey >= low) & (grey <= high)
    labels, _ = ndimage.label(band)
    seed_label = labels[seed]
    if seed_label == 0:
        return 0, 0
    obj = labels == seed_label
    del labels, band
    obj = fill_holes(obj)
    frames = contours = 0
    for z in range(obj.shape[0]):
        plane = obj[z]
        if not plane.any():
            continue
        frames += 1
        contours += len(find_contours(plane.astype(np.uint8), 0.5))
    return frames, contours


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--case", choices=[c[0] for c in CASES] + ["all"], default="all")
    a = ap.parse_args()
    if find_contours is None:
        raise SystemExit("scikit-image is not installed (Debian: python3-skimage): the peer traces "
                         "contours with it, and without it no ratio is printed")
    binary = os.path.join(a.build, "bench", "bench_segment_click")
    for name, variable, shape, (low, high), seed, clicks in CASES:
        if a.case not in ("all", name):
            continue
        pattern = "^(" + "|".join(b for _, b in clicks) + ")/"
        with tempfile.TemporaryDirectory() as tmp:
            raw = os.path.join(tmp, "grey.raw")
            env = dict(os.environ, **{variable: raw})
            # The first run writes the volume and counts as one of our rounds.
            first = ours(binary, pattern, env)
            grey = np.fromfile(raw, np.uint8)
        voxels = shape[0] * shape[1] * shape[2]
        if grey.size != voxels:
            raise SystemExit(f"{name}: volume of {grey.size} bytes, expected {voxels}")
        grey = grey.reshape(shape)

        runs = [first]
        peer_times = []
        counts = None
        # The peer's peak above what it holds with the volume loaded, over
        # every round, beside the volume's own megabytes.
        before = status_mb("VmRSS")
        reset_peak()
        for r in range(a.rounds):
            t0 = time.process_time()
            counts = peer(grey, low, high, seed)
            peer_times.append((time.process_time() - t0) * 1000.0)
            if r > 0:
                runs.append(ours(binary, pattern))

        peak = status_mb("VmHWM")
        if before is not None and peak is not None:
            print(f"{name}: peer's peak {peak:.1f} MB, {peak - before:.1f} MB above the "
                  f"{before:.1f} MB held before it (the volume is {voxels / 2**20:.1f} MB)")
        p = statistics.median(peer_times)
        print(f"{name}: peer (scipy label, holes filled, find_contours): {p:8.1f} ms CPU "
              f"(median of {len(peer_times)}, {min(peer_times):.1f}..{max(peer_times):.1f}), "
              f"{counts[0]} frames, {counts[1]} contours")
        for title, bench in clicks:
            times = [t[bench] for t, _ in runs]
            o = statistics.median(times)
            frames, contours = runs[0][1][bench]
            print(f"{title}: {o:8.1f} ms CPU ({min(times):.1f}..{max(times):.1f}), "
                  f"{int(frames)} frames, {int(contours)} contours; "
                  f"ours / peer {o / p:5.2f} (goal 1.50)")


if __name__ == "__main__":
    main()
