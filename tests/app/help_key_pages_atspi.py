#!/usr/bin/python3
"""F1 in the norvelith program under openbox: the help opens at the page the
user looks at, the one whose tab was clicked or whose control was used last,
not at a page chosen before.

Each case starts the program afresh and does what a user does, with clicks
and keys through the X server at the places the accessibility interface
gives, then presses F1; the help window's title names the page it opened.

- The Thickness task by its tab, then a click on the Reslice display tab
  (the display column widened by its sash until that tab shows, as the task
  scrolls it out of sight), or on the Volume tab beside the Thickness
  display's: the display notebook refuses the page, which the task keeps
  disabled, and shows the Thickness display again; F1 opens the help of the
  display page shown.
- Task > Thickness through the menu bar, then a click on the "Max thickness"
  slider's knob and the Right key (the slider holds the focus and moves one
  step): F1 opened "Help: Thickness page", the task's, before.
- A click on the Ortho display tab, then on the Blank tab: F1 opens the
  overview, the Blank page's help (it opened the Ortho page's).
- Task > Thickness alone: F1 opens the task page's help.
- The twin: Task > Thickness through the menu bar, then the task page's own
  "Line length" slider used the same way: F1 opens the task page's help.

Usage (on a display of its own, with a session bus):
  with-display.sh [--screen WxHxD] dbus-run-session -- python3 help_key_pages_atspi.py NORVELITH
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
import pyatspi  # noqa: E402


def wait_for(what, condition, timeout=CEILING):
    """atspi_support.wait_for, saying what it waits for."""
    print("waiting for", what, file=sys.stderr, flush=True)
    return atspi_support.wait_for(what, condition, timeout)


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=CEILING).stdout.strip()


def click_xy(x, y):
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", "1")


def click_at(node):
    x, y, w, h = extents(node)
    click_xy(x + w // 2, y + h // 2)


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


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def shown_tab(app, book_with):
    """The label of the page the notebook that has a tab book_with shows."""
    tabs = tab_list(app, book_with)
    names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount) if selected(tabs.getChildAtIndex(i))]
    return names[0] if len(names) == 1 else None


def focused_window_name():
    return xdotool("getwindowfocus", "getwindowname")


def help_title():
    """The title of the help window once it is shown ("Help: ...")."""
    return xdotool("search", "--onlyvisible", "--name", "^Help: ", "getwindowname") or None


def press_f1():
    wait_for("the main window focused", lambda: focused_window_name().startswith("Norvelith "))
    xdotool("key", "F1")
    return wait_for("the help window", help_title)


def thickness_task_chosen(app):
    return selected(tab(app, "Draw", "Thickness", visible=False))


def thickness_task_by_tab(app):
    """The Thickness task by a click on its tab. The row of task tabs is
    narrower than its tabs: its right arrow brings the later ones into
    sight (choosing the tab beside on the way, as the toolkit does)."""
    def tab_shown():
        found = tab(app, "Draw", "Thickness")
        if found is None:
            tabs = tab_list(app, "Draw")
            first = [tabs.getChildAtIndex(i) for i in range(tabs.childCount) if on_screen(tabs.getChildAtIndex(i))][0]
            x, y, w, h = extents(tabs)
            click_xy(x + w - 8, extents(first)[1] + extents(first)[3] // 2)
            found = wait_for_quietly(lambda: tab(app, "Draw", "Thickness"), 3.0)
        return found
    thickness = wait_for("the Thickness task tab in sight", tab_shown)
    atspi_support.do_until("the Thickness task chosen by its tab", lambda: click_at(thickness),
                           lambda: thickness_task_chosen(app))


def thickness_task_by_menu(app):
    """Task > Thickness, by clicks on the menu bar and the menu."""
    def item_shown():
        menus = [n for n in nodes(app, "menu") if n.name.replace("_", "") == "Task" and on_screen(n)]
        if not menus:
            return None
        found = [n for n in nodes(menus[0], "menu item") if n.name.replace("_", "").split("\t")[0].strip() ==
                 "Thickness" and on_screen(n)]
        if not found:
            click_at(menus[0])
            found = wait_for_quietly(lambda: [n for n in nodes(menus[0], "menu item") if on_screen(n) and
                                              n.name.replace("_", "").startswith("Thickness")], 3.0)
        return found
    atspi_support.do_until("Task > Thickness chosen", lambda: click_at(wait_for("Task > Thickness", item_shown)[0]),
                           lambda: thickness_task_chosen(app))


def widen_display_column(app):
    """Drags the sash left of the display notebook until its Reslice tab
    is in sight."""
    def reslice_shown():
        found = tab(app, "Reslice", "Reslice")
        if found is None:
            x, y, w, h = extents(tab_list(app, "Reslice"))
            xdotool("mousemove", "--sync", x - 3, y + h // 2)
            xdotool("mousedown", "1")
            for step in range(1, 21):
                xdotool("mousemove", "--sync", x - 3 - 15 * step, y + h // 2)
            xdotool("mouseup", "1")
            found = wait_for_quietly(lambda: tab(app, "Reslice", "Reslice"), 3.0)
        return found
    return wait_for("the Reslice display tab in sight", reslice_shown)


def slider_under(app, label_text, within):
    """The slider under the label of that text, inside within."""
    label = wait_for("the label " + label_text, lambda: [n for n in shown(app, "label", label_text)
                                                          if within(n)])[0]
    ly = extents(label)[1] + extents(label)[3]

    def slider():
        found = [s for s in nodes(label.parent, "slider") if on_screen(s) and extents(s)[1] >= ly - 2]
        found.sort(key=lambda s: extents(s)[1])
        return found[0] if found else None
    return wait_for("the slider under " + label_text, slider)


def use_slider(control):
    """A click on the slider's knob, then the Right key; the values before
    and after. The slider holds the focus then, so the key moves it one
    step."""
    value = control.queryValue()
    before = value.currentValue
    x, y, w, h = extents(control)
    # The knob's centre: the trough's ends lie about half a knob inside
    # the control.
    share = (before - value.minimumValue) / (value.maximumValue - value.minimumValue)
    click_xy(int(x + 12 + share * (w - 24)), y + h // 2)
    wait_for("the slider focused", lambda: focused(control))
    clicked = control.queryValue().currentValue
    xdotool("key", "Right")
    return [before, wait_for("the slider moved by Right", lambda: control.queryValue().currentValue != clicked and
                             control.queryValue().currentValue)], clicked


def in_book(app, book_with):
    """Whether a node lies inside the notebook that has a tab book_with."""
    def inside(node):
        x, y, w, h = extents(tab_list(app, book_with))
        nx, ny, nw, nh = extents(node)
        return x <= nx + nw // 2 < x + w and y <= ny + nh // 2 < y + h
    return inside


def display_tab_click(label):
    """The Thickness task by its tab, then a click on the display tab of
    that label; the help of the display page shown after it."""
    def reach(app):
        thickness_task_by_tab(app)
        target = widen_display_column(app) if label == "Reslice" else wait_for(
            "the " + label + " display tab", lambda: tab(app, "Reslice", label))
        tabs = tab_list(app, "Reslice")
        click_at(target)
        # The click has been taken once the display notebook holds the focus.
        wait_for("the display tabs focused", lambda: focused(tabs))
        page = shown_tab(app, "Reslice")
        return page, DISPLAY_HELP.get(page, "the help of display page %r" % page)
    return reach


def blank_tab_click(app):
    """A click on the Ortho display tab, then on the Blank tab: the help
    of the Blank page, which shows no page of its own, is the overview."""
    for label in ("Ortho", "Blank"):
        target = wait_for("the %s display tab" % label, lambda: tab(app, "Reslice", label))
        atspi_support.do_until("the %s display tab chosen" % label, lambda: click_at(target),
                               lambda: selected(target))
    return shown_tab(app, "Reslice"), "Help: Using Norvelith"


def thickness_by_menu(app):
    """Task > Thickness and nothing after it: its help is the task page's."""
    thickness_task_by_menu(app)
    return shown_tab(app, "Reslice"), "Help: Thickness page"


