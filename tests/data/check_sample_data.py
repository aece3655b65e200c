#!/usr/bin/env python3
"""The sample set of README's "First steps", end to end: scripts/sample_data.py
writes it; nv_tool opens the recording and the CT series; one segmentation
click in the cyst, as step 5 makes it, gives a surface whose volume lies
within 2 % of the volume the script prints; the CT reads back (through
nibabel) with the tube's wall and soft tissue at their Hounsfield units.

Usage: check_sample_data.py NV_TOOL SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

import nibabel
import numpy as np


def fail(message):
    sys.exit("check_sample_data: " + message)


def run(args, what):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"{what} exited {r.returncode}: {r.stderr[-2000:]}")
    return r


def main():
    tool, source = sys.argv[1], sys.argv[2]
    images = os.path.join(os.path.dirname(tool), "nv_tool_images")
    with tempfile.TemporaryDirectory() as tmp:
        out = run(["/usr/bin/python3", os.path.join(source, "scripts", "sample_data.py"), tmp], "sample_data.py").stdout
        m = re.search(r"true volume is ([0-9.]+) cm\^3", out)
        if not m:
            fail("no true volume printed: " + out)
        truth = float(m.group(1))
        recording = os.path.join(tmp, "fan_sweep.hm")
        run([tool, "roundtrip", recording, os.path.join(tmp, "copy.hm")], "nv_tool roundtrip")

        # Step 5: frame 30, the cyst's centre at pixel (100, 80), in the grey
        # band the file sets, every frame.
        segmented = os.path.join(tmp, "segmented.hm")
        run([images, "segment", recording, "30", "100", "80", segmented], "nv_tool segment")
        r = run([tool, "surface", segmented, "0", os.path.join(tmp, "cyst.ply")], "nv_tool surface")
        volume = float(re.search(r"^volume ([0-9.eE+-]+)", r.stdout, re.M).group(1))
        if abs(volume - truth) > 0.02 * truth:
            fail(f"the cyst's surface holds {volume:.4f} cm^3, the ellipsoid {truth:.4f} cm^3")

        nii = os.path.join(tmp, "ct.nii")
        run([tool, "convert", os.path.join(tmp, "ct_shell"), nii], "nv_tool convert")
        ct = np.asarray(nibabel.load(nii).dataobj, dtype=float)
        if ct.shape != (128, 128, 80):
            fail(f"the CT reads as {ct.shape}")
        # Slice 0 (the tube straight there): the wall 8 mm from the centre,
        # soft tissue 15 mm out, air in the corner.
        c = 63.5
        for name, (x, y), low, high in (("wall", (c + 8 / 0.4, c), 1250, 1550), ("tissue", (c + 15 / 0.4, c), -40, 120),
                                        ("air", (2, 2), -1100, -900)):
            v = ct[int(round(x)), int(round(y)), 0]
            if not low <= v <= high:
                fail(f"the CT's {name} reads {v} HU")
        print(f"cyst {volume:.4f} cm^3 against {truth:.4f}; CT read back")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
