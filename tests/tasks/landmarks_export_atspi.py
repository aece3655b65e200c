#!/usr/bin/python3
"""Starts the norvelith program on a recording whose file holds landmarks of
each kind (3D, fiducial, 2D, surface, spine, the spine's reference) and
drives it through the accessibility interface, by the controls' labels: the
Landmarks tab, "Export landmarks", and the save dialog with the TXT filter
and a name without a dot. The written file equals the golden text below,
written by hand: one header, a line per landmark in the file's order,
millimetres with four decimals, CRLF.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 landmarks_export_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (Program, choose_tab, click_until, nodes, on_screen, save_in_file_chooser, shown,  # noqa: E402
                           wait_for, write_native_recording)
import numpy  # noqa: E402
import pyatspi  # noqa: E402

# Body lines of the recording, in centimetres; a 2D landmark's z is its frame.
LANDMARK_LINES = [
    "OBJECT 2 1 200 100 50 1.000 0.400 0.000 0.000 Femur",
    "LANDMARK 0.1 0.2 0.3 Knee",
    "LANDMARK 2D 1.25 0.5 12 Mark",
    "LANDMARK SURF 2 -0.1 0 2 0 0 1 Apex",
    "LANDMARK 0 1 0 C3 Spinous Process",
    "LANDMARK 0 0 0.5 Spine Left Lower",
    "LANDMARK 0.05 0 0 Heel, \"left\"",
    "FIDUCIAL 0.1 0.2 -0.3 Fiducial 1",
]

GOLDEN = [
    "File, Landmark, Type, Surface, Frame, x (mm), y (mm), z (mm)",
    "{file}, Knee, 3D, , , 1.0000, 2.0000, 3.0000",
    "{file}, Mark, 2D, , 12, 12.5000, 5.0000, ",
    "{file}, Apex, Surface, Femur, , -1.0000, 0.0000, 20.0000",
    "{file}, C3 Spinous Process, Spine, C3, , 0.0000, 10.0000, 0.0000",
    "{file}, Spine Left Lower, Spine, Ref, , 0.0000, 0.0000, 5.0000",
    "{file}, \"Heel, \"\"left\"\"\", 3D, , , 0.5000, 0.0000, 0.0000",
    "{file}, Fiducial 1, Fiducial, , , 1.0000, 2.0000, -3.0000",
]


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_landmarks_atspi_")
    frames = numpy.full((14, 24, 32), 60, dtype=numpy.uint8)
    data = write_native_recording(os.path.join(root, "scan"), frames, lines=LANDMARK_LINES)
    program = None
    try:
        program = Program(executable, root, [data])
        app = program.app
        wait_for("the recording loaded", lambda: shown(app, "label", "14 frames loaded."))
        choose_tab(app, "Landmarks")
        button = wait_for("the export button", lambda: [b for b in shown(app, "push button", "Export landmarks")
                                                        if b.getState().contains(pyatspi.STATE_SENSITIVE)])[0]
        click_until("the save dialog", button, lambda: [d for d in nodes(app, "file chooser") if on_screen(d)])
        target = os.path.join(root, "out", "marks")
        os.makedirs(os.path.dirname(target))
        save_in_file_chooser(app, target, "TXT file")
        written = target + ".txt"
        wait_for("the exported file", lambda: os.path.exists(written))
        assert not os.path.exists(target), "the name without a dot was written as it was"
        want = "".join(line.format(file=data) + "\r\n" for line in GOLDEN).encode("utf-8")
        with open(written, "rb") as f:
            got = f.read()
        assert got == want, "exported:\n%r\nwanted:\n%r" % (got, want)
        print("landmarks export: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
