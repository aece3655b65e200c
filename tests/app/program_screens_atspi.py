#!/usr/bin/python3
"""The program as a user starts it, on screens it once met badly:

- buttons: at GDK_SCALE=2 with GDK_DPI_SCALE=0.5 (a large interface with
  text of the usual size) every push button of every task page that is on
  the screen, the page scrolled to its edges, shows its label, read from
  the X server's pixels, and the program writes no line of GTK, GDK or
  GLib. Buttons sized in dialog units from the small font were narrower
  than the theme's padding: blank, with a "Negative content width" warning
  each. buttons_switched does the same with the Pressure and Spine tasks on.
- the questions (QUESTIONS): under openbox, what opens over an open settings
  dialog comes up above it in the window manager's stacking order, whole on
  the screen, while the dialog still stays above the main window: Quit's
  question about unsaved changes over the comment dialog, Reset's question,
  the settings file choosers, the material dialog's file chooser and its
  error box for a material file it refuses. The settings dialogs stayed on
  top of every window, so these opened under them.
- hover: under openbox, with another program's window active above the
  program's own, the pointer crossing the program's window (its views among
  what it passes) leaves the other window active and on top. The views took
  the keyboard focus from the mouse, which brought their window forward.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 program_screens_atspi.py NORVELITH buttons|buttons_switched|hover|CASE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from atspi_support import (TOOLKIT_LINE, Program, choose_item, choose_menu, choose_task, click,  # noqa: E402
                           click_until, do_until, extents, nodes, on_screen, set_text, wait_for, wait_for_quietly,
                           write_native_recording)
import numpy  # noqa: E402
import pyatspi  # noqa: E402
from PIL import ImageGrab  # noqa: E402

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


def click_menu(app, menu, label):
    """Opens the menu bar's menu and clicks its item label with the pointer,
    as a user does: an accessibility action that opens a modal dialog would
    keep its call waiting while the dialog stays. The menu is clicked again
    only once it has had time to open: a second click closes it."""
    def item():
        # The toolkit may show "..." as one character.
        found = [n for n in nodes(app, "menu item") if on_screen(n)
                 and n.name.replace("_", "").split("\t")[0].strip().rstrip(".\u2026") == label.rstrip(".")]
        return found[0] if found else None

    def opened():
        found = item()
        if found is None:
            click([m for m in nodes(app, "menu") if m.name.replace("_", "") == menu and on_screen(m)][0])
            found = wait_for_quietly(item, 3.0)
        return found
    click(wait_for("the menu item " + label, opened))


def open_from_menu(menu, label, title):
    """A case's step: the item of that menu opens the window of that title."""
    def step(program, root):
        return do_until(title, lambda: click_menu(program.app, menu, label), lambda: window_ids(title))[0]
    return step


def edited_comment(program, root):
    """The comment dialog, with a comment typed: the data have changes."""
    comment = choose_menu(program.app, "Edit comment", lambda: window_ids("Comment on data:"))[0]
    dialog = wait_for("the comment dialog", lambda: [d for d in nodes(program.app, None, "Comment on data:")
                                                     if on_screen(d)])[0]
    set_text("a comment typed", lambda: [t for t in nodes(dialog, "text") if on_screen(t)], "Checked twice")
    return comment


def quit_keys(program, root):
    """The user goes back to the main window and quits there with Ctrl+Q."""
    main = window_ids_starting("Norvelith")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", str(main)], check=True)
    subprocess.run(["xdotool", "key", "ctrl+q"], check=True)
    return wait_for("Quit's question", lambda: window_ids("Ignore changes"))[0]


def material_dialog(program, root):
    """The material dialog, opened by the colour button of the Draw page's
    first object row (the button left of the row's name field, "Object N")."""
    def colour_button():
        fields = [t for t in nodes(program.app, "text") if on_screen(t)
                  and re.fullmatch(r"Object \d+", t.queryText().getText(0, -1))]
        if not fields:
            return None
        fx, fy, fw, fh = min((extents(t) for t in fields), key=lambda e: e[1])
        near = [b for b in nodes(program.app, "push button") if on_screen(b) and not b.name
                and extents(b)[0] < fx and abs(extents(b)[1] + extents(b)[3] / 2 - (fy + fh / 2)) < fh]
        return max(near, key=lambda b: extents(b)[0]) if near else None
    # The rows lie below the page's fold: the page scrolls to the focused
    # name field, as it does when the user tabs there.
    wait_for("the name field focused", lambda: [t.queryComponent().grabFocus() for t in nodes(program.app, "text")
                                                if re.fullmatch(r"Object 0", t.queryText().getText(0, -1))])
    button = wait_for("the first object's colour button on the screen", lambda: (
        lambda b: b if b is not None and extents(b)[1] + extents(b)[3] < screen_size()[1] else None)(colour_button()))
    return click_until("the material dialog", button, lambda: window_ids("Material type:"))[0]


def in_material_dialog(program):
    return wait_for("the material dialog's controls", lambda: [d for d in nodes(program.app, None, "Material type:")
                                                               if on_screen(d)])[0]


def material_save(program, root):
    """Save in the material dialog: the chooser of the file to save to."""
    dialog = in_material_dialog(program)
    save = wait_for("Save", lambda: [b for b in nodes(dialog, "push button", "Save") if on_screen(b)])[0]
    return click_until("the material file chooser", save, lambda: window_ids("Save material as"))[0]


