#!/usr/bin/python3
"""Starts the norvelith program under openbox, as a user has it, on the
README's sample recording with its ellipsoid segmented, and presses "Update"
under "Current object" on the Draw page: the "Re-calculating Surface" dialog
is mapped centred on the program's window, read from the X server's own
notifications at the moment it is mapped. It opened at the screen's top left,
over the menus and the page, where the program's own window, which fills
the screen, stands under a window manager. Until the surface is built the
program writes no line of GTK, GDK or GLib.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 update_dialog_place_atspi.py NORVELITH NV_TOOL_IMAGES
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import (CEILING, TOOLKIT_LINE, Program, choose_tab, click_until, in_group, shown,  # noqa: E402
                           wait_for)
from x_window_watch import MapWatch, Openbox  # noqa: E402
import pyatspi  # noqa: E402

SAMPLES = os.path.join(HERE, "..", "..", "scripts", "sample_data.py")
TITLE = "Re-calculating Surface"


def segmented_sample(root, tool):
    """The sample recording with the ellipsoid segmented from frame 30,
    pixel (100, 80), as the README's step 5 does."""
    samples = os.path.join(root, "samples")
    subprocess.run(["/usr/bin/python3", SAMPLES, samples], check=True, capture_output=True, timeout=CEILING)
    out = os.path.join(root, "segmented.hm")
    subprocess.run([tool, "segment", os.path.join(samples, "fan_sweep.hm"), "30", "100", "80", out], check=True,
                   capture_output=True, timeout=CEILING)
    return out


def update_current(app):
    found = [b for b in shown(app, "push button", "Update") if in_group(b, "Current object")
             and b.getState().contains(pyatspi.STATE_SENSITIVE)]
    return found[0] if len(found) == 1 else None


def main(executable, tool):
    root = tempfile.mkdtemp(prefix="nv_update_place_")
    manager = watch = program = None
    try:
        data = segmented_sample(root, tool)
        manager = Openbox(wait_for)
        watch = MapWatch()
        program = Program(executable, root, [data])
        app = program.app
        wait_for("the recording loaded", lambda: shown(app, "label", "61 frames loaded."))
        choose_tab(app, "Draw")
        button = wait_for("Update of the current object", lambda: update_current(app))
        click_until("the dialog mapped", button, lambda: watch.first_map(TITLE))
        dialog = watch.first_map(TITLE)
        window = wait_for("the main window's frame", lambda: watch.now("Norvelith "))
        print("main window", window, "dialog when mapped", dialog)

        def centre(rect):
            x, y, w, h = rect
            return x + w / 2.0, y + h / 2.0
        (dx, dy), (wx, wy) = centre(dialog), centre(window)
        # Both frames carry the same title bar, so their centres meet.
        assert abs(dx - wx) <= 16 and abs(dy - wy) <= 32, \
            "the dialog was mapped at %r, centred at (%g, %g); the window's centre is (%g, %g)" % (
                dialog, dx, dy, wx, wy)
        x, y, w, h = dialog
        assert x > window[0] and y > window[1] and x + w < window[0] + window[2] and y + h < window[1] + window[3], \
            "the dialog %r lies not within the window %r" % (dialog, window)
        # The first dialog of the session learns the window manager's frame
        # as it is shown: its inside lost the frame's height, the Cancel
        # button was squeezed and the toolkit warned.
        wait_for("the surface built", lambda: [b for b in shown(app, "push button", "Revert")
                                               if in_group(b, "Current object")
                                               and b.getState().contains(pyatspi.STATE_SENSITIVE)])
        with open(program.output, errors="replace") as f:
            lines = [line for line in f.read().splitlines() if TOOLKIT_LINE.search(line)]
        assert not lines, "the toolkit wrote:\n" + "\n".join(lines)
        print("update dialog place: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        if watch is not None:
            watch.stop()
        if manager is not None:
            manager.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
