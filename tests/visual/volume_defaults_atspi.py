#!/usr/bin/python3
"""Starts the norvelith program with a fresh configuration (every setting
at its default: lit background, radiant shadows, the default lighting) on
a NIfTI ball whose two halves hold different values, and shows the Volume
tab as a new user would. The 3D view must show the ball over the lit background: a round, filled
patch whose two halves differ in brightness.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 volume_defaults_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import Program, choose_tab, extents, screen_region, shown, wait_for, wait_for_still  # noqa: E402
import numpy  # noqa: E402
import nibabel  # noqa: E402
from volume_program_atspi import view_3d  # noqa: E402

N = 64  # the phantom's side in voxels


def write_phantom(path):
    """A ball of radius N / 3 about the centre, 1200 below the middle of X
    and 3000 above, 0 outside, as 16-bit data in 0.5 mm voxels."""
    i = numpy.arange(N) - (N - 1) / 2.0
    x, y, z = numpy.meshgrid(i, i, i, indexing="ij")
    inside = x * x + y * y + z * z <= (N / 3.0) ** 2
    volume = numpy.zeros((N, N, N), dtype=numpy.int16)
    volume[inside & (x < 0)] = 1200
    volume[inside & (x >= 0)] = 3000
    image = nibabel.Nifti1Image(volume, numpy.diag([0.5, 0.5, 0.5, 1.0]))
    image.header.set_xyzt_units("mm")
    nibabel.save(image, path)


def red(pixels):
    """The current frame's outline: strongly red pixels."""
    r, g, b = pixels[:, :, 0], pixels[:, :, 1], pixels[:, :, 2]
    return (r > 120) & (g < 90) & (b < 90) & (r > g + 60)


def volume_pixels(pixels):
    """The pixels off the lit background: the background is smooth, so a
    quadratic surface fitted to the grey outside the frame's outline stands
    for it inside; pixels more than 6 grey levels off it (and not the red
    outline) show something else."""
    grey = pixels.mean(axis=2)
    h, w = grey.shape
    rows, cols = numpy.nonzero(red(pixels))
    outside = numpy.ones((h, w), bool)
    if len(rows):
        outside[max(rows.min() - 2, 0):rows.max() + 3, max(cols.min() - 2, 0):cols.max() + 3] = False
    y, x = numpy.mgrid[0:h, 0:w] / float(max(h, w))
    terms = [numpy.ones_like(x), x, y, x * x, x * y, y * y]
    a = numpy.stack([t[outside] for t in terms], axis=1)
    coef = numpy.linalg.lstsq(a, grey[outside], rcond=None)[0]
    background = sum(c * t for c, t in zip(coef, terms))
    return (numpy.abs(grey - background) > 6) & ~red(pixels)


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_volume_defaults_")
    data = os.path.join(root, "ball.nii")
    write_phantom(data)
    program = None
    try:
        program = Program(executable, root, [data])
        app = program.app
        wait_for("the ball loaded", lambda: shown(app, "label", "%d frames loaded." % N), 300)
        box = wait_for("the 3D view", lambda: extents(view_3d(app)))
        choose_tab(app, "Volume")
        wait_for("the ball rendered over the background", lambda: volume_pixels(screen_region(box)).sum() > 2000, 300)
        pixels = wait_for_still("the whole ball rendered", box, pid=program.proc.pid)
        ball = volume_pixels(pixels)
        ys, xs = numpy.nonzero(ball)
        width, height = xs.max() - xs.min() + 1, ys.max() - ys.min() + 1
        # Round, filled, and in the middle of the view.
        assert abs(width - height) < 0.15 * max(width, height), (width, height)
        assert len(xs) > 0.5 * numpy.pi / 4 * width * height, "the disc is not filled: %d of %dx%d" % (
            len(xs), width, height)
        assert abs((xs.min() + xs.max()) / 2 - box[2] / 2) < box[2] / 4, (xs.min(), xs.max(), box)
        assert abs((ys.min() + ys.max()) / 2 - box[3] / 2) < box[3] / 4, (ys.min(), ys.max(), box)
        # Its halves, left and right of the middle, differ in brightness.
        grey = pixels.mean(axis=2)
        middle = (xs.min() + xs.max() + 1) // 2
        left = grey[:, :middle][ball[:, :middle]]
        right = grey[:, middle:][ball[:, middle:]]
        assert left.size > 0.2 * len(xs) and right.size > 0.2 * len(xs), (left.size, right.size)
        assert abs(left.mean() - right.mean()) > 8, (left.mean(), right.mean())
        print("volume page at the defaults: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