def bad_material(program, root):
    """The material "bad" chosen in the material dialog: its file holds a
    roughness the sliders cannot hold, and the error box says so."""
    dialog = in_material_dialog(program)
    boxes = lambda: [c for c in nodes(dialog, "combo box") if nodes(c, "menu item", "bad")]
    choose_item("the material bad", lambda: boxes()[0], "bad")
    return wait_for("the error box", lambda: window_ids_starting("Norvelith Error") or window_ids("Error"))[0]


def write_bad_material(root):
    folder = os.path.join(root, "xdg", "Norvelith", "materials")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "bad.ini"), "w") as f:
        f.write("RES_MATERIAL_ROUGHNESS 5\nRES_MATERIAL_METALLIC -2\n")


# What opens over a settings dialog: the step that opens the dialog and the
# step that opens the window over it, each giving the X window it opened.
QUESTIONS = {
    "quit": (edited_comment, quit_keys),
    "reset": (open_from_menu("Configure", "Image display", "Image display configuration:"),
              open_from_menu("File", "Reset to default values", "Reset settings")),
    "open_settings": (open_from_menu("Configure", "Image location", "Image location configuration:"),
                      open_from_menu("File", "Open settings", "Open settings file")),
    "save_settings": (open_from_menu("GUI", "Mouse and keys", "Mouse and key presses:"),
                      open_from_menu("File", "Save settings as...", "Save settings as")),
    "material_save": (material_dialog, material_save),
    "material_error": (material_dialog, bad_material),
}


def screen_size():
    return tuple(int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                text=True).stdout.split())


def geometry(window):
    text = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], capture_output=True,
                          text=True).stdout
    values = dict(line.split("=", 1) for line in text.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def check_questions(executable, root, case):
    """Under openbox, the window that case opens over its settings dialog
    comes up above that dialog in the window manager's stacking order, whole
    on the screen, while the dialog still stays above the main window."""
    open_dialog, open_question = QUESTIONS[case]
    write_bad_material(root)
    manager = window_manager()
    program = None
    try:
        program = Program(executable, root, [recording(root)])
        main = wait_for("the main window", lambda: window_ids_starting("Norvelith "))[0]
        wait_for("the recording loaded", lambda: [n for n in nodes(program.app, "label", "4 frames loaded.")
                                                  if on_screen(n)])
        dialog = open_dialog(program, root)
        question = open_question(program, root)

        def order():
            stack = stacking()
            return stack if all(w in stack for w in (main, dialog, question)) else None
        stack = wait_for("the three windows stacked", order)
        assert stack.index(question) > stack.index(dialog), \
            "%s lies under its settings dialog: %s" % (case, [hex(w) for w in stack])
        assert stack.index(dialog) > stack.index(main), \
            "the settings dialog lies under the main window: %s" % [hex(w) for w in stack]
        width, height = screen_size()
        x, y, w, h = geometry(question)
        assert x >= 0 and y >= 0 and x + w <= width and y + h <= height, \
            "%s at %s, off the %dx%d screen" % (case, (x, y, w, h), width, height)
        print("%s above its settings dialog at %s, the dialog above the main window" % (case, (x, y, w, h)))
    finally:
        if program is not None:
            program.stop()
        manager.terminate()
        manager.wait()


def check_hover(executable, root):
    """Under openbox, another program's window is made the active one above
    the program's window; the pointer then crosses the program's window
    beside it, over its views. The other window stays active and on top."""
    manager = window_manager()
    program = other = None
    try:
        program = Program(executable, root, [recording(root)])
        main = wait_for("the main window", lambda: window_ids_starting("Norvelith "))[0]
        wait_for("the recording loaded", lambda: [n for n in nodes(program.app, "label", "4 frames loaded.")
                                                  if on_screen(n)])
        other = subprocess.Popen(["xmessage", "-geometry", "400x200+40+120", "another program"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_for("the other program's window", lambda: [w for w in window_ids("xmessage")
                                                                  if w in stacking()])[0]

        def other_in_front():
            active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
            return active == str(window) and stacking()[-1] == window
        do_until("the other window active", lambda: subprocess.run(["xdotool", "windowactivate", str(window)]),
                 other_in_front)
        x0, y0, w, h = geometry(main)
        ox, oy, ow, oh = geometry(window)
        points = [(x, y) for x in range(x0 + 20, x0 + w - 20, 60) for y in range(y0 + 20, y0 + h - 20, 60)
                  if not (ox - 10 <= x <= ox + ow + 10 and oy - 10 <= y <= oy + oh + 10)]
        moved_away = None
        for x, y in points:
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
            if not other_in_front():
                moved_away = (x, y)
                break
        # The program has taken the moves once it answers the accessibility
        # bus; the window manager then gets a while to act on any request.
        nodes(program.app, "label", "4 frames loaded.")
        if moved_away is None:
            moved_away = wait_for_quietly(lambda: not other_in_front(), 2.0) and "after the moves"
        assert moved_away is None, "the program's window came to the front at %s: active %s, stacking %s" % (
            moved_away, subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip(),
            [hex(v) for v in stacking()])
        print("the other window stayed active and on top over %d points of the program's window" % len(points))
    finally:
        if other is not None:
            other.terminate()
            other.wait()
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
        if check == "buttons":
            check_buttons(executable, root, False)
        elif check == "buttons_switched":
            check_buttons(executable, root, True)
        elif check == "hover":
            check_hover(executable, root)
        else:
            check_questions(executable, root, check)
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
