"""What the tests that drive the real program over AT-SPI share: waiting for
a condition, and finding the program's accessible application by its
process number. Importing it lets the program talk to the accessibility bus.

A program busy on a loaded machine can answer a call on the bus late: calls
wait longer than the library's default, and a query that still times out is
asked again (an action is not: it may have been done already, so the tests
repeat actions only until their effect shows). A test that fails names the
step it was at and shows what each program it started wrote last."""
import os
import re
import subprocess
import sys
import time

os.environ.pop("NO_AT_BRIDGE", None)  # the program must talk to the bus
import pyatspi  # noqa: E402
from gi.repository import Atspi, GLib  # noqa: E402

# How long a check waits for a condition before it fails: minutes, so that
# only a condition that never comes fails, however busy the machine is.
CEILING = 600.0
# What the toolkit's libraries write when a widget goes wrong.
TOOLKIT_LINE = re.compile(r"(Gtk|Gdk|GLib|GLib-GObject|Pango)-(WARNING|CRITICAL|ERROR)")

# A call waits up to 10 s for the program's answer (the library's default
# is under a second), a program's start up to a minute.
Atspi.set_timeout(10000, 60000)


def bus_timeout(error):
    """Whether error is a call on the accessibility bus that got no answer in time."""
    text = str(error).lower()
    return isinstance(error, GLib.Error) and ("timeout" in text or "did not receive a reply" in text)


def _asked_again(call):
    """call, asked again while it times out on the bus, for a minute at most
    (a condition polled by wait_for is then asked again as a whole)."""
    def again(*args, **kwargs):
        end = time.monotonic() + 60.0
        pause = 0.1
        while True:
            try:
                return call(*args, **kwargs)
            except GLib.Error as error:
                if not bus_timeout(error) or time.monotonic() > end:
                    raise
                time.sleep(pause)
                pause = min(2 * pause, 5.0)
    return again


# The queries the tests make: they change nothing, so a repeat is harmless.
for _name in ("get_child_at_index", "get_child_count", "get_role_name", "get_state_set", "get_name",
              "get_parent", "get_process_id", "get_index_in_parent"):
    setattr(Atspi.Accessible, _name, _asked_again(getattr(Atspi.Accessible, _name)))
Atspi.Accessible.getChildAtIndex = Atspi.Accessible.get_child_at_index
Atspi.Accessible.childCount = property(fget=Atspi.Accessible.get_child_count)
Atspi.Accessible.getRoleName = Atspi.Accessible.get_role_name
Atspi.Accessible.getState = Atspi.Accessible.get_state_set
Atspi.Accessible.name = property(fget=Atspi.Accessible.get_name)
Atspi.Accessible.parent = property(fget=Atspi.Accessible.get_parent)
for _name in ("get_extents", "get_position", "get_size"):
    setattr(Atspi.Component, _name, _asked_again(getattr(Atspi.Component, _name)))
Atspi.Value.get_current_value = _asked_again(Atspi.Value.get_current_value)
for _name in ("get_minimum_value", "get_maximum_value"):
    setattr(Atspi.Value, _name, _asked_again(getattr(Atspi.Value, _name)))
Atspi.Text.get_text = _asked_again(Atspi.Text.get_text)
Atspi.Text.get_character_count = _asked_again(Atspi.Text.get_character_count)

# What a failure reports: the conditions waited for last, and the programs
# started, whose output is read when the report is written.
_waited = []
_programs = []


def _failure_report(kind, value, trace):
    sys.__excepthook__(kind, value, trace)
    if _waited:
        sys.stderr.write("the step it failed in came after: %s\n" % "; ".join(_waited[-5:]))
    for program in _programs:
        sys.stderr.write("what the program (process %d) wrote last:\n%s\n" % (program.proc.pid, program.last_words()))


sys.excepthook = _failure_report


