#!/usr/bin/env python3
"""nv_tool given relative paths: a data file over a NIfTI volume (made by
import-objects beside the volume), written by roundtrip, segment and
import-objects into another folder, names the volume so that it opens from
any working folder: each result is opened again by roundtrip from a third
folder, with the volume's four slices. With the image path relative to the
working folder the files opened from nowhere.

Usage: check_relative_paths.py NV_TOOL
"""
import os
import subprocess
import sys
import tempfile

import nibabel as nib
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    tool = os.path.abspath(sys.argv[1])
    failures = []

    def run(cwd, *args):
        p = subprocess.run([tool, *args], cwd=cwd, capture_output=True, text=True, timeout=600)
        return p.returncode, p.stdout + p.stderr

    with tempfile.TemporaryDirectory() as root:
        for sub in ("rp1/ct", "out", "other"):
            os.makedirs(os.path.join(root, sub))
        # A small tube volume and a label of a square within it, as a lab's files.
        volume = np.zeros((40, 40, 4), dtype=np.int16)
        yy, xx = np.mgrid[0:40, 0:40]
        ring = ((xx - 20) ** 2 + (yy - 20) ** 2 <= 12 ** 2) & ((xx - 20) ** 2 + (yy - 20) ** 2 >= 8 ** 2)
        volume[ring.T, :] = 1500
        affine = np.diag([0.25, 0.25, 0.5, 1.0])
        nib.save(nib.Nifti1Image(volume, affine), os.path.join(root, "rp1/ct/tube.nii"))
        labels = np.zeros((40, 40, 4), dtype=np.uint8)
        labels[15:25, 15:25, :] = 1
        nib.save(nib.Nifti1Image(labels, affine), os.path.join(root, "rp1/ct/labels.nii"))

        code, said = run(root, "import-objects", "rp1/ct/tube.nii", "rp1/ct/labels.nii", "rp1/ct/scan.hm")
        if code != 0:
            print("FAILED: import-objects beside the volume:", code, said)
            return 1
        # The grey band of a click on the ring (display values under the
        # file's windowing).
        path = os.path.join(root, "rp1/ct/scan.hm")
        text = open(path).read()
        text = text.replace("RES_CMAP_GREY_LO 0\n", "RES_CMAP_GREY_LO 100\n")
        text = text.replace("RES_CMAP_GREY_HI 0\n", "RES_CMAP_GREY_HI 255\n")
        open(path, "w").write(text)

        runs = {
            "roundtrip": ("roundtrip", "rp1/ct/scan.hm", "out/copy.hm"),
            "segment": ("segment", "rp1/ct/scan.hm", "1", "30", "20", "out/seg.hm"),
            "import-objects": ("import-objects", "rp1/ct/tube.nii", "rp1/ct/labels.nii", "out/imp.hm"),
        }
        for name, args in runs.items():
            code, said = run(root, *args)
            if code != 0:
                failures.append(f"{name}: exit {code}: {said}")
                continue
            written = os.path.join(root, args[-1])
            again = os.path.join(root, "other", name + ".hm")
            code, said = run(os.path.join(root, "other"), "roundtrip", written, again)
            if code != 0:
                failures.append(f"{name}: its data file does not open from another folder: {said}")
                continue
            # The reopened file read the volume's four slices.
            if "RES_BUF_FRAMES 4\n" not in open(again).read():
                failures.append(f"{name}: the reopened data file lost its frames")

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
