#!/usr/bin/python3
"""Surface building timed beside VTK's stencil and flying edges, in one run.

VTK (python3-vtk9) builds a surface from the contours of bench_surface's
freehand sweep (200 circles of 300 vertices, radius 25 px swelling to 45 px
and back) laid on a regular parallel stack instead, the easier case: the
contours become a stencil (vtkPolyDataToImageStencil), the stencil an image
(vtkImageStencilToImage) and the image a surface (vtkFlyingEdges3D). The
frames lie 1.2 px apart, as the sweep's frames do at the tube, and the image
has the grid of our build there: 2 px across, 2/sqrt(2) px down, one layer
per frame. Our side is BM_surface_freehand_sweep (non-parallel frames,
smoothed, with the planes' fields made on worker threads and without) and
its baseline, the frames' distance rasters alone. The two sides take turns,
`--rounds` times, each timed in CPU time (the whole process's) and wall
time, and the medians and the ratios are printed. The machine may be busy with other work: only ratios
from the same run mean anything.

Run by hand from the source folder after building the benchmarks:

    /usr/bin/python3 bench/peer_surface.py [--build build] [--rounds 3]
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import time

import vtk

HERE = os.path.dirname(os.path.abspath(__file__))
FRAMES, VERTICES = 200, 300
FRAME_GAP = 300 * 0.004  # px between neighbouring sweep frames at the tube
SPACING = (2.0, 2.0 / math.sqrt(2.0), FRAME_GAP)


def contours():
    points = vtk.vtkPoints()
    lines = vtk.vtkCellArray()
    for f in range(FRAMES):
        r = 25 + 20 * math.sin(math.pi * f / (FRAMES - 1))
        first = points.GetNumberOfPoints()
        for i in range(VERTICES):
            a = 2 * math.pi * i / VERTICES
            points.InsertNextPoint(150 + r * math.cos(a), 300 + r * math.sin(a), f * FRAME_GAP)
        lines.InsertNextCell(VERTICES + 1)
        for i in range(VERTICES):
            lines.InsertCellPoint(first + i)
        lines.InsertCellPoint(first)
    poly = vtk.vtkPolyData()
    poly.SetPoints(points)
    poly.SetLines(lines)
    return poly


def pipeline(poly):
    stencil = vtk.vtkPolyDataToImageStencil()
    stencil.SetInputData(poly)
    stencil.SetOutputOrigin(0.0, 0.0, 0.0)
    stencil.SetOutputSpacing(*SPACING)
    # The tube with a margin, and one empty layer before the first frame and
    # after the last so that the surface closes.
    x0, x1 = int((150 - 50) / SPACING[0]), int(math.ceil((150 + 50) / SPACING[0]))
    y0, y1 = int((300 - 50) / SPACING[1]), int(math.ceil((300 + 50) / SPACING[1]))
    stencil.SetOutputWholeExtent(x0, x1, y0, y1, -1, FRAMES)
    image = vtk.vtkImageStencilToImage()
    image.SetInputConnection(stencil.GetOutputPort())
    image.SetInsideValue(1)
    image.SetOutsideValue(0)
    image.SetOutputScalarTypeToUnsignedChar()
    surface = vtk.vtkFlyingEdges3D()
    surface.SetInputConnection(image.GetOutputPort())
    surface.SetValue(0, 0.5)
    surface.ComputeNormalsOff()
    surface.ComputeGradientsOff()
    surface.ComputeScalarsOff()
    return stencil, surface


def time_vtk(poly, stencil, surface):
    poly.Modified()
    stencil.Modified()
    t0, w0 = time.process_time(), time.perf_counter()
    surface.Update()
    cpu, wall = time.process_time() - t0, time.perf_counter() - w0
    return cpu * 1000.0, wall * 1000.0, surface.GetOutput().GetNumberOfCells()


def ours(binary):
    out = subprocess.run(
        [binary, "--benchmark_filter=^(BM_surface_freehand_sweep/|BM_baseline_distance_rasters$)",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    times, triangles = {}, None
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1000.0}[b["time_unit"]]
        # BM_surface_freehand_sweep/-1/... (worker threads) and /0/... (none)
        name = b["name"].split("/process_time")[0]
        times[name] = b["cpu_time"] * scale
        times[name + " wall"] = b["real_time"] * scale
        if "triangles" in b:
            triangles = int(b["triangles"])
    return times, triangles


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    binary = os.path.join(a.build, "bench", "bench_surface")
    poly = contours()
    stencil, surface = pipeline(poly)
    peer, peer_wall, runs, vtk_triangles, triangles = [], [], [], 0, 0
    for _ in range(a.rounds):
        for _ in range(3):
            ms, wall, vtk_triangles = time_vtk(poly, stencil, surface)
            peer.append(ms)
            peer_wall.append(wall)
        times, triangles = ours(binary)
        runs.append(times)
    v, vw = statistics.median(peer), statistics.median(peer_wall)

    def med(name):
        return statistics.median(t[name] for t in runs)

    build, build_wall = med("BM_surface_freehand_sweep/-1"), med("BM_surface_freehand_sweep/-1 wall")
    alone, alone_wall = med("BM_surface_freehand_sweep/0"), med("BM_surface_freehand_sweep/0 wall")
    base, base_wall = med("BM_baseline_distance_rasters"), med("BM_baseline_distance_rasters wall")
    print(f"VTK stencil + flying edges (parallel stack): {v:8.1f} ms CPU {vw:8.1f} ms wall, "
          f"{vtk_triangles} triangles")
    print(f"our build (freehand sweep, smoothed):        {build:8.1f} ms CPU {build_wall:8.1f} ms wall, "
          f"{triangles} triangles")
    print(f"  the same, fields made without threads:     {alone:8.1f} ms CPU {alone_wall:8.1f} ms wall")
    print(f"our baseline (distance rasters alone):       {base:8.1f} ms CPU {base_wall:8.1f} ms wall")
    print(f"ratios, CPU:  ours / VTK {build / v:5.2f}, ours / baseline {build / base:5.2f}, "
          f"without threads / baseline {alone / base:5.2f}")
    print(f"ratios, wall: ours / VTK {build_wall / vw:5.2f}, ours / baseline {build_wall / base_wall:5.2f}, "
          f"without threads / baseline {alone_wall / base_wall:5.2f}")

if __name__ == "__main__":
    main()