def wait_for(what, condition, timeout=CEILING):
    """Polls condition until it gives a true value; fails after timeout."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception as error:  # the tree changes under us while windows come and go
            value, last = None, error
        if value:
            if what:
                _waited.append(what)
                del _waited[:-20]
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def nodes(node, role=None, name=None, depth=0, found=None):
    """Every node under node of that role and name (None: any)."""
    found = [] if found is None else found
    if node is None or depth > 30:
        return found
    if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
        found.append(node)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            nodes(child, role, name, depth + 1, found)
    return found


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def on_screen(node):
    x, y, w, h = extents(node)
    return x >= 0 and y >= 0 and w > 1 and h > 1 and node.getState().contains(pyatspi.STATE_SHOWING)


def in_group(node, group):
    """Whether node lies inside the box labelled group."""
    parent = node.parent
    while parent is not None:
        if parent.name == group:
            return True
        parent = parent.parent
    return False


def shown(app, role, name):
    """The nodes of that role and name that are on the screen."""
    return [n for n in nodes(app, role, name) if on_screen(n)]


def click(node):
    """A left click in the middle of node, as a user gives it: a command run
    from an accessibility action would keep that call waiting while a modal
    dialog it opens stays. The pointer moves there first, so that the
    control has seen it enter."""
    x, y, w, h = extents(node)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, pyatspi.MOUSE_ABS)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")


def do_until(what, action, condition, timeout=CEILING):
    """Runs action until condition holds; the condition's value. A call
    can be lost or time out while the program is busy, so action is asked
    again when condition has not come after a while, a while that doubles
    each time (up to a minute), so that a slow program is not flooded with
    repeats."""
    wait = [3.0]

    def done():
        value = condition()
        if not value:
            try:
                action()
            finally:
                value = wait_for_quietly(condition, wait[0])
                wait[0] = min(2 * wait[0], 60.0)
        return value
    return wait_for(what, done, timeout)


def click_until(what, node, condition, timeout=CEILING):
    """Clicks node until condition holds (a click can be lost while the
    program is busy; one that opens a modal dialog makes further clicks on
    the main window void); the condition's value."""
    return do_until(what, lambda: click(node), condition, timeout)


def wait_for_quietly(condition, timeout):
    """condition's value once true within timeout, else None."""
    try:
        return wait_for("", condition, timeout)
    except AssertionError:
        return None


def choose_tab(app, label, beside=None):
    """Chooses the tab of that label in the notebook that has it (and a tab
    named beside, when given); asks again when one accessibility call times
    out in a slow build."""
    def chosen():
        for tabs in nodes(app, "page tab list"):
            names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
            if label in names and (beside is None or beside in names):
                tab = tabs.getChildAtIndex(names.index(label))
                if tab.getState().contains(pyatspi.STATE_SELECTED):
                    return True
                tabs.querySelection().selectChild(names.index(label))
        return False
    wait_for("the " + label + " tab chosen", chosen)


def choose_task(app, label):
    """Chooses the task page of that label (the visualisation notebook has
    tabs of the same names)."""
    choose_tab(app, label, "Draw")


def set_text(what, fields, text, timeout=CEILING):
    """Puts text into the first of the fields that fields() gives, asking
    again when one accessibility call times out while the program is busy."""
    wait_for(what, lambda: fields()[0].queryEditableText().setTextContents(text), timeout)


def choose_item(what, combo, label, timeout=CEILING):
    """Chooses the menu item label in the combo box that combo() gives until
    the box shows it (a call that timed out is asked again)."""
    def chosen():
        box = combo()
        if box.name == label:
            return True
        nodes(box, "menu item", label)[0].queryAction().doAction(0)
        return wait_for_quietly(lambda: combo().name == label, 3.0)
    wait_for(what, chosen, timeout)


def save_in_file_chooser(app, path, filter_label=None, timeout=CEILING):
    """Answers the open save dialog: path as the name, the filter of that
    label, then Save until the dialog has gone (a press right after the
    filter's menu closes can be lost)."""
    dialog = wait_for("the save dialog", lambda: [d for d in nodes(app, "file chooser") if on_screen(d)],
                      timeout)[0]
    set_text("the name typed", lambda: [t for t in nodes(dialog, "text") if t.getState().contains(
        pyatspi.STATE_EDITABLE) and on_screen(t)], path, timeout)
    if filter_label is not None:
        choose_item("the filter " + filter_label, lambda: [c for c in nodes(dialog, "combo box")
                                                           if nodes(c, "menu item", filter_label)][0],
                    filter_label, timeout)

    def gone():
        if not nodes(app, "file chooser"):
            return True
        nodes(dialog, "push button", "Save")[0].queryAction().doAction(0)
        return wait_for_quietly(lambda: not nodes(app, "file chooser"), 3.0)
    wait_for("the save dialog closed", gone, timeout)


