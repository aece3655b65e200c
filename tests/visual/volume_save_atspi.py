#!/usr/bin/python3
"""Starts the norvelith program on a small CT-like NIfTI phantom as a user
would and saves a colour mapping from the Volume tab through the program's
file dialog, driven through the accessibility interface by the controls'
labels: "bone" with one opacity changed, saved under a name without a dot,
is written as "<name>.ini" in the configuration folder's "volumes" with the
rows the page shows; it is listed and chosen, and choosing it after another
mapping brings the same rows back.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 volume_save_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (Program, choose_item, choose_tab, click_until, extents, nodes,  # noqa: E402
                           on_screen, save_in_file_chooser, set_value, shown, wait_for)
import numpy  # noqa: E402
import nibabel  # noqa: E402
import pyatspi  # noqa: E402

VISUAL = ["Blank", "Ortho", "Reslice", "Volume", "Thickness"]
N = 32
GREY_RAMP = [0, 96, 200, 160]  # rows 0 and 1: opacity, data (runtime/volumes)
BONE = [0, 100, 120, 160, 255, 255]  # rows 0 to 2


def visual_tabs(app):
    for tabs in nodes(app, "page tab list"):
        if [tabs.getChildAtIndex(i).name for i in range(min(tabs.childCount, 5))] == VISUAL:
            return tabs
    return None


def page_controls(app, role, name=None):
    """The Volume page's controls of that role (and name), top to bottom:
    those on screen right of the visualisation tabs' left edge."""
    left = extents(visual_tabs(app))[0]
    found = [c for c in nodes(app, role, name) if on_screen(c) and extents(c)[0] >= left]
    return sorted(found, key=lambda c: (extents(c)[1], extents(c)[0]))


def rows(app):
    """Each row's (enabled, opacity, data) as the page shows them."""
    boxes = page_controls(app, "check box", "")
    values = [s.queryValue().currentValue for s in page_controls(app, "slider")
              if s.queryValue().maximumValue == 255]
    if len(boxes) != 10 or len(values) != 20:
        return None
    return [(b.getState().contains(pyatspi.STATE_CHECKED), int(values[2 * i]), int(values[2 * i + 1]))
            for i, b in enumerate(boxes)]


def mapping_list(app):
    found = [c for c in nodes(app, "combo box") if nodes(c, "menu item", "grey_ramp")]
    return found[0] if found else None


def choose_mapping(app, name):
    choose_item("the mapping " + name + " chosen", lambda: mapping_list(app), name)


def write_phantom(path):
    volume = numpy.full((N, N, N), -1000, dtype=numpy.int16)
    volume[N // 4:3 * N // 4, N // 4:3 * N // 4, N // 4:3 * N // 4] = 1000
    image = nibabel.Nifti1Image(volume, numpy.diag([0.5, 0.5, 0.5, 1.0]))
    image.header.set_xyzt_units("mm")
    nibabel.save(image, path)


def file_rows(path):
    """The (enabled, opacity, data) of the VOLUME lines of a saved file, read
    by their field order (row, data, red, green, blue, opacity, enabled,
    roughness, metallic, anisotropy)."""
    found = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if words and words[0] == "VOLUME":
                assert len(words) == 11, line
                v = [int(w) for w in words[1:]]
                found[v[0]] = (v[6] > 0, v[5], v[1])
    return [found.get(i) for i in range(10)]


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_volume_save_atspi_")
    data = os.path.join(root, "phantom.nii")
    write_phantom(data)
    program = None
    try:
        program = Program(executable, root, [data])
        app = program.app
        volumes = os.path.join(root, "xdg", "Norvelith", "volumes")
        wait_for("the phantom loaded", lambda: shown(app, "label", "%d frames loaded." % N))
        choose_tab(app, "Volume")
        wait_for("grey_ramp's rows", lambda: [v for r in rows(app)[:2] for v in r[1:]] == GREY_RAMP)

        # "bone" with row 1's opacity moved to 77: the list shows its blank entry.
        choose_mapping(app, "bone")
        wait_for("bone's rows", lambda: [v for r in rows(app)[:3] for v in r[1:]] == BONE)
        opacity_1 = wait_for("row 1's opacity slider", lambda: [
            s for s in page_controls(app, "slider") if s.queryValue().maximumValue == 255][2])
        set_value("row 1's opacity at 77", opacity_1, 77)

        def edited_rows():
            now = rows(app)
            return now if now[1][1] == 77 and mapping_list(app).name.strip() == "" else None
        edited = wait_for("the edited row", edited_rows)

        # Save, under a name without a dot, in the configuration's "volumes".
        save = wait_for("the Save button", lambda: page_controls(app, "push button", "Save"))[0]
        click_until("the save dialog", save, lambda: [d for d in nodes(app, "file chooser") if on_screen(d)])
        save_in_file_chooser(app, os.path.join(volumes, "my_bone"))
        path = os.path.join(volumes, "my_bone.ini")
        wait_for("the saved mapping", lambda: os.path.exists(path) and file_rows(path)[9] is not None)
        assert not os.path.exists(os.path.join(volumes, "my_bone")), os.listdir(volumes)
        assert file_rows(path) == edited, (file_rows(path), edited)
        # bone's display window, applied to the CT data, is saved with the rows.
        with open(path) as f:
            window = [line.split() for line in f.read().splitlines()[:2]]
        assert [w[0] for w in window] == ["RES_DICOM_WIN_CENTRE", "RES_DICOM_WIN_WIDTH"], window
        assert [float(w[1]) for w in window] == [400.0, 1500.0], window
        wait_for("the saved name chosen in the list", lambda: mapping_list(app).name == "my_bone")

        # Another mapping, then the saved one: its rows come back.
        choose_mapping(app, "grey_ramp")
        wait_for("grey_ramp's rows again", lambda: [v for r in rows(app)[:2] for v in r[1:]] == GREY_RAMP)
        choose_mapping(app, "my_bone")
        wait_for("the saved rows loaded", lambda: rows(app) == edited)
        print("volume mapping save: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
