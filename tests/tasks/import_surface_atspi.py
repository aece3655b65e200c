#!/usr/bin/python3
"""Starts the norvelith program on a stack of 16 frames 1 mm apart and
drives it through the accessibility interface, by the controls' labels:
"Import surface" of the Draw page with a sphere that VTK wrote as a PLY file
fills the current object with the sphere's sections. "Save" of the File menu
writes them: a contour on each frame the sphere crosses and none elsewhere,
its vertices within 0.1 pixel of the analytic section's circle (radius
sqrt(r^2 - d^2), d the frame's distance from the centre) and its area within
3 % of the circle's, pi (r^2 - d^2), and within 0.5 % of the regular polygon
of as many vertices on that circle. The saved file opened again and saved
under another name holds the same contours.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 import_surface_atspi.py NORVELITH
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (CEILING, Program, choose_tab, click, nodes, on_screen, open_in_file_chooser,  # noqa: E402
                           save_in_file_chooser, shown, wait_for, wait_for_quietly, write_native_recording)
import numpy  # noqa: E402
import pyatspi  # noqa: E402

W = H = 64
FRAMES = 16
SCALE = 0.05  # cm per pixel: 0.5 mm
PIXEL_MM = SCALE * 10
CENTRE = (16.0, 16.0, 7.5)  # mm: the middle of the image, between frames 7 and 8
RADIUS = 6.0  # mm: frames 2 to 13 cross it
TOLERANCE = 0.03  # a section of 16 vertices, the fewest, encloses 2.5 % less than its circle

SPHERE = """import sys, vtk
s = vtk.vtkSphereSource()
s.SetCenter(%g, %g, %g)
s.SetRadius(%g)
s.SetThetaResolution(96)
s.SetPhiResolution(96)
w = vtk.vtkPLYWriter()
w.SetInputConnection(s.GetOutputPort())
w.SetFileName(sys.argv[1])
if not w.Write():
    sys.exit(1)
""" % (CENTRE + (RADIUS,))


def contours(path):
    """Object 0's CONT lines of a native data file: frame -> list of
    (closed, vertices in pixels)."""
    found = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) < 4 or words[0] != "CONT" or words[1] != "0":
                continue
            xy = numpy.array([float(v) for v in words[4:]]).reshape(-1, 2)
            found.setdefault(int(words[2]), []).append((words[3] == "1", xy))
    return found


def shoelace(xy):
    x, y = xy[:, 0], xy[:, 1]
    return 0.5 * abs(numpy.dot(x, numpy.roll(y, -1)) - numpy.dot(y, numpy.roll(x, -1)))


def menu_command(app, menu, item):
    """Chooses item of the menu bar's menu as a user does, by clicks."""
    def item_shown():
        found = [n for n in nodes(app, "menu item", item) if on_screen(n)]
        if not found:
            click([n for n in nodes(app, "menu", menu) if on_screen(n)][0])
            found = wait_for_quietly(lambda: [n for n in nodes(app, "menu item", item) if on_screen(n)], 3.0)
        return found
    click(wait_for("the menu item " + item, item_shown)[0])


def no_dialog(app):
    return not [d for d in nodes(app, "dialog") if on_screen(d)] and not nodes(app, "file chooser")


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_import_surface_atspi_")
    sphere = os.path.join(root, "sphere.ply")
    subprocess.run(["/usr/bin/python3", "-c", SPHERE, sphere], check=True, timeout=CEILING)
    frames = numpy.full((FRAMES, H, W), 80, dtype=numpy.uint8)
    data = write_native_recording(os.path.join(root, "scan"), frames, SCALE)
    program = None
    try:
        program = Program(executable, root, [data])
        app = program.app
        wait_for("the recording loaded", lambda: shown(app, "label", "%d frames loaded." % FRAMES))
        choose_tab(app, "Draw")
        button = wait_for("Import surface", lambda: [b for b in shown(app, "push button", "Import surface")
                                                     if b.getState().contains(pyatspi.STATE_SENSITIVE)])[0]
        open_in_file_chooser(app, button, sphere)

        # Saved once the import has committed its contours (all at once).
        def saved():
            wait_for("no dialog open", lambda: no_dialog(app))
            menu_command(app, "File", "Save")
            return wait_for_quietly(lambda: contours(data), 5.0)
        found = wait_for("the sections saved", saved)

        crossed = [k for k in range(FRAMES) if abs(k - CENTRE[2]) < RADIUS]
        assert sorted(found) == crossed, sorted(found)
        for k in crossed:
            assert len(found[k]) == 1 and found[k][0][0], (k, found[k])
            xy = found[k][0][1]
            n = len(xy)
            r = math.sqrt(RADIUS ** 2 - (k - CENTRE[2]) ** 2) / PIXEL_MM  # pixels
            # Its vertices on the section's circle about the image's middle.
            radii = numpy.hypot(xy[:, 0] - W / 2, xy[:, 1] - H / 2)
            assert n >= 16 and numpy.all(numpy.abs(radii - r) < 0.1), (k, n, r, radii)
            # Its area that of the circle, less what a polygon of n vertices
            # on it leaves out at most (the regular one's loss).
            area = shoelace(xy)
            regular = n / 2 * r * r * math.sin(2 * math.pi / n)
            assert abs(area - regular) <= 0.005 * regular, (k, n, area, regular)
            assert abs(area - math.pi * r * r) <= TOLERANCE * math.pi * r * r, (k, area, math.pi * r * r)
        program.stop()

        # Opened again, the file gives the same contours.
        program = Program(executable, root, [data])
        app = program.app
        wait_for("the saved file loaded", lambda: shown(app, "label", "%d frames loaded." % FRAMES))
        again = os.path.join(root, "again.hm")

        def save_dialog():
            if not nodes(app, "file chooser"):
                menu_command(app, "File", "Save as...")
            return wait_for_quietly(lambda: [d for d in nodes(app, "file chooser") if on_screen(d)], 5.0)
        wait_for("the save dialog", save_dialog)
        save_in_file_chooser(app, again)
        reread = wait_for("the file saved again", lambda: os.path.exists(again) and contours(again))
        assert sorted(reread) == crossed, sorted(reread)
        for k in crossed:
            assert len(reread[k]) == 1 and numpy.array_equal(reread[k][0][1], found[k][0][1]), k
        print("import surface: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
