#!/usr/bin/python3
"""The Draw page's Update timed beside VTK's pipeline on the same slices.

VTK (python3-vtk9) makes the tube's surface from the CT sample that
scripts/sample_data.py writes (ct_shell, 80 slices of 128 x 128): the slices
in Hounsfield units as one image (read with pydicom, not timed), then
vtkFlyingEdges3D at 736 HU (the grey band's low end, 170 of 255 in the
sample's window, as the README's first steps set it), vtkWindowedSincPolyDataFilter
(20 iterations, pass band 0.1), vtkPolyDataNormals and one render of the
surface into an 800 x 600 window: timed from the filters' start until the
render has finished (glFinish). Our side is bench_surface_update's
BM_UpdateClickToLastView (the Update clicked in the program's main window,
until the last view has drawn; its CPU time is the whole process's until
the toolkit is idle) and its baseline BM_SurfaceBuildAlone. The two
sides take turns, `--rounds` times, and the medians, ranges and ratios are
printed with the load average. The machine may be busy with other work: only
ratios from the same run mean anything.

Run by hand from the source folder after building the benchmarks:

    scripts/with-display.sh /usr/bin/python3 bench/peer_surface_update.py [--build build] [--rounds 3]
"""
import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
import vtk
from vtk.util import numpy_support

HERE = os.path.dirname(os.path.abspath(__file__))
ISO_HU = 736.0


def read_slices(folder):
    files = sorted(glob.glob(os.path.join(folder, "*.dcm")))
    slices = [pydicom.dcmread(f) for f in files]
    slices.sort(key=lambda d: float(d.ImagePositionPatient[2]))
    hu = np.stack([d.pixel_array.astype(np.float32) * float(d.RescaleSlope) + float(d.RescaleIntercept)
                   for d in slices])
    dx, dy = (float(v) for v in slices[0].PixelSpacing)
    dz = float(slices[1].ImagePositionPatient[2]) - float(slices[0].ImagePositionPatient[2])
    image = vtk.vtkImageData()
    image.SetDimensions(hu.shape[2], hu.shape[1], hu.shape[0])
    image.SetSpacing(dx, dy, dz)
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(hu.ravel(), deep=True))
    return image


def time_vtk(image):
    """Seconds of wall and CPU time for the pipeline and one render, and the triangles."""
    w0, c0 = time.perf_counter(), time.process_time()
    edges = vtk.vtkFlyingEdges3D()
    edges.SetInputData(image)
    edges.SetValue(0, ISO_HU)
    edges.ComputeNormalsOff()
    edges.ComputeGradientsOff()
    edges.ComputeScalarsOff()
    smooth = vtk.vtkWindowedSincPolyDataFilter()
    smooth.SetInputConnection(edges.GetOutputPort())
    smooth.SetNumberOfIterations(20)
    smooth.SetPassBand(0.1)
    smooth.NonManifoldSmoothingOn()
    smooth.NormalizeCoordinatesOn()
    normals = vtk.vtkPolyDataNormals()
    normals.SetInputConnection(smooth.GetOutputPort())
    normals.SplittingOff()
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(normals.GetOutputPort())
    mapper.ScalarVisibilityOff()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    window = vtk.vtkRenderWindow()
    window.SetSize(800, 600)
    window.AddRenderer(renderer)
    renderer.ResetCamera()
    window.Render()
    window.WaitForCompletion()
    wall, cpu = time.perf_counter() - w0, time.process_time() - c0
    triangles = normals.GetOutput().GetNumberOfPolys()
    window.Finalize()
    return wall, cpu, triangles


def ours(binary, samples):
    out = subprocess.run(
        [binary, "--samples=" + samples, "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    out = out[out.index("{"):]
    got = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        got[b["name"].split("/")[0]] = dict(b, seconds=b["real_time"] * scale)
    return got


def spread(values):
    return f"{statistics.median(values):6.3f} s (range {min(values):.3f} to {max(values):.3f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no display: run under scripts/with-display.sh")
    binary = os.path.join(a.build, "bench", "bench_surface_update")
    with tempfile.TemporaryDirectory() as samples:
        subprocess.run([sys.executable, os.path.join(HERE, "..", "scripts", "sample_data.py"), samples],
                       check=True, capture_output=True)
        image = read_slices(os.path.join(samples, "ct_shell"))
        vtk_wall, vtk_cpu, clicks, settled, click_cpu, builds, loads = [], [], [], [], [], [], []
        triangles = ours_triangles = 0
        for _ in range(a.rounds):
            loads.append(os.getloadavg()[0])
            for _ in range(3):
                wall, cpu, triangles = time_vtk(image)
                vtk_wall.append(wall)
                vtk_cpu.append(cpu)
            got = ours(binary, samples)
            click = got["BM_UpdateClickToLastView"]
            clicks.append(click["last_view_s"])
            settled.append(click["seconds"])
            click_cpu.append(click["cpu_s"])
            ours_triangles = int(click["triangles"])
            builds.append(got["BM_SurfaceBuildAlone"]["seconds"])
    v = statistics.median(vtk_wall)
    print(f"load average {min(loads):.1f} to {max(loads):.1f}")
    print(f"VTK flying edges + windowed sinc + normals + one 800 x 600 render: {spread(vtk_wall)} wall, "
          f"{statistics.median(vtk_cpu):.3f} s CPU, {triangles} triangles")
    print(f"our Update, click to last view:  {spread(clicks)} wall, "
          f"{statistics.median(click_cpu):.3f} s CPU until idle, {ours_triangles} triangles")
    print(f"  the same until the toolkit is idle (the dialog gone): {spread(settled)}")
    print(f"our baseline, the build alone:   {spread(builds)} wall")
    print(f"ratio, click to last view / VTK: {statistics.median(clicks) / v:5.2f} "
          f"(range {min(clicks) / v:.2f} to {max(clicks) / v:.2f})")


if __name__ == "__main__":
    main()
