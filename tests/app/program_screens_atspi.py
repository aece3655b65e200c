#!/usr/bin/python3
"""The program as a user starts it, on screens it once met badly:

- buttons: at GDK_SCALE=2 with GDK_DPI_SCALE=0.5 (a large interface with
  text of the usual size) every push button of every task page that is on
  the screen, the page scrolled to its edges, shows its label, read from
  the X server's pixels, and the program writes no line of GTK, GDK or
  GLib. Buttons sized in dialog units from the small font were narrower
  than the theme's padding: blank, with a "Negative content width" warning
  each. buttons_switched does the same with the Pressure and Spine tasks on.
- questions: under openbox, Quit's question about unsaved changes, asked
  while the comment dialog is open, comes up above that dialog in the
  window manager's stacking order (the settings dialogs stayed on top of
  every window, so the question opened under them), while the dialog still
  stays above the main window.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 program_screens_atspi.py NORVELITH buttons|buttons_switched|questions
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (Program, choose_menu, choose_task, extents, nodes, on_screen, set_text,  # noqa: E402
                           wait_for, write_native_recording)
import numpy  # noqa: E402
import pyatspi  # noqa: E402
from PIL import ImageGrab  # noqa: E402

# What the toolkit's libraries write when a widget goes wrong.
TOOLKIT_LINE = re.compile(r"(Gtk|Gdk|GLib|GLib-GObject|Pango)-(WARNING|CRITICAL|ERROR)")


def output_of(program):
    with open(program.output, errors="replace") as f:
        return f.read()


def recording(root):
    """Four frames of 40 x 30 pixels, a dark square in grey tissue."""
    frames = numpy.full((4, 30, 40), 120, numpy.uint8)
    frames[:, 10:20, 15:25] = 20
    return write_native_recording(os.path.join(root, "scan"), frames)


def in_tool_bar(node):
    parent = node.parent
    while parent is not None:
        if parent.getRoleName() == "tool bar":
            return True
        parent = parent.parent
    return False


def shown_part(node):
    """The part of node inside each of its containers on the screen (a page
    scrolled or cut at its edge hides the rest), when that part holds the
    middle half of the node, where a label is drawn; else None."""
    x, y, w, h = extents(node)
    left, top, right, bottom = x, y, x + w, y + h
    parent = node.parent
    while parent is not None and parent.getRoleName() != "application":
        # A notebook page's tab gives the tab's place, not the page's.
        if parent.getRoleName() != "page tab":
            px, py, pw, ph = extents(parent)
            if pw > 1 and ph > 1:
                left, top, right, bottom = max(left, px), max(top, py), min(right, px + pw), min(bottom, py + ph)
        parent = parent.parent
    if top > y + h // 4 or bottom < y + h - h // 4 or left > x + w // 4 or right < x + w - w // 4:
        return None
    return left, top, right - left, bottom - top


def label_pixels(image, box, scale):
    """How many pixels inside the button (its frame left out) stand out from
    the button's face: the label's strokes, enabled or greyed. A blank
    button has none."""
    x, y, w, h = (v * scale for v in box)
    # Inside the focus ring too, which the theme draws 3 pixels in.
    inset = 5 * scale
    face = image.crop((x + inset, y + inset, x + w - inset, y + h - inset)).convert("L")
    values = sorted(face.getdata())
    if not values:
        return 0
    middle = values[len(values) // 2]
    return sum(1 for v in values if abs(v - middle) > 60)


# The task pages and the buttons each must show whole somewhere on its
# page, scrolled or not; Pressure and Spine exist only with their switches on.
TASK_BUTTONS = [
    ("Draw", {"Update", "Revert", "Save", "Delete", "Reset", "Pack", "Find"}),
    ("Fit shape model", set()),
    ("Landmarks", {"Delete", "Find", "Split", "Delete all landmarks", "Export landmarks"}),
    ("Thickness", {"Map over current", "Save results for current", "Load results to current"}),
    ("Scripts", {"Load", "Run", "Save", "Clear"}),
]
SWITCHED_TASK_BUTTONS = [
    ("Pressure", {"Correct positions", "Correct positions and pressure", "Reject correction",
                  "Accept correction"}),
    ("Spine", {"Use reslice as reference", "Delete"}),
]


def is_task_page(node, task):
    """Whether node is the task notebook's page of that name."""
    tab = node.parent
    return tab is not None and tab.getRoleName() == "page tab" and tab.name == task and \
        "Draw" in [t.name for t in nodes(tab.parent, "page tab")]