class Program:
    """The program started as a user starts it, with a home and a
    configuration folder of its own under root, found on the bus."""

    def __init__(self, executable, root, args, ini_lines=()):
        config = os.path.join(root, "xdg", "Norvelith")
        os.makedirs(config, exist_ok=True)
        if ini_lines:
            with open(os.path.join(config, "norvelith.ini"), "w") as ini:
                ini.write("".join(line + "\n" for line in ini_lines))
        wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None)
        # Its dialogs are shown (NV_LOG_TO_STDERR would answer them unseen);
        # what it writes goes to root/output.txt.
        env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "xdg"))
        env.pop("NV_LOG_TO_STDERR", None)
        self.output = os.path.join(root, "output.txt")
        self.said = None
        with open(self.output, "w") as out:
            self.proc = subprocess.Popen([executable] + list(args), env=env, stdout=out, stderr=out)
        _programs.append(self)
        self.app = wait_for("the program on the accessibility bus", lambda: find_app(self.proc.pid))

    def last_words(self, size=4000):
        """The end of what the program wrote (kept once it was stopped, as
        its folder may be gone when a failure is reported)."""
        if self.said is not None:
            return self.said
        try:
            with open(self.output, errors="replace") as out:
                return out.read()[-size:]
        except OSError as error:
            return "(not readable: %s)" % error

    def stop(self):
        # A program that ended on its own before the check was done: what
        # it wrote (a sanitizer's report, a message) is the reason.
        if self.proc.poll() is not None and self.proc.returncode != 0:
            sys.stderr.write("the program ended with status %d:\n%s\n" % (self.proc.returncode,
                                                                         self.last_words(6000)))
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.said = self.last_words()


def write_native_recording(stem, frames, scale=0.05, lines=()):
    """A native data file stem.hm over the 8-bit frames (numpy array of
    frames x height x width) in stem.qzi, frames 1 mm apart, pixels scale cm
    wide and high, with extra body lines."""
    count, height, width = frames.shape
    name = os.path.basename(stem)
    ims = "".join("IM %d 0 0 %.1f 0 0 0\n" % (1000 + k, 0.1 * k) for k in range(count))
    text = ("RES_BUF_FRAMES %d\nRES_BUF_WIDTH %d\nRES_BUF_HEIGHT %d\nRES_POS_REC true\n"
            "RES_END_HEADER\nRES_VERSION 7.27\nRES_BIN_IM_FILENAME %s.qzi\n" % (count, width, height, name) + ims +
            "RES_XSCALE %g\nRES_YSCALE %g\n" % (scale, scale) + "".join(line + "\n" for line in lines))
    with open(stem + ".hm", "w") as f:
        f.write(text)
    with open(stem + ".qzi", "wb") as f:
        f.write(frames.astype("uint8").tobytes())
    return stem + ".hm"


def choose_menu(app, label, until, timeout=CEILING):
    """Runs the menu item whose label, without its mnemonic and shortcut, is
    label (the item need not be open on the screen) until condition until
    holds (a call can be lost while the program is busy); the condition's
    value."""
    def item():
        found = [n for n in nodes(app, "menu item") if n.name.replace("_", "").split("\t")[0].strip() == label]
        return found[0] if len(found) == 1 else None
    found = wait_for("the menu item " + label, item, timeout)
    return do_until("the menu item " + label + " done", lambda: found.queryAction().doAction(0), until, timeout)


def message_box_buttons(app, label="OK"):
    """The shown buttons of that label in the program's top-level windows:
    the buttons of its message boxes, the toolkit's log boxes among them."""
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    return [b for w in windows if w is not None for b in nodes(w, "push button", label) if on_screen(b)]


