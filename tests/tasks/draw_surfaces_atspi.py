#!/usr/bin/python3
"""Starts the norvelith program on a recording with contours of two objects,
one green and one blue, and drives its Draw page through the accessibility
interface, by the controls' labels: "Update" of all objects puts both
surfaces in the 3D view (far more pixels of both colours than before), and
"Save" of all objects with the PLY filter writes one file per object, named
after it, that VTK reads with the object's square frustum.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 draw_surfaces_atspi.py NORVELITH
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (in_group, CEILING, Program, choose_tab, click_until, nodes, on_screen,  # noqa: E402
                           save_in_file_chooser, shown, wait_for, write_native_recording)
import numpy  # noqa: E402
import pyatspi  # noqa: E402
from PIL import ImageGrab  # noqa: E402

W, H, FRAMES, SCALE = 60, 40, 10, 0.05  # pixels, frames 1 mm apart, cm per pixel
# Name, colour and square centre (pixels) of each object; frames 2 to 7 hold
# squares of side 10 + frame pixels.
OBJECTS = [("Liver", (0, 200, 0), (15.0, 20.0)), ("Kidney", (0, 0, 255), (45.0, 20.0))]
FIRST, LAST = 2, 7


def side(frame):
    return 10.0 + frame


def body_lines():
    lines = []
    for k, (name, (r, g, b), _) in enumerate(OBJECTS):
        lines.append("OBJECT %d 1 %d %d %d 1.000 0.400 0.000 0.000 %s" % (k, r, g, b, name))
    for k, (_, _, (cx, cy)) in enumerate(OBJECTS):
        for f in range(FIRST, LAST + 1):
            h = side(f) / 2
            corners = [(cx - h, cy - h), (cx + h, cy - h), (cx + h, cy + h), (cx - h, cy + h)]
            lines.append("CONT %d %d 1 " % (k, f) + " ".join("%g %g" % c for c in corners))
    return lines


def coloured_pixels():
    """Screen pixels clearly green and clearly blue."""
    shot = numpy.asarray(ImageGrab.grab().convert("RGB")).astype(int)
    r, g, b = shot[..., 0], shot[..., 1], shot[..., 2]
    green = numpy.count_nonzero(g - numpy.maximum(r, b) > 40)
    blue = numpy.count_nonzero(b - numpy.maximum(r, g) > 40)
    return green, blue


def all_objects_button(app, label):
    buttons = [b for b in shown(app, "push button", label) if in_group(b, "All objects")]
    return buttons[0] if len(buttons) == 1 and buttons[0].getState().contains(pyatspi.STATE_SENSITIVE) else None


PLY_BOUNDS = """import sys, vtk
r = vtk.vtkPLYReader()
r.SetFileName(sys.argv[1])
r.Update()
o = r.GetOutput()
print(o.GetNumberOfPoints(), o.GetNumberOfCells(), *o.GetBounds())
"""


def ply_bounds(path):
    out = subprocess.run(["/usr/bin/python3", "-c", PLY_BOUNDS, path], capture_output=True, text=True,
                         timeout=CEILING, check=True).stdout.split()
    return int(out[0]), int(out[1]), [float(v) for v in out[2:]]


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_draw_atspi_")
    frames = numpy.full((FRAMES, H, W), 90, dtype=numpy.uint8)
    data = write_native_recording(os.path.join(root, "scan"), frames, SCALE, body_lines())
    program = None
    try:
        # A plain black background, so that only the objects are coloured.
        program = Program(executable, root, [data], ["RES_BACKGROUND_CONST=1", "RES_BACKGROUND=#000000"])
        app = program.app
        wait_for("the recording loaded", lambda: shown(app, "label", "%d frames loaded." % FRAMES))
        choose_tab(app, "Draw")
        update = wait_for("Update of all objects", lambda: all_objects_button(app, "Update"))
        before = coloured_pixels()

        def both_surfaces():
            green, blue = coloured_pixels()
            return green > before[0] + 300 and blue > before[1] + 300
        click_until("both surfaces in the 3D view", update, both_surfaces)

        save = wait_for("Save of all objects", lambda: all_objects_button(app, "Save"))
        click_until("the save dialog", save, lambda: [d for d in nodes(app, "file chooser") if on_screen(d)])
        out = os.path.join(root, "out")
        os.makedirs(out)
        save_in_file_chooser(app, os.path.join(out, "scan.ply"), "PLY file")
        files = [os.path.join(out, "scan_%s.ply" % name) for name, _, _ in OBJECTS]
        wait_for("a PLY file per object", lambda: all(os.path.exists(f) for f in files)
                 and not [n for n in os.listdir(out) if not n.endswith(".ply")])
        assert sorted(os.listdir(out)) == sorted(os.path.basename(f) for f in files), os.listdir(out)
        for (name, _, (cx, cy)), path in zip(OBJECTS, files):
            points, cells, bounds = ply_bounds(path)
            assert points > 0 and cells > 0, (name, points, cells)
            # The file is in millimetres. The surface spans the squares:
            # across, about the largest side about the square's centre; in
            # depth, about the drawn frames (1 mm apart).
            mm = SCALE * 10
            for axis, centre in ((0, cx), (1, cy)):
                lo, hi = bounds[2 * axis] / mm, bounds[2 * axis + 1] / mm
                assert abs((lo + hi) / 2 - centre) < 1.5 and abs(hi - lo - side(LAST)) < 3.0, (name, axis, bounds)
            assert abs((bounds[4] + bounds[5]) / 2 - (FIRST + LAST) / 2) < 1.0, (name, bounds)
            assert LAST - FIRST - 1 < bounds[5] - bounds[4] < LAST - FIRST + 2, (name, bounds)
        print("draw page surfaces: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
