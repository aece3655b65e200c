#!/usr/bin/python3
"""Starts the norvelith program on a small NIfTI stack as a user would and
drives its Ortho tab through the accessibility interface, by the controls'
labels: after the frame slider has chosen another frame, " Centre on current
frame " places the two Ortho planes across that frame's centre, and the two
lower views show the planes' images, pixel for pixel what numpy takes from
the stack for those planes (the 8-bit stack's colour map is the grey ramp).

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 ortho_program_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
from atspi_support import set_value, shown, wait_for, wait_for_quietly  # noqa: E402
import numpy  # noqa: E402
from PIL import ImageGrab  # noqa: E402
import reslice_oracle as oracle  # noqa: E402

FRAME = 7  # the frame the planes are centred on; another than the first


def both_shown(app, frame):
    left, right = oracle.ortho_images(frame)
    views = oracle.lower_views(app)
    if len(views) != 2:
        return False
    shot = numpy.asarray(ImageGrab.grab().convert("RGB"))
    return oracle.shown_in_view(shot, views[0], left) and oracle.shown_in_view(shot, views[1], right)


def main(program_path):
    root = tempfile.mkdtemp(prefix="nv_ortho_atspi_")
    program = None
    try:
        program, slider = oracle.start_on_stack(program_path, root, "Ortho")
        app = program.app
        first = wait_for("the first frame", lambda: [int(slider.queryValue().currentValue)])[0]
        assert first != FRAME, first
        wait_for("the planes across frame %d" % first, lambda: both_shown(app, first))

        # Another frame alone leaves the planes where they are.
        set_value("frame %d chosen" % FRAME, slider, FRAME)
        wait_for("the planes still across frame %d" % first, lambda: both_shown(app, first))
        button = wait_for("the centre button", lambda: shown(app, "push button", " Centre on current frame "))[0]

        def centred():
            if both_shown(app, FRAME):
                return True
            button.queryAction().doAction(0)
            return wait_for_quietly(lambda: both_shown(app, FRAME), 3.0)
        wait_for("the planes across frame %d" % FRAME, centred)
        print("ortho page: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
