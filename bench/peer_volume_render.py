#!/usr/bin/python3
"""Volume rendering and depth peeling timed beside VTK, in one run.

VTK (python3-vtk9) draws what our two benchmarks draw:
- volume: the 256 x 256 x 256 phantom of bench_volume_render (values 60, 140
  and 220 in nested spheres of radius 0.48, 0.32 and 0.16 of the side, the
  same colour and opacity rows, opacity per voxel of distance) into an
  800 x 600 window seen at the same slant, through vtkGPUVolumeRayCastMapper
  with shading at 0.5-voxel steps;
- peeling: a sphere of about 1,000,000 triangles at opacity 0.5 in a
  512 x 512 window with depth peeling of at most 6 peels.
With --ct both draw the bone band of a real head CT instead
(tests/segmentation/fixtures: 512 x 512 x 140 voxels of 0.45 x 0.45 x 1 mm,
255 in the band and 0 elsewhere) under the same rows and slant.
Our side is bench_volume_render (quality 3 and 5, with and without radiant
shadows, without shadows also with every slice drawn everywhere, and with
shadows also without carrying the light through empty space and with a
classifying draw on every slice) and
bench_outline_peeling (6 layers). The two sides take turns, `--rounds` times,
and the medians and their ratios are printed. The machine may be busy with
other work: only ratios measured in the same run mean anything.

Run by hand from the source folder after building the benchmarks:

    scripts/with-display.sh /usr/bin/python3 bench/peer_volume_render.py [--build build]
        [--rounds 3] [--only volume|peeling] [--side 256] [--ct]
"""
import argparse
import gzip
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import vtk
from vtk.util import numpy_support

HERE = os.path.dirname(os.path.abspath(__file__))

# The rows of bench_volume_render: value, colour, opacity (0..255).
ROWS = [(60, (255, 60, 60), 40), (140, (60, 255, 60), 90), (220, (60, 60, 255), 200)]
TRANSLUCENCY = 50  # the program's default "Overall translucency"
VOLUME_SIZE = (800, 600)
PEEL_SIZE = 512
PEELS = 6


def phantom(side):
    c = (side - 1) / 2.0
    z, y, x = np.mgrid[0:side, 0:side, 0:side].astype(np.float32)
    r = np.sqrt((x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2) / side
    v = np.zeros((side, side, side), np.uint8)
    v[r < 0.48] = 60
    v[r < 0.32] = 140
    v[r < 0.16] = 220
    return v  # indexed [z, y, x]


CT_FIXTURE = os.path.join(HERE, "..", "tests", "segmentation", "fixtures", "head-ct-bone-band.bits.gz")
CT_SHAPE = (140, 512, 512)
CT_SPACING = (0.45, 0.45, 1.0)  # mm: x, y, z


def head_ct():
    """The bone band of the head CT, indexed [z, y, x]: 255 in it, else 0."""
    with open(CT_FIXTURE, "rb") as f:
        bits = np.unpackbits(np.frombuffer(gzip.decompress(f.read()), np.uint8))
    return (bits[:np.prod(CT_SHAPE)].reshape(CT_SHAPE) * 255).astype(np.uint8)


def table(side):
    """RGBA per value as the program makes it: linear between the rows,
    constant beyond them, values 0 and 1 clear, opacity reshaped by the
    translucency and the frame size."""
    xs = [r[0] for r in ROWS]
    out = np.zeros((256, 4))
    for c in range(3):
        out[:, c] = np.interp(np.arange(256), xs, [r[1][c] / 255.0 for r in ROWS])
    out[:, 3] = np.interp(np.arange(256), xs, [r[2] / 255.0 for r in ROWS])
    p = 2.0 ** ((TRANSLUCENCY - 25) / 25.0)
    q = (side + side) / 1024.0
    out[:, 3] = 1.0 - (1.0 - out[:, 3] ** p) ** q
    out[0:2, 3] = 0.0
    return out


def window_of(renderer, size):
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetMultiSamples(0)
    window.SetSize(*size)
    window.AddRenderer(renderer)
    return window


def timed_renders(window, frames):
    """ms of each of `frames` renders, each finished on the GPU: wall time
    and the whole process's processor time (every thread, the renderer's
    included)."""
    out = []
    for _ in range(frames):
        start, cpu = time.perf_counter(), time.process_time()
        window.Render()
        window.WaitForCompletion()
        out.append(((time.perf_counter() - start) * 1000.0, (time.process_time() - cpu) * 1000.0))
    return out


def medians(pairs):
    return statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs)


