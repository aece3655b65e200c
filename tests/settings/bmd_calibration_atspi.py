#!/usr/bin/python3
"""Starts the norvelith program on a CT series of a Mindways Solid phantom
(16-bit slices made by tests/data/make_bmd_phantoms.py, pixels 0.78125 x
0.5 mm) whose data file holds two landmarks at the phantom's ends, and drives
it through the accessibility interface by the controls' labels: "Calibrate
for BMD" in "Image display configuration:" reports the fit in a message box
(its density line read, then dismissed with its OK), changes the equation and phantom labels, and File >
Save writes the scale, offset and phantom name into the data file. Scale and
offset must match the generator's least-squares fit (numpy) between the
compartments' known densities and the mean of the pixels it placed in the
sampled discs.

Usage (on a display of its own, with a session bus):
  with-display.sh dbus-run-session -- python3 bmd_calibration_atspi.py NORVELITH
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from atspi_support import (Program, choose_menu, click_until, dismiss_message_boxes, message_box_buttons,  # noqa: E402
                           nodes, on_screen, shown, wait_for)
import pyatspi  # noqa: E402

CASE = "mindways_solid"


def phantom_case(root):
    """The generated series of CASE and its line of cases.tsv: phantom name,
    scale, offset and the landmarks (x, y in cm, frame)."""
    out = os.path.join(root, "phantoms")
    os.makedirs(out)
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "data", "make_bmd_phantoms.py"), out],
                   check=True, timeout=600)
    with open(os.path.join(out, "cases.tsv")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == CASE:
                marks = [tuple(float(v) for v in m.split()) for m in fields[4:]]
                return os.path.join(out, CASE), fields[1], float(fields[2]), float(fields[3]), marks
    raise AssertionError("no case " + CASE)


def write_data_file(folder, marks):
    """A data file beside the slices that reads them as they are (raw - 1024
    is HU) and holds the landmarks as 2D landmarks (cm, frame); no equation."""
    slices = sorted(n for n in os.listdir(folder) if n.endswith(".dcm"))
    # The pixel size is the generator's, 0.78125 x 0.5 mm, as the slices say.
    lines = ["RES_BUF_FRAMES %d" % len(slices), "RES_BUF_WIDTH 200", "RES_BUF_HEIGHT 300", "RES_POS_REC true",
             "RES_BUF_DICOM true", "RES_DICOM_FRAME_LIST " + " ".join(str(k) for k in range(len(slices))),
             "RES_END_HEADER", "RES_VERSION 7.27", "RES_XSCALE 0.078125", "RES_YSCALE 0.05",
             "RES_DICOM_UNITS HU", "RES_DICOM_HUB -1024", "RES_DICOM_HUM 1", "RES_BIN_IM_FILENAME " + slices[0]]
    lines += ["IM %d 0 0 %.6f 0 0 0" % (k, 0.25 * k) for k in range(len(slices))]
    lines += ["LANDMARK 2D %r %r %d %s" % (x, y, f, name) for (x, y, f), name in zip(marks, "AB")]
    path = os.path.join(folder, "phantom.hm")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def label_text(app, prefix):
    """The text of the one shown label that starts with prefix (blanks
    around ignored)."""
    found = [n.name.strip() for n in nodes(app, "label") if n.name.strip().startswith(prefix) and on_screen(n)]
    return found[0] if len(found) == 1 else None


def saved_values(path):
    with open(path) as f:
        pairs = [line.rstrip("\n").split(" ", 1) for line in f]
    return {k: v for k, v in (p for p in pairs if len(p) == 2) if k.startswith("RES_DICOM_BMD_")}


def main(executable):
    root = tempfile.mkdtemp(prefix="nv_bmd_atspi_")
    program = None
    try:
        folder, phantom, scale, offset, marks = phantom_case(root)
        assert len(marks) == 2 and phantom == "Mindways Solid K2HPO4", (phantom, marks)
        data = write_data_file(folder, marks)
        assert not saved_values(data)
        program = Program(executable, root, [data])
        app = program.app
        wait_for("the series loaded", lambda: shown(app, "label", "%d frames loaded." % 2))

        dialog = choose_menu(app, "Image display", lambda: [
            d for d in nodes(app, None, "Image display configuration:") if on_screen(d)])[0]
        button = wait_for("Calibrate for BMD enabled", lambda: [
            b for b in nodes(dialog, "push button", "Calibrate for BMD")
            if b.getState().contains(pyatspi.STATE_SENSITIVE) and on_screen(b)])[0]
        before = wait_for("the equation label", lambda: label_text(dialog, "= ( HU"))
        assert before == "= ( HU -0.000 ) / 1.000", before
        assert label_text(dialog, "No phantom.") == "No phantom.", label_text(dialog, "No")

        # The fit is reported in a message box that waits for its OK.
        click_until("the calibration's report", button, lambda: message_box_buttons(app))
        # Its last line: the cortical density of the thickness measurement
        # (by default 1e10 HU) through the new equation.
        report = wait_for("the density line", lambda: label_text(app, "K2HPO4-equivalent density for "))
        words = report.split()
        assert words[3:5] == ["10000000000.00", "HU"] and words[5] == "is" and words[7] == "mg/cc", report
        density = (1e10 - offset) / scale
        assert abs(float(words[6]) - density) <= 1e-6 * density, (report, density)
        assert dismiss_message_boxes(app) >= 1
        equation = "= ( HU %+.3f ) / %.3f" % (-offset, scale)
        wait_for("the equation " + equation, lambda: label_text(dialog, "= ( HU") == equation)
        wait_for("the phantom's name", lambda: label_text(dialog, phantom) == phantom + " phantom.")

        choose_menu(app, "Save", lambda: saved_values(data).get("RES_DICOM_BMD_PHANTOM") == phantom)
        saved = saved_values(data)
        # Written with six significant digits.
        for key, want in (("RES_DICOM_BMD_SCALE", scale), ("RES_DICOM_BMD_OFFSET", offset)):
            got = float(saved[key])
            assert abs(got - want) <= 1e-5 * max(1.0, abs(want)), (key, got, want)
        print("bmd calibration: ok")
        return 0
    finally:
        if program is not None:
            program.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
