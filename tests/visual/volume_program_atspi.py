#!/usr/bin/python3
"""Starts the norvelith program on a CT-like NIfTI phantom (a block of bone
in air) as a user would and drives the Volume tab through the accessibility
interface, by the controls' labels and ranges: the rows show the start-up
colour mapping, and choosing another entry of "Colour mapping" loads its
rows.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 volume_program_atspi.py NORVELITH
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import extents, find_app, nodes, wait_for  # noqa: E402
import numpy  # noqa: E402
import nibabel  # noqa: E402
import pyatspi  # noqa: E402

VISUAL = ["Blank", "Ortho", "Reslice", "Volume", "Thickness"]
N = 48  # the phantom's side in voxels




def on_screen(node):
    x, y, w, h = extents(node)
    return x >= 0 and y >= 0 and w > 1 and h > 1


def visual_tabs(app):
    for tabs in nodes(app, "page tab list"):
        if [tabs.getChildAtIndex(i).name for i in range(min(tabs.childCount, 5))] == VISUAL:
            return tabs
    return None


def click(node):
    x, y, w, h = extents(node)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")


def write_phantom(path):
    """Air (-1000 HU) with a centred block of bone (+1000 HU) filling the
    middle half along every axis, as 16-bit CT."""
    volume = numpy.full((N, N, N), -1000, dtype=numpy.int16)
    q = N // 4
    volume[q:N - q, q:N - q, q:N - q] = 1000
    image = nibabel.Nifti1Image(volume, numpy.diag([0.5, 0.5, 0.5, 1.0]))
    image.header.set_xyzt_units("mm")
    nibabel.save(image, path)


def sliders(app, maximum):
    """The Volume page's sliders of that maximum, top to bottom: those on
    screen right of the visualisation tabs' left edge."""
    left = extents(visual_tabs(app))[0]
    found = [s for s in nodes(app, "slider") if on_screen(s) and extents(s)[0] >= left
             and s.queryValue().maximumValue == maximum]
    return sorted(found, key=lambda s: (extents(s)[1], extents(s)[0]))


def main(program):
    root = tempfile.mkdtemp(prefix="nv_volume_atspi_")
    config = os.path.join(root, "xdg", "Norvelith")
    os.makedirs(config)
    data = os.path.join(root, "phantom.nii")
    write_phantom(data)
    wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None)
    env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "xdg"), NV_LOG_TO_STDERR="1")
    proc = subprocess.Popen([program, data], env=env, stdout=subprocess.DEVNULL)
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(proc.pid))
        wait_for("the phantom loaded", lambda: nodes(app, "label", "%d frames loaded." % N))
        tabs = wait_for("the visualisation tabs", lambda: visual_tabs(app))
        names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]

        wait_for("the Volume tab chosen", lambda: tabs.querySelection().selectChild(names.index("Volume")))
        mapping = wait_for("the colour mapping list", lambda: [c for c in nodes(app, "combo box")
                                                                if nodes(c, "menu item", "grey_ramp")])[0]
        # The start-up mapping is the fourth default, grey_ramp: rows 0 and 1
        # enabled at data 60 and 255, opacity 0 and 220 (runtime/volumes).
        wait_for("grey_ramp's rows", lambda: [s.queryValue().currentValue for s in sliders(app, 255)][:4]
                 == [0, 60, 220, 255])

        # Choosing "bone" loads its rows: data 100, 160, 255 at opacity 0, 120, 255.
        nodes(mapping, "menu item", "bone")[0].queryAction().doAction(0)
        wait_for("bone's rows", lambda: [s.queryValue().currentValue for s in sliders(app, 255)][:6]
                 == [0, 100, 120, 160, 255, 255])
        print("volume page: ok")
        return 0
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
