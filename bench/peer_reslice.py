#!/usr/bin/python3
"""Times vtkImageReslice (one thread) on the data and plane of bench_reslice
and, in the same run, the builder's oblique reslice; prints the ratios.

The volume is the bench's stack: 512 frames of 512 x 512 bytes, frame k at
z = k x 0.01 cm, pixel (x, y) of frame k holding 1 + ((y 512 + x) 7 + k 13)
mod 250, its centre at ((x + 0.5) 0.01, (y + 0.5) 0.01) cm. The plane has
the normal (0.4, 0.3, 1), passes through the middle of the volume, its rows
advance along (0, 1, 0) made perpendicular to the normal, and its 512 x 512
pixels are 0.01 cm apart.

Usage: bench/peer_reslice.py [path of bench_reslice] [rounds]
(default build/bench/bench_reslice, 3 rounds). The machine may be busy: each
round times both sides back to back and the medians of all rounds are
compared.
"""
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import vtk
from vtk.util import numpy_support

SIDE = 512
FRAMES = 512
PIXEL = 0.01


def volume():
    i = np.arange(SIDE * SIDE, dtype=np.int64)
    k = np.arange(FRAMES, dtype=np.int64)[:, None]
    data = (1 + (i[None, :] * 7 + k * 13) % 250).astype(np.uint8)
    image = vtk.vtkImageData()
    image.SetDimensions(SIDE, SIDE, FRAMES)
    image.SetSpacing(PIXEL, PIXEL, PIXEL)
    image.SetOrigin(0.5 * PIXEL, 0.5 * PIXEL, 0.0)
    array = numpy_support.numpy_to_vtk(data.ravel(), deep=True, array_type=vtk.VTK_UNSIGNED_CHAR)
    image.GetPointData().SetScalars(array)
    return image


def reslicer(image, interpolation):
    normal = np.array([0.4, 0.3, 1.0])
    normal /= np.linalg.norm(normal)
    up = np.array([0.0, 1.0, 0.0])
    up -= normal * up.dot(normal)
    up /= np.linalg.norm(up)
    across = np.cross(up, normal)
    mid = SIDE * PIXEL / 2
    r = vtk.vtkImageReslice()
    r.SetInputData(image)
    r.SetResliceAxesDirectionCosines(*across, *up, *normal)
    r.SetResliceAxesOrigin(mid, mid, mid)
    r.SetOutputSpacing(PIXEL, PIXEL, PIXEL)
    r.SetOutputOrigin((0.5 - SIDE / 2) * PIXEL, (0.5 - SIDE / 2) * PIXEL, 0.0)
    r.SetOutputExtent(0, SIDE - 1, 0, SIDE - 1, 0, 0)
    r.SetOutputDimensionality(2)
    r.SetBackgroundLevel(0)
    if interpolation == "linear":
        r.SetInterpolationModeToLinear()
    else:
        r.SetInterpolationModeToNearestNeighbor()
    r.SetNumberOfThreads(1)
    if hasattr(r, "SetEnableSMP"):
        r.SetEnableSMP(False)
    return r


def time_vtk(r, runs=15):
    cpu = []
    for _ in range(runs):
        r.Modified()
        t0 = time.process_time()
        r.Update()
        cpu.append(time.process_time() - t0)
    return statistics.median(cpu) * 1000.0


def time_ours(binary):
    out = subprocess.run(
        [binary, "--benchmark_filter=BM_ObliqueReslice/", "--benchmark_repetitions=5",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        runs.setdefault(b["run_name"], []).append(b["cpu_time"] * scale)
    return runs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "bench", "bench_reslice")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    image = volume()
    linear, nearest = reslicer(image, "linear"), reslicer(image, "nearest")
    linear.Update()
    nearest.Update()
    peer = {"linear": [], "nearest": []}
    ours = {}
    for _ in range(rounds):
        peer["linear"].append(time_vtk(linear))
        peer["nearest"].append(time_vtk(nearest))
        for name, times in time_ours(binary).items():
            ours.setdefault(name, []).extend(times)
    vl = statistics.median(peer["linear"])
    vn = statistics.median(peer["nearest"])
    print(f"vtkImageReslice linear, one thread:  {vl:8.2f} ms CPU (median)")
    print(f"vtkImageReslice nearest, one thread: {vn:8.2f} ms CPU (median)")
    for name, times in sorted(ours.items()):
        m = statistics.median(times)
        print(f"{name:36s} {m:8.2f} ms CPU  ratio to VTK linear {m / vl:5.2f}  to VTK nearest {m / vn:5.2f}")


if __name__ == "__main__":
    main()