class vtk_volume:
    def __init__(self, side, ct=False):
        # In units of the frames' pixels, as the phantom's.
        voxels = head_ct() if ct else phantom(side)
        spacing = np.array(CT_SPACING) / CT_SPACING[0] if ct else np.ones(3)
        data = vtk.vtkImageData()
        data.SetDimensions(voxels.shape[2], voxels.shape[1], voxels.shape[0])
        data.SetSpacing(*spacing)
        values = numpy_support.numpy_to_vtk(voxels.ravel(), deep=True, array_type=vtk.VTK_UNSIGNED_CHAR)
        data.GetPointData().SetScalars(values)
        t = table(voxels.shape[2] if ct else side)
        colour = vtk.vtkColorTransferFunction()
        opacity = vtk.vtkPiecewiseFunction()
        for v in range(256):
            colour.AddRGBPoint(v, *t[v, :3])
            opacity.AddPoint(v, t[v, 3])
        prop = vtk.vtkVolumeProperty()
        prop.SetColor(colour)
        prop.SetScalarOpacity(opacity)
        prop.SetScalarOpacityUnitDistance(1.0)
        prop.SetInterpolationTypeToLinear()
        prop.ShadeOn()
        mapper = vtk.vtkGPUVolumeRayCastMapper()
        mapper.SetInputData(data)
        mapper.SetSampleDistance(0.5)
        mapper.SetAutoAdjustSampleDistances(False)
        mapper.SetLockSampleDistanceToInputSpacing(False)
        volume = vtk.vtkVolume()
        volume.SetMapper(mapper)
        volume.SetProperty(prop)
        self.renderer = vtk.vtkRenderer()
        self.renderer.SetBackground(0.2, 0.2, 0.2)
        self.renderer.AddVolume(volume)
        self.window = window_of(self.renderer, VOLUME_SIZE)
        # The slant of bench_volume_render: looking along -front, right to the right.
        c = (np.array(voxels.shape[::-1]) - 1) * spacing / 2.0
        front = np.array([0.4082482904638631, 0.4082482904638631, 0.8164965809277261])
        right = np.array([0.7071067811865476, -0.7071067811865476, 0.0])
        up = np.cross(front, right)
        # Orthographic at one pixel per voxel times the 3D view's zoom, as
        # the view shows it (set_zoom, from the benchmark's counter).
        camera = self.renderer.GetActiveCamera()
        camera.ParallelProjectionOn()
        camera.SetFocalPoint(*c)
        camera.SetPosition(*(c + front * 4.0 * max(voxels.shape)))
        camera.SetViewUp(*up)
        camera.SetParallelScale(VOLUME_SIZE[1] / 2.0)
        self.renderer.ResetCameraClippingRange()
        self.window.Render()  # shaders and textures made here, not timed
        self.window.WaitForCompletion()

    def set_zoom(self, zoom):
        self.zoom = zoom
        self.renderer.GetActiveCamera().SetParallelScale(VOLUME_SIZE[1] / 2.0 / zoom)
        self.renderer.ResetCameraClippingRange()
        self.window.Render()
        self.window.WaitForCompletion()

    def time(self, frames):
        return medians(timed_renders(self.window, frames))

    def covered(self):
        """Fraction of the window the volume covers (differs from the background)."""
        grab = vtk.vtkWindowToImageFilter()
        grab.SetInput(self.window)
        grab.SetInputBufferTypeToRGB()
        grab.ReadFrontBufferOff()
        grab.Update()
        out = grab.GetOutput()
        w, h, _ = out.GetDimensions()
        rgb = numpy_support.vtk_to_numpy(out.GetPointData().GetScalars()).reshape(h, w, 3).astype(int)
        return float((np.abs(rgb - 51).sum(axis=2) > 6).mean())


