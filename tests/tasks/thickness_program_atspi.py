#!/usr/bin/python3
"""Starts the norvelith program on a native file over the tube phantom as a
user would and drives it through the accessibility interface, by the
controls' labels: "Update" builds the tube's surface, "Map over current" on
the Thickness page colours it so that the thick and the thin side of the wall
show different colours in the 3D view, "Save results for current" writes a
set whose mean thickness (read by numpy) lies within 0.1 mm of the
phantom's wall at the same vertices, and "Load results to current" puts the
same values back onto the rebuilt surface.

The native file comes from the phantom's NIfTI volume and a label volume of
the tube's outer cross-sections, joined by nv_tool import-objects.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 thickness_program_atspi.py NORVELITH NV_TOOL
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import find_app, wait_for  # noqa: E402
import nibabel  # noqa: E402
import numpy  # noqa: E402
import pyatspi  # noqa: E402
from PIL import ImageGrab  # noqa: E402

DATA = os.path.join(HERE, "..", "data")
THICKNESS = os.path.join(HERE, "..", "thickness")
# A tube long enough for its side to fill the 3D view; every slice but the
# two end ones carries its outer contour.
SLICE_COUNT = 40
SLICES = range(1, SLICE_COUNT - 1)


def nodes(node, role=None, name=None, depth=0, found=None):
    """Every node under node of that role and name (None: any)."""
    found = [] if found is None else found
    if depth > 40:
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
    try:
        x, y, w, h = extents(node)
    except NotImplementedError:  # not a visible component
        return False
    return x >= 0 and y >= 0 and w > 1 and h > 1


def click(node):
    """Presses a button; the toolkit runs its command after the call returns."""
    node.queryAction().doAction(0)


def mouse_click(node):
    """A real click, for commands that open a modal dialog: the
    accessibility call of an action would wait for the dialog to close."""
    x, y, w, h = extents(node)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, pyatspi.MOUSE_ABS)
    time.sleep(0.1)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1p")
    time.sleep(0.1)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1r")


def drag(x, y, dx, dy):
    """Drags with the left button from (x, y) by (dx, dy) in small steps."""
    pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
    pyatspi.Registry.generateMouseEvent(x, y, "b1p")
    for k in range(1, 21):
        pyatspi.Registry.generateMouseEvent(x + dx * k // 20, y + dy * k // 20, pyatspi.MOUSE_ABS)
        time.sleep(0.02)
    pyatspi.Registry.generateMouseEvent(x + dx, y + dy, "b1r")


def shown(app, role, name):
    return [n for n in nodes(app, role, name) if on_screen(n)]


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def no_dialogs(app):
    return not [n for n in nodes(app, "dialog") if on_screen(n)] and not nodes(app, "file chooser")


def make_data(root, tool):
    """The phantom, its label volume and the native file joining them."""
    tube = os.path.join(root, "tube.nii")
    out = subprocess.run(["/usr/bin/python3", os.path.join(DATA, "make_tube_phantom.py"), tube,
                          "--slices", str(SLICE_COUNT)],
                         check=True, capture_output=True, text=True).stdout
    p = json.loads(out.strip().splitlines()[-1])
    image = nibabel.load(tube)
    n = image.shape[0]
    i, j = numpy.meshgrid(numpy.arange(n), numpy.arange(n), indexing="ij")
    disc = (numpy.hypot(i - p["cx"], j - p["cy"]) * p["pixel_mm"] <= p["outer_radius_mm"])
    labels = numpy.zeros(image.shape, dtype=numpy.uint8)
    for k in SLICES:
        labels[:, :, k] = disc
    label_image = nibabel.Nifti1Image(labels, image.affine)
    label_image.header.set_xyzt_units("mm")
    nibabel.save(label_image, os.path.join(root, "labels.nii"))
    hm = os.path.join(root, "tube.hm")
    subprocess.run([tool, "import-objects", tube, os.path.join(root, "labels.nii"), hm], check=True,
                   stdout=subprocess.DEVNULL)
    return hm, p


def side_contrast(box):
    """How far apart in colour, lighting aside, the left and the right fifth
    of the tube's middle band lie in the view: the distance between their
    mean chromaticities (r, g, b over r + g + b)."""
    shot = ImageGrab.grab().crop((box[0], box[1], box[0] + box[2], box[1] + box[3]))
    a = numpy.asarray(shot.convert("RGB"), dtype=float) / 255.0
    band = a[int(0.3 * len(a)):int(0.45 * len(a))]
    coloured = (band.max(2) - band.min(2) > 0.08).sum(0) > 10  # the grey background has none
    columns = numpy.where(coloured)[0]
    if len(columns) < 50:
        return 0.0
    x0, x1 = columns.min(), columns.max()
    w = x1 - x0
    chroma = []
    for lo, hi in ((x0, x0 + w // 5), (x1 - w // 5, x1)):
        part = band[:, lo:hi].reshape(-1, 3)
        part = part[part.max(1) > 0.35]  # the mesh's dark lines and shadow left out
        if len(part) < 50:
            return 0.0
        mean = part.mean(0)
        chroma.append(mean / mean.sum())
    return float(numpy.abs(chroma[0] - chroma[1]).sum())


def file_dialog(app, path, button):
    """Opens the file dialog of button, types path into it and accepts it."""
    def opened():
        found = nodes(app, "file chooser")
        if not found:
            mouse_click(button)
            time.sleep(2)
        return found
    dialog = wait_for("the file dialog", opened)[0]
    if not [t for t in nodes(dialog, "text") if on_screen(t) and t.getState().contains(pyatspi.STATE_EDITABLE)]:
        pyatspi.Registry.generateKeyboardEvent(0x6c, None, pyatspi.KEY_SYM)  # typing opens the location
    name = wait_for("the name field", lambda: [t for t in nodes(dialog, "text") if on_screen(t)
                                               and t.getState().contains(pyatspi.STATE_EDITABLE)])[0]
    name.queryEditableText().setTextContents(path)
    time.sleep(0.2)
    buttons = [b for b in nodes(dialog, "push button") if b.name in ("Save", "Open")]
    wait_for("the dialog accepted", lambda: not nodes(app, "file chooser")
             or (buttons[0].queryAction().doAction(0) and False), timeout=30)


def thick_values(stub):
    raw = open(stub + "_thick_dat.bin", "rb").read()
    return numpy.frombuffer(raw[256:], dtype="<f8"), numpy.fromfile(stub + "_thick_err.bin", dtype="<f8")


def main(program, tool):
    root = tempfile.mkdtemp(prefix="nv_thickness_atspi_")
    config = os.path.join(root, "xdg", "Norvelith")
    os.makedirs(config)
    # CBM v2: the cortical density and the blur are fitted or given.
    with open(os.path.join(config, "norvelith.ini"), "w") as ini:
        ini.write("RES_THICKNESS_TYPE=4\n")
    hm, p = make_data(root, tool)
    os.makedirs(os.path.join(root, "results"))
    wait_for("the accessibility registry", lambda: pyatspi.Registry.getDesktop(0) is not None)
    env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "xdg"), NV_LOG_TO_STDERR="1")
    proc = subprocess.Popen([program, hm], env=env, stdout=subprocess.DEVNULL)
    try:
        app = wait_for("the program on the accessibility bus", lambda: find_app(proc.pid))
        wait_for("the phantom loaded", lambda: nodes(app, "label", "%d frames loaded." % p["slices"]))

        # The Draw page builds the tube's surface.
        update = wait_for("the Update button", lambda: [b for b in shown(app, "push button", "Update")
                                                         if sensitive(b)])[0]
        click(update)
        tasks = wait_for("the task tabs", lambda: [t for t in nodes(app, "page tab list")
                                                   if nodes(t, "page tab", "Thickness")
                                                   and nodes(t, "page tab", "Draw")])[0]
        names = [tasks.getChildAtIndex(i).name for i in range(tasks.childCount)]
        wait_for("the Thickness tab chosen", lambda: tasks.querySelection().selectChild(names.index("Thickness")))

        # The surface appears in "Current surface:"; choosing it enables Map.
        def current_choice():
            for label in shown(app, "label", "Current surface:"):
                row = label.parent
                combos = [c for c in nodes(row, "combo box") if on_screen(c)]
                if combos and len(nodes(combos[0], "menu item")) > 1:
                    return combos[0]
            return None
        try:
            combo = wait_for("a surface to choose", current_choice, timeout=30)
        except AssertionError:
            for label in shown(app, "label", "Current surface:"):
                print("label parent", label.parent.getRoleName(), label.parent.name)
                for c in nodes(label.parent, "combo box"):
                    print(" combo", c.name, sensitive(c), c.childCount, [m.name for m in nodes(c, "menu item")][:5])
            print("all combos", [(c.name, extents(c)) for c in nodes(app, "combo box")])
            print("buttons", [(b.name, sensitive(b)) for b in nodes(app, "push button")][:40])
            raise
        surface_item = [m for m in nodes(combo, "menu item") if m.name != "(none)"][0]
        surface_item.queryAction().doAction(0)
        map_button = wait_for("Map over current usable",
                              lambda: [b for b in shown(app, "push button", "Map over current") if sensitive(b)])[0]

        # CBM v2, with the blur given: sigma 0.04 cm, typed as its FWHM in mm.
        technique = [c for c in nodes(app, "combo box") if on_screen(c) and nodes(c, "menu item", "CBM v2")][0]
        nodes(technique, "menu item", "CBM v2")[0].queryAction().doAction(0)
        wait_for("CBM v2 chosen", lambda: technique.name == "CBM v2")
        label = shown(app, "label", "In-plane FWHM (mm)")[0]
        lx, ly, lw, lh = extents(label)
        field = min((t for t in nodes(app, "text") if on_screen(t) and abs(extents(t)[1] + extents(t)[3] / 2
                                                                           - (ly + lh / 2)) < lh
                     and extents(t)[0] > lx), key=lambda t: extents(t)[0])
        field.queryEditableText().setTextContents("%.5f" % (p["blur_mm"] * 2.3548))
        field.queryComponent().grabFocus()
        pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)  # Return

        # The 3D view: the upper right of the views, the rightmost large
        # window beside the upper left view. It looks along the tube:
        # dragging in it turns the tube's side towards the user, the walls
        # towards +x and -x of the volume at its left and right.
        views = [n for n in nodes(app) if on_screen(n) and extents(n)[2] > 300 and extents(n)[3] > 300
                 and extents(n)[1] < 200 and abs(extents(n)[2] - extents(n)[3]) < 100]
        box = extents(max(views, key=lambda n: extents(n)[0]))
        def side_in_view():
            if side_contrast(box):
                return side_contrast(box)
            drag(box[0] + box[2] // 2, box[1] + box[3] // 4, 0, box[3] // 2)
            time.sleep(1)
            return None
        before = wait_for("the tube's side in view", side_in_view)

        click(map_button)
        # The Thickness display page reports the surface's mean once mapped.
        wait_for("the mapping done", lambda: no_dialogs(app) and not nodes(app, "label", "Thickness not measured")
                 and [n for n in nodes(app, "label") if n.name.startswith("Thickness") and "mm" in n.name],
                 timeout=300)
        save = shown(app, "push button", "Save results for current")[0]
        after = wait_for("the thin and the thick wall coloured apart",
                         lambda: (lambda c: c if c > before + 0.03 else None)(side_contrast(box)))
        print("side contrast before %.3f after %.3f" % (before, after))

        stub = os.path.join(root, "results", "tube")
        file_dialog(app, stub + "_thick_dat.bin", save)
        wait_for("the saved set", lambda: os.path.exists(stub + "_thick_err.bin") and os.path.exists(stub + ".ply"))
        time.sleep(0.5)  # the set is renamed into place file by file

        # numpy against the phantom: the wall towards +x of the volume is
        # the thin side; the vertices' angle about the axis is read from the
        # surface copy, whose world x and y follow the volume's.
        vertices = read_ply(stub + ".ply")
        cx, cy = float(vertices["x"].mean()), float(vertices["y"].mean())
        z = vertices["z"]
        zlo, zhi = z.min() + 0.3 * (z.max() - z.min()), z.max() - 0.3 * (z.max() - z.min())
        report = subprocess.run(["/usr/bin/python3", os.path.join(THICKNESS, "check_thickness_set.py"), stub,
                                 repr(cx), repr(cy), "1", "0", repr(p["wall_min_mm"]), repr(p["wall_max_mm"]),
                                 repr(zlo), repr(zhi)], check=True, capture_output=True, text=True).stdout
        numbers = dict((w[0], float(w[1])) for line in report.splitlines()
                       for w in [line.split()[i:i + 2] for i in range(0, len(line.split()), 2)])
        print(report.strip())
        assert numbers["wall"] > 200, report
        assert numbers["wall_measured"] > 0.9 * numbers["wall"], report
        assert abs(numbers["mean_measured"] - numbers["mean_phantom"]) < 0.1, report
        saved, saved_err = thick_values(stub)

        # Rebuilt, the surface takes the same values back.
        tasks.querySelection().selectChild(names.index("Draw"))
        update = wait_for("the Update button", lambda: [b for b in shown(app, "push button", "Update")
                                                         if sensitive(b)])[0]
        click(update)
        time.sleep(0.5)
        wait_for("the update done", lambda: no_dialogs(app))
        tasks.querySelection().selectChild(names.index("Thickness"))
        load = wait_for("Load results usable", lambda: [b for b in shown(app, "push button", "Load results to current")
                                                         if sensitive(b)])[0]
        file_dialog(app, stub + "_thick_dat.bin", load)
        wait_for("the set loaded", lambda: no_dialogs(app))
        again = os.path.join(root, "results", "again")
        file_dialog(app, again + "_thick_dat.bin", save)
        wait_for("the set saved again", lambda: os.path.exists(again + "_thick_err.bin"))
        time.sleep(0.5)
        loaded, loaded_err = thick_values(again)
        assert numpy.array_equal(saved, loaded), "the loaded thicknesses differ from the saved ones"
        assert numpy.array_equal(saved_err, loaded_err), "the loaded errors differ from the saved ones"
        print("thickness page: ok")
        return 0
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(root, ignore_errors=True)


def read_ply(path):
    types = {"float": "f4", "float32": "f4", "double": "f8", "float64": "f8", "uchar": "u1", "uint8": "u1",
             "char": "i1", "int8": "i1", "short": "i2", "int16": "i2", "ushort": "u2", "uint16": "u2",
             "int": "i4", "int32": "i4", "uint": "u4", "uint32": "u4"}
    data = open(path, "rb").read()
    end = data.index(b"end_header\n") + len(b"end_header\n")
    fields, count, in_vertex = [], 0, False
    for line in data[:end].decode("latin-1").splitlines():
        w = line.split()
        if w[:2] == ["element", "vertex"]:
            count, in_vertex = int(w[2]), True
        elif w and w[0] == "element":
            in_vertex = False
        elif in_vertex and w and w[0] == "property":
            fields.append((w[2], "<" + types[w[1]]))
    return numpy.frombuffer(data, dtype=numpy.dtype(fields), count=count, offset=end)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