def dismiss_message_boxes(app, label="OK", timeout=CEILING):
    """Presses label in each message box until none is left; how many boxes
    were answered (0 when none was shown)."""
    answered = [0]

    def none_left():
        buttons = message_box_buttons(app, label)
        if not buttons:
            return True
        buttons[0].queryAction().doAction(0)
        answered[0] += 1
        wait_for_quietly(lambda: not on_screen(buttons[0]), 3.0)
        return False
    wait_for("the message boxes answered", none_left, timeout)
    return answered[0]


def screen_region(box):
    """The screen's pixels in box (x, y, width, height) as a height x width
    x 3 array of ints."""
    import numpy
    from PIL import ImageGrab
    x, y, w, h = box
    return numpy.asarray(ImageGrab.grab((x, y, x + w, y + h)).convert("RGB")).astype(int)


def cpu_seconds(pid):
    """The processor time the process pid has used so far (all its threads,
    user and system), in seconds."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_for_still(what, box, quiet=1.0, timeout=CEILING, pid=None):
    """The pixels of box once they have stayed the same through two quiet
    intervals in a row, each quiet seconds and five looks long at least;
    with pid, the program of that process number must also have been idle
    through each (under 5 % of a processor: a paint or a computation still
    under way uses far more), so that a repaint that comes late on a loaded
    machine is waited for rather than taken as the still picture."""
    import numpy
    cpu = (lambda: cpu_seconds(pid)) if pid is not None else (lambda: 0.0)
    state = {}

    def restart(pixels):
        state.update(pixels=pixels, since=time.monotonic(), cpu=cpu(), looks=0)

    restart(screen_region(box))
    intervals = [0]

    def still():
        now = screen_region(box)
        if not numpy.array_equal(now, state["pixels"]):
            intervals[0] = 0
            restart(now)
            return None
        state["looks"] += 1
        spent = time.monotonic() - state["since"]
        if spent < quiet or state["looks"] < 5:
            return None
        if cpu() - state["cpu"] > 0.05 * spent:
            intervals[0] = 0
        else:
            intervals[0] += 1
        restart(now)
        return (now,) if intervals[0] >= 2 else None
    return wait_for(what, still, timeout)[0]


def xdotool(*args):
    """Runs xdotool on the display (pointer presses, moves and releases
    that a generated accessibility event cannot split)."""
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=CEILING)


def open_in_file_chooser(app, button, path, timeout=CEILING):
    """Clicks button (None: the dialog is already coming up) until its open
    dialog shows, types path into the dialog's location field (a typed "/"
    brings it up) and presses Open until the dialog has gone."""
    def shown():
        return [d for d in nodes(app, "file chooser") if on_screen(d)]
    dialog = (wait_for("the open dialog", shown, timeout) if button is None else
              click_until("the open dialog", button, shown, timeout))[0]

    def location():
        found = [t for t in nodes(dialog, "text") if t.getState().contains(pyatspi.STATE_EDITABLE) and on_screen(t)]
        if not found:
            pyatspi.Registry.generateKeyboardEvent(0x2f, None, pyatspi.KEY_SYM)
            found = wait_for_quietly(lambda: [t for t in nodes(dialog, "text") if t.getState().contains(
                pyatspi.STATE_EDITABLE) and on_screen(t)], 3.0)
        return found
    set_text("the location typed", lambda: wait_for("the location field", location, timeout), path, timeout)

    def gone():
        if not nodes(app, "file chooser"):
            return True
        nodes(dialog, "push button", "Open")[0].queryAction().doAction(0)
        return wait_for_quietly(lambda: not nodes(app, "file chooser"), 3.0)
    wait_for("the open dialog closed", gone, timeout)


def set_value(what, node, value, timeout=CEILING):
    """Sets the value of node (a slider, a spin button) as a user's drag
    ends there, asking again when one accessibility call times out in a slow
    build; waits until the control reports it."""
    def done():
        control = node.queryValue()
        if control.currentValue != value:
            control.currentValue = value
        return node.queryValue().currentValue == value
    wait_for(what, done, timeout)
