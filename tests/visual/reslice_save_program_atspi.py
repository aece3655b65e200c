#!/usr/bin/python3
"""Starts the norvelith program on a small NIfTI stack as a user would and
drives its Reslice tab through the accessibility interface, by the controls'
labels: " Locate to current frame " puts plane 0 on the frame the frame
slider chose, and the centre view shows the plane's cut across the frames
through that frame's centre (what numpy takes from the stack, through the
8-bit stack's grey colour map);
" Save reslice " with the PNG filter and a name without a dot writes a
".png" file of the plane's image, equal to the view's picture of it (no-data
pixels black in the file, the view's background on the screen).

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 reslice_save_program_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
from atspi_support import (click_until, nodes, on_screen, save_in_file_chooser, set_value, shown,  # noqa: E402
                           wait_for, wait_for_quietly)
import numpy  # noqa: E402
from PIL import Image, ImageGrab  # noqa: E402
import reslice_oracle as oracle  # noqa: E402

FRAME = 12  # the frame the plane is put on; another than the first


def main(program_path):
    root = tempfile.mkdtemp(prefix="nv_reslice_save_atspi_")
    program = None
    try:
        program, slider = oracle.start_on_stack(program_path, root, "Reslice")
        app = program.app
        assert wait_for("the first frame", lambda: [int(slider.queryValue().currentValue)])[0] != FRAME
        set_value("frame %d chosen" % FRAME, slider, FRAME)

        expected = oracle.reslice_image(FRAME)

        def centre_view():
            views = oracle.lower_views(app)
            if len(views) != 1:
                return None
            shot = numpy.asarray(ImageGrab.grab().convert("RGB"))
            return views[0] if oracle.shown_in_view(shot, views[0], expected) else None
        locate = wait_for("the locate button", lambda: shown(app, "push button", " Locate to current frame "))[0]

        def located():
            box = centre_view()
            if not box:
                locate.queryAction().doAction(0)
                box = wait_for_quietly(centre_view, 3.0)
            return box
        x, y, w, h = wait_for("plane 0 on frame %d in the centre view" % FRAME, located)

        # Clicked as a user does: a command run from the accessibility call
        # would keep that call waiting while its dialog is open.
        save = wait_for("the save button", lambda: shown(app, "push button", " Save reslice "))[0]
        click_until("the save dialog", save, lambda: [d for d in nodes(app, "file chooser") if on_screen(d)])
        target = os.path.join(root, "plane")
        save_in_file_chooser(app, target, "PNG file")
        written = wait_for("the saved reslice", lambda: os.path.exists(target + ".png") and target + ".png")
        assert not os.path.exists(target), "the name without a dot was written as it was"
        saved = Image.open(written)
        assert saved.format == "PNG", saved.format
        saved = numpy.asarray(saved.convert("RGB")).astype(int)
        assert saved.shape[:2] == expected.shape, (saved.shape, expected.shape)

        # The file holds the plane's image through the colour map: the
        # sure pixels their grey, those beyond the data black.
        sure = expected >= 0
        assert (saved[sure] == expected[sure][:, None]).all()
        assert (saved[expected == oracle.NO_DATA] == 0).all()

        # And it is the view's picture: every pixel with data equal, every
        # pixel without data the view's background there.
        def view_equals_file():
            shot = numpy.asarray(ImageGrab.grab().convert("RGB")).astype(int)
            view = shot[y:y + saved.shape[0], x:x + saved.shape[1]]
            background = shot[y + h - 6, x + w - 6]
            has_data = saved.any(axis=2)
            return bool((view[has_data] == saved[has_data]).all() and (view[~has_data] == background).all())
        wait_for("the view equal to the saved file", view_equals_file)
        print("reslice save: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