def max_thickness_use(app):
    """Task > Thickness, then the display page's Max thickness slider."""
    thickness_task_by_menu(app)
    moved, clicked = use_slider(slider_under(app, "Max thickness (0.1x mm):", in_book(app, "Reslice")))
    return (moved, clicked), "Help: Thickness display"


def line_length_use(app):
    """Task > Thickness, then the task page's own Line length slider."""
    thickness_task_by_menu(app)
    moved, clicked = use_slider(slider_under(app, "Line length (mm):", in_book(app, "Draw")))
    return (moved, clicked), "Help: Thickness page"


DISPLAY_HELP = {"Thickness": "Help: Thickness display", "Reslice": "Help: Reslice page"}
CASES = [
    ("a click on the Reslice display tab after the Thickness task's tab", display_tab_click("Reslice")),
    # Beside the Thickness display's tab, in sight without widening.
    ("a click on the Volume display tab after the Thickness task's tab", display_tab_click("Volume")),
    ("a click on the Blank display tab after the Ortho tab's", blank_tab_click),
    ("Task > Thickness", thickness_by_menu),
    ("Max thickness moved by a click and Right after Task > Thickness", max_thickness_use),
    ("the task page's Line length moved by a click and Right after Task > Thickness", line_length_use),
]


def run_case(executable, what, reach):
    root = tempfile.mkdtemp(prefix="nv_help_key_")
    program = None
    try:
        program = Program(executable, root, [])
        app = program.app
        wait_for("the main window", lambda: tab(app, "Draw", "Draw"))
        wait_for("the main window focused", lambda: focused_window_name().startswith("Norvelith "))
        seen, expected = reach(app)
        title = press_f1()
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
