#!/usr/bin/python3
"""The nested-sphere phantom of gui_volume_reference.cpp rendered by VTK's
GPU ray-cast mapper, for comparing by eye with our reference image.

Same voxels, same colour and opacity table (the three rows, linear between
them, constant beyond, values 0 and 1 clear, opacity reshaped with
translucency 25 for a 64 x 64 frame), opacity per voxel of distance, seen
along -z with an orthographic camera scaled so that the outer sphere covers
the disc it covers in our image. Not a test: run it by hand on a display,

    scripts/with-display.sh /usr/bin/python3 tests/render3d/volume_reference_vtk.py

It writes data/volume_nested_spheres_vtk.png and data/volume_nested_spheres_pair.png
(ours left, VTK right) and prints the mean colour of each ring in both.
"""
import os
import sys

import numpy as np
from PIL import Image
import vtk
from vtk.util import numpy_support

HERE = os.path.dirname(os.path.abspath(__file__))
OURS = os.path.join(HERE, "data", "volume_nested_spheres.png")
THEIRS = os.path.join(HERE, "data", "volume_nested_spheres_vtk.png")
PAIR = os.path.join(HERE, "data", "volume_nested_spheres_pair.png")

SIDE = 64
SPHERES = [  # radius in voxels, value, colour, opacity row
    (30.0, 60, (255, 40, 40), 25),
    (20.0, 140, (40, 255, 40), 60),
    (10.0, 220, (40, 40, 255), 230),
]
TRANSLUCENCY = 25


def phantom():
    c = (SIDE - 1) / 2.0
    z, y, x = np.mgrid[0:SIDE, 0:SIDE, 0:SIDE]
    r = np.sqrt((x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2)
    v = np.zeros((SIDE, SIDE, SIDE), np.uint8)
    for radius, value, _, _ in SPHERES:
        v[r < radius] = value
    return v  # indexed [z, y, x]


def table():
    """RGBA per value: linear between the rows, constant beyond them."""
    points = sorted((value, colour, opacity) for _, value, colour, opacity in SPHERES)
    xs = [p[0] for p in points]
    out = np.zeros((256, 4))
    for c in range(3):
        out[:, c] = np.interp(np.arange(256), xs, [p[1][c] / 255.0 for p in points])
    out[:, 3] = np.interp(np.arange(256), xs, [p[2] / 255.0 for p in points])
    p = 2.0 ** ((TRANSLUCENCY - 25) / 25.0)
    q = (SIDE + SIDE) / 1024.0
    out[:, 3] = 1.0 - (1.0 - out[:, 3] ** p) ** q
    out[0:2, 3] = 0.0
    return out


def disc(image):
    """Centre and radius (pixels) of the non-black disc of an RGB image."""
    lit = np.argwhere(image.sum(axis=2) > 0)
    rows, cols = lit[:, 0], lit[:, 1]
    centre = ((rows.min() + rows.max()) / 2.0, (cols.min() + cols.max()) / 2.0)
    radius = ((rows.max() - rows.min()) + (cols.max() - cols.min())) / 4.0 + 0.5
    return centre, radius


def render(size, pixels_per_voxel):
    data = vtk.vtkImageData()
    data.SetDimensions(SIDE, SIDE, SIDE)
    data.SetSpacing(1.0, 1.0, 1.0)
    values = numpy_support.numpy_to_vtk(phantom().ravel(), deep=True, array_type=vtk.VTK_UNSIGNED_CHAR)
    data.GetPointData().SetScalars(values)

    t = table()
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
    prop.SetAmbient(0.4)
    prop.SetDiffuse(0.6)
    prop.SetSpecular(0.1)

    mapper = vtk.vtkGPUVolumeRayCastMapper()
    mapper.SetInputData(data)
    mapper.SetSampleDistance(0.5)
    mapper.SetAutoAdjustSampleDistances(False)
    volume = vtk.vtkVolume()
    volume.SetMapper(mapper)
    volume.SetProperty(prop)

    renderer = vtk.vtkRenderer()
    renderer.SetBackground(0, 0, 0)
    renderer.AddVolume(volume)
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(size, size)
    window.AddRenderer(renderer)
    c = (SIDE - 1) / 2.0
    camera = renderer.GetActiveCamera()
    camera.ParallelProjectionOn()
    camera.SetFocalPoint(c, c, c)
    camera.SetPosition(c, c, c + 10 * SIDE)
    camera.SetViewUp(0, 1, 0)
    camera.SetParallelScale(size / 2.0 / pixels_per_voxel)
    renderer.ResetCameraClippingRange()
    window.Render()
    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.SetInputBufferTypeToRGB()
    grab.ReadFrontBufferOff()
    grab.Update()
    out = grab.GetOutput()
    w, h, _ = out.GetDimensions()
    rgb = numpy_support.vtk_to_numpy(out.GetPointData().GetScalars()).reshape(h, w, 3)
    return np.flipud(rgb), window.ReportCapabilities()


def rings(image, centre, scale):
    """Mean colour in the ring each sphere alone adds, and at the centre."""
    h, w, _ = image.shape
    rows, cols = np.mgrid[0:h, 0:w]
    r = np.hypot(rows - centre[0], cols - centre[1]) / scale
    radii = [s[0] for s in SPHERES] + [0.0]
    out = []
    for k in range(3):
        band = (r < radii[k] - 2) & (r > radii[k + 1] + 2)
        out.append(image[band].mean(axis=0).round(1).tolist())
    return out


def main():
    ours = np.asarray(Image.open(OURS).convert("RGB"))
    centre, radius = disc(ours)
    scale = radius / SPHERES[0][0]
    theirs, caps = render(ours.shape[0], scale)
    Image.fromarray(theirs).save(THEIRS)
    Image.fromarray(np.hstack([ours, theirs])).save(PAIR)
    print([line for line in caps.splitlines() if "renderer string" in line or "version string" in line][:3])
    print("ours: centre", centre, "outer radius", radius)
    print("rings (outer, middle, inner) ours:", rings(ours, centre, scale))
    print("rings (outer, middle, inner) VTK: ", rings(theirs, disc(theirs)[0], scale))
    return 0


if __name__ == "__main__":
    sys.exit(main())
