#!/usr/bin/python3
"""The frame-stack growth timed beside scipy.ndimage.label, in one run.

bench_grow3d writes the band mask of its noisy 512 x 512 x 256 phantom
(NV_GROW3D_RAW); scipy labels that mask (face neighbours, as the growth with
straight joining steps) and our growth runs with straight gap joining and
with ridge and valley paths at gap length 10. The two sides take turns,
`--rounds` times, each timed in CPU time, and the medians and the ratios
ours / scipy and ours / the in-process thresholding pass are printed. The
machine may be busy with other work: only ratios from the same run mean
anything.

scipy is timed twice a round: first right after our program ran, then once
more at once. The first call pays for fresh pages for its 268 MB of labels
(about 580 ms against 320 ms on a quiet machine), the second finds them at
hand. Our growth is timed both ways too: into one state image used again,
and into a fresh one each time as the program's click makes it. Each is
held against its like; the ratio of the image used again to scipy called
again is the harder one.

Run by hand from the source folder after building the benchmarks:

    /usr/bin/python3 bench/peer_grow3d.py [--build build] [--rounds 3] [--gap 10]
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

HERE = os.path.dirname(os.path.abspath(__file__))
SHAPE = (256, 512, 512)  # z, y, x


def ours(binary, pattern, env=None):
    """CPU milliseconds per benchmark name matching pattern (one run each)."""
    out = subprocess.run([binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True, env=env).stdout
    times, counters = {}, {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1000.0}[b["time_unit"]]
        name = b["name"].split("/iterations:")[0]
        times[name] = b["cpu_time"] * scale
        counters[name] = b.get("grown_voxels")
    return times, counters


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--gap", type=int, default=10)
    a = ap.parse_args()
    binary = os.path.join(a.build, "bench", "bench_grow3d")
    straight = f"BM_GrowStraightJoining/{a.gap}"
    paths = f"BM_GrowRidgeAndValleyPaths/{a.gap}"
    fresh = {straight: f"BM_GrowStraightJoiningFreshState/{a.gap}",
             paths: f"BM_GrowRidgeAndValleyPathsFreshState/{a.gap}"}
    names = "|".join([straight, paths] + list(fresh.values()))
    pattern = f"^(BM_ThresholdPass|{names})(/|$)"

    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "mask.raw")
        env = dict(os.environ, NV_GROW3D_RAW=raw)
        # The first run writes the mask and counts as one of our rounds.
        first = ours(binary, pattern, env)
        mask = np.fromfile(raw, np.uint8)
    if mask.size != SHAPE[0] * SHAPE[1] * SHAPE[2]:
        raise SystemExit(f"mask of {mask.size} bytes, expected {SHAPE[0] * SHAPE[1] * SHAPE[2]}")
    mask = mask.reshape(SHAPE) != 0

    runs = [first]
    scipy_first, scipy_again = [], []
    largest = 0
    for r in range(a.rounds):
        for times in (scipy_first, scipy_again):
            t0 = time.process_time()
            labels, n = ndimage.label(mask)
            times.append((time.process_time() - t0) * 1000.0)
            if r == 0 and not largest:
                sizes = np.bincount(labels.ravel())
                largest = int(sizes[1:].max()) if n else 0
            del labels
        if r > 0:
            runs.append(ours(binary, pattern))

    def med(name):
        return statistics.median(t[name] for t, _ in runs)

    s1 = statistics.median(scipy_first)
    s2 = statistics.median(scipy_again)
    base = med("BM_ThresholdPass")
    print(f"scipy.ndimage.label:        {s1:8.1f} ms CPU after our program, {s2:8.1f} ms called "
          f"again (medians of {len(scipy_first)}), largest piece {largest} voxels")
    print(f"thresholding pass (ours):   {base:8.1f} ms CPU")
    for title, name in (("growth, straight joining", straight), ("growth, ridge/valley paths", paths)):
        o = med(name)
        f = med(fresh[name]) if fresh[name] in runs[0][0] else float("nan")
        grown = runs[0][1][name]
        print(f"{title}: {o:8.1f} ms CPU, {int(grown)} voxels grown; "
              f"ours / scipy called again {o / s2:5.2f}, ours / thresholding pass {o / base:5.1f}")
        print(f"    into a fresh state image: {f:8.1f} ms CPU; / scipy after our program {f / s1:5.2f}")


if __name__ == "__main__":
    main()
