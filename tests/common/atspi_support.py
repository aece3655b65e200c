"""What the tests that drive the real program over AT-SPI share: waiting for
a condition, and finding the program's accessible application by its
process number. Importing it lets the program talk to the accessibility bus."""
import os
import subprocess
import time

os.environ.pop("NO_AT_BRIDGE", None)  # the program must talk to the bus
import pyatspi  # noqa: E402


def wait_for(what, condition, timeout=60.0):
    """Polls condition until it gives a true value; fails after timeout."""
    end = time.monotonic() + timeout
    last = None
    while time.monotonic() < end:
        try:
            value = condition()
        except Exception as error:  # the tree changes under us while windows come and go
            value, last = None, error
        if value:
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


def click_until(what, node, condition, timeout=60.0):
    """Clicks node until condition holds (a click can be lost while the
    program is busy; one that opens a modal dialog makes further clicks on
    the main window void); the condition's value."""
    def clicked():
        value = condition()
        if not value:
            click(node)
            value = wait_for_quietly(condition, 3.0)
        return value
    return wait_for(what, clicked, timeout)


def wait_for_quietly(condition, timeout):
    """condition's value once true within timeout, else None."""
    try:
        return wait_for("", condition, timeout)
    except AssertionError:
        return None


def choose_tab(app, label):
    """Chooses the tab of that label in the notebook that has it; asks again
    when one accessibility call times out in a slow build."""
    def chosen():
        for tabs in nodes(app, "page tab list"):
            names = [tabs.getChildAtIndex(i).name for i in range(tabs.childCount)]
            if label in names:
                tab = tabs.getChildAtIndex(names.index(label))
                if tab.getState().contains(pyatspi.STATE_SELECTED):
                    return True
                tabs.querySelection().selectChild(names.index(label))
        return False
    wait_for("the " + label + " tab chosen", chosen)


def save_in_file_chooser(app, path, filter_label=None, timeout=60.0):
    """Answers the open save dialog: path as the name, the filter of that
    label, then Save until the dialog has gone (a press right after the
    filter's menu closes can be lost)."""
    dialog = wait_for("the save dialog", lambda: [d for d in nodes(app, "file chooser") if on_screen(d)],
                      timeout)[0]
    name = wait_for("the name field", lambda: [t for t in nodes(dialog, "text") if t.getState().contains(
        pyatspi.STATE_EDITABLE) and on_screen(t)])[0]
    name.queryEditableText().setTextContents(path)
    if filter_label is not None:
        combo = wait_for("the filter list", lambda: [c for c in nodes(dialog, "combo box")
                                                     if nodes(c, "menu item", filter_label)])[0]
        nodes(combo, "menu item", filter_label)[0].queryAction().doAction(0)
        wait_for("the filter " + filter_label, lambda: combo.name == filter_label)
    save = nodes(dialog, "push button", "Save")[0]

    def gone():
        if not nodes(app, "file chooser"):
            return True
        save.queryAction().doAction(0)
        time.sleep(0.5)
        return False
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
        with open(self.output, "w") as out:
            self.proc = subprocess.Popen([executable] + list(args), env=env, stdout=out, stderr=out)
        self.app = wait_for("the program on the accessibility bus", lambda: find_app(self.proc.pid), 120)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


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


def open_in_file_chooser(app, path, timeout=60.0):
    """Answers the open file dialog with path: a typed character opens its
    location field, path goes in it, then Open until the dialog has gone."""
    dialog = wait_for("the open dialog", lambda: [d for d in nodes(app, "file chooser") if on_screen(d)],
                      timeout)[0]

    def location():
        fields = [t for t in nodes(dialog, "text") if t.getState().contains(pyatspi.STATE_EDITABLE)
                  and on_screen(t)]
        if not fields:
            pyatspi.Registry.generateKeyboardEvent(0x2f, None, pyatspi.KEY_SYM)  # "/"
            time.sleep(0.5)
        return fields
    name = wait_for("the location field", location, timeout)[0]
    name.queryEditableText().setTextContents(path)
    button = nodes(dialog, "push button", "Open")[0]

    def gone():
        if not nodes(app, "file chooser"):
            return True
        button.queryAction().doAction(0)
        time.sleep(0.5)
        return False
    wait_for("the open dialog closed", gone, timeout)
