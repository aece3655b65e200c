"""What the tests that drive the real program's Thickness page share: the
tube phantom as a native file with the tube's outer cross-sections as its
object, the page's controls found by their labels, and the tube's surface
built by the Draw page's Update until the Thickness page offers it."""
import json
import os
import subprocess

from atspi_support import click_until, choose_task, in_group, nodes, shown, wait_for, wait_for_quietly
import nibabel
import numpy
import pyatspi

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
# A tube long enough for its side to fill the 3D view; every slice but the
# two end ones carries its outer contour.
SLICE_COUNT = 40
SLICES = range(1, SLICE_COUNT - 1)


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def usable(app, label, group=None):
    """The one shown, enabled push button of that label (in that box), else None."""
    found = [b for b in shown(app, "push button", label) if sensitive(b) and (group is None or in_group(b, group))]
    return found[0] if len(found) == 1 else None


def current_list(app):
    """"Current surface:" once it offers the tube's surface, else None."""
    found = [c for c in nodes(app, "combo box") if nodes(c, "menu item", "(none)") and nodes(c, "menu item", "labels")
             and in_group(c, "Cortical thickness mapping")]
    return found[0] if found and sensitive(found[0]) else None


def file_dialog(app, label):
    """Opens the file dialog of the button of that label."""
    button = wait_for(label + " usable", lambda: usable(app, label))
    click_until("the file dialog of " + label, button, lambda: nodes(app, "file chooser"))


def make_data(root, tool):
    """The phantom, its label volume and the native file joining them: the
    file's path and the phantom's figures."""
    tube = os.path.join(root, "tube.nii")
    out = subprocess.run(["/usr/bin/python3", os.path.join(DATA, "make_tube_phantom.py"), tube,
                          "--slices", str(SLICE_COUNT)],
                         check=True, capture_output=True, text=True).stdout
    p = json.loads(out.strip().splitlines()[-1])
    image = nibabel.load(tube)
    n = image.shape[0]
    i, j = numpy.meshgrid(numpy.arange(n), numpy.arange(n), indexing="ij")
    disc = (numpy.hypot(i - p["cx"], j - p["cy"]) * p["pixel_mm"] <= p["outer_radius_mm"])
    labels = numpy.zeros(image.shape, dtype=numpy.uint8)
    for k in SLICES:
        labels[:, :, k] = disc
    label_image = nibabel.Nifti1Image(labels, image.affine)
    label_image.header.set_xyzt_units("mm")
    nibabel.save(label_image, os.path.join(root, "labels.nii"))
    hm = os.path.join(root, "tube.hm")
    subprocess.run([tool, "import-objects", tube, os.path.join(root, "labels.nii"), hm], check=True,
                   stdout=subprocess.DEVNULL)
    return hm, p


def build_surface(app):
    """Presses the Draw page's Update for all objects until the Thickness
    page's "Current surface:" offers the tube's surface (the page's controls
    are made when it is first shown, and a press can be lost while the
    program is busy); the Thickness page is left chosen."""
    def surface_listed():
        choose_task(app, "Thickness")
        listed = wait_for_quietly(lambda: current_list(app), 3.0)
        if not listed:
            choose_task(app, "Draw")
        return listed

    choose_task(app, "Draw")
    click_until("the surface built", wait_for("Update", lambda: usable(app, "Update", "All objects")),
                surface_listed)