def scroll_page(pane, scale, button):
    """Twenty wheel clicks over the middle of the page, as a user scrolls:
    5 down, 7 right."""
    x, y, w, h = extents(pane)
    subprocess.run(["xdotool", "mousemove", str((x + w // 2) * scale), str((y + h // 2) * scale),
                    "click", "--repeat", "20", str(button)], check=True)


def check_buttons(executable, root, switched):
    scale = int(os.environ.get("GDK_SCALE", "1"))
    os.environ["NV_TEST_REPORT_STARTUP"] = "1"
    pages = TASK_BUTTONS + (SWITCHED_TASK_BUTTONS if switched else [])
    ini = ["RES_PRESSURE_TASK=1", "RES_SPINE_TASK=1"] if switched else []
    program = Program(executable, root, [recording(root)], ini)
    try:
        wait_for("the first screen", lambda: "main window shown after" in output_of(program))
        frame = wait_for("the main window", lambda: [f for f in nodes(program.app, "frame")
                                                     if f.name.startswith("Norvelith")])[0]
        wait_for("the Draw page's buttons", lambda: TASK_BUTTONS[0][1] <= {b.name for b in nodes(frame, "push button")})
        count = 0
        for task, wanted in pages:
            choose_task(program.app, task)
            checked = {}

            def labels_drawn():
                """Every button on the screen shows its label; those cut
                off at the page's edge wait for another scroll position."""
                image = ImageGrab.grab().convert("RGB")
                blank = []
                for b in nodes(frame, "push button"):
                    box = shown_part(b) if b.name.strip() and not in_tool_bar(b) and on_screen(b) else None
                    if box is None:
                        continue
                    if label_pixels(image, box, scale) < 15:
                        blank.append("%s at %s" % (b.name, box))
                    else:
                        checked.setdefault(b.name.strip(), set()).add(box)
                labels_drawn.blank = blank
                return not blank

            def look(what):
                try:
                    wait_for("the labels drawn", labels_drawn, 120)
                except AssertionError:
                    raise AssertionError("%s page, %s: buttons drawn without their label: %s"
                                         % (task, what, ", ".join(labels_drawn.blank)))
            # As the page opens, then scrolled to its right end and down to
            # its foot with the wheel, as a user does: a narrow column shows
            # a row's last buttons only scrolled, a tall page its lower ones.
            look("as opened")
            pane = [p for p in nodes(frame, "scroll pane") if on_screen(p) and is_task_page(p, task)]
            if pane:
                scroll_page(pane[0], scale, 7)
                look("scrolled right")
                for step in range(6):
                    scroll_page(pane[0], scale, 5)
                    look("scrolled down %d times" % (step + 1))
            missing = {w for w in wanted if w not in checked}
            assert not missing, "%s page: not seen whole: %s" % (task, missing)
            count += sum(len(boxes) for boxes in checked.values())
        lines = [line for line in output_of(program).splitlines() if TOOLKIT_LINE.search(line)]
        assert not lines, "the toolkit wrote:\n" + "\n".join(lines)
        print("%d buttons with their labels on %d task pages, no toolkit line" % (count, len(pages)))
    finally:
        program.stop()


def window_ids(name):
    """The shown client windows of exactly that title."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)],
                           capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def stacking():
    """The client windows from bottom to top, as the window manager stacks them."""
    text = subprocess.run(["xprop", "-root", "-notype", "_NET_CLIENT_LIST_STACKING"],
                          capture_output=True, text=True).stdout
    return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", text)]


def window_manager():
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def announced():
        text = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
        return "window id" in text
    wait_for("openbox on the display", announced)
    return manager


def check_questions(executable, root):
    manager = window_manager()
    program = None
    try:
        program = Program(executable, root, [recording(root)])
        main = wait_for("the main window", lambda: [w for w in window_ids_starting("Norvelith")])[0]
        comment = choose_menu(program.app, "Edit comment", lambda: window_ids("Comment on data:"))[0]
        dialog = wait_for("the comment dialog", lambda: [d for d in nodes(program.app, None, "Comment on data:")
                                                         if on_screen(d)])[0]
        set_text("a comment typed", lambda: [t for t in nodes(dialog, "text") if on_screen(t)], "Checked twice")
        # The user goes back to the main window and quits there.
        subprocess.run(["xdotool", "windowactivate", "--sync", str(main)], check=True)
        subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
        question = wait_for("Quit's question", lambda: window_ids("Ignore changes"))[0]

        def order():
            stack = stacking()
            return stack if all(w in stack for w in (main, comment, question)) else None
        stack = wait_for("the three windows stacked", order)
        assert stack.index(question) > stack.index(comment), \
            "the question lies under the comment dialog: %s" % [hex(w) for w in stack]
        assert stack.index(comment) > stack.index(main), \
            "the comment dialog lies under the main window: %s" % [hex(w) for w in stack]
        print("the question above the comment dialog, the dialog above the main window")
    finally:
        if program is not None:
            program.stop()
        manager.terminate()
        manager.wait()


def window_ids_starting(prefix):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s" % re.escape(prefix)],
                           capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def main(executable, check):
    root = tempfile.mkdtemp(prefix="nv_screens_atspi_")
    try:
        checks = {"buttons": lambda: check_buttons(executable, root, False),
                  "buttons_switched": lambda: check_buttons(executable, root, True),
                  "questions": lambda: check_questions(executable, root)}
        checks[check]()
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
