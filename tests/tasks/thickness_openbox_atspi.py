#!/usr/bin/python3
"""Starts the norvelith program under openbox, as a user has it, on a native
file over the tube phantom, and does the Thickness work with the pointer and
the keys: the tube's surface built by "Update", the Thickness task chosen,
the surface chosen in "Current surface:", "Map over current" with its
progress dialog, each tab the display column shows clicked (the task keeps
the column on its Thickness page), that page's lists set to other entries
and its sliders clicked and moved by a key, "Estimate cortical density"
answered Yes so that its graph opens (its PNG is written beside the data
file once it is closed), and a second map cancelled in its progress dialog.
The program writes no line of GTK, GDK, GLib or Pango meanwhile; each
step's lines are named by the step that made them.

Lists and tabs are used by clicks at their places on the screen, as a user
does: an accessibility action opening a list makes toolkit lines of its own.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 thickness_openbox_atspi.py NORVELITH NV_TOOL
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import (TOOLKIT_LINE, Program, click, do_until, extents, message_box_buttons,  # noqa: E402
                           nodes, on_screen, shown, wait_for, wait_for_quietly, xdotool)
from thickness_atspi_support import build_surface, current_list, make_data, sensitive, usable  # noqa: E402
from x_window_watch import MapWatch, Openbox  # noqa: E402
import pyatspi  # noqa: E402
from PIL import Image  # noqa: E402

MAPPING = "Mapping thickness over labels"


class Steps:
    """The program's toolkit lines, each with the step during which it was
    written."""

    def __init__(self, program):
        self.program = program
        self.read = 0
        self.found = []

    def done(self, step):
        with open(self.program.output, "rb") as f:
            f.seek(self.read)
            text = f.read()
        self.read += len(text)
        lines = [line for line in text.decode("utf-8", "replace").splitlines() if TOOLKIT_LINE.search(line)]
        self.found += ["%s: %s" % (step, line) for line in lines]
        print("%s: done, %d toolkit line(s)" % (step, len(lines)) + "".join("\n  " + line for line in lines),
              flush=True)


def top_windows(app, name):
    """The program's shown top-level windows of that title."""
    windows = (app.getChildAtIndex(i) for i in range(app.childCount))
    return [w for w in windows if w is not None and w.name == name and on_screen(w)]


GRAPH = "Density distribution"


def x_window(title):
    """The X window of that title the server shows, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           capture_output=True, text=True, timeout=60).stdout.split()
    return found[0] if found else None


def focused_window():
    """The top-level X window that has the focus (the toolkit gives it to a
    child window of its own)."""
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, timeout=60).stdout.strip()


def x_geometry(window):
    """The window's place and size on the screen, from the X server."""
    text = subprocess.run(["xdotool", "getwindowgeometry", window], capture_output=True, text=True,
                          timeout=60).stdout
    x, y = re.search(r"Position: (-?\d+),(-?\d+)", text).groups()
    w, h = re.search(r"Geometry: (\d+)x(\d+)", text).groups()
    return int(x), int(y), int(w), int(h)


def progress_dialogs(app):
    """The shown windows that carry a Cancel button: the work's progress."""
    return [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
            if w is not None and on_screen(w) and [b for b in nodes(w, "push button", "Cancel") if on_screen(b)]]


def mapped(watch, title):
    """How many windows of that title the X server has mapped so far."""
    return len([name for name, _ in list(watch.maps) if name == title])


def run_work(what, watch, title, start):
    """Runs start (a click) until the work's progress dialog of that title
    has been mapped by the X server, then waits until it has gone: the work
    is over then."""
    before = mapped(watch, title)
    do_until(what + " begun", start, lambda: mapped(watch, title) > before)
    wait_for(what + " done", lambda: not watch.now(title))


def pick(what, combo, label):
    """Chooses label in the list that combo() gives by clicking the list
    open and then the item, until the list shows it."""
    def chosen():
        box = combo()
        if box.name == label:
            return True
        items = [m for m in nodes(box, "menu item", label) if on_screen(m)]
        click(items[0] if items else box)
        return wait_for_quietly(lambda: combo().name == label, 3.0)
    wait_for(what, chosen)


