#!/usr/bin/python3
"""Starts the norvelith program on a CT-like NIfTI phantom (a block of bone
in air) as a user would and drives the Volume tab through the accessibility
interface, by the controls' labels and ranges:
- the rows show the start-up colour mapping, and the 3D view shows the
  volume rendered with it on a black background;
- X low of "Volume cropping" at 50 % removes the low-X half of the block and
  keeps the other;
- turning the view with the button held renders coarsely, and the release
  brings the full-quality picture;
- choosing another entry of "Colour mapping" loads its rows.

The block's low-X half is denser bone (1200 HU) than its high-X half
(2000 HU), so the half that a crop keeps shows by its brightness.

Coarse mode cuts the work only after a full paint that took over 75 ms; at
the default quality a fast machine paints the phantom in less, and the drag
is then rightly drawn at full quality. So the check renders at the highest
quality (cubic, six samples a step) with the software renderer on one
thread, which keeps full paints seconds long on any machine and the coarse
pictures visibly different. The Volume tab at the default settings has a
check of its own (volume_defaults_atspi.py).

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 volume_program_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (Program, choose_item, choose_tab, extents, nodes, on_screen, screen_region,  # noqa: E402
                           set_value, shown, wait_for, wait_for_still, xdotool)
import numpy  # noqa: E402
import nibabel  # noqa: E402

VISUAL = ["Blank", "Ortho", "Reslice", "Volume", "Thickness"]
N = 96  # the phantom's side in voxels
LIT = 40  # a rendered pixel: every channel above this (the red frame outline is not)


def visual_tabs(app):
    for tabs in nodes(app, "page tab list"):
        if [tabs.getChildAtIndex(i).name for i in range(min(tabs.childCount, 5))] == VISUAL:
            return tabs
    return None


def write_phantom(path):
    """Air (-1000 HU) with a centred block filling the middle half along
    every axis, 1200 HU below the middle of X and 2000 HU above, as 16-bit
    CT in 0.5 mm voxels."""
    volume = numpy.full((N, N, N), -1000, dtype=numpy.int16)
    q = N // 4
    volume[q:N - q, q:N - q, q:N - q] = 2000
    volume[q:N // 2, q:N - q, q:N - q] = 1200
    image = nibabel.Nifti1Image(volume, numpy.diag([0.5, 0.5, 0.5, 1.0]))
    image.header.set_xyzt_units("mm")
    nibabel.save(image, path)


def page_controls(app, role):
    """The Volume page's controls of that role, top to bottom: those right
    of the visualisation tabs' left edge."""
    left = extents(visual_tabs(app))[0]
    found = [c for c in nodes(app, role) if extents(c)[0] >= left and extents(c)[2] > 1]
    return sorted(found, key=lambda c: (extents(c)[1], extents(c)[0]))


def sliders(app, maximum):
    return [s for s in page_controls(app, "slider") if on_screen(s) and s.queryValue().maximumValue == maximum]


def view_3d(app):
    """The 3D view: the right one of the two upper views."""
    upper = [p for p in nodes(app, "scroll pane") if on_screen(p) and extents(p)[1] < 200
             and extents(p)[2] > 300 and extents(p)[3] > 300]
    return max(upper, key=lambda p: extents(p)[0]) if len(upper) == 2 else None


def lit(pixels):
    return pixels.min(axis=2) > LIT