class vtk_peeling:
    def __init__(self):
        sphere = vtk.vtkSphereSource()
        sphere.SetRadius(1.0)
        sphere.SetThetaResolution(1000)
        sphere.SetPhiResolution(501)
        sphere.Update()
        self.triangles = sphere.GetOutput().GetNumberOfPolys()
        mapper = vtk.vtkPolyDataMapper()
        mapper.SetInputConnection(sphere.GetOutputPort())
        actor = vtk.vtkActor()
        actor.SetMapper(mapper)
        actor.GetProperty().SetColor(0.8, 0.6, 0.3)
        actor.GetProperty().SetOpacity(0.5)
        actor.GetProperty().SetSpecular(0.3)
        self.renderer = vtk.vtkRenderer()
        self.renderer.SetBackground(0.2, 0.2, 0.2)
        self.renderer.AddActor(actor)
        self.renderer.SetUseDepthPeeling(1)
        self.renderer.SetMaximumNumberOfPeels(PEELS)
        self.renderer.SetOcclusionRatio(0.0)
        self.window = window_of(self.renderer, (PEEL_SIZE, PEEL_SIZE))
        self.window.SetAlphaBitPlanes(1)
        self.renderer.ResetCamera()
        self.window.Render()
        self.window.WaitForCompletion()
        self.peeled = bool(self.renderer.GetLastRenderingUsedDepthPeeling())

    def time(self, frames):
        return medians(timed_renders(self.window, frames))[0]


def picture_cover(path):
    """Fraction of a picture that differs from its corner pixel (the background)."""
    reader = vtk.vtkPNGReader()
    reader.SetFileName(path)
    reader.Update()
    out = reader.GetOutput()
    w, h, _ = out.GetDimensions()
    rgb = numpy_support.vtk_to_numpy(out.GetPointData().GetScalars()).reshape(h, w, -1)[:, :, :3].astype(int)
    return float((np.abs(rgb - rgb[0, 0]).sum(axis=2) > 6).mean())


def ours(binary, filter_, extra):
    """Real-time ms per benchmark name from one run of a benchmark program,
    the process's processor ms where the benchmark reports them, the view's
    zoom and the marked bricks' span ratio (the last reported)."""
    if not os.access(binary, os.X_OK):
        sys.exit(f"{binary} is not built")
    cmd = [binary, f"--benchmark_filter={filter_}", "--benchmark_format=json"] + extra
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed:\n{run.stderr}")
    out, cpu, zoom, span = {}, {}, 1.0, None
    for b in json.loads(run.stdout)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
        out[b["name"]] = b["real_time"] * scale
        if "process_cpu_ms" in b:
            cpu[b["name"]] = b["process_cpu_ms"]
        zoom = b.get("zoom", zoom)
        span = b.get("span_ratio", span)
    return out, cpu, zoom, span


