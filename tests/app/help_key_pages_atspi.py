#!/usr/bin/python3
"""F1 in the norvelith program under openbox, after the user came to a page
by a click on a display tab or by using a control there: the help opens at
that page, the one the user looks at, not at the task page chosen before.

Each case starts the program afresh, chooses the Thickness task, acts as a
user does (clicks and keys through the X server, at the places the
accessibility interface gives) and presses F1; the help window's title names
the page it opened. With the "Max thickness" slider moved by a click and the
Right key, F1 opened "Help: Thickness page", the task's. A click on the Volume
display tab, which the task keeps disabled, leaves the Thickness display
shown, whose help F1 opens.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 help_key_pages_atspi.py NORVELITH
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import (CEILING, Program, extents, nodes, on_screen, shown,  # noqa: E402
                           wait_for_quietly)
from x_window_watch import Openbox  # noqa: E402
import atspi_support  # noqa: E402


def wait_for(what, condition, timeout=CEILING):
    """atspi_support.wait_for, saying what it waits for."""
    print("waiting for", what, file=sys.stderr, flush=True)
    return atspi_support.wait_for(what, condition, timeout)
import pyatspi  # noqa: E402


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=CEILING).stdout.strip()


def click_at(node):
    x, y, w, h = extents(node)
    xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
    xdotool("click", "1")


def tab_list(app, book_with):
    """The tab list of the notebook that has a tab book_with."""
    for tabs in nodes(app, "page tab list"):
        if book_with in [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]:
            return tabs
    return None


def tab(app, book_with, label, visible=True):
    """The tab of that label in the notebook that has a tab book_with (on
    the screen when visible)."""
    tabs = tab_list(app, book_with)
    if tabs is None:
        return None
    names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
    if label not in names:
        return None
    found = tabs.getChildAtIndex(names.index(label))
    return found if not visible or on_screen(found) else None


def selected(node):
    return node.getState().contains(pyatspi.STATE_SELECTED)


def focused_window_name():
    return xdotool("getwindowfocus", "getwindowname")


def help_title():
    """The title of the help window once it is shown ("Help: ...")."""
    return xdotool("search", "--onlyvisible", "--name", "^Help: ", "getwindowname") or None


def press_f1():
    wait_for("the main window focused", lambda: focused_window_name().startswith("Norvelith "))
    xdotool("key", "F1")
    return wait_for("the help window", help_title)


def choose_thickness_task(app):
    """The Thickness task's tab, which the row may have scrolled out of
    sight, chosen as the accessibility interface chooses it."""
    def chosen():
        thickness = tab(app, "Draw", "Thickness", visible=False)
        if not selected(thickness):
            tab_list(app, "Draw").querySelection().selectChild(3)
        return selected(thickness)
    wait_for("the Thickness task chosen", chosen)


def after_display_tab_click(app):
    """The Thickness task by its tab, then a click on the Volume display tab."""
    choose_thickness_task(app)
    # The row of display tabs has scrolled to the Thickness display's tab;
    # Volume lies beside it.
    volume = wait_for("the Volume display tab", lambda: tab(app, "Reslice", "Volume"))
    click_at(volume)
    # The click has been taken: the tab row has been drawn again (the task
    # keeps its own display page, so the notebook may go back to it).
    wait_for_quietly(lambda: selected(volume), 3.0)
    shown_page = [t.name for t in nodes(volume.parent, "page tab") if selected(t)]
    return shown_page


def after_slider_use(app):
    """The Thickness task by its tab, then a click on the display page's
    "Max thickness" slider and the Right key."""
    choose_thickness_task(app)
    label = wait_for("the Max thickness label", lambda: shown(app, "label", "Max thickness (0.1x mm):"))[0]
    lx, ly, lw, lh = extents(label)

    def slider():
        found = [s for s in nodes(label.parent, "slider") if on_screen(s)]
        found.sort(key=lambda s: abs(extents(s)[1] + extents(s)[3] / 2 - (ly + lh / 2)))
        return found[0] if found else None
    control = wait_for("the Max thickness slider", slider)
    before = control.queryValue().currentValue
    click_at(control)
    xdotool("key", "Right")
    wait_for("the slider moved", lambda: control.queryValue().currentValue != before)
    return [before, control.queryValue().currentValue]


CASES = [
    # (what the user did, the help the page shown has)
    ("a click on the Volume display tab after the Thickness task's tab", after_display_tab_click),
    ("Max thickness moved after the Thickness task's tab", after_slider_use),
]
DISPLAY_HELP = {"Volume": "Help: Volume page", "Thickness": "Help: Thickness display"}


def run_case(executable, what, reach):
    root = tempfile.mkdtemp(prefix="nv_help_key_")
    program = None
    try:
        program = Program(executable, root, [])
        app = program.app
        wait_for("the main window", lambda: tab(app, "Draw", "Draw"))
        seen = reach(app)
        title = press_f1()
        if reach is after_display_tab_click:
            # The help of the display page the notebook shows after the click.
            expected = DISPLAY_HELP[seen[0]] if len(seen) == 1 else "one display page shown, not %r" % seen
        else:
            expected = DISPLAY_HELP["Thickness"]
        print("%s (%r): %s" % (what, seen, title))
        return None if title == expected else "%s: F1 opened %r, not %r" % (what, title, expected)
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


def main(executable):
    manager = Openbox(wait_for)
    try:
        failures = [f for f in (run_case(executable, what, reach) for what, reach in CASES) if f]
    finally:
        manager.stop()
    for f in failures:
        print(f, file=sys.stderr)
    if not failures:
        print("help key pages: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
