#!/usr/bin/python3
"""The series choice as a user meets it, without a window manager and under
openbox: the program started on a folder whose series of most images cannot
load (one of its slices cut short, in a folder deep enough that the refusal
names a path wider than the screen), the dialog asks which series to load
with none chosen. Read from the X server, the dialog lies within the
screen, narrower than it (one as wide as the screen was cut down to it,
its text with it); Down then Return, pressed as keys through the X server, load the
series of the list's first line; the program writes no line of GTK, GDK,
GLib or Pango from its start to the loaded series.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 series_choice_keys_atspi.py NORVELITH
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import TOOLKIT_LINE, Program, nodes, shown, wait_for  # noqa: E402
from x_window_watch import Openbox  # noqa: E402

DATA = os.path.join(HERE, "..", "data")
CAPTION = "Load data series"


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=60).stdout.strip()


def screen_size():
    return [int(v) for v in xdotool("getdisplaygeometry").split()]


def dialog_window():
    """The shown dialog's X window, or None."""
    found = xdotool("search", "--onlyvisible", "--name", "^%s$" % CAPTION).split()
    return found[0] if len(found) == 1 else None


def geometry(window):
    """The window's place and size on the screen, from the X server."""
    text = xdotool("getwindowgeometry", window)
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", text).groups()
    w, h = re.search(r"Geometry: (\d+)x(\d+)", text).groups()
    return int(x), int(y), int(w), int(h)


def root_window():
    text = subprocess.run(["xwininfo", "-root", "-int"], capture_output=True, text=True, timeout=60).stdout
    return re.search(r"Window id: (\d+)", text).group(1)


def keys_to(window, box):
    """Whether the X server sends the keys to window: it has the focus, or
    the focus follows the pointer (PointerRoot, or the root window) and the
    pointer is inside box."""
    # The top-level window that holds the focus (the toolkit gives it to a
    # child window of its own).
    if xdotool("getwindowfocus") == window:
        return True
    focus = xdotool("getwindowfocus", "-f")
    px, py = (int(v) for v in re.search(r"x:(\d+) y:(\d+)", xdotool("getmouselocation")).groups())
    x, y, w, h = box
    return focus in ("1", root_window()) and x <= px < x + w and y <= py < y + h


def the_dialog(app):
    windows = (app.getChildAtIndex(i) for i in range(app.childCount))
    found = [w for w in windows if w is not None and w.name == CAPTION]
    return found[0] if len(found) == 1 else None


def first_line(dialog):
    """The text of the list's first line."""
    cells = [c.name for c in nodes(dialog, "table cell") if c.name.startswith("DICOM series")]
    return cells[0] if cells else None


def run_case(executable, folder, root, with_manager):
    manager = program = None
    where = "under openbox" if with_manager else "without a window manager"
    try:
        if with_manager:
            manager = Openbox(wait_for)
        program = Program(executable, root, [folder])
        window = wait_for("the series dialog " + where, dialog_window)
        width, height = screen_size()
        x, y, w, h = wait_for("the dialog's place", lambda: geometry(window))
        # A dialog as wide as the screen has been cut down to it, its text with it.
        assert x > 0 and y >= 0 and x + w < width and y + h <= height, \
            "%s: the dialog at %r reaches the screen's edge (%d x %d)" % (where, (x, y, w, h), width, height)
        dialog = wait_for("the dialog on the accessibility bus", lambda: the_dialog(program.app))
        line = wait_for("the list's first line", lambda: first_line(dialog))
        frames = int(re.search(r"of (\d+) frames", line).group(1))
        # The keys go where the X server sends them: to the dialog once it
        # has the focus, or, with no window manager to give it, to the window
        # under the pointer, which a user moves there.
        xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
        wait_for("the dialog given the keys", lambda: keys_to(window, (x, y, w, h)))
        xdotool("key", "Down")
        xdotool("key", "Return")
        loaded = wait_for("a series loaded", lambda: [n.name for n in shown(program.app, "label", None)
                                                      if re.fullmatch(r"[1-9]\d* frames loaded\.", n.name)])
        assert loaded == ["%d frames loaded." % frames], "%s: Down, Return on %r gave %r" % (where, line, loaded)
        with open(program.output, errors="replace") as out:
            lines = [line for line in out.read().splitlines() if TOOLKIT_LINE.search(line)]
        assert not lines, "%s: the toolkit wrote:\n%s" % (where, "\n".join(lines))
        print("%s: the dialog at %r, Down and Return loaded %r" % (where, (x, y, w, h), line))
    finally:
        if program is not None:
            program.stop()
        if manager is not None:
            manager.stop()


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_series_keys_")
    try:
        fixtures = os.path.join(root, "fixtures")
        subprocess.run(["/usr/bin/python3", os.path.join(DATA, "make_folder_scope_fixtures.py"), fixtures],
                       check=True, stdout=subprocess.DEVNULL)
        # A study kept deep in a patient's archive.
        deep = os.path.join(root, *["archive_of_examinations_%02d" % k for k in range(8)], "refused")
        shutil.copytree(os.path.join(fixtures, "refused"), deep)
        for with_manager in (False, True):
            run_case(executable, deep, os.path.join(root, "manager" if with_manager else "bare"), with_manager)
        print("series choice by keys: ok")
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
