#!/usr/bin/python3
"""Starts the norvelith program on a native file over the tube phantom as a
user would and drives it through the accessibility interface, by the
controls' labels: "Update" builds the tube's surface, "Map over current" on
the Thickness page colours it so that the thick and the thin side of the wall
show different colours in the 3D view (turned by its "V" key to look at
either wall), "Save results for current" writes a
set whose mean thickness (read by numpy) lies within 0.1 mm of the
phantom's wall at the same vertices, and "Load results to current" puts the
same values back onto the rebuilt surface.

The native file comes from the phantom's NIfTI volume and a label volume of
the tube's outer cross-sections, joined by nv_tool import-objects.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 thickness_program_atspi.py NORVELITH NV_TOOL
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import (Program, choose_item, choose_task, click_until, do_until, extents, nodes,  # noqa: E402
                           on_screen, open_in_file_chooser, save_in_file_chooser, set_text, shown, wait_for,
                           wait_for_quietly, wait_for_still)
from thickness_atspi_support import (build_surface, current_list, file_dialog, make_data, sensitive,  # noqa: E402
                                     usable)
import numpy  # noqa: E402
import pyatspi  # noqa: E402
from PIL import ImageGrab  # noqa: E402

THICKNESS = os.path.join(HERE, "..", "thickness")


def view_box(app):
    """The 3D view: the upper right of the four views, the rightmost large,
    nearly square window at the top of the main window."""
    def box(n):
        try:
            return extents(n) if on_screen(n) else None
        except NotImplementedError:  # not a component
            return None
    def found():
        views = [b for b in map(box, nodes(app)) if b and b[2] > 300 and b[3] > 300 and abs(b[2] - b[3]) < 100
                 and b[1] < 200]
        return max(views) if views else None
    return wait_for("the 3D view", found)


def face_colour(box):
    """The mean chromaticity (r, g, b over r + g + b, lighting aside) of the
    middle of the surface in the view; None when no surface shows there."""
    shot = ImageGrab.grab().crop((box[0], box[1], box[0] + box[2], box[1] + box[3]))
    a = numpy.asarray(shot.convert("RGB"), dtype=float) / 255.0
    band = a[int(0.4 * len(a)):int(0.6 * len(a))]
    coloured = (band.max(2) - band.min(2) > 0.08).sum(0) > 10  # the grey background has none
    columns = numpy.where(coloured)[0]
    if len(columns) < 50:
        return None
    x0, x1 = columns.min(), columns.max()
    part = band[:, x0 + (x1 - x0) // 3:x1 - (x1 - x0) // 3].reshape(-1, 3)
    part = part[part.max(1) > 0.12]  # the mesh's dark lines left out
    if len(part) < 50:
        return None
    mean = part.mean(0)
    return tuple(mean / mean.sum())


def turn_view(app, box, right, front):
    """Turns the 3D view by its "V" key and the dialog it opens: the
    vectors right and front (x y z each)."""
    x, y = box[0] + box[2] // 2, box[1] + box[3] // 2

    def orientation_dialog():
        # A window of its own: "frame" or "dialog" by the toolkit's word.
        return [w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
                if w is not None and w.name == "Orientation in 3D window" and on_screen(w)]

    def asked():
        found = orientation_dialog()
        if not found:
            pyatspi.Registry.generateMouseEvent(x + 5, y, pyatspi.MOUSE_ABS)  # the view takes the focus
            pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
            pyatspi.Registry.generateKeyboardEvent(0x76, None, pyatspi.KEY_SYM)  # "v"
        return found
    dialog = wait_for("the orientation dialog", lambda: wait_for_quietly(asked, 3.0))[0]
    set_text("the orientation typed", lambda: [t for t in nodes(dialog, "text") if on_screen(t)],
             "%g %g %g %g %g %g" % (tuple(right) + tuple(front)))
    do_until("the orientation taken", lambda: nodes(dialog, "push button", "OK")[0].queryAction().doAction(0),
             lambda: not orientation_dialog())


def wall_colours(app, box, pid):
    """The colour of the tube's side seen looking along +x, then along -x:
    the wall towards -x, then the one towards +x."""
    seen = []
    for right, front in (((0, -1, 0), (1, 0, 0)), ((0, 1, 0), (-1, 0, 0))):
        turn_view(app, box, right, front)
        # The view redraws after the dialog has gone: a picture that stays
        # the same while the program (process pid) has nothing left to do.
        wait_for_still("the turned view", box, pid=pid)
        seen.append(wait_for("the tube's side in view", lambda: face_colour(box)))
    return seen


def main(program, tool):
    root = tempfile.mkdtemp(prefix="nv_thickness_atspi_")
    hm, p = make_data(root, tool)
    os.makedirs(os.path.join(root, "results"))
    nv = None
    try:
        nv = Program(program, root, [hm])
        app = nv.app
        wait_for("the phantom loaded", lambda: shown(app, "label", "%d frames loaded." % p["slices"]))

        # The Draw page builds the tube's surface; it appears in "Current
        # surface:" on the Thickness page.
        build_surface(app)

        # CBM v2 with the blur given: the phantom's sigma typed as its FWHM.
        choose_item("CBM v2 chosen", lambda: [c for c in nodes(app, "combo box")
                                              if on_screen(c) and nodes(c, "menu item", "CBM v2")][0], "CBM v2")
        label = wait_for("the in-plane blur label", lambda: shown(app, "label", "In-plane FWHM (mm)"))[0]
        lx, ly, lw, lh = wait_for("the label's place", lambda: extents(label))

        def blur_field():
            return [t for t in nodes(label.parent, "text") if on_screen(t) and sensitive(t)
                    and abs(extents(t)[1] + extents(t)[3] / 2 - (ly + lh / 2)) < lh and extents(t)[0] > lx][0]
        fwhm = "%.4f" % (p["blur_mm"] * 2.3548)

        def enter_blur():
            set_text("the blur typed", lambda: [blur_field()], fwhm)
            blur_field().queryComponent().grabFocus()
            wait_for("the field focused", lambda: blur_field().getState().contains(pyatspi.STATE_FOCUSED))
            pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)  # Return
        # Taken, the value comes back as the page writes it: two decimals.
        do_until("the blur taken", enter_blur,
                 lambda: blur_field().queryText().getText(0, -1) == "%.2f" % float(fwhm))

        choose_item("the surface labels chosen", lambda: current_list(app), "labels")
        map_button = wait_for("Map over current usable", lambda: usable(app, "Map over current"))

        box = view_box(app)
        pid = nv.proc.pid
        before = wall_colours(app, box, pid)

        def mapped():
            return [n for n in shown(app, "label", None) if n.name.startswith("Thickness is ")]
        click_until("the mapping done", map_button, lambda: mapped() and not [
            d for d in nodes(app, "dialog") if on_screen(d)])
        print(wait_for("the mapping's message", lambda: mapped()[0].name))
        # Under load a repaint can come later than any quiet interval: the
        # walls are looked at again until the mapped colours show.
        def thin_wall_redder():
            seen = wall_colours(app, box, pid)
            return seen if seen[1][0] - seen[0][0] > 0.05 and seen[0][2] > seen[1][2] else print("walls", seen)
        after = wait_for("the mapped walls' colours", thin_wall_redder)
        print("walls before", before, "after", after)
        # Unmapped, both walls show the same colour; mapped, the wall towards
        # -x, thin in the phantom, shows redder (0 mm is red on the
        # thickness colours, 4 mm blue) than the thick one towards +x.
        assert sum(abs(u - v) for u, v in zip(*before)) < 0.03, before
        assert after[1][0] - after[0][0] > 0.05 and after[0][2] > after[1][2], after

        stub = os.path.join(root, "results", "tube")
        file_dialog(app, "Save results for current")
        save_in_file_chooser(app, stub + "_thick_dat.bin")
        check_set(stub, p)
        saved = thick_values(stub)

        # Rebuilt, the surface shows unmapped again; loaded, it takes the
        # same values back.
        def near(colour):
            return lambda: (lambda c: c and sum(abs(u - v) for u, v in zip(c, colour)) < 0.03)(face_colour(box))
        choose_task(app, "Draw")
        click_until("the surface rebuilt", wait_for("Update", lambda: usable(app, "Update", "All objects")),
                    near(before[1]))
        choose_task(app, "Thickness")
        file_dialog(app, "Load results to current")
        open_in_file_chooser(app, None, stub + "_thick_dat.bin")
        wait_for("the set loaded", near(after[1]))
        again = os.path.join(root, "results", "again")
        file_dialog(app, "Save results for current")
        save_in_file_chooser(app, again + "_thick_dat.bin")
        loaded = thick_values(again)
        assert numpy.array_equal(saved[0], loaded[0]), "the loaded thicknesses differ from the saved ones"
        assert numpy.array_equal(saved[1], loaded[1]), "the loaded errors differ from the saved ones"
        print("thickness page: ok")
        return 0
    except Exception:
        if nv is not None:  # what the program said, for the failure's report
            print(open(nv.output, errors="replace").read()[-3000:])
        raise
    finally:
        if nv is not None:
            nv.stop()
        shutil.rmtree(root, ignore_errors=True)


def thick_values(stub):
    """The values and errors of a set, once both files are whole."""
    def whole():
        if not all(os.path.exists(stub + e) for e in ("_thick_dat.bin", "_thick_err.bin", ".ply")):
            return None
        raw = open(stub + "_thick_dat.bin", "rb").read()
        err = open(stub + "_thick_err.bin", "rb").read()
        ok = len(raw) > 256 and (len(raw) - 256) == len(err) and len(err) % 8 == 0
        return ok and (numpy.frombuffer(raw[256:], dtype="<f8"), numpy.frombuffer(err, dtype="<f8"))
    return wait_for("the whole set of " + stub, whole)


def check_set(stub, p):
    """numpy against the phantom over the middle of the tube's side: the
    vertices' angle about the axis comes from the surface copy."""
    thick, err = thick_values(stub)
    v = read_ply(stub + ".ply")
    assert len(v) == len(thick), (len(v), len(thick))
    # World x and y run against the volume's first two axes (the volume's
    # affine is RAS, the program's world LPS), so the thin wall, towards +i,
    # lies towards -x.
    ex, ey = -1.0, 0.0
    cx, cy, z = float(v["x"].mean()), float(v["y"].mean()), v["z"]
    zlo, zhi = z.min() + 0.3 * (z.max() - z.min()), z.max() - 0.3 * (z.max() - z.min())
    report = subprocess.run(["/usr/bin/python3", os.path.join(THICKNESS, "check_thickness_set.py"), stub,
                             repr(cx), repr(cy), repr(ex), repr(ey), repr(p["wall_min_mm"]),
                             repr(p["wall_max_mm"]), repr(zlo), repr(zhi)],
                            check=True, capture_output=True, text=True).stdout
    numbers = dict((w[0], float(w[1])) for line in report.splitlines()
                   for w in [line.split()[i:i + 2] for i in range(0, len(line.split()), 2)])
    print(report.strip())
    assert numbers["wall"] > 200, report
    assert numbers["wall_measured"] > 0.9 * numbers["wall"], report
    assert abs(numbers["mean_measured"] - numbers["mean_phantom"]) < 0.1, report
    # Vertex by vertex too, so that the thin and the thick side each match.
    side = (z >= zlo) & (z <= zhi) & (numpy.abs(v["nz"]) < 0.2) & (err < 1e9)
    dx, dy = v["x"] - cx, v["y"] - cy
    cos = (dx * ex + dy * ey) / numpy.hypot(dx, dy)
    wall = p["wall_min_mm"] + (p["wall_max_mm"] - p["wall_min_mm"]) * (1 - cos) / 2
    off = numpy.abs(thick[side] - wall[side]).mean()
    assert off < 0.2, "vertices off the phantom's wall by %.3f mm on average" % off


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
