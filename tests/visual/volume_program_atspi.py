#!/usr/bin/python3
"""Starts the norvelith program on a CT-like NIfTI phantom (a block of bone
in air) as a user would and drives the Volume tab through the accessibility
interface, by the controls' labels and ranges: with the start-up colour
mapping the 3D view shows a rendering, the X low crop at 50 % takes away
about half of it, and a mapping saved with "Save" reloads to the same rows.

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
from atspi_support import find_app, wait_for  # noqa: E402
import numpy  # noqa: E402
import nibabel  # noqa: E402
import pyatspi  # noqa: E402
from PIL import ImageChops, ImageGrab  # noqa: E402

VISUAL = ["Blank", "Ortho", "Reslice", "Volume", "Thickness"]
N = 48  # the phantom's side in voxels


def nodes(node, role=None, name=None, depth=0, found=None):
    """Every node under node of that role and name (None: any)."""
    found = [] if found is None else found
    if depth > 30:
        return found
    if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
        found.append(node)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            nodes(child, role, name, depth + 1, found)
    return found


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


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
    """The sliders of that maximum on screen, top to bottom."""
    found = [s for s in nodes(app, "slider") if on_screen(s) and s.queryValue().maximumValue == maximum]
    return sorted(found, key=lambda s: (extents(s)[1], extents(s)[0]))


def changed_pixels(before, after):
    """Pixels of the view that differ clearly from the picture before."""
    diff = ImageChops.difference(before.convert("RGB"), after.convert("RGB")).convert("L")
    return sum(1 for v in diff.getdata() if v > 24)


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

        # The 3D view: the right one of the two upper views.
        uppers = wait_for("the upper views", lambda: sorted(
            [p for p in nodes(app, "scroll pane") if on_screen(p) and extents(p)[1] < 200
             and extents(p)[2] > 200], key=lambda p: extents(p)[0]))
        x, y, w, h = extents(uppers[-1])
        box = (x + 4, y + 4, x + w - 4, y + h - 4)
        time.sleep(0.5)  # nothing to wait for: the picture without volume rendering
        plain = ImageGrab.grab(box)

        wait_for("the Volume tab chosen", lambda: tabs.querySelection().selectChild(names.index("Volume")))
        mapping = wait_for("the colour mapping list", lambda: [c for c in nodes(app, "combo box")
                                                                if nodes(c, "menu item", "grey_ramp")])[0]
        rendered = wait_for("the volume rendered",
                            lambda: (lambda n: n if n > 400 else None)(changed_pixels(plain, ImageGrab.grab(box))))

        # X low at 50 %: the half of the block at low x goes.
        x_low = wait_for("the X low slider", lambda: sliders(app, 999))[0]
        x_low.queryValue().currentValue = 500
        half = wait_for("the cropped rendering", lambda: (lambda n: n if 0.2 * rendered < n < 0.8 * rendered
                                                          else None)(changed_pixels(plain, ImageGrab.grab(box))))
        print("rendered %d pixels, %d after the crop" % (rendered, half))

        # Save the mapping as "mine" in the user's folder, load another,
        # then "mine" again: the rows are back.
        rows_before = [s.queryValue().currentValue for s in sliders(app, 255)]
        assert len(rows_before) == 20, len(rows_before)
        click([b for b in nodes(app, "push button", "Save") if on_screen(b)][0])
        dialog = wait_for("the save dialog", lambda: [d for d in nodes(app, "file chooser")])[0]
        name = wait_for("the name field", lambda: [t for t in nodes(dialog, "text") if t.getState().contains(
            pyatspi.STATE_EDITABLE) and on_screen(t)])[0]
        target = os.path.join(config, "volumes", "mine.ini")
        name.queryEditableText().setTextContents(os.path.join(config, "volumes", "mine"))
        save = [b for b in nodes(dialog, "push button", "Save")][0]

        def saved_file():
            if os.path.exists(target):
                return True
            if [d for d in nodes(app, "file chooser")]:
                save.queryAction().doAction(0)
                time.sleep(0.5)
            return False
        wait_for("the saved mapping", saved_file, timeout=30)
        with open(target) as f:
            lines = f.read().splitlines()
        assert [l.split()[0] for l in lines].count("VOLUME") == 10, lines
        wait_for("mine in the list", lambda: nodes(mapping, "menu item", "mine"))

        nodes(mapping, "menu item", "bone")[0].queryAction().doAction(0)
        wait_for("bone's rows", lambda: [s.queryValue().currentValue for s in sliders(app, 255)] != rows_before)
        nodes(mapping, "menu item", "mine")[0].queryAction().doAction(0)
        wait_for("mine's rows again",
                 lambda: [s.queryValue().currentValue for s in sliders(app, 255)] == rows_before)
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