def halves(pixels, columns):
    """The lit pixels left and right of the middle of columns (first, last),
    and the mean brightness of each side's lit pixels."""
    mask = lit(pixels)
    middle = (columns[0] + columns[1] + 1) // 2
    sides = [mask[:, :middle], mask[:, middle:]]
    grey = pixels.mean(axis=2)
    brightness = [grey[:, :middle][sides[0]].mean() if sides[0].any() else 0.0,
                  grey[:, middle:][sides[1]].mean() if sides[1].any() else 0.0]
    return [int(s.sum()) for s in sides], brightness


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_volume_atspi_")
    data = os.path.join(root, "phantom.nii")
    write_phantom(data)
    os.environ["LP_NUM_THREADS"] = "1"
    program = None
    try:
        # A plain black background, so that only the rendering is lit; the
        # highest quality, so that a drag is always rendered coarsely.
        program = Program(executable, root, [data], ["RES_BACKGROUND_CONST=1", "RES_BACKGROUND=#000000", "RES_VOLUME_QUALITY=7"])
        app = program.app
        wait_for("the phantom loaded", lambda: shown(app, "label", "%d frames loaded." % N))
        choose_tab(app, "Volume")
        wait_for("the colour mapping list", lambda: [c for c in nodes(app, "combo box")
                                                     if nodes(c, "menu item", "grey_ramp")])
        # The start-up mapping is the fourth default, grey_ramp: rows 0 and 1
        # enabled at data 96 and 160, opacity 0 and 200 (runtime/volumes).
        wait_for("grey_ramp's rows", lambda: [s.queryValue().currentValue for s in sliders(app, 255)][:4]
                 == [0, 96, 200, 160])

        # The 3D view shows the block: a lit patch in the middle of the view.
        box = wait_for("the 3D view", lambda: extents(view_3d(app)))
        wait_for("the rendering", lambda: lit(screen_region(box)).sum() > 2000)
        whole = wait_for_still("the whole block rendered", box)
        ys, xs = numpy.nonzero(lit(whole))
        assert abs((xs.min() + xs.max()) / 2 - box[2] / 2) < box[2] / 4, (xs.min(), xs.max(), box)
        columns = (xs.min(), xs.max())
        counts, brightness = halves(whole, columns)
        assert min(counts) > 0.3 * max(counts), counts
        dense = 0 if brightness[0] > brightness[1] else 1  # the screen side of the 2000 HU half
        assert abs(brightness[0] - brightness[1]) > 10, brightness

        # X low at 50 % crops the block at its middle: the 1200 HU side goes
        # dark, the 2000 HU side stays.
        x_low = wait_for("the X low crop slider", lambda: sliders(app, 999))[0]
        set_value("X low at 500", x_low, 500)

        def cropped():
            now, _ = halves(screen_region(box), columns)
            return now[1 - dense] < 0.1 * counts[1 - dense] and now[dense] > 0.8 * counts[dense]
        wait_for("the low-X half cropped away", cropped)
        # Turning the view with the button held: the view turns and renders
        # coarsely; once the moves have stopped, the picture stays.
        still = wait_for_still("the cropped block rendered", box)
        x, y, w, h = box
        cx, cy = x + w // 2, y + h // 2
        xdotool("mousemove", cx, cy, "mousedown", 1)
        for k in range(1, 13):
            xdotool("mousemove", cx + 6 * k, cy + 3 * k)
        held = wait_for_still("the turned view with the button held", box, quiet=2.0)
        assert numpy.count_nonzero(numpy.abs(held - still).max(axis=2) > 20) > 500, "the view did not turn"
        # The release brings a full-quality paint of the same view: it
        # differs from the coarse one and equals the picture that showing
        # the page again paints.
        xdotool("mouseup", 1)

        def repainted():
            now = screen_region(box)
            return None if numpy.array_equal(now, held) else (now,)
        full = wait_for("the paint after the release", repainted)[0]
        assert numpy.array_equal(wait_for_still("the full-quality picture", box), full)
        choose_tab(app, "Blank")
        wait_for("the volume gone from the 3D view", lambda: not numpy.array_equal(screen_region(box), full))
        choose_tab(app, "Volume")
        wait_for("the page's own paint equal to the release's",
                 lambda: numpy.array_equal(screen_region(box), full))

        # Choosing "bone" loads its rows: data 100, 160, 255 at opacity 0, 120, 255.
        choose_item("bone chosen", lambda: [c for c in nodes(app, "combo box") if nodes(c, "menu item", "bone")][0],
                    "bone")
        wait_for("bone's rows", lambda: [s.queryValue().currentValue for s in sliders(app, 255)][:6]
                 == [0, 100, 120, 160, 255, 255])
        print("volume page: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
