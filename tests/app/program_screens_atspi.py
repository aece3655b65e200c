#!/usr/bin/python3
"""The program as a user starts it, on screens it once met badly:

- buttons: at GDK_SCALE=2 with GDK_DPI_SCALE=0.5 (a large interface with
  text of the usual size) every push button of the main window that is on
  the screen shows its label, read from the X server's pixels, and the start
  writes no line of GTK, GDK or GLib. Buttons sized in dialog units from
  the small font were narrower than the theme's padding: blank, with a
  "Negative content width" warning each.
- questions: under openbox, Quit's question about unsaved changes, asked
  while the comment dialog is open, comes up above that dialog in the
  window manager's stacking order (the settings dialogs stayed on top of
  every window, so the question opened under them), while the dialog still
  stays above the main window.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 program_screens_atspi.py NORVELITH buttons|questions
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (Program, choose_menu, extents, nodes, on_screen, set_text, wait_for,  # noqa: E402
                           write_native_recording)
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
    if top > y or bottom < y + h or left > x + w // 4 or right < x + w - w // 4:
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


def check_buttons(executable, root):
    scale = int(os.environ.get("GDK_SCALE", "1"))
    os.environ["NV_TEST_REPORT_STARTUP"] = "1"
    program = Program(executable, root, [recording(root)])
    try:
        wait_for("the first screen", lambda: "main window shown after" in output_of(program))
        frame = wait_for("the main window", lambda: [f for f in nodes(program.app, "frame")
                                                     if f.name.startswith("Norvelith")])[0]
        wanted = {"Update", "Revert", "Save", "Delete", "Reset", "Pack", "Find"}
        wait_for("the Draw page's buttons", lambda: wanted <= {b.name for b in nodes(frame, "push button")})
        checked = {}

        def labels_drawn():
            """Every button on the screen shows its label; those cut off
            at the page's edge wait for another scroll position."""
            image = ImageGrab.grab().convert("RGB")
            blank = []
            for b in nodes(frame, "push button"):
                box = shown_part(b) if b.name.strip() and not in_tool_bar(b) and on_screen(b) else None
                if box is None:
                    continue
                if label_pixels(image, box, scale) < 15:
                    blank.append("%s at %s" % (b.name, box))
                else:
                    checked[b.name] = box
            labels_drawn.blank = blank
            return not blank
        # As the page opens, then scrolled to the right with the wheel, as a
        # user does: a narrow column shows a row's last buttons only then.
        for end in (False, True):
            if end:
                pane = [p for p in nodes(frame, "scroll pane") if wanted & {b.name for b in nodes(p, "push button")}][0]
                x, y, w, h = extents(pane)
                subprocess.run(["xdotool", "mousemove", str((x + w // 2) * scale), str((y + h // 2) * scale),
                                "click", "--repeat", "20", "7"], check=True)
            try:
                wait_for("the labels drawn", labels_drawn, 120)
            except AssertionError:
                raise AssertionError("buttons drawn without their label: " + ", ".join(labels_drawn.blank))
        assert wanted <= set(checked), "not seen whole: %s" % (wanted - set(checked))
        lines = [line for line in output_of(program).splitlines() if TOOLKIT_LINE.search(line)]
        assert not lines, "the toolkit wrote:\n" + "\n".join(lines)
        print("%d buttons with their labels, no toolkit line" % len(checked))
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
        {"buttons": check_buttons, "questions": check_questions}[check](executable, root)
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