def display_tabs(app):
    """The tabs the display column shows by their names: the notebook that
    has a Thickness tab and no Draw tab."""
    for tabs in nodes(app, "page tab list"):
        names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
        if "Thickness" in names and "Draw" not in names:
            return {t.name: t for t in (tabs.getChildAtIndex(i) for i in range(tabs.childCount)) if on_screen(t)}
    return None


def click_tab(tab):
    do_until("the %s tab shown" % tab.name, lambda: click(tab),
             lambda: tab.getState().contains(pyatspi.STATE_SELECTED))


def page_of(tab):
    """The page a tab shows (its only child in the accessible tree)."""
    return tab.getChildAtIndex(0) if tab.childCount else tab


def within(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


def use_page(tab):
    """Each enabled list and slider of the page, brought into view by the
    wheel from the page's top down: each list set to another entry, each
    slider clicked along its length and then moved by Right, checking that
    its value changed. The numbers of lists and sliders used."""
    page, box = wait_for("the page's place", lambda: (lambda p: (p, extents(p)))(page_of(tab)))
    used = set()

    def controls():
        return [(role, i, c) for role in ("combo box", "slider")
                for i, c in enumerate(nodes(page, role)) if sensitive(c)]

    def slide(slider, at):
        before = slider.queryValue().currentValue
        x, y, w, h = extents(slider)
        xdotool("mousemove", x + int(w * at), y + h // 2, "click", "1")
        wait_for_quietly(lambda: slider.getState().contains(pyatspi.STATE_FOCUSED), 3.0)
        xdotool("key", "Right")
        return wait_for_quietly(lambda: slider.queryValue().currentValue != before, 3.0)

    def wheel(button, turns):
        # Over the page's left margin, where no control takes the wheel.
        xdotool("mousemove", box[0] + 2, box[1] + box[3] // 2, "click", "--repeat", turns, button)

    def use_in_view():
        # Asked again from the start when a control's accessible goes stale
        # (a list the page fills anew replaces its entries).
        for role, i, control in controls():
            if (role, i) in used or not (on_screen(control) and within(extents(control), box)):
                continue
            if role == "slider":
                tries = iter([0.3, 0.7] * 20)
                wait_for("the slider %d moved" % i, lambda: slide(nodes(page, role)[i], next(tries)))
            else:
                other = [m.name for m in nodes(control, "menu item") if m.name and m.name != control.name][-1]
                pick("the list %d set to %s" % (i, other), lambda: nodes(page, role)[i], other)
            used.add((role, i))
        return True

    wheel(4, 30)  # up to the page's top
    for turn in range(40):
        wait_for("the controls in view used", use_in_view)
        if wait_for("the page's controls", lambda: [{(role, i) for role, i, _ in controls()}])[0] <= used:
            break
        wheel(5, 2)
    left = wait_for("the page's controls", lambda: [{(role, i) for role, i, _ in controls()}])[0] - used
    assert not left, "%r of the page were never in view" % sorted(left)
    return [len([u for u in used if u[0] == role]) for role in ("combo box", "slider")]


def shown_text(app, part):
    """The shown labels' texts that hold part."""
    return [n.name for n in shown(app, "label", None) if part in n.name]


def main(program, tool):
    root = tempfile.mkdtemp(prefix="nv_thickness_openbox_")
    manager = watch = nv = None
    try:
        hm, p = make_data(root, tool)
        manager = Openbox(wait_for)
        watch = MapWatch()
        nv = Program(program, root, [hm])
        app = nv.app
        steps = Steps(nv)
        wait_for("the phantom loaded", lambda: shown(app, "label", "%d frames loaded." % p["slices"]))
        steps.done("start")

        build_surface(app)
        steps.done("Update and the Thickness task")

        pick("the tube's surface chosen", lambda: current_list(app), "labels")
        steps.done("the current surface chosen")

        map_button = wait_for("Map over current usable", lambda: usable(app, "Map over current"))
        run_work("the mapping", watch, MAPPING, lambda: click(map_button))
        print(wait_for("the mapping's message", lambda: shown_text(app, "Thickness is "))[0])
        steps.done("Map over current")

        # The task keeps the display column on its own page: a click on
        # another tab shown beside it is refused.
        tabs = wait_for("the display column's tabs", lambda: display_tabs(app))
        print("display tabs shown:", sorted(tabs))
        for name, tab in tabs.items():
            wait_for("a click on the %s tab" % name, lambda: click(tab) or True)
        click_tab(tabs["Thickness"])
        lists, sliders = use_page(tabs["Thickness"])
        print("Thickness display page: %d lists and %d sliders used" % (lists, sliders))
        assert lists == 2 and sliders >= 4, (lists, sliders)
        selected = wait_for("the tabs' states", lambda: [n for n, t in tabs.items()
                                                         if t.getState().contains(pyatspi.STATE_SELECTED)])
        assert selected == ["Thickness"], selected
        steps.done("the display column's tabs, the Thickness display page's lists and sliders")

        # The estimate maps again, asks whether to show its graph, shows it
        # and writes it beside the data file once it is closed.
        png = os.path.join(root, "tube_labels_density.png")
        estimate = wait_for("Estimate cortical density usable", lambda: usable(app, "Estimate cortical density"))
        run_work("the estimate's mapping", watch, "Estimating density for labels", lambda: click(estimate))
        wait_for("the estimate's question", lambda: message_box_buttons(app, "Yes"))
        do_until("the graph shown", lambda: click(message_box_buttons(app, "Yes")[0]),
                 lambda: top_windows(app, "Density distribution"))
        # alt+F4 closes the window that has the focus, as the X server and
        # the window manager see it: pressed while the main window had it,
        # it closed nothing (the main window ignores it under the modal
        # graph). So the key is pressed only while the graph has the focus,
        # which a click on its title bar gives it; the graph is closed once
        # the X server no longer shows it and its PNG has been written (the
        # accessibility tree can lag behind the screen on a loaded machine).
        def close_graph():
            graph = x_window(GRAPH)
            if graph is None:
                return
            if focused_window() != graph:
                x, y, w, h = x_geometry(graph)
                xdotool("mousemove", "--sync", x + w // 2, max(y - 8, 0), "click", "1")
                wait_for_quietly(lambda: focused_window() == graph, 3.0)
            if focused_window() == graph:
                xdotool("key", "alt+F4")
        do_until("the graph closed and its PNG written", close_graph,
                 lambda: x_window(GRAPH) is None and os.path.exists(png))
        image = wait_for("the graph's PNG read", lambda: Image.open(png))
        assert image.size == (800, 400), image.size
        steps.done("Estimate cortical density and its graph")

        # A map cancelled as it runs: the display page then reports where.
        # (A map that ends before the press reaches it is run again.)
        def cancel_a_map():
            before = mapped(watch, MAPPING)
            do_until("a map begun", lambda: click(map_button), lambda: mapped(watch, MAPPING) > before)
            dialog = wait_for_quietly(lambda: progress_dialogs(app), 10.0)
            if dialog:
                click([b for b in nodes(dialog[0], "push button", "Cancel") if on_screen(b)][0])
            wait_for("the map over", lambda: not watch.now(MAPPING))
        print(do_until("a map cancelled", cancel_a_map, lambda: shown_text(app, "map cancelled after"))[0])
        steps.done("Cancel of a map")

        assert not steps.found, "the toolkit wrote:\n" + "\n".join(steps.found)
        print("thickness work under openbox: ok")
        return 0
    except Exception:
        if nv is not None:  # what the program said, for the failure's report
            print(open(nv.output, errors="replace").read()[-3000:])
        raise
    finally:
        if nv is not None:
            nv.stop()
        if watch is not None:
            watch.stop()
        if manager is not None:
            manager.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
