#!/usr/bin/python3
"""Starts the norvelith program with the Pressure and Spine switches on in a
configuration folder of its own (dir=), on a recording whose file holds
spine landmarks, and drives it through the accessibility interface by the
controls' labels: the Pressure, Panorama and Spine tabs exist, and the Spine
page's " Export data " with the TXT filter and a name without a dot writes
the table below, written by hand: a header, the reference row, one line per
vertebra, millimetres with four decimals, CRLF.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 spine_program_atspi.py NORVELITH
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (Program, choose_tab, click_until, nodes, on_screen, save_in_file_chooser,  # noqa: E402
                           shown, wait_for, write_native_recording)
import numpy  # noqa: E402
import pyatspi  # noqa: E402

# Centimetres. The references lie along x with the centre point up z; C3 is
# level and centred, so its four measures are 0; T1 has its spinous process only.
LANDMARK_LINES = [
    "LANDMARK -1.5 0.25 0 Spine Left Lower",
    "LANDMARK 0 0.25 10 Spine Central Upper",
    "LANDMARK 1.5 0.25 0 Spine Right Lower",
    "LANDMARK -1 0.25 2 C3 Left Lamina",
    "LANDMARK 0 -0.75 2 C3 Spinous Process",
    "LANDMARK 1 0.25 2 C3 Right Lamina",
    "LANDMARK 0.125 0 4 T1 Spinous Process",
]

EMPTY = ", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0"
LEVELS = ["C3", "C4", "C5", "C6", "C7"] + ["T%d" % k for k in range(1, 13)] + ["L%d" % k for k in range(1, 6)]
GOLDEN = ["Vertebra, Left Lamina x (mm), Left Lamina y (mm), Left Lamina z (mm), Spinous Process x (mm), "
          "Spinous Process y (mm), Spinous Process z (mm), Right Lamina x (mm), Right Lamina y (mm), "
          "Right Lamina z (mm), Axial rotation (deg), Coronal rotation (deg), Lateral offset (mm), "
          "dorsal offset (mm), Valid?",
          "Reference, -15.0000, 2.5000, 0.0000, 0.0000, 2.5000, 100.0000, 15.0000, 2.5000, 0.0000, "
          "0.0, 0.0, 0.0, 0.0, 1",
          "C3, -10.0000, 2.5000, 20.0000, 0.0000, -7.5000, 20.0000, 10.0000, 2.5000, 20.0000, "
          "0.0000, 0.0000, 0.0000, 0.0000, 1"]
for level in LEVELS[1:]:
    GOLDEN.append(level + (", 0.0, 0.0, 0.0, 1.2500, 0.0000, 40.0000, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0"
                           if level == "T1" else EMPTY))


def tab_names(app):
    return [[t.getChildAtIndex(i).name for i in range(t.childCount)] for t in nodes(app, "page tab list")]


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_spine_atspi_")
    cfg = os.path.join(root, "cfg")
    os.makedirs(cfg)
    with open(os.path.join(cfg, "norvelith.ini"), "w") as ini:
        ini.write("RES_PRESSURE_TASK=1\nRES_SPINE_TASK=1\n")
    frames = numpy.full((6, 48, 48), 80, dtype=numpy.uint8)
    data = write_native_recording(os.path.join(root, "spine"), frames, lines=LANDMARK_LINES)
    program = None
    try:
        program = Program(executable, root, ["dir=" + cfg, data])
        app = program.app
        wait_for("the recording loaded", lambda: shown(app, "label", "6 frames loaded."))
        wanted_tasks = {"Pressure", "Spine"}
        wanted_visual = {"Pressure", "Panorama", "Spine"}
        wait_for("the Pressure, Panorama and Spine tabs",
                 lambda: len(tab_names(app)) == 2 and
                 any(wanted_tasks <= set(n) and "Draw" in n for n in tab_names(app)) and
                 any(wanted_visual <= set(n) and "Ortho" in n for n in tab_names(app)) or print(tab_names(app)))
        # The Spine task shows its own display page.
        choose_tab(app, "Spine")
        # Each of the board's 69 picture toggles is named for its landmark.
        wanted = ["Spine " + p for p in ("Left Lower", "Central Upper", "Right Lower")] + \
            [level + " " + p for level in LEVELS for p in ("Left Lamina", "Spinous Process", "Right Lamina")]
        # Read until each wanted name is there: the tree can lag behind the page just chosen.
        names = wait_for("the board's toggles", lambda: (lambda found: found if all(
            w in found for w in wanted) else None)([n.name for n in nodes(app, "toggle button")]))
        missing = [w for w in wanted if names.count(w) != 1]
        assert len(wanted) == 69 and not missing, "toggles not named once: %r\namong %r" % (missing, names)
        print("spine toggle names: ok")
        button = wait_for("the export button",
                          lambda: [b for b in shown(app, "push button", " Export data ")
                                   if b.getState().contains(pyatspi.STATE_SENSITIVE)])[0]
        click_until("the save dialog", button, lambda: [d for d in nodes(app, "file chooser") if on_screen(d)])
        target = os.path.join(root, "out", "spine")
        os.makedirs(os.path.dirname(target))
        save_in_file_chooser(app, target, "TXT file")
        written = target + ".txt"
        wait_for("the exported file", lambda: os.path.exists(written))
        want = "".join(line + "\r\n" for line in GOLDEN).encode("utf-8")
        with open(written, "rb") as f:
            got = f.read()
        assert got == want, "exported:\n%r\nwanted:\n%r" % (got, want)
        print("spine export: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