def report(title, rows, cpu_rows=None):
    print(f"\n{title}")
    print(f"{'case':<34}{'ours ms':>10}{'VTK ms':>10}{'ratio':>8}")
    for name, mine, theirs in rows:
        print(f"{name:<34}{mine:>10.0f}{theirs:>10.0f}{mine / theirs:>8.2f}")
    if cpu_rows:
        print("Processor time of each whole process (every thread), which a busy machine changes less:")
        print(f"{'case':<34}{'ours ms':>10}{'VTK ms':>10}{'ratio':>8}")
        for name, mine, theirs in cpu_rows:
            print(f"{name:<34}{mine:>10.0f}{theirs:>10.0f}{mine / theirs:>8.2f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--frames", type=int, default=3, help="VTK renders per round (median)")
    ap.add_argument("--only", choices=["volume", "peeling"])
    ap.add_argument("--side", type=int, default=256)
    ap.add_argument("--ct", action="store_true", help="the head CT's bone band in place of the phantom")
    args = ap.parse_args()
    bench = os.path.join(args.build, "bench")

    if args.only != "peeling":
        peer = vtk_volume(args.side, args.ct)
        data = "the head CT's bone band, 512 x 512 x 140" if args.ct else f"{args.side}^3"
        extra = ["--ct"] if args.ct else [f"--side={args.side}"]
        theirs, theirs_cpu, mine, mine_cpu, loads = [], [], {}, {}, []
        for _ in range(args.rounds):
            loads.append(os.getloadavg()[0])
            times, cpu, zoom, span = ours(os.path.join(bench, "bench_volume_render"), "BM_VolumeRender(EverySlice|FullProgram|Classified)?/",
                                    extra + ["--benchmark_min_time=0.01"])
            for k, v in times.items():
                mine.setdefault(k, []).append(v)
            for k, v in cpu.items():
                mine_cpu.setdefault(k, []).append(v)
            if not theirs:
                peer.set_zoom(zoom)
                if args.ct:
                    # The frames' pixels are not the phantom's: VTK's scale
                    # is matched to the share of the window our picture covers.
                    with tempfile.TemporaryDirectory() as d:
                        subprocess.run([os.path.join(bench, "bench_volume_render"), "--ct",
                                        "--benchmark_filter=BM_VolumeRender/quality:5/shadows:1",
                                        "--benchmark_min_time=0.01"], env=dict(os.environ, NV_VOLUME_PICTURES=d),
                                       stdout=subprocess.DEVNULL, check=True)
                        cover = picture_cover(os.path.join(d, "quality5_shadows1.png"))
                    for _ in range(4):
                        peer.set_zoom(peer.zoom * math.sqrt(cover / max(peer.covered(), 1e-6)))
                    print(f"our picture covers {100 * cover:.0f} % of the window")
                print(f"VTK volume: {data} into {VOLUME_SIZE[0]} x {VOLUME_SIZE[1]} at the view's zoom {zoom:.3f}, "
                      f"covers {100 * peer.covered():.0f} % of the window; the marked bricks span {span:.2f} "
                      "times their number (the faces serve up to 1.05)")
            wall, cpu = peer.time(args.frames)
            theirs.append(wall)
            theirs_cpu.append(cpu)
        vtk_ms, vtk_cpu = statistics.median(theirs), statistics.median(theirs_cpu)
        rows, cpu_rows = [], []
        for quality in (3, 5):
            for shadows in (0, 1):
                name = f"BM_VolumeRender/quality:{quality}/shadows:{shadows}/real_time"
                if name in mine:
                    rows.append((f"quality {quality}, shadows {'on' if shadows else 'off'}",
                                 statistics.median(mine[name]), vtk_ms))
                if name in mine_cpu:
                    cpu_rows.append((f"quality {quality}, shadows {'on' if shadows else 'off'}",
                                     statistics.median(mine_cpu[name]), vtk_cpu))
                # Without skipping: every slice drawn everywhere.
                every = name.replace("BM_VolumeRender/", "BM_VolumeRenderEverySlice/")
                if every in mine:
                    rows.append((f"quality {quality}, shadows off, every slice",
                                 statistics.median(mine[every]), vtk_ms))
                # Shadows without carrying the light through empty space.
                full = name.replace("BM_VolumeRender/", "BM_VolumeRenderFullProgram/")
                if full in mine:
                    rows.append((f"quality {quality}, shadows on, no carrying", statistics.median(mine[full]), vtk_ms))
                if full in mine_cpu:
                    cpu_rows.append((f"quality {quality}, shadows on, no carrying",
                                     statistics.median(mine_cpu[full]), vtk_cpu))
                # Shadows with a classifying draw on every slice in place of the bricks' faces.
                classified = name.replace("BM_VolumeRender/", "BM_VolumeRenderClassified/")
                if classified in mine:
                    rows.append((f"quality {quality}, shadows on, classified", statistics.median(mine[classified]),
                                 vtk_ms))
                if classified in mine_cpu:
                    cpu_rows.append((f"quality {quality}, shadows on, classified",
                                     statistics.median(mine_cpu[classified]), vtk_cpu))
        threads = os.environ.get("LP_NUM_THREADS", "the renderer's default")
        report(f"Volume rendering (medians of {args.rounds} rounds; VTK: shaded ray casting at 0.5 voxel; "
               f"render threads: {threads}; load {min(loads):.1f} to {max(loads):.1f})", rows, cpu_rows)

    if args.only != "volume":
        peer = vtk_peeling()
        print(f"\nVTK peeling: {peer.triangles} triangles, {PEEL_SIZE} x {PEEL_SIZE}, "
              f"at most {PEELS} peels, depth peeling used: {peer.peeled}")
        theirs, mine = [], []
        for _ in range(args.rounds):
            theirs.append(peer.time(max(args.frames, 5)))
            r, _, _, _ = ours(os.path.join(bench, "bench_outline_peeling"), "BM_PaintTranslucentSphere6Layers", [])
            mine.append(next(iter(r.values())))
        report(f"Depth peeling (medians of {args.rounds} rounds)",
               [("sphere, 6 layers", statistics.median(mine), statistics.median(theirs))])
    return 0


if __name__ == "__main__":
    sys.exit(main())
